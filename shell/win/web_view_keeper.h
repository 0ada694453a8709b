// Keeps the page in a web view for the main window's life: creates the environment and the web view
// in it; creates both again from a new environment when the controller could not be created
// (once, unless the user data folder is in use with other options) or when the engine's browser
// process ended (a few times within a while); gives up to the "web view missing" page otherwise.
// Each new environment after the first looks the runtime up again: an Evergreen update may have
// removed the old version's files, and a program that runs for weeks moves to the patched engine,
// which it also does when the runtime says a newer version is installed, once the window is hidden.
// The window itself is never touched, so a hidden or minimized window stays so. Main thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/recovery_budget.h"
#include "shell/win/webview2/environment.h"
#include "shell/win/web_view.h"
#include "shell/win/window_content.h"

namespace kv::shell::win {

struct WebViewKeeperHooks {
  // Runs a function on the main thread later (never from inside the runtime's call).
  std::function<void(std::function<void()>)> post;
  // Runs a function on the main thread after a while (ms).
  std::function<void(unsigned, std::function<void()>)> post_after;
  // Makes `content` the window's content (the one before it goes).
  std::function<void(std::unique_ptr<WindowContent>)> show;
  // No web view: the window says so, with the runtime tried (none when it was not found) and the
  // error.
  std::function<void(const wv2::EnvironmentStart&)> give_up;
  // Finds the runtime again for each environment after the first (wv2::start_environment). Empty:
  // the first one's start is used again.
  std::function<wv2::EnvironmentStart()> find_runtime;
};

class WebViewKeeper {
 public:
  // `page` gives the view's routing and opening; its failure hooks are the keeper's.
  WebViewKeeper(HWND parent, wv2::EnvironmentStart start, std::wstring user_data, WebViewSetup setup, WebViewHooks page,
                WebViewKeeperHooks hooks);
  ~WebViewKeeper();
  WebViewKeeper(const WebViewKeeper&) = delete;
  WebViewKeeper& operator=(const WebViewKeeper&) = delete;

  // Creates the first environment; its outcome comes back through the message loop.
  void start();

 private:
  void create();
  void environment_created(unsigned generation, HRESULT error, wv2::ICoreWebView2Environment* environment);
  void view_failed(unsigned generation, HRESULT error);
  void browser_gone(unsigned generation);
  void new_version(unsigned generation);
  void window_hidden(unsigned generation);
  void move_to_new_version();
  void give_up(HRESULT why);

  HWND parent_;
  wv2::EnvironmentStart start_;
  std::wstring user_data_;
  WebViewSetup setup_;
  WebViewHooks page_;
  WebViewKeeperHooks hooks_;
  bool retried_ = false;         // this creation's one retry is used
  bool update_waiting_ = false;  // a newer runtime is installed: moved to once the window is hidden
  int moving_tries_ = 0;         // while moving: environments refused as the old engine still ends
  unsigned generation_ = 0;      // callbacks of an earlier environment find a newer one and stop
  RecoveryBudget restarts_ = engine_recovery_budget();
  std::shared_ptr<WebViewKeeper*> self_ = std::make_shared<WebViewKeeper*>(this);
};

}  // namespace kv::shell::win
