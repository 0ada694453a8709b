/*
 * Carries the application from launch to exit status on GTK's main loop. run_loop makes the bridge
 * key and dispatch name, then the GtkApplication signals take over: startup builds the web
 * context, and the first activate builds the main window and calls the set-up handler. A failed
 * step stores its text in failure_ and quits the loop, and run_loop turns that into the result.
 * Scripts and exit requests are posted to the loop, so they run there whichever thread asked.
 */
#include "shell/gtk/app_shell.h"

#include <glib/gstdio.h>
#include <pthread.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "shell/bridge_key.h"
#include "shell/gtk/engine_environment.h"
#include "shell/gtk/engine_memory.h"
#include "shell/gtk/facilities.h"
#include "shell/gtk/glib_text.h"
#include "shell/gtk/main_window.h"
#include "shell/private_origin.h"
#include "shell/startup_trace.h"

namespace kv::shell::gtk {

namespace {

using nlohmann::json;

// G_SOURCE_REMOVE makes the source run once. The function is deleted by free_posted when GLib
// drops the source, so it is also released if the source is removed before it ran.
gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// The private origin: answers from the resource table only, never from disk.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Read from the text itself: every path of the private origin reaches the lookup (which answers
  // the entry document for what the bundle does not hold), also one GLib's parser would refuse.
  const auto path = private_origin_path(uri ? uri : "", kScheme, kPrivateHost);
  std::optional<Resource> resource;
  if (path && shell->context().resources) resource = shell->context().resources(*path);
  if (!resource) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream can be read after this handler has returned, so the bytes move to a heap string
  // that GBytes deletes with its last reference. Only bytes is moved out; content_type is still
  // read below.
  auto* bytes = new std::string(std::move(resource->bytes));
  GBytes* data = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream,
                                                                     static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_content_type(response, resource->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace

void post_to_main(std::function<void()> fn) {
  // Default priority puts posted work ahead of GTK's redraws and ordinary idle work, and functions
  // posted one after another run in that order.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

GtkShell::GtkShell(AppDescription description, Context context, std::vector<std::string> argv)
    : description_(std::move(description)), context_(std::move(context)), argv_(std::move(argv)) {}

GtkShell::~GtkShell() {
  main_window_.reset();
  if (web_context_) g_object_unref(web_context_);
  if (gtk_app_) g_object_unref(gtk_app_);
}

bool GtkShell::has(Facility f) const {
  for (Facility x : description_.facilities)
    if (x == f) return true;
  return false;
}

RunResult GtkShell::run_loop() {
  const std::string& id = context_.identity.identifier;
  if (!g_application_id_is_valid(id.c_str())) return {1, "invalid application identifier: " + id};
  auto bridge = make_bridge_launch();
  if (!bridge) return {1, "no random source for the bridge key"};
  launch_key_ = std::move(bridge->key);
  dispatch_name_ = std::move(bridge->dispatch_name);

  // Uniqueness on the session bus is the single-instance facility; without it every launch runs.
  const GApplicationFlags flags = has(Facility::single_instance) ? G_APPLICATION_DEFAULT_FLAGS
                                                                 : G_APPLICATION_NON_UNIQUE;
  gtk_app_ = gtk_application_new(id.c_str(), flags);
  g_signal_connect(gtk_app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(gtk_app_, "activate", G_CALLBACK(on_activate), this);
  // The command line is the host's business; GApplication sees only the program name.
  char* args[] = {const_cast<char*>(argv_.empty() ? "app" : argv_[0].c_str()), nullptr};
  const int status = g_application_run(G_APPLICATION(gtk_app_), 1, args);
  // A launch that handed its activation to a running instance never gets on_activate here, so
  // on_exit is skipped for it. After a failed set-up it does run, as activated_ is set before the
  // set-up. The window is still there for the handler and goes right after.
  if (description_.on_exit && activated_) description_.on_exit(*this);
  main_window_.reset();
  // A stored failure wins over both codes; otherwise a non-zero status from GLib comes before
  // exit_code_. With status 0 and exit(3) the result is 3.
  if (failure_) return {1, failure_};
  return {status != 0 ? status : exit_code_, std::nullopt};
}

// GLib emits startup once, ahead of the first activate, so the web context exists by the time
// on_activate creates the window.
void GtkShell::on_startup(GApplication* app, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  trace_startup("single instance settled");
  g_application_hold(app);  // hidden windows keep the application running
  shell->start_facilities();
  std::string error;
  if (!shell->create_web_context(&error)) {
    // Activate can still follow this quit, which is why on_activate checks failure_ before it
    // builds a window.
    shell->failure_ = error;
    g_application_quit(app);
  }
}

// There is no icon yet, since the window that supplies it comes later; on_activate configures
// notifications again with the icon and the click handler.
void GtkShell::start_facilities() {
  // Only what costs nothing: notifications and HTTP are set up when the page first uses them.
  if (has(Facility::notification)) notifications_configure(context_.identity.name, nullptr);
}

bool GtkShell::create_web_context(std::string* error) {
  // A persistent profile per user, so the page's local storage survives restarts.
  const std::string data_dir =
      take(g_build_filename(g_get_user_data_dir(), context_.identity.identifier.c_str(), nullptr));
  const std::string cache_dir =
      take(g_build_filename(g_get_user_cache_dir(), context_.identity.identifier.c_str(), nullptr));
  // Both hold what the page kept (storage, cookies, cached answers): the user's alone, also when
  // an older version or another program made them with a wider mode.
  for (const std::string* dir : {&data_dir, &cache_dir}) {
    if (g_mkdir_with_parents(dir->c_str(), 0700) != 0 || g_chmod(dir->c_str(), 0700) != 0) {
      *error = "cannot create the data directory " + *dir;
      return false;
    }
  }
  prefer_cpu_painting();
  keep_loopback_off_proxies();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = new_small_web_context(data);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
  const std::string cookie_file = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // The cookie manager is borrowed from data, so this function's reference is dropped after the
  // last use of cookies.
  g_object_unref(data);
  // Web content runs in the engine's bubblewrap sandbox.
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  // The handler gets this as a bare pointer, so the shell has to outlive the context; the
  // destructor releases the context.
  webkit_web_context_register_uri_scheme(web_context_, kScheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  return true;
}

void GtkShell::on_activate(GApplication* app, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->failure_) return;
  if (shell->activated_) {
    // Another launch handed over to us.
    if (shell->description_.on_second_instance) shell->description_.on_second_instance(*shell);
    return;
  }
  shell->activated_ = true;
  shell->create_main_window();
  if (shell->has(Facility::notification) && shell->main_window_) {
    notifications_configure(shell->context_.identity.name, shell->main_window_->icon(), [shell] {
      if (shell->description_.on_notification_click) shell->description_.on_notification_click(*shell);
    });
  }
  std::string error;
  // Set-up runs after the window exists, so the handler can look it up with window(). A false
  // return ends the application, with a stock text if the handler gave none.
  if (shell->description_.on_setup && !shell->description_.on_setup(*shell, &error)) {
    shell->failure_ = error.empty() ? "the set-up handler failed" : error;
    g_application_quit(app);
  }
}

void GtkShell::create_main_window() {
  main_window_ = std::make_unique<MainWindow>(*this, context_.window);
  gtk_window_set_application(main_window_->gtk_window(), gtk_app_);
}

void GtkShell::exit(int code) {
  // Posted, so exit returns to its caller before the loop is told to stop, and exit_code_ is
  // written on the main loop.
  post_to_main([this, code] {
    exit_code_ = code;
    if (gtk_app_) g_application_quit(G_APPLICATION(gtk_app_));
  });
}

// The shell keeps ownership. The result is null for another label, before the first activate and
// once run_loop has reset the window.
Window* GtkShell::window(std::string_view label) {
  if (main_window_ && main_window_->label() == label) return main_window_.get();
  return nullptr;
}

std::optional<Monitor> GtkShell::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // Some display servers name no primary monitor; the first one then stands in. With no monitors
  // the result is empty.
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return std::nullopt;
  return describe_monitor(m);
}

std::optional<std::string> GtkShell::open_url(const std::string& url) {
  // The commands open URLs too; the opener's scope holds for every caller.
  if (!opener_allows(url)) return opener_refusal(url);
  return open_with_default_handler(url);
}

void GtkShell::emit(const std::string& event, const std::string& payload_json) {
  // The non-throwing parse lets malformed JSON become a null payload, so the event is still sent.
  json payload = json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) payload = nullptr;
  // Dumped JSON serves as script literals, so quotes in the event or payload stay inside their
  // strings. Event saved with payload {"n":1} gives the call arguments "saved",{"n":1}. Bytes that
  // are not UTF-8 are replaced instead of throwing, and a page without the dispatch function
  // ignores the call.
  const std::string script = "(function(d,e,p){var f=window[d];if(typeof f==='function')f(e,p);})(" +
                             json(dispatch_name_).dump() + "," +
                             json(event).dump(-1, ' ', false, json::error_handler_t::replace) + "," +
                             payload.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
  // The window is looked up when the script's turn comes; if there is none then, the event is
  // dropped.
  post_to_main([this, script] {
    if (main_window_) main_window_->web_view().run_script(script);
  });
}

void GtkShell::window_event(MainWindow& window, WindowEvent event, bool* refused) {
  *refused = description_.on_window_event && description_.on_window_event(*this, window, event);
}

PageWindow* GtkShell::page_window(std::string_view label) {
  if (main_window_ && main_window_->label() == label) return main_window_.get();
  return nullptr;
}

std::vector<Monitor> GtkShell::monitors() const {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    list.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  return list;
}

RunResult run(AppDescription description, Context context, const std::vector<std::string>& argv) {
  GtkShell shell(std::move(description), std::move(context), argv);
  return shell.run_loop();
}

namespace {
// The function is borrowed, not copied; that holds because run_on_thread joins the thread before
// it returns.
void* thread_entry(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return nullptr;
}
}  // namespace

std::optional<std::string> run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  // pthread calls return the error number instead of setting errno. rc carries the first failure
  // past the remaining steps, so a stack size of 1024 bytes, below the minimum on Linux, starts no
  // thread and gives a text ending in "(os error 22)".
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_entry, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")";
  pthread_join(thread, nullptr);
  return std::nullopt;
}

}  // namespace kv::shell::gtk

namespace kv::shell {
RunResult run(AppDescription description, Context context, const std::vector<std::string>& argv) {
  return gtk::run(std::move(description), std::move(context), argv);
}
// Blocks the calling thread until fn has returned, or returns the error text if no thread was
// started.
std::optional<std::string> run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn) {
  return gtk::run_on_thread(stack_bytes, fn);
}
}  // namespace kv::shell
