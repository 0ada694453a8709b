// What the page may read of its window and web view.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "shell/gtk/main_window.h"

namespace kv::shell::gtk {

namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a string
// shorter than its tail.
bool ends_with(const std::string& s, const char* tail) {
  const std::string t = tail;
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// GTK_THEME overrides the configured theme name; a dark variant or the dark preference means dark.
bool dark_theme() {
  gboolean prefer_dark = FALSE;
  gchar* configured = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &configured, nullptr);
  const char* forced = std::getenv("GTK_THEME");
  // An empty GTK_THEME counts as unset. The name is copied into the string, so the one GTK
  // allocated can be freed right after.
  std::string name = forced && *forced ? forced : (configured ? configured : "");
  g_free(configured);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Lower-casing lets "Adwaita:dark" and "Adwaita-Dark" both match. The preference alone is
  // enough, whatever the name says.
  return prefer_dark || ends_with(name, ":dark") || ends_with(name, "-dark");
}

}  // namespace

Point MainWindow::outer_position() const {
  // A requested move reads as done. It is held in logical pixels, so {100, 50} at scale 2 is
  // reported as {200, 100}.
  if (pending_position_) return {pending_position_->x * scale(), pending_position_->y * scale()};
  // The frame is already in physical pixels and must not be scaled again; GTK's own position, the
  // fallback without a frame, is logical.
  if (auto frame = frame_rect()) return frame->position;
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {x * scale(), y * scale()};
}

Point MainWindow::inner_position() const {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gw = gtk_widget_get_window(widget);
  // The GDK origin is only used once the window is mapped; until then the outer position stands
  // in, including a pending move.
  if (!gw || !gtk_widget_get_mapped(widget)) return outer_position();
  int x = 0, y = 0;
  gdk_window_get_origin(gw, &x, &y);
  return {x * scale(), y * scale()};
}

std::string MainWindow::title() const {
  const char* title = gtk_window_get_title(window_);
  // GTK gives null for a window without a title, and a std::string must not be built from null.
  return title ? title : "";
}

Theme MainWindow::theme() const { return dark_theme() ? Theme::dark : Theme::light; }

WindowState MainWindow::state() const {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gw = gtk_widget_get_window(widget);
  // An unrealized window has no GdkWindow; with no flags set, it reads as not minimized, not
  // fullscreen and not on top.
  const GdkWindowState gdk_state = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
  WindowState s;
  s.visible = is_visible();
  s.focused = gtk_window_is_active(window_);
  s.minimized = (gdk_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  s.maximized = gtk_window_is_maximized(window_);
  s.fullscreen = (gdk_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  s.always_on_top = (gdk_state & GDK_WINDOW_STATE_ABOVE) != 0;
  s.decorated = gtk_window_get_decorated(window_);
  // GTK offers no maximize switch of its own: a window that cannot be resized cannot be maximized.
  s.resizable = gtk_window_get_resizable(window_);
  s.maximizable = s.resizable;
  s.minimizable = true;  // never taken away from a normal window
  s.closable = gtk_window_get_deletable(window_);
  s.enabled = gtk_widget_get_sensitive(widget);
  return s;
}

std::optional<Monitor> MainWindow::current_monitor() const {
  GdkMonitor* m = gdk_monitor();
  if (!m) return std::nullopt;
  return describe_monitor(m);
}

Point MainWindow::cursor_position() const {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  // Without a seat or pointer the coordinates stay at 0, 0.
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  return {x * scale(), y * scale()};
}

Point MainWindow::webview_position() const {
  int x = 0, y = 0;
  // The translation fails when the view is unrealized or sits under another toplevel, as on its
  // stage; the position is then 0, 0.
  if (!gtk_widget_translate_coordinates(view_widget(), GTK_WIDGET(window_), 0, 0, &x, &y)) x = y = 0;
  return {x * scale(), y * scale()};
}

// client_size() is physical already, while the allocation is logical: 800 by 600 at scale 2 gives
// 1600 by 1200.
Size MainWindow::webview_size() const {
  // A resize not carried out yet reads as done, like the window's own size.
  if (pending_size_ || !gtk_widget_get_realized(view_widget())) return client_size();
  return {gtk_widget_get_allocated_width(view_widget()) * scale(),
          gtk_widget_get_allocated_height(view_widget()) * scale()};
}

}  // namespace kv::shell::gtk
