/*
 * Hands a URL to the desktop's default application, and asks the file manager over D-Bus to show a
 * file. Both report nullopt on success and a message on failure. The URL launch returns its result
 * directly; the reveal passes it to a callback, which runs before reveal_item returns if the path
 * or the bus fails, and otherwise from on_show_items.
 */
#include <gio/gio.h>

#include <memory>

#include "shell/gtk/engine_environment.h"
#include "shell/gtk/facilities.h"

namespace kv::shell::gtk {

std::optional<std::string> open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  GAppLaunchContext* context = g_app_launch_context_new();
  keep_engine_switches_out(context);
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  g_object_unref(context);
  if (launched) return std::nullopt;
  std::string text = error ? error->message : "no application can open the url";
  if (error) g_error_free(error);
  return text;
}

namespace {

struct RevealCall {
  std::function<void(std::optional<std::string>)> done;
};

// Taking the call into a unique_ptr frees it on both the success and the failure path.
void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealCall> call(static_cast<RevealCall*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
    return call->done(std::nullopt);
  }
  // GDBus puts the D-Bus error name in front of a remote message; stripping it leaves the readable
  // part.
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  call->done(text);
}

}  // namespace

void reveal_item(const std::string& path, std::function<void(std::optional<std::string>)> done) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  GDBusConnection* bus = uri ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr;
  if (!bus) {
    std::string text = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    g_free(uri);
    return done(text);
  }
  const gchar* uris[] = {uri, nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_show_items, new RevealCall{std::move(done)});
  // The variant copied the strings and the pending call keeps its own connection reference.
  g_free(uri);
  g_object_unref(bus);
}

}  // namespace kv::shell::gtk
