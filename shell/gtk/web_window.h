// A top-level GTK window holding one web view at the private origin.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.h"

namespace kv::shell::gtk {

inline constexpr const char* kScheme = "kestrova";
inline constexpr const char* kPrivateHost = "app";
inline constexpr const char* kMessageHandler = "kestrova";
// The isolated script world the bridge's own code and its message channel live in.
inline constexpr const char* kBridgeWorld = "kestrova-bridge";

// True for URLs of the private origin ("kestrova://app/...").
bool at_private_origin(const char* uri);

class WebWindow final : public PageWindow {
 public:
  WebWindow(GtkShell& shell, const WindowConfig& config);
  ~WebWindow() override;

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

  // Runs a script in the top frame of the page when it is at the private origin.
  void run_script(const std::string& script);

  GtkWindow* gtk_window() const { return window_; }
  GdkPixbuf* icon() const { return icon_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_property(GtkWidget*, GdkEventProperty* event, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_inspector_closed(WebKitWebInspector*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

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
  void geometry_changed(bool moved);  // a size, minimum or position was asked for
  void settle_then_reveal(guint after_ms);
  void settled();                         // the page's geometry has stopped changing
  void confirm_painted(int round_trips);  // reveals once the staged view shows its last size
  void apply_deferred_min();
  void reveal();
  void map_window();    // shows the window, its new size assumed until the window system reports it
  bool staged() const;  // the view is on its stage
  void fit_stage();     // the staged view takes the window's client size
  void unstage();       // the view moves from its stage into the window
  void load_entry();    // loads the entry document: the only top-level load the window lets through

  GtkShell& shell_;
  std::string label_;
  bool page_places_ = false;        // the page sets its window's size and place once it has loaded
  std::string entry_;               // the entry document's URL
  bool host_load_pending_ = false;  // we asked for the top document and its answer has not come
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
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
  // The first showing of a window whose page places it waits until the page has loaded and set
  // its geometry, so the first frame on screen is the settled one.
  bool shown_once_ = false;
  bool show_waiting_ = false;
  bool focus_waiting_ = false;
  bool in_page_call_ = false;                          // a call of the page is being routed
  bool page_placed_ = false;                           // the page has changed its window's geometry
  bool placement_settled_ = false;                     // ... and has loaded, and its last fit has ended
  std::vector<std::function<void()>> placed_waiters_;  // run right before the first mapping
  guint settle_timer_ = 0;
  guint show_cap_timer_ = 0;
  std::vector<std::function<void()>> frame_waiters_;
  bool devtools_open_ = false;
  // Until a page-placed window is first shown (or its page has placed it while hidden), the view
  // lives in an offscreen window of the window's client size: the page lays out and paints there,
  // and the window's first frame on screen shows that paint instead of an empty view.
  GtkWidget* stage_ = nullptr;
  bool page_loaded_ = false;             // the page's first load has finished, with what it loads
  unsigned paint_generation_ = 0;        // counts the page's geometry changes
  GCancellable* cancellable_ = nullptr;  // the window's calls into the page's process
};

// Asks the window manager for the frame it will give the window, before mapping it (X11:
// _NET_REQUEST_FRAME_EXTENTS; the answer comes as the window's _NET_FRAME_EXTENTS property).
// Realizes the window. Nothing where the display or window manager does not offer it.
void ask_frame_extents(GtkWidget* window);

// Monitor data in physical pixels.
Monitor describe_monitor(GdkMonitor* monitor);

}  // namespace kv::shell::gtk
