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

class WebWindow final : public Window {
 public:
  WebWindow(GtkShell& shell, const WindowConfig& config);
  ~WebWindow() override;

  const std::string& label() const override { return label_; }
  void unminimize() override;
  void show() override;
  void hide() override;
  void focus() override;
  bool is_visible() const override;
  std::optional<OuterSize> outer_size() const override;
  void set_outer_position(Point physical) override;
  void when_frame_known(std::function<void()> fn) override;

  // The page's "window|..." and "webview|..." operations. Answers the JSON value or a refusal text.
  void page_operation(const std::string& op, const nlohmann::json& args, const Answer& answer);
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
  nlohmann::json monitor_json(GdkMonitor* monitor) const;
  Point outer_position() const;       // physical pixels
  GdkMonitor* current_monitor() const;
  // The reads (window_reads.cpp); false when `op` is not one of them.
  bool read_operation(const std::string& op, const nlohmann::json& args, const Answer& answer);
  void toggle_maximize();
  void toggle_devtools();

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
nlohmann::json point_json(Point p);
nlohmann::json size_json(Size s);

}  // namespace kv::shell::gtk
