// The tray icon in the freedesktop system tray (XEmbed), for desktops without a
// status-notifier host: GTK's status icon, with our own click handling and menu.
#pragma once

#include <memory>
#include <string>

#include "shell/tray.h"

namespace kv::shell::gtk {

class XEmbedIcon {
 public:
  virtual ~XEmbedIcon() = default;  // removes the icon
  // Offers the icon to the system tray (true) or withdraws it (false).
  virtual void set_visible(bool visible) = 0;
  // Whether a system tray holds the icon now.
  virtual bool embedded() const = 0;
  // The tooltip follows the state; the XEmbed tray has no attention state.
  virtual void show_state(const TrayState& state) = 0;
};

// Main thread, GTK initialised. The icon starts withdrawn. Returns nullptr and fills `error` on
// failure. Where there is no X11 display the icon exists but is never embedded.
std::unique_ptr<XEmbedIcon> create_xembed_icon(const TrayConfig& config, std::string* error);

}  // namespace kv::shell::gtk
