#include "shell/gtk/web_view.h"

#include <cstring>
#include <memory>
#include <utility>

#include "shell/bridge_script.h"
#include "shell/gtk/app_shell.h"
#include "shell/startup_trace.h"
#include "shell/wipe.h"

namespace kv::shell::gtk {

namespace {

// One page call's reply; answered exactly once, on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool done = false;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    if (!done) send(false, "the call was dropped");
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void send(bool ok, const std::string& value_or_error) {
    if (done) return;
    done = true;
    std::string text = bridge_answer(ok, value_or_error);
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    wipe_string(text);  // the answer may carry the session
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

struct RoundTrips {
  WebView* view;
  int left;  // round trips still to make after the one under way
  std::function<void()> done;
};

}  // namespace

bool at_private_origin(const char* uri) {
  static const std::string prefix = std::string(kScheme) + "://" + kPrivateHost + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

WebView::WebView(GtkShell& shell, const std::string& label, const std::string& entry, WebViewHooks hooks)
    : shell_(shell), hooks_(std::move(hooks)), entry_(std::string(kScheme) + "://" + kPrivateHost + "/" + entry) {
  cancellable_ = g_cancellable_new();
  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), this);
  // The message channel exists only in the bridge's own script world: no script of the page and
  // no frame can post to it, nor replace what the bridge's code uses and so catch the key.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler, kBridgeWorld);
  // Both scripts go into the top frame only, and only at the private origin.
  const std::string allow = std::string(kScheme) + "://" + kPrivateHost + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  const BridgeNames names{kMessageHandler, shell.dispatch_name(), shell.dispatch_name() + "-call",
                          shell.dispatch_name() + "-reply"};
  BridgeScripts scripts = bridge_scripts(names, shell.launch_key(), label);
  for (const auto& [source, world] : {std::pair{&scripts.bridge_world, kBridgeWorld},
                                      std::pair{&scripts.page_world, static_cast<const char*>(nullptr)}}) {
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list, nullptr)
            : webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
  wipe_string(scripts.bridge_world);  // it holds the key

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context(), "user-content-manager",
                                       content_, nullptr));
  g_object_ref_sink(view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page is a small, mostly still form: painted on the CPU it shows sooner and costs far
  // less memory than through the engine's GL compositor (no GL context, no GL worker threads).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // The page shows no script dialogs and prints nothing. A framed page could otherwise raise a
  // dialog titled with our address (a prompt for a password, say) or the print dialog.
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view_, "print", G_CALLBACK(on_print), nullptr);
  // Nothing dropped on the window is opened: the page has no use for dropped files or links, and
  // the view would otherwise load them in place of the page.
  gtk_drag_dest_unset(GTK_WIDGET(view_));
  g_signal_connect(webkit_web_view_get_inspector(view_), "closed", G_CALLBACK(on_inspector_closed), this);
  gtk_widget_show(GTK_WIDGET(view_));
  trace_startup("web view created");

  load_entry();
}

WebView::~WebView() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_inspector(view_), this);
  g_object_unref(view_);  // its container, the window, destroys it
  g_object_unref(content_);
}

GtkWidget* WebView::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no new windows or web views, whatever the page asks
}

// The engine's menu only in an editable field, where it cuts, copies and pastes; anywhere else
// none (no back, reload or inspect), as in the Windows window.
gboolean WebView::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  return hit && webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

void WebView::load_entry() {
  host_load_pending_ = true;
  webkit_web_view_load_uri(view_, entry_.c_str());
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Documents only: the top one is always of the private origin, whatever started its load (a
    // framed page's script, a link, a drop), and no frame holds one of the private origin (it
    // would be same-origin with the page and reach its bridge).
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    const bool top = webkit_response_policy_decision_is_main_frame_main_resource(response);
    // Only we load the top document: a framed page's script that sets top.location, even to a
    // page of the private origin, would otherwise reload the application at a URL it chose.
    auto* v = static_cast<WebView*>(self);
    if (top != at_private_origin(uri) || (top && !std::exchange(v->host_load_pending_, false))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void WebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* v = static_cast<WebView*>(self);
  if (event == WEBKIT_LOAD_STARTED && !v->page_loaded_) trace_startup("page load started");
  if (event == WEBKIT_LOAD_FINISHED && at_private_origin(webkit_web_view_get_uri(view)) && !v->page_loaded_) {
    trace_startup("page load finished");
    v->page_loaded_ = true;
    if (v->hooks_.page_loaded) v->hooks_.page_loaded();
  }
  // A blank document commits without an answer to refuse: the page is loaded again in its place.
  if (event == WEBKIT_LOAD_COMMITTED && !at_private_origin(webkit_web_view_get_uri(view))) v->load_entry();
}

void WebView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* v = static_cast<WebView*>(self);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose, with the view
  // The page's watchers live in its process: a page that ended (a crash, an out-of-memory kill)
  // is loaded again, or nothing would be announced any more. One that keeps ending is left until
  // the user opens the window.
  if (v->reloads_.take()) {
    g_message("The page's process ended; loading the page again.");
    v->load_entry();
    return;
  }
  g_message("The page's process keeps ending; the page is loaded again when the window is opened.");
  v->page_gone_ = true;
  if (v->hooks_.page_gone) v->hooks_.page_gone();
}

void WebView::restart_if_gone() {
  if (!page_gone_) return;
  page_gone_ = false;
  load_entry();
}

gboolean WebView::on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) {
  return TRUE;  // handled: an alert shows nothing, a confirm answers no, a prompt answers nothing
}

gboolean WebView::on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  return TRUE;  // handled: nothing is printed and no dialog opens
}

gboolean WebView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {
  return TRUE;  // a refused or failed load leaves the page as it is, never an error page in its place
}

gboolean WebView::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self) {
  auto* v = static_cast<WebView*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Answer answer = [pending](bool ok, const std::string& text) { pending->send(ok, text); };
  // Only the bridge's own world holds the channel, and only the top document at the private
  // origin has that script; the key is checked all the same.
  if (!at_private_origin(webkit_web_view_get_uri(v->view_)) || !jsc_value_is_string(value)) {
    answer(false, "message refused");
    return TRUE;
  }
  // Measured before it is copied out of the engine: a string's UTF-16 length bounds its UTF-8
  // size from below (and 3 bytes a unit from above), so an oversized message is refused unread.
  JSCValue* length = jsc_value_object_get_property(value, "length");
  const double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
  g_object_unref(length);
  if (!(units <= static_cast<double>(kMaxBridgeMessage))) {
    answer(false, "message too large");
    return TRUE;
  }
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  auto read = read_bridge_message(std::string_view(data ? data : "", size), v->shell_.launch_key());
  if (bytes) {
    // Our copy of the message (the key, maybe a session) goes once it is read.
    secure_wipe(const_cast<char*>(data), size);
    g_bytes_unref(bytes);
  }
  if (auto* refusal = std::get_if<std::string>(&read)) {
    answer(false, *refusal);
    return TRUE;
  }
  trace_startup("page call", std::get<BridgeCall>(read).cmd.c_str());
  v->hooks_.route(std::move(std::get<BridgeCall>(read)), std::move(answer));
  return TRUE;
}

void WebView::run_script(const std::string& script) {
  if (!at_private_origin(webkit_web_view_get_uri(view_))) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// The page's process answers in the order it was asked: an answer to a script sent after a
// resize comes after that resize's layout and paint have reached this process. A resize made
// while an earlier one was still under way is sent on with the earlier one's answer, so it takes
// a second round trip to be sure of the last size.
void WebView::after_round_trips(int round_trips, std::function<void()> done) {
  auto* trips = new RoundTrips{this, round_trips - 1, std::move(done)};
  webkit_web_view_evaluate_javascript(
      view_, "0", 1, nullptr, nullptr, cancellable_,
      [](GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RoundTrips> trips(static_cast<RoundTrips*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
      g_object_unref(value);
    const bool gone = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    if (gone) return;  // the view was destroyed
    if (trips->left <= 0) return trips->done();
    trips->view->after_round_trips(trips->left, std::move(trips->done));
      },
      trips);
}

// Developer extras stay off while the inspector is closed, so the context menu offers no inspector.
void WebView::toggle_devtools() {
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  if (devtools_open_) {
    webkit_web_inspector_close(inspector);
    on_inspector_closed(inspector, this);
    return;
  }
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  devtools_open_ = true;
  webkit_web_inspector_show(inspector);
}

void WebView::on_inspector_closed(WebKitWebInspector*, gpointer self) {
  auto* v = static_cast<WebView*>(self);
  v->devtools_open_ = false;
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(v->view_), FALSE);
}

}  // namespace kv::shell::gtk
