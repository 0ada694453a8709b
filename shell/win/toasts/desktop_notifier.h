// The program's notifications on Windows: toasts when this copy is the one its Start menu shortcut
// starts (the shortcut carries the AppUserModelID and the activator that Windows needs to show and
// open them), balloons at the tray icon otherwise: a copy run from a folder, a system without the
// toast classes, or a toast the system refused. Each fallback is logged with its reason, once per
// reason. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/win/toasts/activator.h"
#include "shell/win/toasts/toast_sender.h"

namespace kv::shell::win {

struct NotifierSetup {
  std::wstring app_id;           // the AppUserModelID
  std::wstring product_name;     // names the Start menu shortcut and the balloon icon's tip
  std::wstring activator_clsid;  // "{...}"; empty: balloons only
  // Shows a balloon at the tray icon; the failure text, or empty.
  std::function<std::string(const std::wstring& title, const std::wstring& body)> balloon;
  std::function<void()> on_click;  // a toast was clicked; any thread
};

// The file the Start menu shortcut of `product_name` points at, when there is one.
std::optional<std::wstring> start_menu_target(const std::wstring& product_name);

// This program's own file.
std::wstring own_program_path();

class DesktopNotifier {
 public:
  // Sets the AppUserModelID on the process (before any window shows), and registers and serves the
  // activator when this copy is the one the Start menu starts.
  explicit DesktopNotifier(NotifierSetup setup);
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // One notification, as a toast or else a balloon; the failure text, or empty.
  std::string notify(const std::wstring& title, const std::wstring& body);

 private:
  void log_fallback(const std::string& why);
  NotifierSetup setup_;
  std::optional<std::string> no_toasts_;  // why toasts are not used, once known
  std::unique_ptr<ToastActivator> activator_;
  std::unique_ptr<ToastSender> sender_;
  std::string last_logged_;
};

}  // namespace kv::shell::win
