// The Win32 backend of the shell: the application object, its event loop, the main window and
// the facilities behind the page's operations.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge_message.h"
#include "shell/facility_backend.h"
#include "shell/facility_router.h"
#include "shell/shell.h"
#include "shell/win/dpi.h"
#include "shell/win/main_loop.h"
#include "shell/win/webview2/environment.h"

namespace kv::shell::win {

// The installer's question to the installed program: does it find a web view runtime? (exit code 0
// yes, 1 no)
inline constexpr const char* kFindRuntimeArg = "--find-webview-runtime";

class DesktopNotifier;
class MainWindow;
class SingleInstance;
class WebViewKeeper;
class WinFacilityBackend;

// Posting that outlives the shell: work finishing on another thread after the loop has gone is
// dropped instead of reaching a destroyed loop.
class PostGate {
 public:
  explicit PostGate(MainLoop* loop) : loop_(loop) {}
  void post(std::function<void()> fn);
  void close();

 private:
  std::mutex mutex_;
  MainLoop* loop_;
};

class WinShell final : public App {
 public:
  WinShell(AppDescription description, Context context, std::vector<std::string> argv);
  ~WinShell() override;
  WinShell(const WinShell&) = delete;
  WinShell& operator=(const WinShell&) = delete;

  RunResult run_loop();

  // App
  void post(std::function<void()> fn) override;
  void emit(const std::string& event, const std::string& payload_json) override;
  void exit(int code) override;
  Window* window(std::string_view label) override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<std::string> open_url(const std::string& url) override;
  const Context& context() const override { return context_; }

  MainWindow* main_window() const { return main_window_.get(); }
  FacilityBackend& facilities();
  const std::shared_ptr<PostGate>& post_gate() const { return post_gate_; }
  const DpiOutcome& dpi_outcome() const { return dpi_; }
  // Toasts or balloons; null before the loop is ready.
  DesktopNotifier* notifier() const { return notifier_.get(); }
  // A page call from the main window's content that passed its origin checks.
  void route(BridgeCall call, Answer answer);

 private:
  bool has(Facility facility) const;
  bool create_main_window(std::string* error);
  // Before the first window: the process's AppUserModelID, and the toast activator.
  void start_notifier();
  // Finds the runtime and starts a web view in the main window (again, after "Try again").
  bool start_web_view(std::string* error);
  // The page in place of the web view when `start` found no runtime or its start failed. False
  // (with `error`) when even that page cannot be made.
  bool show_missing_runtime(const wv2::EnvironmentStart& start, std::string* error);
  void register_restart(bool window_hidden);
  bool window_closing();
  void session_ending();
  void tear_down();

  AppDescription description_;
  Context context_;
  std::vector<std::string> argv_;
  DpiOutcome dpi_;
  MainLoop loop_;
  std::shared_ptr<PostGate> post_gate_ = std::make_shared<PostGate>(&loop_);
  std::unique_ptr<SingleInstance> single_instance_;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::unique_ptr<WinFacilityBackend> facilities_;
  std::unique_ptr<FacilityRouter> router_;
  std::unique_ptr<MainWindow> main_window_;
  std::optional<wv2::EnvironmentStart> environment_start_;
  std::unique_ptr<WebViewKeeper> web_view_;
  // The bridge's per-launch key and the hidden global that carries events to the page.
  std::string launch_key_;
  std::string dispatch_name_;
  bool com_ready_ = false;
  bool exit_handled_ = false;
  // Cleared at tear-down: the runtime's late completions find nothing to act on.
  std::shared_ptr<WinShell*> self_ = std::make_shared<WinShell*>(this);
};

}  // namespace kv::shell::win
