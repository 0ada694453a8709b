// Entry point: builds the configuration context on a thread with a large stack, assembles the
// application and runs it until the tray's quit item ends it.
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "host/args.h"
#include "host/context.h"
#include "host/identity.h"
#include "host/visibility.h"
#include "shell/services/process_args.h"
#include "shell/services/secret_store.h"
#include "shell/shell.h"
#include "shell/startup_trace.h"
#include "shell/tray.h"

namespace {

using namespace kv;

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;

// A sign-in receiver may finish in the moment the application is shutting down; it reaches the
// shell only through this gate, which is closed before the shell goes away.
struct ShellGate {
  std::mutex mutex;
  shell::App* app = nullptr;
};

struct HostState {
  std::vector<std::string> argv;
  std::unique_ptr<shell::SecretStore> store;
  std::unique_ptr<shell::Tray> tray;
  std::shared_ptr<ShellGate> gate = std::make_shared<ShellGate>();
};

HostState& state() {
  static HostState s;
  return s;
}

commands::CommandHost command_host(shell::App& app) {
  commands::CommandHost host;
  host.open_url = [&app](const std::string& url) { return app.open_url(url); };
  host.emit = [gate = state().gate](const std::string& event, const std::string& payload) {
    std::lock_guard lock(gate->mutex);
    if (gate->app) gate->app->emit(event, payload);
  };
  host.show_main_window = [gate = state().gate] {
    std::lock_guard lock(gate->mutex);
    if (gate->app) host::show_main_window(*gate->app);
  };
  host.store = state().store.get();
  host.show_tray_state = [](const shell::TrayState& tray_state) {
    if (state().tray) state().tray->show_state(tray_state);
  };
  return host;
}

bool set_up(shell::App& app, std::string* error) {
  {
    std::lock_guard lock(state().gate->mutex);
    state().gate->app = &app;
  }
  shell::TrayConfig tray;
  tray.id = host::kMainLabel;
  tray.title = kv::kProductName;
  tray.tooltip = kv::kProductName;
  tray.icon_png = host::app_icon_png();
  tray.menu = {{"open", "Open Kestrova"}, {"quit", "Quit Kestrova"}};
  tray.on_activate = [&app] { host::show_main_window(app); };
  tray.on_menu = [&app](const std::string& id) {
    if (id == "open") host::show_main_window(app);
    else if (id == "quit") app.exit(0);
  };
  const bool at_login = host::started_at_login(state().argv);
  // Started hidden at login on a desktop with no tray at all: nothing would ever show that the
  // program runs, and only launching it again would reach it. Show the window once instead.
  if (at_login) tray.on_unreachable = [&app] { host::show_main_window_now(app); };
  state().tray = shell::create_tray(tray, error);
  if (!state().tray) return false;
  // The page asks for the session once it has loaded: the keyring's connection is made meanwhile.
  if (state().store) state().store->prepare();
  if (!at_login) host::show_main_window_now(app);
  return true;
}

shell::AppDescription describe_app() {
  using shell::Facility;
  shell::AppDescription d;
  d.facilities = {Facility::single_instance, Facility::autostart, Facility::notification,
                  Facility::clipboard,       Facility::http,      Facility::opener};
  d.on_second_instance = [](shell::App& app) { host::show_main_window(app); };
  // Every notification is about this program: clicking one opens it (a balloon's click on Windows
  // is the tray icon's, which opens it as its own click does).
  d.on_notification_click = [](shell::App& app) { host::show_main_window(app); };
  d.toast_activator = kv::kToastActivator;
  d.autostart_args = {host::kAutostartArg};
  d.commands = [](shell::App& app, const std::string& name, const std::string& args) {
    commands::CommandHost host = command_host(app);
    auto outcome = commands::dispatch(host, name, args);
    if (name == "get_session") shell::trace_startup("session read");
    return outcome;
  };
  d.on_setup = set_up;
  d.on_window_event = host::handle_window_event;
  d.on_exit = [](shell::App&) {
    {
      std::lock_guard lock(state().gate->mutex);
      state().gate->app = nullptr;
    }
    state().tray.reset();
  };
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  shell::trace_startup("process start");
  state().argv = shell::process_arguments(argc, argv);
  shell::AppDescription description = describe_app();

  std::optional<shell::Context> context;
  const auto thread_error = shell::run_on_thread(kContextStack, [&context] {
    try {
      context = host::build_context();
    } catch (const std::exception&) {
      context.reset();
    }
  });
  if (thread_error) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", thread_error->c_str());
    return 101;
  }
  if (!context) {
    std::fprintf(stderr, "the generated configuration context failed during creation\n");
    return 101;
  }

  shell::trace_startup("context ready");
  state().store = shell::make_platform_secret_store();
  const shell::RunResult result = shell::run(std::move(description), std::move(*context), state().argv);
  if (result.error) {
    std::fprintf(stderr, "running the application failed: %s\n", result.error->c_str());
    return 101;
  }
  return result.exit_code;
}
