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
  void set_min_size(Size logical) override { apply_min_size(logical.width, logical.height); }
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
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_inspector_closed(WebKitWebInspector*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);

  int scale() const;
  std::optional<Rect> frame_rect() const;  // physical pixels, when mapped
  Size client_size() const;                // physical pixels
  void apply_min_size(int width, int height);
  void resize(int width, int height);  // logical pixels, client area
  GdkMonitor* gdk_monitor() const;     // the monitor the window is on

  GtkShell& shell_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  std::optional<Size> border_;  // frame minus client, once seen
  // A resize the window system has not carried out yet (logical pixels): sizes read back in the
  // meantime are the requested ones, so a page can place the window right after resizing it.
  std::optional<Size> pending_size_;
  Size size_before_resize_;
  std::vector<std::function<void()>> frame_waiters_;
  bool devtools_open_ = false;
};

// Monitor data in physical pixels.
Monitor describe_monitor(GdkMonitor* monitor);

}  // namespace kv::shell::gtk
