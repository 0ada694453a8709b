// The facilities of the GTK backend. All functions run on the main thread unless noted.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/facility_backend.h"
#include "shell/shell.h"

namespace kv::shell::gtk {

// Launch at login: an XDG autostart entry named after the identifier.
std::string autostart_entry_path(const Identity& identity);
std::optional<std::string> autostart_enable(const Identity& identity, const std::vector<std::string>& args);
std::optional<std::string> autostart_disable(const Identity& identity);
bool autostart_is_enabled(const Identity& identity);

// Notifications through the desktop's notification service, set up on the first one shown.
void notifications_configure(const std::string& app_name, GdkPixbuf* icon, std::function<void()> on_click = {});
std::optional<std::string> notify(const std::string& title, const std::string& body);

// Clipboard: writing only; nothing on success, otherwise why the clipboard was not taken.
std::optional<std::string> clipboard_write_text(const std::string& text);
std::optional<std::string> clipboard_write_html(const std::string& html, const std::optional<std::string>& alt_text);

// HTTP: the request (checked by the router) runs asynchronously on the main loop; `done` is called
// on the main thread. The client is made on the first request.
void http_fetch(HttpRequest request, std::function<void(HttpResponse)> done);

// Opens a URL with the desktop's default handler, never through a shell.
std::optional<std::string> open_with_default_handler(const std::string& url);

// Shows an item (absolute path) in its folder through the desktop's file manager; `done` gets
// the failure text or nullopt, on the main thread.
void reveal_item(const std::string& path, std::function<void(std::optional<std::string>)> done);

}  // namespace kv::shell::gtk
