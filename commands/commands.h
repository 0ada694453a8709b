// The page's commands. The shell's command router hands every page call whose name is not a
// facility operation to `dispatch`; everything here is portable and testable without a window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "shell/tray.h"

namespace kv::shell {
class SecretStore;  // shell/services/secret_store.h
}

namespace kv::commands {

// What the commands need from the host. All callbacks may be called from any thread. A sign-in
// receiver keeps copies of `emit` and `show_main_window` for up to 300 s after its call returned,
// so whatever they refer to must live until the process ends.
struct CommandHost {
  // Opens the URL with the desktop's default handler; returns the failure text, or nullopt.
  std::function<std::optional<std::string>(const std::string& url)> open_url;
  // Sends an event to every listener; payload is JSON text.
  std::function<void(const std::string& event, const std::string& payload_json)> emit;
  // Brings the main window forward (restore, place, show, focus).
  std::function<void()> show_main_window;
  // The platform's credential store (shell::make_platform_secret_store()).
  shell::SecretStore* store = nullptr;
  // Shows the tray icon's state (main thread: the page's calls arrive there). Empty: no tray.
  std::function<void(const shell::TrayState&)> show_tray_state;
};

// A command's answer is the shell's own: ok with the JSON text of the value ("null" when
// nothing), else the rejection text. The router hands it to the page as it is.
using shell::CommandOutcome;

// nullopt when `name` is none of the commands (the router then answers
// "Command <name> not found"). `args_json` is the JSON text of the call's argument object.
std::optional<CommandOutcome> dispatch(CommandHost& host, const std::string& name, const std::string& args_json);

// "Command <name> not found".
std::string command_not_found_text(std::string_view name);

}  // namespace kv::commands
