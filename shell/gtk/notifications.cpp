#include <libnotify/notify.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <utility>

#include "shell/gtk/facilities.h"

namespace kv::shell::gtk {

namespace {
GdkPixbuf* g_icon = nullptr;
std::string g_app_name;
std::function<void()> g_on_click;

// A click reaches the notification object that was shown, so each is kept until the server says
// it closed; the oldest go first once this many are open (a server that never closes them).
constexpr std::size_t kMostKept = 32;
std::deque<NotifyNotification*> g_kept;

// Let go later, not inside the notification's own signal.
void forget(NotifyNotification* n) {
  const auto found = std::find(g_kept.begin(), g_kept.end(), n);
  if (found == g_kept.end()) return;
  g_kept.erase(found);
  g_idle_add(
      [](gpointer data) {
    g_object_unref(data);
    return G_SOURCE_REMOVE;
      },
      n);
}

void on_closed(NotifyNotification* n, gpointer) { forget(n); }

void on_default_action(NotifyNotification*, char*, gpointer) {
  // Copied first: the handler may end the program.
  std::function<void()> on_click = g_on_click;
  if (on_click) on_click();
}

// What the notification server does with a notification: read bodies as markup (others show the
// body as it stands) and report clicks. Asked once per notification, since the server may change
// while the program runs.
struct ServerCaps {
  bool body_markup = false;
  bool actions = false;
};

ServerCaps server_caps() {
  GList* caps = notify_get_server_caps();
  ServerCaps found;
  for (GList* c = caps; c; c = c->next) {
    const char* name = static_cast<const char*>(c->data);
    if (!name) continue;
    if (std::strcmp(name, "body-markup") == 0) found.body_markup = true;
    if (std::strcmp(name, "actions") == 0) found.actions = true;
  }
  g_list_free_full(caps, g_free);
  return found;
}

// The body carries text from elsewhere (a booker's name): it must reach the user as text, never
// as a link or formatting. The summary is plain text in the protocol and goes as it is.
std::string body_for_server(const std::string& body, const ServerCaps& caps) {
  if (body.empty() || !caps.body_markup) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}
}  // namespace

void notifications_configure(const std::string& app_name, GdkPixbuf* icon, std::function<void()> on_click) {
  g_app_name = app_name;
  if (on_click) g_on_click = std::move(on_click);
  if (icon && !g_icon) g_icon = GDK_PIXBUF(g_object_ref(icon));
}

std::optional<std::string> notify(const std::string& title, const std::string& body) {
  // Set up on the first notification: nothing of it is needed before then.
  if (!notify_is_initted() && !notify_init(g_app_name.c_str())) return std::string("notifications are not available");
  const ServerCaps caps = server_caps();
  const std::string shown_body = body_for_server(body, caps);
  NotifyNotification* n = notify_notification_new(title.c_str(), shown_body.empty() ? nullptr : shown_body.c_str(),
                                                  nullptr);
  if (g_icon) notify_notification_set_image_from_pixbuf(n, g_icon);
  // A click on it opens the program, where the server offers clicks at all.
  const bool clickable = g_on_click && caps.actions;
  if (clickable) {
    notify_notification_add_action(n, "default", "Open", &on_default_action, nullptr, nullptr);
    g_signal_connect(n, "closed", G_CALLBACK(&on_closed), nullptr);
  }
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  if (shown && clickable) {
    if (g_kept.size() >= kMostKept) forget(g_kept.front());
    g_kept.push_back(n);
  } else {
    g_object_unref(n);
  }
  if (shown) return std::nullopt;
  std::string text = error ? error->message : "the notification could not be shown";
  if (error) g_error_free(error);
  return text;
}

}  // namespace kv::shell::gtk
