// The floor of the start-up benchmark: a bare GTK + WebKitGTK window showing the same built page
// as the program, from the same bundle, with the same scheme registration, data manager, sandbox
// and view settings; and nothing else (no bridge, tray, single instance or facilities). Shown at
// once, 460 by 660, like a window that knows nothing of its page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "host/bundle.h"

namespace {

constexpr const char* kScheme = "kestrova";
constexpr const char* kId = "io.kestrova.floor";

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const kv::BundleEntry* entry = kv::bundle_lookup(kv::page_bundle(), path ? path : "/");
  auto bytes = entry ? kv::bundle_unpack(*entry) : std::nullopt;
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // WebKit reads the stream after this callback has returned, so the bytes move to the heap. The
  // GBytes free function deletes the string when the last reference goes.
  auto* held = new std::string(std::move(*bytes));
  GBytes* data = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(held->size()));
  const std::string type(kv::content_type_for(entry->key));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only this function's references. The response keeps the stream and the stream keeps
  // the bytes until WebKit is done, and `held` must not be touched after the last unref.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), kId, nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), kId, nullptr);
  // The directory must exist before the cookie database is opened in it; mode 0700 keeps it to the
  // user.
  g_mkdir_with_parents(data_dir, 0700);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                   "base-cache-directory", cache_dir, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  gchar* cookies = g_build_filename(data_dir, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);
  // The context holds its own reference to the data manager, so this one can go once the cookie
  // manager is set up.
  g_object_unref(data);
  // WebKit accepts the sandbox setting only before the first web process starts, so it comes
  // before the view is created.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kestrova floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 460, 660);
  // `web-context` can be set only at construction, which is why the view is made with
  // g_object_new.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Closing the window ends gtk_main, and main then frees the two paths and returns.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "kestrova://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  g_free(data_dir);
  g_free(cache_dir);
  return 0;
}
