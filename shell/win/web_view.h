// The page in WebView2: the controller in the main window's client area, the bundle served at the
// private origin, the bridge script in the top document, the page's calls handed to the router and
// answered, the top document kept at the private origin, and the page loaded again when its
// renderer ends or hangs. Main thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/bridge_message.h"
#include "shell/facility_backend.h"
#include "shell/shell.h"
#include "shell/win/page_background.h"
#include "shell/recovery_budget.h"
#include "shell/win/webview2/com.h"
#include "shell/win/window_content.h"

namespace kv::shell::win {

// The private origin: plain http with a host under ".localhost", never looked up on the network
// since every request to it is answered in the process.
inline constexpr const char* kPrivateScheme = "http";
inline constexpr const char* kPrivateHost = "kestrova.localhost";
inline constexpr const char* kPrivateOrigin = "http://kestrova.localhost";

// True when `uri` is a document or resource of the private origin.
bool at_private_origin(std::string_view uri);

struct WebViewSetup {
  std::string label;  // the window's label, given to the page
  std::string entry;  // the entry document's name, e.g. "index.html"
  ResourceSource resources;
  std::string key;                   // the per-launch key every bridge message carries
  std::string dispatch;              // hidden global through which events reach the page's side
  Rgb background{0xf3, 0xf3, 0xf3};  // painted until the page's first frame
};

// The page's renderer kept ending or hanging: the view gives up (WebViewHooks::failed).
inline constexpr HRESULT kEngineKeptFailing = HRESULT_FROM_WIN32(ERROR_PROCESS_ABORTED);

struct WebViewHooks {
  // One page call that passed the origin and key checks; `answer` runs once.
  std::function<void(BridgeCall, Answer)> route;
  // Opens a URL the opener scope allows; the failure text, or nullopt.
  std::function<std::optional<std::string>(const std::string&)> open_url;
  // The web view could not be created, or its page will not stay up; the view is replaced
  // (posted, never from inside its call).
  std::function<void(HRESULT)> failed;
  // The engine's browser process ended: this view is dead and a new environment is needed
  // (posted, as above).
  std::function<void()> browser_gone;
  // The window was hidden or minimized (called from the window's message: act later).
  std::function<void()> hidden;
};

class WebView final : public WindowContent {
 public:
  // Starts creating the controller in `parent`; the page loads once it exists.
  static std::unique_ptr<WebView> create(HWND parent, wv2::ICoreWebView2Environment* environment, WebViewSetup setup,
                                         WebViewHooks hooks);
  ~WebView() override;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  void layout(const RECT& client) override;
  void dpi_changed(UINT dpi) override;
  void focus() override;
  bool pre_translate(MSG&) override { return false; }
  void emit(const std::string& event, const std::string& payload_json) override;
  void toggle_devtools() override;
  void parent_moved() override;
  void visibility_changed(bool visible) override;
  void theme_changed(Theme theme) override;
  // Loads the page again from the start (its state goes); false when there is no web view yet.
  bool reload() { return SUCCEEDED(load_entry()); }

  // The web view, once created; for tests.
  wv2::ICoreWebView2* webview() const { return webview_.get(); }

 private:
  void apply_background();
  struct Alive;
  WebView(HWND parent, WebViewSetup setup, WebViewHooks hooks);
  HRESULT controller_created(HRESULT error, wv2::ICoreWebView2Controller* controller);
  HRESULT attach();
  HRESULT load_entry();  // the only top-level load the web view lets through
  void fail(HRESULT error);
  HRESULT on_resource(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_navigation(wv2::ICoreWebView2NavigationStartingEventArgs* args, bool top);
  HRESULT on_new_window(wv2::ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT apply_settings();
  HRESULT refuse_script_dialogs(wv2::ICoreWebView2Settings* settings);
  HRESULT limit_context_menu(wv2::ICoreWebView2Settings* settings);
  void reload_page();
  void post_string(const std::string& text);

  HWND parent_;
  WebViewSetup setup_;
  WebViewHooks hooks_;
  std::shared_ptr<Alive> alive_;
  wv2::Ref<wv2::ICoreWebView2Environment> environment_;
  wv2::Ref<wv2::ICoreWebView2Controller> controller_;
  wv2::Ref<wv2::ICoreWebView2> webview_;
  bool failed_ = false;
  bool devtools_ = false;
  // The top document we asked for and whose load has not started yet; empty when none.
  std::string pending_load_;
  bool browser_gone_ = false;
  RecoveryBudget reloads_ = engine_recovery_budget();
  unsigned long long reloaded_document_ = ~0ull;  // the document our last reload replaces
};

}  // namespace kv::shell::win
