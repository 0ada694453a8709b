// Kept apart: Xlib's headers define names (Status, Bool, None) that clash with ours.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace kv::shell::gtk {

// Asks the window manager for the size of the frame it would draw, without waiting for the answer.
// Does nothing outside X11 or where the window manager does not announce the hint.
void ask_frame_extents(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!GDK_IS_X11_DISPLAY(display)) return;
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) return;
  // The message names an X window, which exists only once the widget is realized; it need not be
  // shown.
  gtk_widget_realize(widget);
  GdkWindow* gw = gtk_widget_get_window(widget);
  if (!gw) return;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(gw);
  event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  event.xclient.format = 32;
  // Sent to the root window with the substructure masks, which is where a window manager listens.
  XSendEvent(xdisplay, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Xlib buffers requests, so without the flush this one could sit unsent.
  XFlush(xdisplay);
}

}  // namespace kv::shell::gtk
