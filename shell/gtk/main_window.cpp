#include "shell/gtk/main_window.h"

#include <algorithm>
#include <utility>

#include "shell/gtk/engine_memory.h"
#include "shell/startup_trace.h"

namespace kv::shell::gtk {

namespace {

// How long the window system gets to carry out a resize or move before reads stop assuming it.
constexpr guint kPendingDeadlineMs = 2000;
// A growing minimum not followed by a resize grows the window on its own after this long.
constexpr guint kDeferredMinMs = 100;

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

MainWindow::MainWindow(GtkShell& shell, const WindowConfig& config)
    : shell_(shell), label_(config.label), first_showing_(*this, config.page_places_window, true) {
  WebViewHooks hooks;
  hooks.route = [this](BridgeCall call, Answer answer) {
    first_showing_.begin_page_call();
    shell_.router().route(*this, std::move(call), std::move(answer));
    first_showing_.end_page_call();
  };
  hooks.page_loaded = [this] { first_showing_.page_loaded(); };
  hooks.page_gone = [this] { first_showing_.page_will_not_place(); };
  view_ = std::make_unique<WebView>(shell, config.label, config.entry, std::move(hooks));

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
  if (config.page_places_window) {
    stage_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(stage_), view_widget());
    fit_stage();
    gtk_widget_show(stage_);
  } else {
    gtk_container_add(GTK_CONTAINER(window_), view_widget());
  }
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "property-notify-event", G_CALLBACK(on_property), this);
  request_frame_extents();
}

MainWindow::~MainWindow() {
  for (guint* timer : {&pending_deadline_, &deferred_min_timer_, &settle_timer_, &show_cap_timer_})
    if (*timer) g_source_remove(*timer);
  view_.reset();  // its calls into the page end first
  g_signal_handlers_disconnect_by_data(window_, this);
  if (stage_) gtk_widget_destroy(stage_);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
  if (icon_) g_object_unref(icon_);
}

int MainWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

void MainWindow::apply_min_size(int width, int height) {
  GdkGeometry hints{};
  hints.min_width = width;
  hints.min_height = height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  fit_stage();
}

bool MainWindow::staged() const { return stage_ && gtk_widget_get_parent(view_widget()) == stage_; }

void MainWindow::fit_stage() {
  if (!staged()) return;
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);  // for a hidden window: the size it will be shown at
  gtk_widget_set_size_request(view_widget(), w, h);
}

void MainWindow::unstage() {
  if (!staged()) return;
  GtkWidget* view = view_widget();
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(stage_), view);
  gtk_widget_set_size_request(view, -1, -1);
  gtk_container_add(GTK_CONTAINER(window_), view);
  g_object_unref(view);
  // The empty stage stays until the window goes: accessibility clients may still hold it.
  gtk_widget_hide(stage_);
}

void MainWindow::unminimize() { gtk_window_deiconify(window_); }

void MainWindow::show() {
  view_->restart_if_gone();
  first_showing_.show(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

void MainWindow::hide() {
  first_showing_.hide();
  gtk_widget_hide(GTK_WIDGET(window_));
  return_free_memory_soon();
}

void MainWindow::focus() { first_showing_.focus(); }

bool MainWindow::is_visible() const { return first_showing_.waiting() || gtk_widget_get_visible(GTK_WIDGET(window_)); }

void MainWindow::when_placed(std::function<void()> fn) { first_showing_.when_placed(std::move(fn)); }

// Until the window system reports the size a window is mapped at, GDK still gives the size it had
// before (a hidden window resized by its page): reads assume the new one meanwhile, so a placement
// made right after showing counts the right size.
void MainWindow::map() {
  unstage();
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);  // unmapped: the size it is about to be shown at
  gtk_widget_show(GTK_WIDGET(window_));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gw && (gdk_window_get_width(gw) != w || gdk_window_get_height(gw) != h)) {
    pending_size_ = Size{w, h};
    arm_pending_deadline();
  }
}

guint& MainWindow::timer_source(Timer timer) { return timer == Timer::settle ? settle_timer_ : show_cap_timer_; }

template <FirstShowingWindow::Timer kTimer>
gboolean MainWindow::on_timer(gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  w->timer_source(kTimer) = 0;
  w->first_showing_.timer_fired(kTimer);
  return G_SOURCE_REMOVE;
}

void MainWindow::start_timer(Timer timer, unsigned ms) {
  stop_timer(timer);
  timer_source(timer) = g_timeout_add(ms, timer == Timer::settle ? on_timer<Timer::settle> : on_timer<Timer::cap>,
                                      this);
}

void MainWindow::stop_timer(Timer timer) {
  guint& source = timer_source(timer);
  if (source) g_source_remove(source), source = 0;
}

// The staged view shows the settled geometry once it has taken the window's size and the page's
// process has painted at it.
void MainWindow::check_painted(unsigned generation) {
  if (!staged()) return first_showing_.painted(generation);
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  if (gtk_widget_get_allocated_width(view_widget()) != w || gtk_widget_get_allocated_height(view_widget()) != h)
    return first_showing_.not_painted_yet();
  view_->after_round_trips(2, [this, generation] {
    trace_startup("paint check passed");
    first_showing_.painted(generation);
  });
}

std::optional<Rect> MainWindow::frame_rect() const {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gw || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return std::nullopt;
  GdkRectangle r;
  gdk_window_get_frame_extents(gw, &r);
  const int s = scale();
  return Rect{{r.x * s, r.y * s}, {r.width * s, r.height * s}};
}

Size MainWindow::client_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  if (pending_size_) {
    w = pending_size_->width;
    h = pending_size_->height;
  }
  return {w * scale(), h * scale()};
}

std::optional<OuterSize> MainWindow::outer_size() const {
  const Size client = client_size();
  if (!border_) read_frame_extents();  // the window manager may have answered already
  if (border_) return OuterSize{{client.width + border_->width, client.height + border_->height}, true};
  if (auto frame = frame_rect()) return OuterSize{frame->size, true};
  return OuterSize{client, false};
}

void MainWindow::arm_pending_deadline() {
  if (pending_deadline_) g_source_remove(pending_deadline_);
  pending_deadline_ = g_timeout_add(
      kPendingDeadlineMs,
      [](gpointer self) {
    auto* w = static_cast<MainWindow*>(self);
    w->pending_deadline_ = 0;
    w->pending_size_.reset();
    w->pending_position_.reset();
    w->apply_deferred_min();
    return G_SOURCE_REMOVE;
      },
      this);
}

void MainWindow::set_min_size(Size logical) {
  first_showing_.geometry_changed(false);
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
    auto* win = static_cast<MainWindow*>(self);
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

void MainWindow::apply_deferred_min() {
  if (deferred_min_timer_) g_source_remove(deferred_min_timer_), deferred_min_timer_ = 0;
  if (!deferred_min_) return;
  const Size min = *deferred_min_;
  deferred_min_.reset();
  apply_min_size(min.width, min.height);
}

void MainWindow::resize(int width, int height) {
  first_showing_.geometry_changed(false);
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

gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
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

void MainWindow::set_outer_position(Point physical) {
  first_showing_.geometry_changed(true);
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
void MainWindow::request_frame_extents() {
  GtkWidget* widget = GTK_WIDGET(window_);
  gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
  ask_frame_extents(widget);
}

void MainWindow::read_frame_extents() const {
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

gboolean MainWindow::on_property(GtkWidget*, GdkEventProperty* event, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (event->atom != gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) return FALSE;
  w->read_frame_extents();
  if (w->border_) w->flush_frame_waiters();  // placing it now, while hidden, counts the frame
  return FALSE;
}

void MainWindow::when_frame_known(std::function<void()> fn) {
  if (border_) {
    post_to_main(std::move(fn));
    return;
  }
  frame_waiters_.push_back(std::move(fn));
}

gboolean MainWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  trace_startup_end("mapped");
  if (auto frame = w->frame_rect(); frame && !w->border_) {
    const Size client = w->client_size();
    w->border_ = Size{std::max(0, frame->size.width - client.width), std::max(0, frame->size.height - client.height)};
  }
  w->flush_frame_waiters();
  return FALSE;
}

void MainWindow::flush_frame_waiters() {
  for (auto& fn : frame_waiters_) post_to_main(std::move(fn));
  frame_waiters_.clear();
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  bool refused = false;
  w->shell_.window_event(*w, WindowEvent::close_requested, &refused);
  if (!refused) w->shell_.exit(0);
  return TRUE;  // the shell destroys its windows itself, at exit
}

GdkMonitor* MainWindow::gdk_monitor() const {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* gw = gtk_widget_get_window(widget);
  if (gw && gtk_widget_get_mapped(widget)) return gdk_display_get_monitor_at_window(display, gw);
  const Point p = outer_position();
  return gdk_display_get_monitor_at_point(display, p.x / scale(), p.y / scale());
}

// The title-bar double click: only a window that can be resized gets maximized.
void MainWindow::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
  else if (gtk_window_get_resizable(window_)) gtk_window_maximize(window_);
}

void MainWindow::toggle_devtools() { view_->toggle_devtools(); }

}  // namespace kv::shell::gtk
