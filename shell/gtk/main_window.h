// The shell's top-level GTK window around the page's web view (web_view.h): its geometry in
// physical pixels, reads made right after a resize or move, the window manager's frame, and the
// first showing of a window whose page places it (shell/first_showing.h). It is the host's Window
// and the page's PageWindow (the page's reads are in window_reads.cpp). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/first_showing.h"
#include "shell/gtk/app_shell.h"
#include "shell/gtk/web_view.h"

namespace kv::shell::gtk {

class MainWindow final : public PageWindow, private FirstShowingWindow {
 public:
  MainWindow(GtkShell& shell, const WindowConfig& config);
  ~MainWindow() override;

  // Window
  const std::string& label() const override { return label_; }
  void unminimize() override;
  void show() override;
  void hide() override;
  void focus() override;
  bool is_visible() const override;
  std::optional<OuterSize> outer_size() const override;
  void set_outer_position(Point physical) override;
  void when_frame_known(std::function<void()> fn) override;
  void when_placed(std::function<void()> fn) override;

  // PageWindow (window_reads.cpp, and the changes below)
  Point outer_position() const override;
  Point inner_position() const override;
  Size inner_size() const override { return client_size(); }
  double scale_factor() const override { return scale(); }
  std::string title() const override;
  Theme theme() const override;
  WindowState state() const override;
  std::optional<Monitor> current_monitor() const override;
  Point cursor_position() const override;
  Point webview_position() const override;
  Size webview_size() const override;
  void set_size(Size logical) override { resize(logical.width, logical.height); }
  void set_min_size(Size logical) override;
  void toggle_maximize() override;
  void toggle_devtools() override;

  WebView& web_view() { return *view_; }

  GtkWindow* gtk_window() const { return window_; }
  GdkPixbuf* icon() const { return icon_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_property(GtkWidget*, GdkEventProperty* event, gpointer self);

  // FirstShowingWindow
  template <Timer kTimer>
  static gboolean on_timer(gpointer self);
  guint& timer_source(Timer timer);
  void start_timer(Timer timer, unsigned ms) override;
  void stop_timer(Timer timer) override;
  void check_painted(unsigned generation) override;
  void placed_while_hidden() override { unstage(); }  // no painting for a hidden window
  void map() override;
  void present() override { gtk_window_present(window_); }

  int scale() const;
  std::optional<Rect> frame_rect() const;  // physical pixels, when mapped
  Size client_size() const;                // physical pixels
  void apply_min_size(int width, int height);
  void resize(int width, int height);  // logical pixels, client area
  GdkMonitor* gdk_monitor() const;     // the monitor the window is on
  void request_frame_extents();
  void read_frame_extents() const;
  void flush_frame_waiters();
  void arm_pending_deadline();
  void apply_deferred_min();
  bool staged() const;  // the view is on its stage
  void fit_stage();     // the staged view takes the window's client size
  void unstage();       // the view moves from its stage into the window
  GtkWidget* view_widget() const { return view_->widget(); }

  GtkShell& shell_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  std::unique_ptr<WebView> view_;
  GdkPixbuf* icon_ = nullptr;
  mutable std::optional<Size> border_;  // frame minus client, once seen
  // A resize and a move the window system has not carried out yet (logical pixels): sizes and
  // positions read back in the meantime are the requested ones, so a page can place the window
  // right after resizing it. Kept until the window system reports them, or gives up on them.
  std::optional<Size> pending_size_;
  std::optional<Point> pending_position_;
  guint pending_deadline_ = 0;
  // A minimum larger than the window: applied once the resize that follows has been carried out,
  // so the window grows once, not to the minimum first.
  std::optional<Size> deferred_min_;
  guint deferred_min_timer_ = 0;
  std::vector<std::function<void()>> frame_waiters_;
  FirstShowing first_showing_;
  guint settle_timer_ = 0;
  guint show_cap_timer_ = 0;
  // Until a page-placed window is first shown (or its page has placed it while hidden), the view
  // lives in an offscreen window of the window's client size: the page lays out and paints there,
  // and the window's first frame on screen shows that paint instead of an empty view.
  GtkWidget* stage_ = nullptr;
};

// Asks the window manager for the frame it will give the window, before mapping it (X11:
// _NET_REQUEST_FRAME_EXTENTS; the answer comes as the window's _NET_FRAME_EXTENTS property).
// Realizes the window. Nothing where the display or window manager does not offer it.
void ask_frame_extents(GtkWidget* window);

// Monitor data in physical pixels.
Monitor describe_monitor(GdkMonitor* monitor);

}  // namespace kv::shell::gtk
