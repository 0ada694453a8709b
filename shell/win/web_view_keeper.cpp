#include "shell/win/web_view_keeper.h"

#include <utility>

namespace kv::shell::win {

namespace {

// Microsoft's reference for CreateCoreWebView2Controller: another process uses the same user data
// folder with other options; a new environment would meet the same.
constexpr HRESULT kUserDataFolderInUse = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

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
  WebViewHooks hooks = page_;
  std::weak_ptr<WebViewKeeper*> self = self_;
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

void WebViewKeeper::give_up(HRESULT why) {
  if (!hooks_.give_up) return;
  wv2::EnvironmentStart failed = start_;
  failed.error = FAILED(why) ? why : E_UNEXPECTED;
  hooks_.give_up(failed);
}

}  // namespace kv::shell::win
