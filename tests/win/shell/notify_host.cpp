// A shell with a tray that shows one notification through the facility backend, as the page's
// notification would, says when a notification is clicked, then ends after a while:
//   notify_host <seconds> <title> <body> [--no-tray]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "shell/services/process_args.h"
#include "shell/tray.h"
#include "shell/win/app_shell.h"
#include "test_support.h"

using namespace kv::shell;

// Builds one application description, hands it to the shell and stays in its run loop until
// something ends it. The setup callback makes the optional tray, posts the notification, then
// starts a detached thread that sleeps and asks the app to exit. The exit callback drops the tray,
// and a click only prints a line. The callbacks share the locals of this function by reference, so
// these must live as long as the loop runs.
int main(int argc, char** argv) {
  const auto args = process_arguments(argc, argv);
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: notify_host <seconds> <title> <body> [--no-tray]\n");
    return 2;
  }
  const int seconds = std::atoi(args[1].c_str());
  const std::string title = args[2], body = args[3];
  const bool tray_wanted = !(args.size() > 4 && args[4] == "--no-tray");

  Context context;
  context.identity = {"Kestrova", "0.2.2", win::test::unique_identifier("notify")};
  context.window.label = "main";
  context.window.title = "Notify host";
  context.window.width = 300;
  context.window.height = 200;
  context.window.icon_png = win::test::app_icon_png();

  std::unique_ptr<Tray> tray;
  // Setup reaches the shell through this pointer, captured by reference: the description is built
  // before the shell exists, so the pointer is filled in after construction and before the loop.
  win::WinShell* shell = nullptr;
  AppDescription description;
  description.facilities = {Facility::notification};
  description.on_setup = [&](App& app, std::string* error) {
    if (tray_wanted) {
      TrayConfig config;
      config.id = "main";
      config.tooltip = "Kestrova";
      config.icon_png = context.window.icon_png;
      tray = create_tray(config, error);
      if (!tray) return false;
    }
    // An empty result means the notification was shown. A failure is only printed; setup still
    // succeeds and the host runs its full time.
    const auto failure = shell->facilities().notify(title, body);
    std::printf("notify: %s\n", failure ? failure->c_str() : "shown");
    std::fflush(stdout);
    std::thread([&app, seconds] {
      Sleep(static_cast<DWORD>(seconds) * 1000);
      app.exit(0);
    }).detach();
    return true;
  };
  description.on_exit = [&](App&) { tray.reset(); };
  description.on_notification_click = [](App&) {
    std::printf("notification clicked\n");
    std::fflush(stdout);
  };
  description.toast_activator = "{0B7D3C1E-5A2F-4E60-9D84-3F1C2B6A7E90}";
  win::WinShell app(std::move(description), context, args);
  shell = &app;
  const RunResult result = app.run_loop();
  if (result.error) std::fprintf(stderr, "error: %s\n", result.error->c_str());
  return result.exit_code;
}
