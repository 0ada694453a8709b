#include "shell/gtk/web_window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "shell/bridge_message.h"
#include "shell/bridge_script.h"
#include "shell/startup_trace.h"
#include "shell/wipe.h"

namespace kv::shell::gtk {

namespace {

// How long the window system gets to carry out a resize or move before reads stop assuming it.
constexpr guint kPendingDeadlineMs = 2000;
// A growing minimum not followed by a resize grows the window on its own after this long.
constexpr guint kDeferredMinMs = 100;
// First showing of a window whose page places it: the page's geometry counts as settled once it
// has not changed for a frame after a move (a fit ends by placing the window), or for the longer
// time after a change of size alone. A busy machine can take seconds to bring a page up: the
// window is shown at the latest this long after it was asked for, or when the page's process has
// ended, whatever the page does.
constexpr guint kSettledAfterMs = 16;
constexpr guint kResizedAfterMs = 800;
constexpr guint kShowAtLatestMs = 10000;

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

GdkPixbuf* pixbuf_from_png(const std::vector<unsigned char>& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

bool at_private_origin(const char* uri) {
  static const std::string prefix = std::string(kScheme) + "://" + kPrivateHost + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

Monitor describe_monitor(GdkMonitor* monitor) {
  Monitor m;
  const int s = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle g, w;
  gdk_monitor_get_geometry(monitor, &g);
  gdk_monitor_get_workarea(monitor, &w);
  const char* model = gdk_monitor_get_model(monitor);
  m.name = model ? model : "";
  m.bounds = {{g.x * s, g.y * s}, {g.width * s, g.height * s}};
  m.work_area = {{w.x * s, w.y * s}, {w.width * s, w.height * s}};
  m.scale_factor = s;
  return m;
}

WebWindow::WebWindow(GtkShell& shell, const WindowConfig& config)
    : shell_(shell),
      label_(config.label),
      page_places_(config.page_places_window),
      entry_(std::string(kScheme) + "://" + kPrivateHost + "/" + config.entry) {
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
  BridgeScripts scripts = bridge_scripts(names, shell.launch_key(), label_);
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
  // Nothing dropped on the window is opened: the page has no use for dropped files or links, and
  // the view would otherwise load them in place of the page.
  gtk_drag_dest_unset(GTK_WIDGET(view_));
  g_signal_connect(webkit_web_view_get_inspector(view_), "closed", G_CALLBACK(on_inspector_closed), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorated);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  icon_ = pixbuf_from_png(config.icon_png);
  if (icon_) gtk_window_set_icon(window_, icon_);
  apply_min_size(config.min_width, config.min_height);
  if (page_places_) {
    stage_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(stage_), GTK_WIDGET(view_));
    fit_stage();
    gtk_widget_show(stage_);
  } else {
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  }
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "property-notify-event", G_CALLBACK(on_property), this);
  request_frame_extents();
  trace_startup("web view created");

  load_entry();
}

WebWindow::~WebWindow() {
  for (guint* timer : {&pending_deadline_, &deferred_min_timer_, &settle_timer_, &show_cap_timer_})
    if (*timer) g_source_remove(*timer);
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_inspector(view_), this);
  g_signal_handlers_disconnect_by_data(window_, this);
  if (stage_) gtk_widget_destroy(stage_);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
  g_object_unref(content_);
  if (icon_) g_object_unref(icon_);
}

int WebWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

void WebWindow::apply_min_size(int width, int height) {
  GdkGeometry hints{};
  hints.min_width = width;
  hints.min_height = height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  fit_stage();
}

bool WebWindow::staged() const { return stage_ && gtk_widget_get_parent(GTK_WIDGET(view_)) == stage_; }

void WebWindow::fit_stage() {
  if (!staged()) return;
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);  // for a hidden window: the size it will be shown at
  gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
}

void WebWindow::unstage() {
  if (!staged()) return;
  GtkWidget* view = GTK_WIDGET(view_);
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(stage_), view);
  gtk_widget_set_size_request(view, -1, -1);
  gtk_container_add(GTK_CONTAINER(window_), view);
  g_object_unref(view);
  // The empty stage stays until the window goes: accessibility clients may still hold it.
  gtk_widget_hide(stage_);
}

void WebWindow::unminimize() { gtk_window_deiconify(window_); }

void WebWindow::show() {
  if (!page_places_ || shown_once_ || gtk_widget_get_visible(GTK_WIDGET(window_))) {
    map_window();
    return;
  }
  // Asked for again while waiting (a second launch, a tray click): it still shows once.
  if (show_waiting_) return;
  show_waiting_ = true;
  show_cap_timer_ = g_timeout_add(
      kShowAtLatestMs,
      [](gpointer self) {
    static_cast<WebWindow*>(self)->show_cap_timer_ = 0;
    static_cast<WebWindow*>(self)->reveal();
    return G_SOURCE_REMOVE;
      },
      this);
  if (placement_settled_) settled();  // placed while hidden: shown now
}

void WebWindow::when_placed(std::function<void()> fn) {
  if (!page_places_ || shown_once_ || placement_settled_) return fn();
  placed_waiters_.push_back(std::move(fn));
}

// Until the window system reports the size a window is mapped at, GDK still gives the size it had
// before (a hidden window resized by its page): reads assume the new one meanwhile, so a placement
// made right after showing counts the right size.
void WebWindow::map_window() {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);  // unmapped: the size it is about to be shown at
  gtk_widget_show(GTK_WIDGET(window_));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gw && (gdk_window_get_width(gw) != w || gdk_window_get_height(gw) != h)) {
    pending_size_ = Size{w, h};
    arm_pending_deadline();
  }
}

void WebWindow::hide() {
  if (show_waiting_) {
    show_waiting_ = focus_waiting_ = false;
    for (guint* timer : {&settle_timer_, &show_cap_timer_})
      if (*timer) g_source_remove(*timer), *timer = 0;
  }
  gtk_widget_hide(GTK_WIDGET(window_));
}

void WebWindow::focus() {
  if (show_waiting_) {
    focus_waiting_ = true;
    return;
  }
  gtk_window_present(window_);
}

bool WebWindow::is_visible() const { return show_waiting_ || gtk_widget_get_visible(GTK_WIDGET(window_)); }

void WebWindow::settle_then_reveal(guint after_ms) {
  if (settle_timer_) g_source_remove(settle_timer_);
  settle_timer_ = g_timeout_add(
      after_ms,
      [](gpointer self) {
    static_cast<WebWindow*>(self)->settle_timer_ = 0;
    static_cast<WebWindow*>(self)->settled();
    return G_SOURCE_REMOVE;
      },
      this);
}

void WebWindow::settled() {
  if (!page_loaded_) return;  // its images and styles are still coming: the load's end settles it
  if (!placement_settled_) trace_startup("page placed");
  placement_settled_ = true;
  if (!show_waiting_) return unstage();  // placed while hidden: no painting for a hidden window
  if (!staged()) return reveal();
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  if (gtk_widget_get_allocated_width(GTK_WIDGET(view_)) != w || gtk_widget_get_allocated_height(GTK_WIDGET(view_)) != h)
    return settle_then_reveal(kSettledAfterMs);  // the stage has not taken the size yet
  confirm_painted(2);
}

namespace {

struct PaintCheck {
  WebWindow* window;
  unsigned generation;
  int left;  // round trips still to make
};

}  // namespace

// The page's process answers in the order it was asked: an answer to a script sent after a
// resize comes after that resize's layout and paint have reached this process. A resize made
// while an earlier one was still under way is sent on with the earlier one's answer, so it takes
// a second round trip to be sure of the last size.
void WebWindow::confirm_painted(int round_trips) {
  auto* check = new PaintCheck{this, paint_generation_, round_trips - 1};
  webkit_web_view_evaluate_javascript(
      view_, "0", 1, nullptr, nullptr, cancellable_,
      [](GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PaintCheck> check(static_cast<PaintCheck*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
      g_object_unref(value);
    const bool gone = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    if (gone) return;  // the window was destroyed
    WebWindow* w = check->window;
    if (check->generation != w->paint_generation_ || !w->show_waiting_) return;  // changed meanwhile
    if (check->left > 0) return w->confirm_painted(check->left);
    trace_startup("paint check passed");
    w->reveal();
      },
      check);
}

void WebWindow::reveal() {
  if (!show_waiting_) return;
  for (guint* timer : {&settle_timer_, &show_cap_timer_})
    if (*timer) g_source_remove(*timer), *timer = 0;
  show_waiting_ = false;
  shown_once_ = true;
  unstage();
  // Whoever asked for the window places it now that the page's fit has ended, so a fit still
  // under way when it asked cannot move it away again.
  for (auto& fn : std::exchange(placed_waiters_, {})) fn();
  map_window();
  if (focus_waiting_) gtk_window_present(window_);
  focus_waiting_ = false;
}

void WebWindow::geometry_changed(bool moved) {
  if (!in_page_call_) return;  // only the page's own calls say its view is laid out
  ++paint_generation_;
  page_placed_ = true;
  if (shown_once_) return;
  // Until the first showing, every fit of the page (a hidden start fits once per view it routes
  // to) has to end before the window may be placed and shown.
  placement_settled_ = false;
  settle_then_reveal(moved ? kSettledAfterMs : kResizedAfterMs);
}

std::optional<Rect> WebWindow::frame_rect() const {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gw || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return std::nullopt;
  GdkRectangle r;
  gdk_window_get_frame_extents(gw, &r);
  const int s = scale();
  return Rect{{r.x * s, r.y * s}, {r.width * s, r.height * s}};
}

Size WebWindow::client_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  if (pending_size_) {
    w = pending_size_->width;
    h = pending_size_->height;
  }
  return {w * scale(), h * scale()};
}

std::optional<OuterSize> WebWindow::outer_size() const {
  const Size client = client_size();
  if (!border_) read_frame_extents();  // the window manager may have answered already
  if (border_) return OuterSize{{client.width + border_->width, client.height + border_->height}, true};
  if (auto frame = frame_rect()) return OuterSize{frame->size, true};
  return OuterSize{client, false};
}

void WebWindow::arm_pending_deadline() {
  if (pending_deadline_) g_source_remove(pending_deadline_);
  pending_deadline_ = g_timeout_add(
      kPendingDeadlineMs,
      [](gpointer self) {
    auto* w = static_cast<WebWindow*>(self);
    w->pending_deadline_ = 0;
    w->pending_size_.reset();
    w->pending_position_.reset();
    w->apply_deferred_min();
    return G_SOURCE_REMOVE;
      },
      this);
}

void WebWindow::set_min_size(Size logical) {
  geometry_changed(false);
  if (deferred_min_timer_) g_source_remove(deferred_min_timer_), deferred_min_timer_ = 0;
  deferred_min_.reset();
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  if (pending_size_) w = pending_size_->width, h = pending_size_->height;
  const bool grows = logical.width > w || logical.height > h;
  // A hidden window takes both at once when it is shown.
  if (!grows || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return apply_min_size(logical.width, logical.height);
  // Given now, the window manager would grow the window to the minimum at once, and to the size
  // asked for next a moment later: the minimum waits until the window has grown.
  deferred_min_ = logical;
  deferred_min_timer_ = g_timeout_add(
      kDeferredMinMs,
      [](gpointer self) {
    auto* win = static_cast<WebWindow*>(self);
    win->deferred_min_timer_ = 0;
    if (win->deferred_min_ && !win->pending_size_) {  // no resize came: grow to the minimum
      const Size now = win->client_size();
      const int s = win->scale();
      win->resize(std::max(win->deferred_min_->width, now.width / s),
                  std::max(win->deferred_min_->height, now.height / s));
    }
    return G_SOURCE_REMOVE;
      },
      this);
}

void WebWindow::apply_deferred_min() {
  if (deferred_min_timer_) g_source_remove(deferred_min_timer_), deferred_min_timer_ = 0;
  if (!deferred_min_) return;
  const Size min = *deferred_min_;
  deferred_min_.reset();
  apply_min_size(min.width, min.height);
}

void WebWindow::resize(int width, int height) {
  geometry_changed(false);
  if (deferred_min_) {
    // Never below the minimum on its way; the minimum itself follows once this size is reached.
    if (deferred_min_timer_) g_source_remove(deferred_min_timer_), deferred_min_timer_ = 0;
    width = std::max(width, deferred_min_->width);
    height = std::max(height, deferred_min_->height);
  }
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  gtk_window_resize(window_, width, height);
  fit_stage();
  // The window system reports the new size later (for a hidden window: when it is shown again).
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_)) || (!pending_size_ && w == width && h == height)) {
    pending_size_.reset();
    apply_deferred_min();
    return;
  }
  pending_size_ = Size{width, height};
  arm_pending_deadline();
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  // Only the size asked for ends the wait: sizes on the way there (a minimum taking effect, a
  // window manager's intermediate step) do not.
  if (w->pending_size_ && event->width == w->pending_size_->width && event->height == w->pending_size_->height) {
    w->pending_size_.reset();
    w->apply_deferred_min();
  }
  if (w->pending_position_) {
    if (auto frame = w->frame_rect()) {
      const int s = w->scale();
      if (frame->position.x == w->pending_position_->x * s && frame->position.y == w->pending_position_->y * s)
        w->pending_position_.reset();
    }
  }
  if (!w->pending_size_ && !w->pending_position_ && w->pending_deadline_)
    g_source_remove(w->pending_deadline_), w->pending_deadline_ = 0;
  return FALSE;
}

void WebWindow::set_outer_position(Point physical) {
  geometry_changed(true);
  const int s = scale();
  const Point logical{physical.x / s, physical.y / s};
  gtk_window_move(window_, logical.x, logical.y);
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    pending_position_.reset();
    return;
  }
  const auto frame = frame_rect();
  if (!pending_position_ && frame && frame->position.x == logical.x * s && frame->position.y == logical.y * s) return;
  pending_position_ = logical;
  arm_pending_deadline();
}

// The window manager's frame, asked for before the window is first shown (X11), so the first
// placement already counts it and the window need not move once it is on screen.
void WebWindow::request_frame_extents() {
  GtkWidget* widget = GTK_WIDGET(window_);
  gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
  ask_frame_extents(widget);
}

void WebWindow::read_frame_extents() const {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gw) return;
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (gdk_property_get(gw, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                       gdk_atom_intern_static_string("CARDINAL"), 0, 16, FALSE, &type, &format, &length, &data) &&
      data && format == 32 && length >= static_cast<gint>(4 * sizeof(long))) {
    const long* e = reinterpret_cast<const long*>(data);  // left, right, top, bottom
    const int s = scale();
    border_ = Size{static_cast<int>(e[0] + e[1]) * s, static_cast<int>(e[2] + e[3]) * s};
  }
  g_free(data);
}

gboolean WebWindow::on_property(GtkWidget*, GdkEventProperty* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (event->atom != gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) return FALSE;
  w->read_frame_extents();
  if (w->border_) w->flush_frame_waiters();  // placing it now, while hidden, counts the frame
  return FALSE;
}

void WebWindow::when_frame_known(std::function<void()> fn) {
  if (border_) {
    post_to_main(std::move(fn));
    return;
  }
  frame_waiters_.push_back(std::move(fn));
}

gboolean WebWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  trace_startup_end("mapped");
  if (auto frame = w->frame_rect(); frame && !w->border_) {
    const Size client = w->client_size();
    w->border_ = Size{std::max(0, frame->size.width - client.width), std::max(0, frame->size.height - client.height)};
  }
  w->flush_frame_waiters();
  return FALSE;
}

void WebWindow::flush_frame_waiters() {
  for (auto& fn : frame_waiters_) post_to_main(std::move(fn));
  frame_waiters_.clear();
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  bool refused = false;
  w->shell_.window_event(*w, WindowEvent::close_requested, &refused);
  if (!refused) w->shell_.exit(0);
  return TRUE;  // the shell destroys its windows itself, at exit
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no new windows or web views, whatever the page asks
}

// The engine's menu only in an editable field, where it cuts, copies and pastes; anywhere else
// none (no back, reload or inspect), as in the Windows window.
gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  return hit && webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

void WebWindow::load_entry() {
  host_load_pending_ = true;
  webkit_web_view_load_uri(view_, entry_.c_str());
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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
    auto* w = static_cast<WebWindow*>(self);
    if (top != at_private_origin(uri) || (top && !std::exchange(w->host_load_pending_, false))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (event == WEBKIT_LOAD_STARTED && !w->page_loaded_) trace_startup("page load started");
  if (event == WEBKIT_LOAD_FINISHED && at_private_origin(webkit_web_view_get_uri(view)) && !w->page_loaded_) {
    trace_startup("page load finished");
    w->page_loaded_ = true;
    if (w->page_placed_ && !w->settle_timer_) w->settled();
  }
  // A blank document commits without an answer to refuse: the page is loaded again in its place.
  if (event == WEBKIT_LOAD_COMMITTED && !at_private_origin(webkit_web_view_get_uri(view))) w->load_entry();
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  static_cast<WebWindow*>(self)->reveal();  // no page is coming to place the window
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {
  return TRUE;  // a refused or failed load leaves the page as it is, never an error page in its place
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Answer answer = [pending](bool ok, const std::string& v) { pending->send(ok, v); };
  // Only the bridge's own world holds the channel, and only the top document at the private
  // origin has that script; the key is checked all the same.
  if (!at_private_origin(webkit_web_view_get_uri(w->view_)) || !jsc_value_is_string(value)) {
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
  auto read = read_bridge_message(std::string_view(data ? data : "", size), w->shell_.launch_key());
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
  w->in_page_call_ = true;
  w->shell_.router().route(*w, std::move(std::get<BridgeCall>(read)), std::move(answer));
  w->in_page_call_ = false;
  return TRUE;
}

void WebWindow::run_script(const std::string& script) {
  if (!at_private_origin(webkit_web_view_get_uri(view_))) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

GdkMonitor* WebWindow::gdk_monitor() const {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* gw = gtk_widget_get_window(widget);
  if (gw && gtk_widget_get_mapped(widget)) return gdk_display_get_monitor_at_window(display, gw);
  const Point p = outer_position();
  return gdk_display_get_monitor_at_point(display, p.x / scale(), p.y / scale());
}

// The title-bar double click: only a window that can be resized gets maximized.
void WebWindow::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
  else if (gtk_window_get_resizable(window_)) gtk_window_maximize(window_);
}

// Developer extras stay off while the inspector is closed, so the context menu offers no inspector.
void WebWindow::toggle_devtools() {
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

void WebWindow::on_inspector_closed(WebKitWebInspector*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->devtools_open_ = false;
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(w->view_), FALSE);
}

}  // namespace kv::shell::gtk
