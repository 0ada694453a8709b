#include "shell/win/app_shell.h"

#include <process.h>

#include <objbase.h>

#include <algorithm>
#include <cstdio>

#include "shell/permissions.h"
#include "shell/bridge_key.h"
#include "shell/startup_trace.h"
#include "shell/win/autostart_rules.h"
#include "shell/win/error_text.h"
#include "shell/win/facilities.h"
#include "shell/win/facility_backend.h"
#include "shell/win/main_window.h"
#include "shell/win/missing_runtime_page.h"
#include "shell/win/monitors.h"
#include "shell/win/notify_icon.h"
#include "shell/win/single_instance.h"
#include "shell/win/toasts/desktop_notifier.h"
#include "shell/win/utf16.h"
#include "shell/win/webview2/environment.h"
#include "shell/win/web_view.h"
#include "shell/win/web_view_keeper.h"

namespace kv::shell::win {

void PostGate::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (loop_) loop_->post(std::move(fn));
}

void PostGate::close() {
  std::lock_guard lock(mutex_);
  loop_ = nullptr;
}

WinShell::WinShell(AppDescription description, Context context, std::vector<std::string> argv)
    : description_(std::move(description)), context_(std::move(context)), argv_(std::move(argv)) {}

WinShell::~WinShell() { tear_down(); }

bool WinShell::has(Facility facility) const {
  for (Facility f : description_.facilities)
    if (f == facility) return true;
  return false;
}

FacilityBackend& WinShell::facilities() { return *facilities_; }

RunResult WinShell::run_loop() {
  // Before the first window: sizes in logical pixels then follow each monitor's scale.
  dpi_ = make_process_dpi_aware();

  std::string error;
  // The facilities start in their registration order; only the single instance has work to do
  // before the loop, and it comes first.
  for (Facility facility : description_.facilities) {
    if (facility != Facility::single_instance) continue;
    SingleInstance::Outcome outcome = SingleInstance::Outcome::first;
    single_instance_ = SingleInstance::start(
        context_.identity.identifier,
        [this] {
      if (description_.on_second_instance) description_.on_second_instance(*this);
        },
        &outcome, &error);
    if (!single_instance_) return {1, error};
    if (outcome == SingleInstance::Outcome::handed_over) {
      tear_down();
      return {0, std::nullopt};
    }
    register_restart(false);
  }

  auto bridge = make_bridge_launch();
  if (!bridge) {
    tear_down();
    return {1, "no random source for the bridge key"};
  }
  launch_key_ = std::move(bridge->key);
  dispatch_name_ = std::move(bridge->dispatch_name);
  // The web view's objects live in this thread's single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com)) {
    tear_down();
    return {1, "COM could not be started on the main thread (error " + std::to_string(static_cast<long>(com)) + ")"};
  }
  com_ready_ = true;

  if (!loop_.start(&error)) {
    tear_down();
    return {1, error};
  }
  if (has(Facility::notification)) start_notifier();
  facilities_ = std::make_unique<WinFacilityBackend>(*this);
  router_ = std::make_unique<FacilityRouter>(*this, context_, description_, *facilities_);
  if (!create_main_window(&error)) {
    tear_down();
    return {1, error};
  }
  if (description_.on_setup && !description_.on_setup(*this, &error)) {
    if (description_.on_exit) description_.on_exit(*this);
    tear_down();
    return {1, error.empty() ? "the set-up handler failed" : error};
  }

  const int code = loop_.run([this](MSG& msg) { return main_window_ && main_window_->pre_translate(msg); });
  if (description_.on_exit && !exit_handled_) description_.on_exit(*this);
  tear_down();
  return {code, std::nullopt};
}

void WinShell::start_notifier() {
  NotifierSetup setup;
  setup.app_id = utf8_to_wide(context_.identity.identifier);
  setup.product_name = utf8_to_wide(context_.identity.name);
  setup.activator_clsid = utf8_to_wide(description_.toast_activator);
  setup.balloon = [this](const std::wstring& title, const std::wstring& body) {
    return show_notification_balloon(context_.window.icon_png, utf8_to_wide(context_.identity.name), title, body);
  };
  // Heard on whichever thread Windows calls on; acted on in the loop, never after the shell ends.
  setup.on_click = [gate = post_gate_, self = self_] {
    gate->post([self] {
      WinShell* shell = *self;
      if (shell && shell->description_.on_notification_click) shell->description_.on_notification_click(*shell);
    });
  };
  notifier_ = std::make_unique<DesktopNotifier>(std::move(setup));
}

bool WinShell::create_main_window(std::string* error) {
  MainWindowHooks hooks;
  hooks.close_requested = [this] { return window_closing(); };
  hooks.post = [this](std::function<void()> fn) { post(std::move(fn)); };
  hooks.session_may_end = [this] { register_restart(main_window_ && !IsWindowVisible(main_window_->hwnd())); };
  hooks.session_ending = [this] { session_ending(); };
  main_window_ = MainWindow::create(context_.window, std::move(hooks), error);
  if (!main_window_) return false;
  return start_web_view(error);
}

bool WinShell::start_web_view(std::string* error) {
  // The environment comes back later, through the loop; without one the window says what is
  // missing or what failed, and why.
  web_view_.reset();
  environment_start_ = wv2::start_environment();
  if (FAILED(environment_start_->error)) return show_missing_runtime(*environment_start_, error);
  const auto user_data = wv2::user_data_folder(context_.identity.identifier);
  WebViewSetup setup{context_.window.label, context_.window.entry, context_.resources,
                     launch_key_,           dispatch_name_,        page_background(system_theme())};
  WebViewHooks page;
  page.route = [this](BridgeCall call, Answer answer) { route(std::move(call), std::move(answer)); };
  // Opened after the runtime's event has returned: the default handler may take its time.
  page.open_url = [this](const std::string& url) -> std::optional<std::string> {
    post([this, url] { open_url(url); });
    return std::nullopt;
  };
  WebViewKeeperHooks keeper;
  keeper.post = [this](std::function<void()> fn) { post(std::move(fn)); };
  keeper.post_after = [this](unsigned ms, std::function<void()> fn) { loop_.post_after(ms, std::move(fn)); };
  keeper.show = [this](std::unique_ptr<WindowContent> content) {
    if (main_window_) main_window_->set_content(std::move(content));
  };
  keeper.give_up = [this](const wv2::EnvironmentStart& failed) {
    std::string ignored;  // late: the window stays, empty, when even this page cannot be made
    show_missing_runtime(failed, &ignored);
  };
  keeper.find_runtime = [] { return wv2::start_environment(); };
  web_view_ = std::make_unique<WebViewKeeper>(main_window_->hwnd(), *environment_start_,
                                              user_data.value_or(std::wstring()), std::move(setup), std::move(page),
                                              std::move(keeper));
  web_view_->start();
  return true;
}

bool WinShell::show_missing_runtime(const wv2::EnvironmentStart& start, std::string* error) {
  if (!main_window_) return true;
  MissingRuntimePage::Actions actions;
  actions.download = [this] { return open_url(kWebViewRuntimeDownloadUrl); };
  actions.retry = [this] {
    post([this] {
      std::string ignored;  // the window shows this page again when the runtime cannot even be found
      if (main_window_) start_web_view(&ignored);
    });
  };
  actions.quit = [this] { exit(0); };
  const auto reason = start.runtime ? MissingRuntimePage::Reason::start_failed
                                    : MissingRuntimePage::Reason::runtime_missing;
  auto page = MissingRuntimePage::create(main_window_->hwnd(), context_.identity.name, reason, std::move(actions),
                                         error);
  if (!page) {
    main_window_->set_content(nullptr);
    main_window_->page_will_not_place();
    return false;
  }
  page->set_detail(wv2::environment_error_detail(start));
  main_window_->set_content(std::move(page));
  main_window_->page_will_not_place();
  return true;
}

void WinShell::register_restart(bool window_hidden) {
  if (!single_instance_) return;
  // An installer or a restart that ended this instance through the session messages has Windows
  // start it again (never after a crash or a hang), hidden when it was hidden. Registered again as
  // the session asks to end: the latest registration is the one Windows uses.
  const std::wstring args = utf8_to_wide(restart_arguments_text(window_hidden, description_.autostart_args));
  RegisterApplicationRestart(args.empty() ? nullptr : args.c_str(), RESTART_NO_CRASH | RESTART_NO_HANG);
}

bool WinShell::window_closing() {
  const bool refused = description_.on_window_event &&
                       description_.on_window_event(*this, *main_window_, WindowEvent::close_requested);
  // Closed for good: the window goes once its message has been handled.
  if (!refused)
    post([this] {
      web_view_.reset();
      main_window_.reset();
    });
  return refused;
}

void WinShell::session_ending() {
  // The host lets go of the tray now, while the process surely still runs; the loop then ends as
  // a quit would, with 0.
  if (description_.on_exit && !exit_handled_) description_.on_exit(*this);
  exit_handled_ = true;
  release_notification_icon();
  exit(0);
}

void WinShell::tear_down() {
  *self_ = nullptr;
  post_gate_->close();
  router_.reset();
  web_view_.reset();
  main_window_.reset();
  release_notification_icon();
  facilities_.reset();
  notifier_.reset();
  single_instance_.reset();
  loop_.stop();
  if (com_ready_) CoUninitialize();
  com_ready_ = false;
}

void WinShell::post(std::function<void()> fn) { loop_.post(std::move(fn)); }

void WinShell::emit(const std::string& event, const std::string& payload_json) {
  post([this, event, payload_json] {
    if (main_window_ && main_window_->content()) main_window_->content()->emit(event, payload_json);
  });
}

void WinShell::exit(int code) { loop_.request_exit(code); }

Window* WinShell::window(std::string_view label) {
  if (main_window_ && main_window_->label() == label) return main_window_.get();
  return nullptr;
}

std::optional<Monitor> WinShell::primary_monitor() const { return win::primary_monitor(); }

std::optional<std::string> WinShell::open_url(const std::string& url) {
  if (!opener_allows(url)) return opener_refusal(url);
  return win::open_url(url);
}

void WinShell::route(BridgeCall call, Answer answer) {
  if (!router_ || !main_window_) return answer(false, "the window is gone");
  trace_startup("page call", call.cmd.c_str());
  main_window_->begin_page_call();
  router_->route(*main_window_, std::move(call), std::move(answer));
  if (main_window_) main_window_->end_page_call();
}

namespace {

unsigned __stdcall thread_entry(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return 0;
}

}  // namespace

}  // namespace kv::shell::win

namespace kv::shell {

RunResult run(AppDescription description, Context context, const std::vector<std::string>& argv) {
  // The installer asks the installed program whether it finds a web view runtime, so that the two
  // accept exactly the same ones: 0 found, 1 none. Nothing else starts.
  if (std::find(argv.begin(), argv.end(), win::kFindRuntimeArg) != argv.end())
    return {win::wv2::start_environment().runtime ? 0 : 1, std::nullopt};
  win::WinShell shell(std::move(description), std::move(context), argv);
  return shell.run_loop();
}

std::optional<std::string> run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn) {
  if (stack_bytes > 0xFFFFFFFFu) return "the stack size " + std::to_string(stack_bytes) + " is too large";
  // The size is reserved address space; pages are committed only as the stack grows.
  const uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), win::thread_entry,
                                          const_cast<std::function<void()>*>(&fn), STACK_SIZE_PARAM_IS_A_RESERVATION,
                                          nullptr);
  if (!handle) {
    const DWORD code = GetLastError();
    return win::system_error_text(code) + " (os error " + std::to_string(code) + ")";
  }
  WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return std::nullopt;
}

}  // namespace kv::shell
