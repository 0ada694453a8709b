// The page's read-only window and web view operations.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "shell/gtk/web_window.h"

namespace kv::shell::gtk {

namespace {

using nlohmann::json;

bool ends_with(const std::string& s, const char* tail) {
  const std::string t = tail;
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// GTK_THEME overrides the configured theme name; a dark variant or the dark preference means dark.
const char* theme() {
  gboolean prefer_dark = FALSE;
  gchar* configured = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &configured, nullptr);
  const char* forced = std::getenv("GTK_THEME");
  std::string name = forced && *forced ? forced : (configured ? configured : "");
  g_free(configured);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool dark = prefer_dark || ends_with(name, ":dark") || ends_with(name, "-dark");
  return dark ? "dark" : "light";
}

bool contains(const Rect& r, double x, double y) {
  return x >= r.position.x && y >= r.position.y && x < r.position.x + r.size.width && y < r.position.y + r.size.height;
}

}  // namespace

json point_json(Point p) { return json{{"x", p.x}, {"y", p.y}}; }
json size_json(Size s) { return json{{"width", s.width}, {"height", s.height}}; }

json WebWindow::monitor_json(GdkMonitor* monitor) const {
  if (!monitor) return nullptr;
  const Monitor m = describe_monitor(monitor);
  return json{{"name", m.name.empty() ? json(nullptr) : json(m.name)},
              {"position", point_json(m.bounds.position)},
              {"size", size_json(m.bounds.size)},
              {"workArea", {{"position", point_json(m.work_area.position)}, {"size", size_json(m.work_area.size)}}},
              {"scaleFactor", m.scale_factor}};
}

bool WebWindow::read_operation(const std::string& op, const json& args, const Answer& answer) {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* gw = gtk_widget_get_window(widget);
  const GdkWindowState state = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
  auto value = [&](const json& v) {
    answer(true, v.dump(-1, ' ', false, json::error_handler_t::replace));
    return true;
  };

  if (op == "window|outer_position") return value(point_json(outer_position()));
  if (op == "window|inner_position") {
    if (gw && gtk_widget_get_mapped(widget)) {
      int x = 0, y = 0;
      gdk_window_get_origin(gw, &x, &y);
      return value(point_json({x * scale(), y * scale()}));
    }
    return value(point_json(outer_position()));
  }
  if (op == "window|outer_size") return value(size_json(outer_size()->size));
  if (op == "window|inner_size") return value(size_json(client_size()));
  if (op == "window|scale_factor") return value(static_cast<double>(scale()));
  if (op == "window|title") {
    const char* title = gtk_window_get_title(window_);
    return value(title ? title : "");
  }
  if (op == "window|theme") return value(theme());
  if (op == "window|is_visible") return value(is_visible());
  if (op == "window|is_focused") return value(static_cast<bool>(gtk_window_is_active(window_)));
  if (op == "window|is_minimized") return value((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (op == "window|is_maximized") return value(static_cast<bool>(gtk_window_is_maximized(window_)));
  if (op == "window|is_fullscreen") return value((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (op == "window|is_always_on_top") return value((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (op == "window|is_decorated") return value(static_cast<bool>(gtk_window_get_decorated(window_)));
  // GTK offers no maximize switch of its own: a window that cannot be resized cannot be maximized.
  if (op == "window|is_resizable" || op == "window|is_maximizable")
    return value(static_cast<bool>(gtk_window_get_resizable(window_)));
  if (op == "window|is_minimizable") return value(true);  // never taken away from a normal window
  if (op == "window|is_closable") return value(static_cast<bool>(gtk_window_get_deletable(window_)));
  if (op == "window|is_enabled") return value(static_cast<bool>(gtk_widget_get_sensitive(widget)));
  if (op == "window|current_monitor") return value(monitor_json(current_monitor()));
  if (op == "window|primary_monitor") {
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return value(monitor_json(m));
  }
  if (op == "window|available_monitors" || op == "window|monitor_from_point") {
    std::optional<std::pair<double, double>> point;
    if (op == "window|monitor_from_point") {
      ArgReader reader(op, args);
      auto x = reader.number("x");
      auto y = x ? reader.number("y") : std::nullopt;
      if (!x || !y) {
        answer(false, reader.error());
        return true;
      }
      point = std::make_pair(*x, *y);
    }
    json list = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      if (!point) list.push_back(monitor_json(m));
      // Physical pixels on both sides; a point on no monitor has none.
      else if (contains(describe_monitor(m).bounds, point->first, point->second)) return value(monitor_json(m));
    }
    return value(point ? json(nullptr) : list);
  }
  if (op == "window|cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return value(point_json({x * scale(), y * scale()}));
  }
  if (op == "window|get_all_windows") return value(json::array({label_}));
  // Mobile notions; a desktop window has neither.
  if (op == "window|activity_name" || op == "window|scene_identifier") return value(nullptr);

  if (op == "webview|get_all_webviews") return value(json::array({label_}));
  if (op == "webview|webview_position") {
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(view_), widget, 0, 0, &x, &y)) x = y = 0;
    return value(point_json({x * scale(), y * scale()}));
  }
  if (op == "webview|webview_size") {
    // A resize not carried out yet reads as done, like the window's own size.
    if (pending_size_ || !gtk_widget_get_realized(GTK_WIDGET(view_))) return value(size_json(client_size()));
    return value(size_json({gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * scale(),
                            gtk_widget_get_allocated_height(GTK_WIDGET(view_)) * scale()}));
  }
  return false;
}

}  // namespace kv::shell::gtk
