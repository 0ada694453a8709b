// The page in WebKitGTK: the view at the private origin with the bridge scripts in its top
// document, the page's calls read and handed on, the top document kept at the private origin,
// the engine's menu and developer tools. The window it sits in is window.h's. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/bridge_message.h"
#include "shell/facility_backend.h"
#include "shell/recovery_budget.h"

namespace kv::shell::gtk {

class GtkShell;

inline constexpr const char* kScheme = "kestrova";
inline constexpr const char* kPrivateHost = "app";
inline constexpr const char* kMessageHandler = "kestrova";
// The isolated script world the bridge's own code and its message channel live in.
inline constexpr const char* kBridgeWorld = "kestrova-bridge";

// True for URLs of the private origin ("kestrova://app/...").
bool at_private_origin(const char* uri);

struct WebViewHooks {
  // One page call that passed the origin and key checks; `answer` runs once.
  std::function<void(BridgeCall, Answer)> route;
  // The page's first load has finished, with what it loads.
  std::function<void()> page_loaded;
  // The page's process has ended: no page is coming.
  std::function<void()> page_gone;
};

class WebView {
 public:
  // Loads `entry` (a document of the bundle, e.g. "index.html") for the window labelled `label`.
  WebView(GtkShell& shell, const std::string& label, const std::string& entry, WebViewHooks hooks);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  // Runs a script in the top frame of the page when it is at the private origin.
  void run_script(const std::string& script);
  void toggle_devtools();
  // After the page's process has ended more often than it is loaded again by itself: loads the
  // page again (the user has opened the window). Does nothing otherwise.
  void restart_if_gone();
  // Runs `done` once the page's process has answered `round_trips` scripts sent one after the
  // other; never once the view is gone.
  void after_round_trips(int round_trips, std::function<void()> done);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_inspector_closed(WebKitWebInspector*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer);
  void load_entry();  // loads the entry document: the only top-level load the view lets through

  GtkShell& shell_;
  WebViewHooks hooks_;
  std::string entry_;               // the entry document's URL
  bool host_load_pending_ = false;  // we asked for the top document and its answer has not come
  bool page_loaded_ = false;        // the page's first load has finished
  bool devtools_open_ = false;
  bool page_gone_ = false;  // the page's process ended and the page was not loaded again
  RecoveryBudget reloads_ = engine_recovery_budget();
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GCancellable* cancellable_ = nullptr;  // the view's calls into the page's process
};

}  // namespace kv::shell::gtk
