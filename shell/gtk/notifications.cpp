#include <libnotify/notify.h>

#include <cstring>

#include "shell/gtk/facilities.h"

namespace kv::shell::gtk {

namespace {
GdkPixbuf* g_icon = nullptr;
std::string g_app_name;

// Whether the notification server reads bodies as markup. Servers that do not show the body as
// it stands; asked each time, since the server may change while the program runs.
bool server_reads_body_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c; c = c->next)
    if (c->data && std::strcmp(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
  g_list_free_full(caps, g_free);
  return markup;
}

// The body carries text from elsewhere (a booker's name): it must reach the user as text, never
// as a link or formatting. The summary is plain text in the protocol and goes as it is.
std::string body_for_server(const std::string& body) {
  if (body.empty() || !server_reads_body_markup()) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}
}  // namespace

void notifications_configure(const std::string& app_name, GdkPixbuf* icon) {
  g_app_name = app_name;
  if (icon && !g_icon) g_icon = GDK_PIXBUF(g_object_ref(icon));
}

std::optional<std::string> notify(const std::string& title, const std::string& body) {
  // Set up on the first notification: nothing of it is needed before then.
  if (!notify_is_initted() && !notify_init(g_app_name.c_str())) return std::string("notifications are not available");
  const std::string shown_body = body_for_server(body);
  NotifyNotification* n = notify_notification_new(title.c_str(), shown_body.empty() ? nullptr : shown_body.c_str(),
                                                  nullptr);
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
