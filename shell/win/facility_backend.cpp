/*
 * Connects the shell's facility interface to the Windows functions that do the work, adding only
 * what they need from the running shell: the product name, the owner window, the notifier and the
 * posting gate. Nearly everything is reached through `shell_` at the time of the call, so a window
 * or notifier that does not exist yet is handled per call. Errors pass through as optional texts,
 * where nullopt means success.
 */
#include "shell/win/facility_backend.h"

#include "shell/win/facilities.h"
#include "shell/win/main_window.h"
#include "shell/win/monitors.h"
#include "shell/win/toasts/desktop_notifier.h"
#include "shell/win/utf16.h"
#include "shell/win/app_shell.h"

namespace kv::shell::win {

namespace {

// Null while there is no main window; the clipboard functions then use a hidden window of the
// calling thread.
HWND owner_window(WinShell& shell) {
  MainWindow* window = shell.main_window();
  return window ? window->hwnd() : nullptr;
}

}  // namespace

// The login entry is named after the product.
std::optional<std::string> WinFacilityBackend::autostart_enable(const std::vector<std::string>& args) {
  // The `win::` prefix is needed throughout these methods: inside the class the plain name finds
  // the member first, and where the parameters match, as in open_url, it would call itself without
  // end.
  return win::autostart_enable(shell_.context().identity.name, args);
}

// Must use the same name as enabling and querying do, or the entry would not be found.
std::optional<std::string> WinFacilityBackend::autostart_disable() {
  return win::autostart_disable(shell_.context().identity.name);
}

bool WinFacilityBackend::autostart_is_enabled() { return win::autostart_is_enabled(shell_.context().identity.name); }

// A toast where Windows can show and open one, else a balloon at the tray icon.
std::optional<std::string> WinFacilityBackend::notify(const std::string& title, const std::string& body) {
  DesktopNotifier* notifier = shell_.notifier();
  if (!notifier) return "notifications are not ready";
  // The notifier reports success as an empty string, which becomes nullopt here.
  const std::string failure = notifier->notify(utf8_to_wide(title), utf8_to_wide(body));
  if (failure.empty()) return std::nullopt;
  return failure;
}

std::optional<std::string> WinFacilityBackend::clipboard_write_text(const std::string& text) {
  return win::clipboard_write_text(owner_window(shell_), text);
}

std::optional<std::string> WinFacilityBackend::clipboard_write_html(const std::string& html,
                                                                    const std::optional<std::string>& alt_text) {
  return win::clipboard_write_html(owner_window(shell_), html, alt_text);
}

void WinFacilityBackend::http_fetch(HttpRequest request, std::function<void(HttpResponse)> done) {
  // The answer may come back after the shell has gone: the gate then drops it.
  win::http_fetch(std::move(request), std::move(done),
                  [gate = shell_.post_gate()](std::function<void()> fn) { gate->post(std::move(fn)); });
}

std::optional<std::string> WinFacilityBackend::open_url(const std::string& url) { return win::open_url(url); }

void WinFacilityBackend::reveal_item(const std::string& path, std::function<void(std::optional<std::string>)> done) {
  // `done` can be passed by reference because it runs before the call returns.
  win::reveal_item(path, done);
}

void WinFacilityBackend::emit(const std::string& event, const std::string& payload_json) {
  shell_.emit(event, payload_json);
}

std::vector<Monitor> WinFacilityBackend::monitors() const { return all_monitors(); }

std::optional<Monitor> WinFacilityBackend::primary_monitor() const { return win::primary_monitor(); }

// Only the main window can match; another label, or no window yet, gives null, so callers must
// check.
PageWindow* WinFacilityBackend::page_window(std::string_view label) {
  MainWindow* window = shell_.main_window();
  if (!window || window->label() != label) return nullptr;
  return window;
}

}  // namespace kv::shell::win
