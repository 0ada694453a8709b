// GTK backend of the shell: the application object, its windows and facilities.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge_message.h"
#include "shell/shell.h"

namespace kv::shell::gtk {

// Settles one page call exactly once: ok with a JSON text, or a rejection text.
using Answer = std::function<void(bool ok, const std::string& value_or_error)>;

// Runs fn on the main loop; safe from any thread, also once the shell object is gone.
void post_to_main(std::function<void()> fn);

class WebWindow;

class GtkShell final : public App {
 public:
  GtkShell(AppDescription description, Context context, std::vector<std::string> argv);
  ~GtkShell() override;

  RunResult run_loop();

  // App
  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }
  void emit(const std::string& event, const std::string& payload_json) override;
  void exit(int code) override;
  Window* window(std::string_view label) override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<std::string> open_url(const std::string& url) override;
  const Context& context() const override { return context_; }

  // Called by a window for each page call that passed the origin and key checks.
  void route(WebWindow& window, BridgeCall call, Answer answer);
  void window_event(WebWindow& window, WindowEvent event, bool* refused);

  WebKitWebContext* web_context() const { return web_context_; }
  const std::string& launch_key() const { return launch_key_; }
  const std::string& dispatch_name() const { return dispatch_name_; }
  bool has(Facility f) const;

 private:
  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  void start_facilities();
  bool create_web_context(std::string* error);
  void create_main_window();
  void route_facility(WebWindow& window, const std::string& op, const nlohmann::json& args, Answer answer);
  // page_ops.cpp; false when `op` is not one of theirs.
  bool app_operation(const std::string& op, const nlohmann::json& args, const Answer& answer);
  bool notification_operation(const std::string& op, const nlohmann::json& args, const Answer& answer);

  AppDescription description_;
  Context context_;
  std::vector<std::string> argv_;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<WebWindow> main_window_;
  std::string launch_key_;
  std::string dispatch_name_;
  bool activated_ = false;
  int exit_code_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace kv::shell::gtk
