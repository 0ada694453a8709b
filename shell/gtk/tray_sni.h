// The tray icon as a StatusNotifierItem on the session bus (panels of KDE, GNOME with the
// AppIndicator extension, Xfce, waybar, ...).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/tray.h"

namespace kv::shell::gtk {

// Exports the item and registers it with every status-notifier watcher that shows up.
// `on_watcher` (may be empty) hears, on the main context, whether a watcher is on the bus: once
// soon after creation, then at each change. Returns nullptr and fills `error` on failure.
std::unique_ptr<Tray> create_sni_tray(const TrayConfig& config, std::function<void(bool present)> on_watcher,
                                      std::string* error);

}  // namespace kv::shell::gtk
