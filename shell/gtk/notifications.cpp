#include <libnotify/notify.h>

#include "shell/gtk/facilities.h"

namespace kv::shell::gtk {

namespace {
GdkPixbuf* g_icon = nullptr;
}

void notifications_start(const std::string& app_name, GdkPixbuf* icon) {
  if (!notify_is_initted()) notify_init(app_name.c_str());
  if (icon && !g_icon) g_icon = GDK_PIXBUF(g_object_ref(icon));
}

std::optional<std::string> notify(const std::string& title, const std::string& body) {
  if (!notify_is_initted()) return std::string("notifications are not available");
  NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  if (g_icon) notify_notification_set_image_from_pixbuf(n, g_icon);
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (shown) return std::nullopt;
  std::string text = error ? error->message : "the notification could not be shown";
  if (error) g_error_free(error);
  return text;
}

}  // namespace kv::shell::gtk
