#include "host/permission_table.h"

namespace kv::host {

namespace {

// Only what the page uses; showing, hiding, closing, focusing the window and reading the
// clipboard are left out on purpose.
constexpr const char* kGranted[] = {
    "window|outer_position", "window|inner_position", "window|outer_size", "window|inner_size",
    "window|scale_factor", "window|title", "window|is_visible", "window|is_focused",
    "window|is_minimized", "window|is_maximized", "window|is_resizable", "window|is_decorated",
    "window|current_monitor", "window|primary_monitor", "window|available_monitors",
    "window|set_size", "window|set_min_size", "window|set_position", "window|center",
    "app|name", "app|version", "app|identifier",
    "event|emit",
    "autostart|enable", "autostart|disable", "autostart|is_enabled",
    "clipboard|write_text", "clipboard|write_html",
    "http|fetch",
    "notification|is_permission_granted", "notification|request_permission", "notification|notify",
    "opener|open_url",
};

}  // namespace

shell::PermissionSet page_permissions(std::vector<std::string> service_origins) {
  shell::PermissionSet set;
  for (const char* op : kGranted) set.granted.emplace(op);
  set.http_origins = std::move(service_origins);
  return set;
}

}  // namespace kv::host
