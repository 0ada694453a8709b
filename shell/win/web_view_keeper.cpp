#include "shell/win/web_view_keeper.h"

#include <utility>

#include "shell/win/webview2/com.h"

namespace kv::shell::win {

namespace {

// Microsoft's reference for CreateCoreWebView2Controller: another process uses the same user data
// folder with other options; a new environment would meet the same.
constexpr HRESULT kUserDataFolderInUse = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Moving to a newer runtime: the old engine's processes hold the user data folder for a moment after
// its view has gone, and the new environment is refused until they have ended. Tried again this
// often, this far apart.
constexpr int kMovingTries = 20;
constexpr unsigned kMovingTryAfterMs = 500;

}  // namespace

WebViewKeeper::WebViewKeeper(HWND parent, wv2::EnvironmentStart start, std::wstring user_data, WebViewSetup setup,
                             WebViewHooks page, WebViewKeeperHooks hooks)
    : parent_(parent),
      start_(std::move(start)),
      user_data_(std::move(user_data)),
      setup_(std::move(setup)),
      page_(std::move(page)),
      hooks_(std::move(hooks)) {}

WebViewKeeper::~WebViewKeeper() { *self_ = nullptr; }

void WebViewKeeper::start() { create(); }

void WebViewKeeper::create() {
  const unsigned generation = ++generation_;
  if (generation > 1 && hooks_.find_runtime) {
    start_ = hooks_.find_runtime();
    if (FAILED(start_.error)) {
      // Gone since the last start (removed, or an update half done): the window says so.
      give_up(start_.error);
      return;
    }
  }
  std::weak_ptr<WebViewKeeper*> self = self_;
  wv2::create_environment(start_, user_data_,
                          [self, generation](HRESULT error, wv2::ICoreWebView2Environment* environment) {
    auto keeper = self.lock();
    if (keeper && *keeper) (*keeper)->environment_created(generation, error, environment);
  });
}

void WebViewKeeper::environment_created(unsigned generation, HRESULT error,
                                        wv2::ICoreWebView2Environment* environment) {
  if (generation != generation_) return;
  if (FAILED(error) || !environment) {
    const HRESULT why = FAILED(error) ? error : E_UNEXPECTED;
    if (why == kUserDataFolderInUse && moving_tries_ > 0 && moving_tries_ < kMovingTries && hooks_.post_after) {
      ++moving_tries_;
      std::weak_ptr<WebViewKeeper*> self = self_;
      hooks_.post_after(kMovingTryAfterMs, [self, generation] {
        auto keeper = self.lock();
        if (keeper && *keeper && (*keeper)->generation_ == generation) (*keeper)->create();
      });
      return;
    }
    // A start may fail in passing (a busy login, the last instance's engine still ending after an
    // update relaunched us): one more try, as for a view.
    if (!retried_ && why != kUserDataFolderInUse) {
      retried_ = true;
      create();
      return;
    }
    give_up(why);
    return;
  }
  moving_tries_ = 0;
  WebViewHooks hooks = page_;
  std::weak_ptr<WebViewKeeper*> self = self_;
  // EdgeUpdate installed a newer runtime while we run: moved to once the window is hidden.
  auto* newer = wv2::NewBrowserVersionAvailable::make(
      [self, generation, post = hooks_.post](wv2::ICoreWebView2Environment*, IUnknown*) {
    post([self, generation] {
      auto keeper = self.lock();
      if (keeper && *keeper) (*keeper)->new_version(generation);
    });
    return S_OK;
  });
  wv2::EventRegistrationToken token{};
  environment->add_NewBrowserVersionAvailable(newer, &token);
  newer->Release();
  hooks.hidden = [self, generation, post = hooks_.post] {
    post([self, generation] {
      auto keeper = self.lock();
      if (keeper && *keeper) (*keeper)->window_hidden(generation);
    });
  };
  // Both come from inside the view's own calls: acted on later, when the view may be replaced.
  hooks.failed = [self, generation, post = hooks_.post](HRESULT why) {
    post([self, generation, why] {
      auto keeper = self.lock();
      if (keeper && *keeper) (*keeper)->view_failed(generation, why);
    });
  };
  hooks.browser_gone = [self, generation, post = hooks_.post] {
    post([self, generation] {
      auto keeper = self.lock();
      if (keeper && *keeper) (*keeper)->browser_gone(generation);
    });
  };
  // A new view (after the engine restarted) opens in the colour mode of now, not of the start.
  setup_.background = page_background(system_theme());
  auto view = WebView::create(parent_, environment, setup_, std::move(hooks));
  if (hooks_.show) hooks_.show(std::move(view));
}

void WebViewKeeper::view_failed(unsigned generation, HRESULT error) {
  if (generation != generation_) return;
  // A first failure to create the view may pass (the engine starting while it updates, a busy
  // machine): one more try from a new environment before telling the user to get a runtime.
  const bool again = !retried_ && error != kUserDataFolderInUse && error != kEngineKeptFailing;
  if (again) {
    retried_ = true;
    create();
    return;
  }
  give_up(error);
}

void WebViewKeeper::browser_gone(unsigned generation) {
  if (generation != generation_) return;
  if (!restarts_.take()) {
    give_up(kEngineKeptFailing);
    return;
  }
  // The old view stays until the new one replaces it: its window shows nothing worse meanwhile.
  retried_ = false;
  create();
}

void WebViewKeeper::new_version(unsigned generation) {
  if (generation != generation_) return;
  update_waiting_ = true;
  // Not under the user's eyes: the page would go blank for a moment while the engine changes.
  if (!IsWindowVisible(parent_) || IsIconic(parent_)) move_to_new_version();
}

void WebViewKeeper::window_hidden(unsigned generation) {
  if (generation == generation_ && update_waiting_) move_to_new_version();
}

void WebViewKeeper::move_to_new_version() {
  update_waiting_ = false;
  // The old view and its engine go first: a runtime's user data folder serves one engine at a time.
  if (hooks_.show) hooks_.show(nullptr);
  retried_ = false;
  moving_tries_ = 1;
  create();
}

void WebViewKeeper::give_up(HRESULT why) {
  if (!hooks_.give_up) return;
  wv2::EnvironmentStart failed = start_;
  failed.error = FAILED(why) ? why : E_UNEXPECTED;
  hooks_.give_up(failed);
}

}  // namespace kv::shell::win
