// The page in the web view, against the stand-in runtime (tests/win/webview2/standin): the
// runtime is found through the ClientState key its installer writes in the private Wine prefix,
// the environment comes from its client DLL (never from Microsoft's loader beside the program), and the
// host serves the bundle, places the bridge script, answers the page's calls through the real
// router, refuses everything else and keeps the top document at the private origin.
//
// Arguments: the stand-in DLL, a DLL without the environment entry and the stand-in loader (as
// Z:\... paths).
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bundle.h"
#include "host/permission_table.h"
#include "shell/bridge_message.h"
#include "shell/facility_router.h"
#include "shell/win/main_window.h"
#include "shell/win/webview2/environment.h"
#include "shell/win/web_view.h"
#include "shell/win/web_view_keeper.h"
#include "shell/win/utf16.h"
#include "tests/win/shell/apps_colour_mode.h"

namespace wv2 = kv::shell::win::wv2;
using kv::shell::win::MainWindow;
using kv::shell::win::WebView;

namespace {

std::wstring g_standin;   // the stand-in runtime's client DLL
std::wstring g_no_entry;  // a DLL without the environment entry
std::wstring g_loader;    // the stand-in for Microsoft's loader

const wchar_t* kVersion = L"120.0.2210.91";
const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kDispatch = "__kv_test";
const char* kIndex = "http://kestrova.localhost/index.html";

// The stand-in's control functions, from one loaded copy of it.
struct StandIn {
  void(__cdecl* fail)(HRESULT, HRESULT) = nullptr;
  void(__cdecl* reset)() = nullptr;
  const wchar_t*(__cdecl* text)(const char*, int) = nullptr;
  int(__cdecl* number)(const char*) = nullptr;
  void(__cdecl* set_source)(const wchar_t*) = nullptr;
  HRESULT(__cdecl* request)(const wchar_t*, int*, const wchar_t**, const char**, int*) = nullptr;
  HRESULT(__cdecl* message)(const wchar_t*, const wchar_t*, BOOL) = nullptr;
  BOOL(__cdecl* navigate)(const wchar_t*, BOOL) = nullptr;
  BOOL(__cdecl* new_window)(const wchar_t*, BOOL) = nullptr;
  void(__cdecl* fail_controllers)(HRESULT, int) = nullptr;
  void(__cdecl* fail_environments)(HRESULT, int) = nullptr;
  void(__cdecl* old_runtime)(BOOL) = nullptr;
  void(__cdecl* request_fault)(int) = nullptr;
  HRESULT(__cdecl* process_failed)(int) = nullptr;
  HRESULT(__cdecl* new_browser_version)() = nullptr;
  int(__cdecl* context_menu)(BOOL, BOOL) = nullptr;
  int(__cdecl* script_dialog)(int, const wchar_t*, const wchar_t*, const wchar_t**) = nullptr;

  static std::optional<StandIn> in(HMODULE module) {
    if (!module) return std::nullopt;
    StandIn s;
    auto get = [module](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
          reinterpret_cast<void*>(GetProcAddress(module, name)));
      return fn != nullptr;
    };
    if (!get(s.fail, "kvstub_fail") || !get(s.reset, "kvstub_reset") || !get(s.text, "kvstub_text") ||
        !get(s.number, "kvstub_number") || !get(s.set_source, "kvstub_set_source") ||
        !get(s.request, "kvstub_request") || !get(s.message, "kvstub_message") || !get(s.navigate, "kvstub_navigate") ||
        !get(s.new_window, "kvstub_new_window") || !get(s.fail_controllers, "kvstub_fail_controllers") ||
        !get(s.fail_environments, "kvstub_fail_environments") || !get(s.old_runtime, "kvstub_old_runtime") ||
        !get(s.request_fault, "kvstub_request_fault") || !get(s.process_failed, "kvstub_process_failed") ||
        !get(s.new_browser_version, "kvstub_new_browser_version") || !get(s.context_menu, "kvstub_context_menu") ||
        !get(s.script_dialog, "kvstub_script_dialog"))
      return std::nullopt;
    return s;
  }
  std::wstring text_of(const char* what, int index = 0) const {
    const wchar_t* t = text(what, index);
    return t ? t : L"";
  }
  std::vector<std::wstring> posted() const {
    std::vector<std::wstring> list;
    for (int i = 0; i < number("posted"); ++i) list.push_back(text_of("posted", i));
    return list;
  }
};

std::wstring temp_root() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return std::wstring(buffer, n) + L"kv-webview2-host-test";
}
std::wstring application_folder() { return temp_root() + L"\\Application"; }
std::wstring runtime_folder() { return application_folder() + L"\\" + kVersion; }
std::wstring client_dll() { return runtime_folder() + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"; }

std::wstring exe_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L'\\'));
}

void make_folders(const std::wstring& file) {
  for (size_t i = 3; i < file.size(); ++i) {
    if (file[i] == L'\\') CreateDirectoryW(file.substr(0, i).c_str(), nullptr);
  }
}

std::wstring stable_client_state() { return std::wstring(wv2::kClientStateKey) + wv2::kReleaseChannels[0]; }

// The stable runtime as its installer registers it for one user: the version folder in
// ClientState's "EBWebView", with `dll` as its client DLL in that folder.
void install_runtime(const std::wstring& dll, const std::wstring& folder = runtime_folder()) {
  const std::wstring client = folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  make_folders(client);
  ASSERT_TRUE(CopyFileW(dll.c_str(), client.c_str(), FALSE)) << GetLastError();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, stable_client_state().c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, wv2::kVersionFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void remove_runtime() {
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, wv2::kRuntimeClientKey, view, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, stable_client_state().c_str(), view, 0);
    RegDeleteKeyExW(HKEY_CURRENT_USER, stable_client_state().c_str(), view, 0);
  }
  RegDeleteKeyExW(HKEY_CURRENT_USER, wv2::kRuntimeClientKey, 0, 0);
}

// Runs this thread's messages until `done` or five seconds have passed.
bool pump_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// The bundle answered as the program answers it (host/context.cpp).
std::optional<kv::shell::Resource> serve_bundle(std::string_view path) {
  const kv::BundleEntry* entry = kv::bundle_lookup(kv::page_bundle(), path);
  if (!entry) return std::nullopt;
  auto bytes = kv::bundle_unpack(*entry);
  if (!bytes) return std::nullopt;
  return kv::shell::Resource{std::string(kv::content_type_for(entry->key)), std::move(*bytes)};
}

// The application around the router: a command of its own, and facilities that record.
class TestApp final : public kv::shell::App {
 public:
  explicit TestApp(kv::shell::Context context) : context_(std::move(context)) {}
  void post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
  void emit(const std::string&, const std::string&) override {}
  void exit(int) override {}
  kv::shell::Window* window(std::string_view) override { return nullptr; }
  std::optional<kv::shell::Monitor> primary_monitor() const override { return std::nullopt; }
  std::optional<std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return std::nullopt;
  }
  const kv::shell::Context& context() const override { return context_; }
  std::deque<std::function<void()>> posted;
  std::vector<std::string> opened;

 private:
  kv::shell::Context context_;
};

class TestBackend final : public kv::shell::FacilityBackend {
 public:
  explicit TestBackend(kv::shell::PageWindow* window) : window_(window) {}
  std::optional<std::string> autostart_enable(const std::vector<std::string>&) override { return std::nullopt; }
  std::optional<std::string> autostart_disable() override { return std::nullopt; }
  bool autostart_is_enabled() override { return false; }
  std::optional<std::string> notify(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> clipboard_write_text(const std::string&) override { return std::nullopt; }
  std::optional<std::string> clipboard_write_html(const std::string&, const std::optional<std::string>&) override {
    return std::nullopt;
  }
  void http_fetch(kv::shell::HttpRequest, std::function<void(kv::shell::HttpResponse)> done) override {
    pending_fetch = std::move(done);
  }
  std::optional<std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return std::nullopt;
  }
  void reveal_item(const std::string&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void emit(const std::string&, const std::string&) override {}
  std::vector<kv::shell::Monitor> monitors() const override { return {}; }
  std::optional<kv::shell::Monitor> primary_monitor() const override { return std::nullopt; }
  kv::shell::PageWindow* page_window(std::string_view label) override {
    return window_ && window_->label() == label ? window_ : nullptr;
  }
  std::vector<std::string> opened;
  std::function<void(kv::shell::HttpResponse)> pending_fetch;

 private:
  kv::shell::PageWindow* window_;
};

kv::shell::Context test_context() {
  kv::shell::Context context;
  context.identity = {"Kestrova", "0.2.2", "io.kestrova.windows"};
  context.window.label = "main";
  context.window.title = "Kestrova";
  context.window.width = 460;
  context.window.height = 660;
  context.resources = serve_bundle;
  context.permissions =
      kv::host::page_permissions({"https://app.kestrova.example", "https://staging.kestrova.example"});
  return context;
}

class WebViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Left beside the program by an earlier run of the loader test (it is never loaded).
    DeleteFileW((exe_folder() + L"\\WebView2Loader.dll").c_str());
    remove_runtime();
    install_runtime(g_standin);
  }
  static void TearDownTestSuite() { remove_runtime(); }

  void SetUp() override {
    if (!std::getenv("KESTROVA_PRIVATE_REGISTRY")) GTEST_SKIP() << "writes EdgeUpdate keys: only in a private prefix";
    start_ = wv2::start_environment();
    ASSERT_EQ(start_.error, S_OK);
    auto standin = StandIn::in(GetModuleHandleW(client_dll().c_str()));
    ASSERT_TRUE(standin.has_value()) << "the runtime's client DLL was not loaded from its folder";
    stub_ = *standin;
    stub_.reset();
    stub_.fail(S_OK, S_OK);

    app_ = std::make_unique<TestApp>(test_context());
    description_.commands = [this](kv::shell::App&, const std::string& name,
                                   const std::string& args) -> std::optional<kv::shell::CommandOutcome> {
      if (name != "echo") return std::nullopt;
      commands_run.push_back(args);
      return kv::shell::CommandOutcome{true, args};
    };
    description_.facilities = {kv::shell::Facility::opener, kv::shell::Facility::http};
    std::string error;
    kv::shell::win::MainWindowHooks hooks;
    hooks.close_requested = [] { return true; };
    hooks.post = [this](std::function<void()> fn) { app_->post(std::move(fn)); };
    window_ = MainWindow::create(app_->context().window, std::move(hooks), &error);
    ASSERT_TRUE(window_) << error;
    backend_ = std::make_unique<TestBackend>(window_.get());
    router_ = std::make_unique<kv::shell::FacilityRouter>(*app_, app_->context(), description_, *backend_);
  }

  void TearDown() override {
    if (window_) window_->set_content(nullptr);
    router_.reset();
    window_.reset();
  }

  wv2::Ref<wv2::ICoreWebView2Environment> create_environment(HRESULT* error = nullptr) {
    bool done = false;
    wv2::Ref<wv2::ICoreWebView2Environment> environment;
    wv2::create_environment(start_, L"C:\\kv-test-user-data", [&](HRESULT e, wv2::ICoreWebView2Environment* env) {
      done = true;
      if (error) *error = e;
      environment = wv2::Ref<wv2::ICoreWebView2Environment>::share(env);
    });
    EXPECT_TRUE(pump_until([&] { return done; }));
    return environment;
  }

  kv::shell::win::WebViewHooks page_hooks() {
    kv::shell::win::WebViewHooks hooks;
    hooks.route = [this](kv::shell::BridgeCall call, kv::shell::Answer answer) {
      router_->route(*window_, std::move(call), std::move(answer));
    };
    hooks.open_url = [this](const std::string& url) { return app_->open_url(url); };
    hooks.failed = [this](HRESULT why) { failures.push_back(why); };
    hooks.browser_gone = [this] { ++browsers_gone; };
    return hooks;
  }

  // The host in the main window with the page loaded (the engine's own navigation allowed).
  void load_page(kv::shell::win::Rgb background = {0xf3, 0xf3, 0xf3}) {
    auto environment = create_environment();
    ASSERT_TRUE(environment);
    kv::shell::win::WebViewSetup setup{"main", "index.html", serve_bundle, kKey, kDispatch, background};
    kv::shell::win::WebViewHooks hooks = page_hooks();
    auto host = WebView::create(window_->hwnd(), environment.get(), std::move(setup), std::move(hooks));
    host_ = host.get();
    window_->set_content(std::move(host));
    // The script is in before the page is asked for.
    ASSERT_TRUE(pump_until([&] { return stub_.number("created") == 1 && stub_.number("script") == 1; }));
    ASSERT_TRUE(pump_until([&] { return !stub_.text_of("navigated").empty(); }));
    ASSERT_EQ(stub_.text_of("navigated"), L"http://kestrova.localhost/index.html");
    ASSERT_FALSE(stub_.navigate(stub_.text_of("navigated").c_str(), TRUE));
  }

  std::wstring call(const std::string& id, const std::string& message) {
    return kv::shell::win::utf8_to_wide(id + "\n" + message);
  }

  // A bridge call from the page reaches the application's command and is answered.
  void expect_bridge_works(const std::string& id) {
    const int before = stub_.number("posted");
    const std::string echo = "{\"key\":\"" + kKey + "\",\"cmd\":\"echo\",\"args\":{\"n\":" + id + "}}";
    ASSERT_EQ(stub_.message(kv::shell::win::utf8_to_wide(kIndex).c_str(), call(id, echo).c_str(), TRUE), S_OK);
    ASSERT_EQ(stub_.number("posted"), before + 1);
    EXPECT_EQ(kv::shell::win::wide_to_utf8(stub_.text_of("posted", before)),
              id + "\n" + kv::shell::bridge_answer(true, "{\"n\":" + id + "}"));
  }

  // The keeper's posted work runs from the message loop, as the shell's does.
  kv::shell::win::WebViewKeeperHooks keeper_hooks() {
    kv::shell::win::WebViewKeeperHooks hooks;
    hooks.post = [this](std::function<void()> fn) { later_.push_back(std::move(fn)); };
    hooks.post_after = [this](unsigned, std::function<void()> fn) {
      ++waits;
      later_.push_back(std::move(fn));
    };
    hooks.show = [this](std::unique_ptr<kv::shell::win::WindowContent> content) {
      window_->set_content(std::move(content));
    };
    hooks.give_up = [this](const wv2::EnvironmentStart& failed) {
      gave_up.push_back(failed.error);
      gave_up_with_runtime.push_back(failed.runtime.has_value());
    };
    hooks.find_runtime = [this] {
      ++lookups;
      return next_lookup ? *next_lookup : start_;
    };
    return hooks;
  }
  std::unique_ptr<kv::shell::win::WebViewKeeper> start_keeper() {
    auto keeper = std::make_unique<kv::shell::win::WebViewKeeper>(
        window_->hwnd(), start_, L"C:\\kv-test-user-data",
        kv::shell::win::WebViewSetup{"main", "index.html", serve_bundle, kKey, kDispatch}, page_hooks(),
        keeper_hooks());
    keeper->start();
    return keeper;
  }
  bool settle(const std::function<bool()>& done) {
    return pump_until([&] {
      while (!later_.empty()) {
        auto fn = std::move(later_.front());
        later_.pop_front();
        fn();
      }
      return done();
    });
  }
  // The page of the `n`-th view asked for and let through, as the engine would start it.
  bool page_loaded(int n) {
    if (!settle([&] { return stub_.number("navigations") >= n; })) return false;
    return !stub_.navigate(stub_.text_of("navigated").c_str(), TRUE);
  }

  wv2::EnvironmentStart start_;
  StandIn stub_;
  std::unique_ptr<TestApp> app_;
  kv::shell::AppDescription description_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<TestBackend> backend_;
  std::unique_ptr<kv::shell::FacilityRouter> router_;
  WebView* host_ = nullptr;
  std::vector<std::string> commands_run;
  std::vector<HRESULT> failures;
  std::vector<HRESULT> gave_up;
  std::vector<bool> gave_up_with_runtime;            // the error page then offers "Try again", not the download
  int lookups = 0;                                   // runtime lookups after the first start
  std::optional<wv2::EnvironmentStart> next_lookup;  // what they find (unset: the first start's)
  int browsers_gone = 0;
  int waits = 0;  // posts after a while
  std::deque<std::function<void()>> later_;
};

std::wstring wide(const std::string& s) { return kv::shell::win::utf8_to_wide(s); }
std::string narrow(const std::wstring& s) { return kv::shell::win::wide_to_utf8(s); }

}  // namespace

TEST_F(WebViewTest, EnvironmentFromTheInstalledRuntimesClientDll) {
  load_page();
  // The client DLL's own entry: true, the installed kind, our user data folder.
  EXPECT_EQ(stub_.number("first_argument"), 1);
  EXPECT_EQ(stub_.number("kind"), 0);
  EXPECT_EQ(stub_.text("browser_folder", 0), nullptr);
  EXPECT_EQ(stub_.text_of("user_data"), L"C:\\kv-test-user-data");
  EXPECT_EQ(stub_.text_of("arguments"), wv2::kEngineArguments);
  EXPECT_EQ(stub_.text_of("target_version"), L"130.0.2849.39");
  // Settings: what the bridge needs, nothing more; none of a browser's keys, zoom or status bar;
  // the context menu decided per request (below), so the setting is left as the runtime has it.
  EXPECT_EQ(stub_.number("script"), 1);
  EXPECT_EQ(stub_.number("webmessage"), 1);
  EXPECT_EQ(stub_.number("hostobjects"), 0);
  EXPECT_EQ(stub_.number("devtools"), 0);
  EXPECT_EQ(stub_.number("zoom"), 0);
  EXPECT_EQ(stub_.number("statusbar"), 0);
  EXPECT_EQ(stub_.number("accelerators"), 0);
  EXPECT_EQ(stub_.number("pinchzoom"), 0);
  EXPECT_EQ(stub_.number("contextmenus"), -1);
  EXPECT_EQ(stub_.number("dialogs"), 0);
  EXPECT_EQ(stub_.number("background"), 0xf3f3f3);
  EXPECT_EQ(stub_.number("background_alpha"), 255);
  ASSERT_EQ(stub_.number("filter"), 1);
  EXPECT_EQ(stub_.text_of("filter"), L"http://kestrova.localhost/*");
  // The controller fills the client area, and paints only while its window is on screen.
  RECT client{};
  GetClientRect(window_->hwnd(), &client);
  EXPECT_EQ(stub_.number("visible"), 0) << "its window is still hidden";
  // Hidden, the page runs on with the engine keeping as little as it can.
  EXPECT_EQ(stub_.number("memory_target"), 1);
  const HWND hwnd = window_->hwnd();
  const int focused = stub_.number("focused");
  struct Step {
    int show;
    int visible;
  };
  for (const Step& step :
       {Step{SW_SHOW, 1}, Step{SW_MINIMIZE, 0}, Step{SW_RESTORE, 1}, Step{SW_HIDE, 0}, Step{SW_SHOW, 1}}) {
    SCOPED_TRACE(step.show);
    ShowWindow(hwnd, step.show);
    EXPECT_EQ(stub_.number("visible"), step.visible);
    EXPECT_EQ(stub_.number("memory_target"), step.visible ? 0 : 1);
  }
  // Moving the window tells the view, so its pop-ups open where the window is.
  const int moved = stub_.number("moved");
  SetWindowPos(hwnd, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GT(stub_.number("moved"), moved);
  // Shown and brought forward, the keyboard went into the page.
  EXPECT_GT(stub_.number("focused"), focused);
  EXPECT_EQ(stub_.number("width"), client.right);
  EXPECT_EQ(stub_.number("height"), client.bottom);
  SetWindowPos(window_->hwnd(), nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetClientRect(window_->hwnd(), &client);
  EXPECT_EQ(stub_.number("width"), client.right);
  EXPECT_EQ(stub_.number("height"), client.bottom);
  // The bridge script: the key, acting only in the top document at the private origin.
  const std::string script = narrow(stub_.text_of("script", 0));
  EXPECT_NE(script.find(kKey), std::string::npos);
  EXPECT_NE(script.find("if (window.top !== window || location.origin !== \"http://kestrova.localhost\") return;"),
            std::string::npos);
  EXPECT_NE(script.find("window.chrome && window.chrome.webview"), std::string::npos);
  EXPECT_NE(script.find("'__KESTROVA__'"), std::string::npos);
  EXPECT_EQ(script.find("@"), std::string::npos) << "a placeholder was left";
  // The developer tools open only when asked for.
  window_->toggle_devtools();
  EXPECT_EQ(stub_.number("devtools_opened"), 1);
  EXPECT_EQ(stub_.number("devtools"), 1);
  // Closed with the window's content.
  window_->set_content(nullptr);
  EXPECT_EQ(stub_.number("closed"), 1);
}

// The view's own background (painted where the page has not drawn yet) follows the apps' colour
// mode when the user switches it while the program runs.
TEST_F(WebViewTest, TheBackgroundFollowsAColourModeChange) {
  kv::shell::win::test::AppsColourMode mode;
  mode.set(1);
  load_page();
  ASSERT_EQ(stub_.number("background"), 0xf3f3f3);
  const struct {
    std::optional<DWORD> light;
    const wchar_t* setting;
    int background;
  } cases[] = {
      {0, L"ImmersiveColorSet", 0x202020},
      {1, L"intl", 0x202020},  // another setting changed: the colour stays
      {1, L"ImmersiveColorSet", 0xf3f3f3},
  };
  for (const auto& c : cases) {
    mode.set(c.light);
    SendMessageW(window_->hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(c.setting));
    EXPECT_EQ(stub_.number("background"), c.background) << (c.light && *c.light ? "light" : "dark");
    EXPECT_EQ(stub_.number("background_alpha"), 255);
  }
}

TEST_F(WebViewTest, ServesTheBundleAtThePrivateOrigin) {
  load_page();
  std::string asset;
  for (const kv::BundleEntry& entry : kv::page_bundle()) {
    if (entry.key.rfind("/assets/", 0) == 0 && entry.key.size() > 3 && entry.key.substr(entry.key.size() - 3) == ".js")
      asset = std::string(entry.key);
  }
  ASSERT_FALSE(asset.empty());
  struct Case {
    std::string uri;
    std::string key;  // the entry answered
  };
  const std::vector<Case> cases = {
      {"http://kestrova.localhost/", "/index.html"},
      {"http://kestrova.localhost/index.html", "/index.html"},
      {"http://kestrova.localhost" + asset, asset},
      {"http://kestrova.localhost" + asset + "?v=1#x", asset},
      {"http://kestrova.localhost/no-such-file.js", "/index.html"},  // a missing name: the page
      {"http://kestrova.localhost/../index.html", "/index.html"},
      {"http://kestrova.localhost/assets/../../etc/passwd", "/index.html"},
      {"http://kestrova.localhost/%2e%2e/%2e%2e/windows/win.ini", "/index.html"},
      {"http://kestrova.localhost/%zz?x=%zz", "/index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    int status = 0, size = 0;
    const wchar_t* headers = nullptr;
    const char* body = nullptr;
    ASSERT_EQ(stub_.request(wide(c.uri).c_str(), &status, &headers, &body, &size), S_OK);
    const kv::BundleEntry* entry = nullptr;
    for (const kv::BundleEntry& e : kv::page_bundle()) {
      if (e.key == c.key) entry = &e;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(narrow(headers), "Content-Type: " + std::string(kv::content_type_for(entry->key)));
    EXPECT_EQ(std::string(body, static_cast<size_t>(size)), kv::bundle_unpack(*entry).value());
  }
  // Other hosts are not ours to answer: the filter leaves them to the engine.
  for (const char* other :
       {"http://other.localhost/index.html", "http://kestrova.localhost.example/", "https://kestrova.localhost/"}) {
    int status = 0, size = 0;
    const wchar_t* headers = nullptr;
    const char* body = nullptr;
    EXPECT_EQ(stub_.request(wide(other).c_str(), &status, &headers, &body, &size), S_FALSE) << other;
  }
}

TEST_F(WebViewTest, BridgeCallsFromTheTopDocumentAreAnswered) {
  load_page();
  struct Case {
    const char* name;
    std::string id;
    std::string message;
    bool ok;
    std::string value;  // ok: the JSON value; else the rejection text
  };
  const std::string key = "{\"key\":\"" + kKey + "\",";
  const std::vector<Case> cases = {
      {"command", "1", key + "\"cmd\":\"echo\",\"args\":{\"a\":[1,\"b\"]}}", true, "{\"a\":[1,\"b\"]}"},
      {"unknown command", "2", key + "\"cmd\":\"get_sessions\",\"args\":{}}", false, "Command get_sessions not found"},
      {"facility", "3", key + "\"cmd\":\"opener|open_url\",\"args\":{\"url\":\"mailto:a@b.example\"}}", true, "null"},
      {"facility outside the scope", "4", key + "\"cmd\":\"opener|open_url\",\"args\":{\"url\":\"file:///C:/x\"}}",
       false, "Not allowed to open url file:///C:/x"},
      {"not granted", "5", key + "\"cmd\":\"window|hide\",\"args\":{}}", false, "window|hide not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = stub_.number("posted");
    ASSERT_EQ(stub_.message(wide(kIndex).c_str(), call(c.id, c.message).c_str(), TRUE), S_OK);
    ASSERT_EQ(stub_.number("posted"), before + 1);
    EXPECT_EQ(narrow(stub_.text_of("posted", before)), c.id + "\n" + kv::shell::bridge_answer(c.ok, c.value));
  }
  EXPECT_EQ(commands_run, std::vector<std::string>{"{\"a\":[1,\"b\"]}"});
  EXPECT_EQ(backend_->opened, std::vector<std::string>{"mailto:a@b.example"});
}

TEST_F(WebViewTest, RefusesMessagesFromAnyoneElse) {
  load_page();
  const std::string good = "{\"key\":\"" + kKey + "\",\"cmd\":\"echo\",\"args\":{}}";
  struct Case {
    const char* name;
    std::string source;
    std::wstring text;
    BOOL is_string;
    bool answered;  // a refusal goes back to our own page; others hear nothing
  };
  const std::vector<Case> cases = {
      {"frame of another origin", "https://app.kestrova.example/calendar", call("1", good), TRUE, false},
      {"look-alike host", "http://kestrova.localhost.evil.example/", call("1", good), TRUE, false},
      {"other port", "http://kestrova.localhost:8080/index.html", call("1", good), TRUE, false},
      {"other scheme", "https://kestrova.localhost/index.html", call("1", good), TRUE, false},
      {"blank document", "about:blank", call("1", good), TRUE, false},
      {"without the key", kIndex, call("2", "{\"cmd\":\"echo\",\"args\":{}}"), TRUE, true},
      {"with another key", kIndex, call("3", "{\"key\":\"" + std::string(64, 'f') + "\",\"cmd\":\"echo\",\"args\":{}}"),
       TRUE, true},
      {"not a string", kIndex, L"{\"cmd\":\"echo\"}", FALSE, false},
      {"no call number", kIndex, wide(good), TRUE, false},
      {"call number not digits", kIndex, call("x1", good), TRUE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = stub_.number("posted");
    stub_.message(wide(c.source).c_str(), c.text.c_str(), c.is_string);
    if (!c.answered) {
      EXPECT_EQ(stub_.number("posted"), before);
      continue;
    }
    ASSERT_EQ(stub_.number("posted"), before + 1);
    const std::string posted = narrow(stub_.text_of("posted", before));
    const auto answer = nlohmann::json::parse(posted.substr(posted.find('\n') + 1));
    EXPECT_EQ(answer.at("ok"), false);
    EXPECT_TRUE(answer.at("error").is_string());
  }
  EXPECT_TRUE(commands_run.empty());
}

TEST_F(WebViewTest, EventsAndLateAnswersReachOnlyTheirOwnPage) {
  load_page();
  host_->emit("sign-in-code", "\"abc\"");
  ASSERT_EQ(stub_.number("posted"), 1);
  EXPECT_EQ(narrow(stub_.text_of("posted", 0)), "e\n[\"sign-in-code\",\"abc\"]");
  host_->emit("sign-in-failed", "null");
  EXPECT_EQ(narrow(stub_.text_of("posted", 1)), "e\n[\"sign-in-failed\",null]");

  // An answer that comes after the page was loaded again is dropped, not handed to the new page.
  const std::string fetch =
      "{\"key\":\"" + kKey +
      "\",\"cmd\":\"http|fetch\",\"args\":{\"method\":\"GET\",\"url\":\"https://app.kestrova.example/api/x\",\"headers\":[]}}";
  ASSERT_EQ(stub_.message(wide(kIndex).c_str(), call("9", fetch).c_str(), TRUE), S_OK);
  ASSERT_TRUE(backend_->pending_fetch);
  ASSERT_TRUE(host_->reload());
  ASSERT_FALSE(stub_.navigate(wide(kIndex).c_str(), TRUE));
  kv::shell::HttpResponse response;
  response.ok = true;
  response.status = 200;
  backend_->pending_fetch(response);
  EXPECT_EQ(stub_.number("posted"), 2);

  // Nothing goes to a document of another origin.
  stub_.set_source(L"https://app.kestrova.example/");
  host_->emit("sign-in-code", "\"abc\"");
  EXPECT_EQ(stub_.number("posted"), 2);
}

TEST_F(WebViewTest, NewWindowRequestsOpenNoWindow) {
  load_page();
  struct Case {
    const char* uri;
    BOOL user;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://app.kestrova.example/calendar", TRUE, true},
      {"mailto:help@kestrova.example", TRUE, true},
      {"tel:+15550100", TRUE, true},
      {"http://example.com/", TRUE, true},
      {"file:///C:/windows/win.ini", TRUE, false},
      {"javascript:alert(1)", TRUE, false},
      {"https://app.kestrova.example/popup", FALSE, false},  // a script's own pop-up
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_TRUE(stub_.new_window(wide(c.uri).c_str(), c.user));
    if (c.opened) expected.push_back(c.uri);
  }
  EXPECT_EQ(app_->opened, expected);
}

TEST_F(WebViewTest, TheTopDocumentStaysAtThePrivateOrigin) {
  load_page();
  struct Case {
    const char* uri;
    BOOL top;
    bool cancelled;
  };
  const std::vector<Case> cases = {
      // Only we load the top document: a frame's script pointing it at our own page would reload
      // the application at a URL of its choosing.
      {"http://kestrova.localhost/index.html", TRUE, true},
      {"http://kestrova.localhost/?from=frame", TRUE, true},
      {"https://app.kestrova.example/calendar", TRUE, true},     // a link or a frame's script
      {"file:///C:/Users/me/Desktop/dropped.html", TRUE, true},  // a dropped file
      {"http://kestrova.localhost.evil.example/", TRUE, true},
      {"http://kestrova.localhost:8080/", TRUE, true},
      {"about:blank", TRUE, true},
      {"data:text/html,hi", TRUE, true},
      {"https://app.kestrova.example/calendar", FALSE, false},  // frames hold service pages
      {"about:blank", FALSE, false},
      {"http://kestrova.localhost/index.html", FALSE, true},  // but never our own page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(stub_.navigate(wide(c.uri).c_str(), c.top) != FALSE, c.cancelled);
  }
  EXPECT_EQ(stub_.text_of("source"), L"http://kestrova.localhost/index.html") << "the page stayed";
  // Our own reload goes through, once.
  ASSERT_TRUE(host_->reload());
  EXPECT_EQ(stub_.text_of("navigated"), L"http://kestrova.localhost/index.html");
  EXPECT_FALSE(stub_.navigate(L"http://kestrova.localhost/index.html", TRUE));
  EXPECT_TRUE(stub_.navigate(L"http://kestrova.localhost/index.html", TRUE));
}

TEST_F(WebViewTest, CreationFailuresReachTheShell) {
  // The environment's own failure.
  stub_.fail(E_ACCESSDENIED, S_OK);
  HRESULT error = S_OK;
  EXPECT_FALSE(create_environment(&error));
  EXPECT_EQ(error, E_ACCESSDENIED);
  // The controller's.
  stub_.fail(S_OK, HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  auto environment = create_environment();
  ASSERT_TRUE(environment);
  kv::shell::win::WebViewHooks hooks;
  hooks.failed = [this](HRESULT why) { failures.push_back(why); };
  auto host = WebView::create(window_->hwnd(), environment.get(), {"main", "index.html", serve_bundle, kKey, kDispatch},
                              std::move(hooks));
  ASSERT_TRUE(pump_until([&] { return !failures.empty(); }));
  EXPECT_EQ(failures, std::vector<HRESULT>{HRESULT_FROM_WIN32(ERROR_INVALID_STATE)});
  EXPECT_TRUE(stub_.text_of("navigated").empty());
}

// What a desktop window does not have, on a current runtime and on one from before the settings
// and events that turn them off (those are left as they are, quietly, and the page still works).
TEST_F(WebViewTest, BrowserBehavioursAreOffWhereTheRuntimeHasTheSwitch) {
  struct Case {
    const char* name;
    BOOL old;
    kv::shell::win::Rgb background;
    int accelerators, pinch, menus_setting, background_set;
    int menu_in_field, menu_elsewhere, menu_unreadable;  // 1: no menu, 0: the engine's, -1: not asked
  };
  const Case cases[] = {
      {"current runtime, light", FALSE, {0xf3, 0xf3, 0xf3}, 0, 0, -1, 0xf3f3f3, 0, 1, 1},
      {"current runtime, dark", FALSE, {0x20, 0x20, 0x20}, 0, 0, -1, 0x202020, 0, 1, 1},
      {"older runtime", TRUE, {0x20, 0x20, 0x20}, -1, -1, 0, -1, -1, -1, -1},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->set_content(nullptr);
    stub_.reset();
    stub_.old_runtime(c.old);
    load_page(c.background);
    EXPECT_EQ(stub_.number("accelerators"), c.accelerators);
    EXPECT_EQ(stub_.number("pinchzoom"), c.pinch);
    EXPECT_EQ(stub_.number("zoom"), 0);
    EXPECT_EQ(stub_.number("statusbar"), 0);
    EXPECT_EQ(stub_.number("devtools"), 0);
    EXPECT_EQ(stub_.number("contextmenus"), c.menus_setting);
    EXPECT_EQ(stub_.number("background"), c.background_set);
    // The memory target is set where the runtime has it (the window is hidden), else nothing fails.
    EXPECT_EQ(stub_.number("memory_target"), c.old ? -1 : 1);
    EXPECT_EQ(stub_.context_menu(TRUE, TRUE), c.menu_in_field) << "an editable field keeps cut, copy and paste";
    EXPECT_EQ(stub_.context_menu(FALSE, TRUE), c.menu_elsewhere);
    EXPECT_EQ(stub_.context_menu(FALSE, FALSE), c.menu_unreadable);
    // Script dialogs are off on every runtime (their switch and event are in the first versions).
    EXPECT_EQ(stub_.number("dialogs"), 0);
    EXPECT_EQ(stub_.script_dialog(wv2::COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, L"Password?", L"", nullptr), 0);
    expect_bridge_works(std::to_string(++id));
    EXPECT_TRUE(failures.empty());
  }
  stub_.old_runtime(FALSE);
}

// A framed page's alert, confirm, prompt or "stay on this page?" shows nothing and is answered as
// cancelled: confirm false, prompt null (what was typed never reaches the page), the page stays.
TEST_F(WebViewTest, ScriptDialogsShowNothingAndAreAnsweredAsCancelled) {
  load_page();
  ASSERT_EQ(stub_.number("dialogs"), 0) << "the engine's own dialogs are off";
  struct Case {
    const char* name;
    wv2::COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
    const wchar_t* message;
    const wchar_t* default_text;
  };
  const Case cases[] = {
      {"alert", wv2::COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"Your session has expired", L""},
      {"confirm", wv2::COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"Delete all bookings?", L""},
      {"prompt", wv2::COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, L"Enter your password", L"hunter2"},
      {"prompt without text", wv2::COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, L"", L""},
      {"leaving the page", wv2::COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const wchar_t* result = L"unset";
    EXPECT_EQ(stub_.script_dialog(c.kind, c.message, c.default_text, &result), 0) << "accepted";
    EXPECT_EQ(result, nullptr) << "an answer text was set";
  }
  // Nothing of it reached the page or the window, and the page goes on.
  EXPECT_TRUE(failures.empty());
  expect_bridge_works("7");
}

// A request the engine gives us but we cannot read is answered with an error here; left
// unanswered it would go to the network, where anything on the loopback could answer for us.
TEST_F(WebViewTest, UnreadableRequestsGetAnErrorAndNeverTheNetwork) {
  load_page();
  for (const int fault : {1, 2}) {
    SCOPED_TRACE(fault);
    stub_.request_fault(fault);
    int status = 0, size = -1;
    const wchar_t* headers = nullptr;
    const char* body = nullptr;
    ASSERT_EQ(stub_.request(L"http://kestrova.localhost/index.html", &status, &headers, &body, &size), S_OK);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(size, 0);
  }
  stub_.request_fault(0);
  int status = 0, size = 0;
  const wchar_t* headers = nullptr;
  const char* body = nullptr;
  ASSERT_EQ(stub_.request(L"http://kestrova.localhost/index.html", &status, &headers, &body, &size), S_OK);
  EXPECT_EQ(status, 200);
}

// A renderer that ended or hangs: the page is loaded again (our own reload passes the top
// document's guard) and its bridge works; other processes leave the page alone.
TEST_F(WebViewTest, APageWhoseRendererEndsIsLoadedAgain) {
  load_page();
  struct Case {
    const char* name;
    wv2::COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    bool reloaded;
  };
  const Case cases[] = {
      {"renderer exited", wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, true},
      {"frame's renderer exited", wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, false},
      {"GPU process exited", wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, false},
      {"renderer unresponsive", wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, true},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int reloads = stub_.number("reloads");
    ASSERT_EQ(stub_.process_failed(c.kind), S_OK);
    EXPECT_EQ(stub_.number("reloads"), reloads + (c.reloaded ? 1 : 0));
    // The engine starts the reload of the page's own document; a frame's top navigation meanwhile,
    // even to the private origin, is refused and does not use up our reload.
    if (c.reloaded) {
      EXPECT_TRUE(stub_.navigate(L"http://kestrova.localhost/index.html?from=frame", TRUE));
      EXPECT_FALSE(stub_.navigate(wide(kIndex).c_str(), TRUE));
    }
    EXPECT_TRUE(stub_.navigate(wide(kIndex).c_str(), TRUE));
    expect_bridge_works(std::to_string(++id));
  }
  // A renderer that still hangs is reported again every few seconds: one reload for the hung
  // document, another only once a new document has started and hangs too.
  const auto unresponsive = wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  ASSERT_EQ(stub_.process_failed(unresponsive), S_OK);
  ASSERT_EQ(stub_.process_failed(unresponsive), S_OK);
  EXPECT_EQ(stub_.number("reloads"), 3);
  ASSERT_FALSE(stub_.navigate(wide(kIndex).c_str(), TRUE));
  ASSERT_EQ(stub_.process_failed(unresponsive), S_OK);
  EXPECT_EQ(stub_.number("reloads"), 3) << "the fourth within two minutes gives up";
  EXPECT_EQ(failures, std::vector<HRESULT>{kv::shell::win::kEngineKeptFailing});
  EXPECT_EQ(browsers_gone, 0);
}

// The browser process gone: this view cannot bring the page back (the runtime closed it), the
// keeper must.
TEST_F(WebViewTest, ABrowserThatEndedIsLeftToTheKeeper) {
  load_page();
  ASSERT_EQ(stub_.process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED), S_OK);
  EXPECT_EQ(browsers_gone, 1);
  EXPECT_EQ(stub_.number("reloads"), 0);
  EXPECT_TRUE(failures.empty());
  // Nothing more from this view: a renderer report after it changes nothing.
  ASSERT_EQ(stub_.process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED), S_OK);
  EXPECT_EQ(stub_.number("reloads"), 0);
  EXPECT_EQ(browsers_gone, 1);
}

// A page that takes its renderer down again and again is not reloaded for ever: after three
// reloads within a short time the view gives up, and the window shows the missing page.
TEST_F(WebViewTest, ARendererThatKeepsEndingIsGivenUp) {
  load_page();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(stub_.process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED), S_OK);
    ASSERT_FALSE(stub_.navigate(wide(kIndex).c_str(), TRUE));
  }
  EXPECT_TRUE(failures.empty());
  ASSERT_EQ(stub_.process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED), S_OK);
  EXPECT_EQ(stub_.number("reloads"), 3);
  EXPECT_EQ(failures, std::vector<HRESULT>{kv::shell::win::kEngineKeptFailing});
}

// EdgeUpdate installed a newer runtime: the keeper moves to it (runtime looked up again, a new
// environment and view, the page and its bridge back) once the window is hidden, not under the
// user's eyes; the old engine's hold on the user data folder is waited out.
TEST_F(WebViewTest, ANewerRuntimeIsMovedToOnceTheWindowIsHidden) {
  const struct {
    const char* what;
    bool shown;       // the window shows when the runtime says so (then hidden)
    int folder_busy;  // new environments refused while the old engine still ends
  } cases[] = {
      {"hidden", false, 0},
      {"shown, then hidden", true, 0},
      {"hidden, the old engine ending slowly", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stub_.reset();
    lookups = 0;
    waits = 0;
    auto keeper = start_keeper();
    ASSERT_TRUE(page_loaded(1));
    if (c.shown) window_->show();
    if (c.folder_busy) stub_.fail_environments(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), c.folder_busy);
    ASSERT_EQ(stub_.new_browser_version(), S_OK);
    int rounds = 0;
    settle([&] { return ++rounds > 10; });  // what follows at once has happened
    if (c.shown) {
      EXPECT_EQ(stub_.number("environments"), 1) << "nothing changes under the user's eyes";
      window_->hide();
    }
    ASSERT_TRUE(page_loaded(2));
    EXPECT_EQ(lookups, 1 + c.folder_busy) << "each new environment looks the runtime up";
    EXPECT_EQ(stub_.number("environments"), 2 + c.folder_busy);
    EXPECT_EQ(waits, c.folder_busy);
    EXPECT_TRUE(gave_up.empty());
    expect_bridge_works("2");
    keeper.reset();
  }
}

// The engine's browser process ended: a new environment and view, the page loaded in it and its
// bridge working, the window left as it was (hidden stays hidden). A browser that keeps ending is
// given up after three new starts within a short time.
TEST_F(WebViewTest, TheKeeperStartsTheEngineAgainWhenItsBrowserEnds) {
  auto keeper = start_keeper();
  ASSERT_TRUE(page_loaded(1));
  expect_bridge_works("1");
  ASSERT_FALSE(IsWindowVisible(window_->hwnd()));
  for (int restart = 1; restart <= 3; ++restart) {
    SCOPED_TRACE(restart);
    ASSERT_EQ(stub_.process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED), S_OK);
    ASSERT_TRUE(page_loaded(restart + 1));
    EXPECT_EQ(stub_.number("environments"), restart + 1);
    EXPECT_EQ(stub_.number("controllers"), restart + 1);
    EXPECT_EQ(stub_.text_of("navigated"), L"http://kestrova.localhost/index.html");
    EXPECT_EQ(stub_.number("closed"), 1) << "the dead view was closed";
    expect_bridge_works(std::to_string(restart + 1));
    EXPECT_FALSE(IsWindowVisible(window_->hwnd()));
    EXPECT_EQ(stub_.number("visible"), 0);
    EXPECT_TRUE(gave_up.empty());
    EXPECT_EQ(lookups, restart) << "each new environment looks the runtime up again";
  }
  ASSERT_EQ(stub_.process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED), S_OK);
  ASSERT_TRUE(settle([&] { return !gave_up.empty(); }));
  EXPECT_EQ(gave_up, std::vector<HRESULT>{kv::shell::win::kEngineKeptFailing});
  EXPECT_EQ(gave_up_with_runtime, std::vector<bool>{true});
  EXPECT_EQ(stub_.number("environments"), 4);
}

// A view that could not be created, or an environment that could not start (a busy login, the
// last instance's engine still ending after an update), is tried once more from a new environment,
// except when the user data folder is in use by another process with other options (the same would
// happen).
TEST_F(WebViewTest, TheKeeperTriesOnceMoreWhenTheEngineCannotStart) {
  const HRESULT in_use = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  enum class Failing { view, environment };
  struct Case {
    const char* name;
    Failing failing;
    HRESULT error;
    int failures;
    int environments;
    std::vector<HRESULT> gave_up;  // empty: the page loaded
  };
  const std::vector<Case> cases = {
      {"view: a passing failure", Failing::view, E_FAIL, 1, 2, {}},
      {"view: failing again", Failing::view, E_ACCESSDENIED, 2, 2, {E_ACCESSDENIED}},
      {"view: user data folder in use", Failing::view, in_use, 1, 1, {in_use}},
      {"environment: a passing failure", Failing::environment, E_FAIL, 1, 2, {}},
      {"environment: failing again", Failing::environment, E_ACCESSDENIED, 2, 2, {E_ACCESSDENIED}},
      {"environment: user data folder in use", Failing::environment, in_use, 1, 1, {in_use}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->set_content(nullptr);
    stub_.reset();
    gave_up.clear();
    const auto fail = c.failing == Failing::view ? stub_.fail_controllers : stub_.fail_environments;
    fail(c.error, c.failures);
    auto keeper = start_keeper();
    if (c.gave_up.empty()) {
      ASSERT_TRUE(page_loaded(1));
      expect_bridge_works("7");
    } else {
      ASSERT_TRUE(settle([&] { return !gave_up.empty(); }));
      EXPECT_EQ(stub_.number("navigations"), 0);
    }
    EXPECT_EQ(gave_up, c.gave_up);
    EXPECT_EQ(stub_.number("environments"), c.environments);
    fail(S_OK, 0);
  }
}

// The runtime is gone when the browser process ends (removed, or an update half done): the window
// says it is missing instead of calling into files that are no longer there.
TEST_F(WebViewTest, ARuntimeGoneBeforeTheNextStartIsSaid) {
  auto keeper = start_keeper();
  ASSERT_TRUE(page_loaded(1));
  wv2::EnvironmentStart gone;
  gone.error = wv2::kRuntimeNotFound;
  next_lookup = gone;
  ASSERT_EQ(stub_.process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED), S_OK);
  ASSERT_TRUE(settle([&] { return !gave_up.empty(); }));
  EXPECT_EQ(gave_up, std::vector<HRESULT>{wv2::kRuntimeNotFound});
  EXPECT_EQ(gave_up_with_runtime, std::vector<bool>{false});
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(stub_.number("environments"), 1) << "nothing was started from the old runtime";
  next_lookup.reset();
}

// The whole Windows shell with the stand-in runtime installed: the main window gets the web view,
// the bridge script carries a key drawn for this launch, a call from the page reaches the
// application's command through the shell's router, and events reach the page.
TEST_F(WebViewTest, TheShellHostsThePageInTheWebView) {
  window_.reset();  // the shell makes its own
  struct Outcome {
    std::string key;
    std::wstring answer, event, user_data;
    bool missing_page = false;
    bool timed_out = false;
  } outcome;
  static std::function<bool()> step;  // true when done
  kv::shell::AppDescription description;
  description.commands = [](kv::shell::App&, const std::string& name,
                            const std::string& args) -> std::optional<kv::shell::CommandOutcome> {
    if (name != "echo") return std::nullopt;
    return kv::shell::CommandOutcome{true, args};
  };
  const auto started = std::chrono::steady_clock::now();
  int stage = 0;
  description.on_setup = [&](kv::shell::App& app, std::string*) {
    step = [&, app_ptr = &app]() {
      if (std::chrono::steady_clock::now() - started > std::chrono::seconds(10)) {
        outcome.timed_out = true;
        app_ptr->exit(0);
        return true;
      }
      if (FindWindowExW(FindWindowW(nullptr, L"Kestrova"), nullptr, L"kv.shell.missing-runtime", nullptr)) {
        outcome.missing_page = true;
        app_ptr->exit(0);
        return true;
      }
      if (stage == 0) {
        if (stub_.text_of("navigated").empty()) return false;
        stub_.navigate(stub_.text_of("navigated").c_str(), TRUE);
        outcome.user_data = stub_.text_of("user_data");
        const std::string script = narrow(stub_.text_of("script", 0));
        const std::size_t at = script.find("KEY = \"");
        if (at != std::string::npos) outcome.key = script.substr(at + 7, 64);
        const std::string message = "{\"key\":\"" + outcome.key + "\",\"cmd\":\"echo\",\"args\":{\"x\":2}}";
        stub_.message(wide(kIndex).c_str(), wide("4\n" + message).c_str(), TRUE);
        outcome.answer = stub_.text_of("posted", 0);
        app_ptr->emit("sign-in-failed", "null");
        stage = 1;
        return false;
      }
      if (stub_.number("posted") < 2) return false;
      outcome.event = stub_.text_of("posted", 1);
      app_ptr->exit(0);
      return true;
    };
    SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
      if (step && step()) {
        KillTimer(nullptr, id);
        step = nullptr;
      }
    });
    return true;
  };
  kv::shell::Context context = test_context();
  const auto result = kv::shell::run(std::move(description), std::move(context), {"kestrova.exe"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.error.has_value());
  ASSERT_FALSE(outcome.timed_out);
  ASSERT_FALSE(outcome.missing_page);
  EXPECT_EQ(outcome.user_data, wv2::user_data_folder("io.kestrova.windows").value());
  ASSERT_EQ(outcome.key.size(), 64u);
  EXPECT_EQ(outcome.key.find_first_not_of("0123456789abcdef"), std::string::npos) << outcome.key;
  EXPECT_NE(outcome.key, kKey);
  EXPECT_EQ(narrow(outcome.answer), "4\n" + kv::shell::bridge_answer(true, "{\"x\":2}"));
  EXPECT_EQ(narrow(outcome.event), "e\n[\"sign-in-failed\",null]");
}

// A web view the runtime cannot create: the shell says the web view could not start, with the
// runtime's error code, and its "Try again" starts one in the same window once the runtime can.
TEST_F(WebViewTest, TheShellSaysTheWebViewCouldNotStartAndTriesAgain) {
  window_.reset();
  stub_.fail(S_OK, E_ACCESSDENIED);
  std::wstring message, detail;
  bool offered_retry = false, loaded_after_retry = false, timed_out = false;
  int navigations = stub_.number("navigations");
  static std::function<bool()> step;
  const auto started = std::chrono::steady_clock::now();
  kv::shell::AppDescription description;
  description.on_setup = [&](kv::shell::App& app, std::string*) {
    step = [&, app_ptr = &app]() {
      if (std::chrono::steady_clock::now() - started > std::chrono::seconds(15)) {
        timed_out = true;
        app_ptr->exit(0);
        return true;
      }
      HWND page = FindWindowExW(FindWindowW(nullptr, L"Kestrova"), nullptr, L"kv.shell.missing-runtime", nullptr);
      if (page && !offered_retry) {
        // The message, then the detail line; the first button tries again.
        wchar_t text[256] = {};
        HWND first = FindWindowExW(page, nullptr, L"Static", nullptr);
        HWND line = first ? FindWindowExW(page, first, L"Static", nullptr) : nullptr;
        if (first) GetWindowTextW(first, text, 256);
        message = text;
        text[0] = 0;
        if (line) GetWindowTextW(line, text, 256);
        detail = text;
        HWND retry = FindWindowExW(page, nullptr, L"Button", L"Try again");
        if (!retry) {
          app_ptr->exit(0);
          return true;
        }
        offered_retry = true;
        stub_.fail(S_OK, S_OK);
        SendMessageW(retry, BM_CLICK, 0, 0);
        return false;
      }
      if (!offered_retry || page || stub_.number("navigations") == navigations) return false;
      loaded_after_retry = true;
      app_ptr->exit(0);
      return true;
    };
    SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
      if (step && step()) {
        KillTimer(nullptr, id);
        step = nullptr;
      }
    });
    return true;
  };
  const auto result = kv::shell::run(std::move(description), test_context(), {"kestrova.exe"});
  stub_.fail(S_OK, S_OK);
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_FALSE(timed_out) << "retry offered: " << offered_retry;
  EXPECT_EQ(message, L"Kestrova's web view (Microsoft Edge WebView2) could not start.");
  EXPECT_EQ(detail, L"WebView2 Runtime 120.0.2210.91 could not be started (error 0x80070005)");
  EXPECT_TRUE(offered_retry);
  EXPECT_TRUE(loaded_after_retry);
}

// Separate from the tests above: it replaces the installed client DLL.
TEST(EnvironmentEntry, ClientDllWithoutTheEntryEvenWithTheLoaderBesideTheProgram) {
  if (!std::getenv("KESTROVA_PRIVATE_REGISTRY")) GTEST_SKIP() << "writes EdgeUpdate keys: only in a private prefix";
  remove_runtime();
  // Another install folder: the stand-in may already be loaded from the usual one.
  install_runtime(g_no_entry, temp_root() + L"-noentry\\Application\\" + kVersion);

  const std::wstring loader = exe_folder() + L"\\WebView2Loader.dll";
  DeleteFileW(loader.c_str());
  auto start = wv2::start_environment();
  ASSERT_TRUE(start.runtime.has_value());
  EXPECT_EQ(start.error, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(start.create_internal, nullptr);
  EXPECT_EQ(wv2::environment_error_detail(start),
            "WebView2 Runtime 120.0.2210.91 could not be started (error 0x8007007F)");

  // Microsoft's loader beside the program (here: the stand-in loader under the loader's name) does
  // not stand in for it: the same error, and the loader was never loaded.
  ASSERT_TRUE(CopyFileW(g_loader.c_str(), loader.c_str(), FALSE));
  start = wv2::start_environment();
  EXPECT_EQ(start.error, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(start.create_internal, nullptr);
  bool done = false;
  HRESULT error = E_FAIL;
  wv2::create_environment(start, L"C:\\kv-test-user-data", [&](HRESULT e, wv2::ICoreWebView2Environment*) {
    done = true;
    error = e;
  });
  ASSERT_TRUE(pump_until([&] { return done; }));
  EXPECT_EQ(error, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetModuleHandleW(loader.c_str()), nullptr) << "the loader beside the program was loaded";
  DeleteFileW(loader.c_str());
  remove_runtime();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <stand-in runtime DLL> <DLL without the entry> <stand-in loader DLL>\n", argv[0]);
    return 2;
  }
  g_standin = kv::shell::win::utf8_to_wide(argv[1]);
  g_no_entry = kv::shell::win::utf8_to_wide(argv[2]);
  g_loader = kv::shell::win::utf8_to_wide(argv[3]);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
