// The page shown in place of the web view when none can be created, telling which of two things
// happened: no runtime was found (a button to its download page), or one was found and could not
// start (a "Try again" button that starts it again). Both have a button that quits and a line for
// the system's reason with its code.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/win/window_content.h"

namespace kv::shell::win {

inline constexpr const char* kWebViewRuntimeDownloadUrl =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

class MissingRuntimePage final : public WindowContent {
 public:
  enum class Reason { runtime_missing, start_failed };
  struct Actions {
    // Opens the download page; the failure text, or nullopt.
    std::function<std::optional<std::string>()> download;
    // Starts the web view again (start_failed only). It replaces this page: act after the click's
    // message has returned, not inside it.
    std::function<void()> retry;
    std::function<void()> quit;
  };

  // `app_name` names the program in the texts.
  static std::unique_ptr<MissingRuntimePage> create(HWND parent, const std::string& app_name, Reason reason,
                                                    Actions actions, std::string* error);
  ~MissingRuntimePage() override;
  MissingRuntimePage(const MissingRuntimePage&) = delete;
  MissingRuntimePage& operator=(const MissingRuntimePage&) = delete;

  // The line under the message, e.g. the runtime's error code; empty hides nothing, the room stays.
  void set_detail(const std::string& text);

  void layout(const RECT& client) override;
  void dpi_changed(UINT dpi) override;
  void focus() override;
  bool pre_translate(MSG& msg) override;
  void emit(const std::string&, const std::string&) override {}

 private:
  MissingRuntimePage(Reason reason, Actions actions) : reason_(reason), actions_(std::move(actions)) {}
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void apply_font(UINT dpi);
  void arrange();
  int text_height(HWND control, int width) const;

  Reason reason_;
  Actions actions_;
  HWND container_ = nullptr;
  HWND message_ = nullptr;
  HWND detail_ = nullptr;
  HWND primary_ = nullptr;  // "Download the WebView2 Runtime" or "Try again"
  HWND quit_ = nullptr;
  HWND status_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace kv::shell::win
