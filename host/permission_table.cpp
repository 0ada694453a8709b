#include "host/permission_table.h"

namespace kv::host {

namespace {

// Showing, hiding, closing, focusing, minimizing or retitling the window, reading the clipboard
// and opening files are left out on purpose. Path, image, resource, menu and tray operations
// would need object handles across the bridge; the page uses none of them.
// The table is grouped by hand, a few names a line.
// clang-format off
constexpr const char* kGranted[] = {
    // The page's own window: reads.
    "window|title", "window|theme", "window|scale_factor", "window|inner_position", "window|outer_position",
    "window|inner_size", "window|outer_size", "window|is_focused", "window|is_visible", "window|is_minimized",
    "window|is_maximized", "window|is_fullscreen", "window|is_decorated", "window|is_resizable",
    "window|is_maximizable", "window|is_minimizable", "window|is_closable", "window|is_enabled",
    "window|is_always_on_top", "window|current_monitor", "window|primary_monitor", "window|monitor_from_point",
    "window|available_monitors", "window|cursor_position", "window|get_all_windows", "window|activity_name",
    "window|scene_identifier",
    // The page's own window: changes.
    "window|center", "window|set_size", "window|set_min_size", "window|set_position", "window|toggle_maximize",
    "webview|get_all_webviews", "webview|webview_position", "webview|webview_size", "webview|toggle_devtools",
    "app|name", "app|version", "app|identifier", "app|shell_version", "app|bundle_type",
    "app|supports_multiple_windows", "app|register_listener", "app|remove_listener",
    "event|emit", "event|emit_to",
    "autostart|enable", "autostart|disable", "autostart|is_enabled",
    "clipboard|write_text", "clipboard|write_html",
    "http|fetch",
    "notification|is_permission_granted", "notification|request_permission", "notification|permission_state",
    "notification|notify", "notification|show", "notification|batch", "notification|cancel",
    "notification|get_pending", "notification|get_active", "notification|remove_active",
    "notification|create_channel", "notification|delete_channel", "notification|list_channels",
    "notification|register_action_types", "notification|register_listener", "notification|remove_listener",
    "opener|open_url", "opener|reveal_item_in_dir",
};
// clang-format on

}  // namespace

shell::PermissionSet page_permissions(std::vector<std::string> service_origins) {
  shell::PermissionSet set;
  for (const char* op : kGranted) set.granted.emplace(op);
  set.http_origins = std::move(service_origins);
  return set;
}

}  // namespace kv::host
