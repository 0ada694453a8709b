// GTK backend of the shell: the application object, its windows and facilities.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/facility_backend.h"
#include "shell/facility_router.h"
#include "shell/shell.h"

namespace kv::shell::gtk {

// Runs fn on the main loop; safe from any thread, also once the shell object is gone.
void post_to_main(std::function<void()> fn);

class WebWindow;

// The application object and the platform calls of the page's facilities; the portable router
// reads, checks and answers the page's calls.
class GtkShell final : public App, public FacilityBackend {
 public:
  GtkShell(AppDescription description, Context context, std::vector<std::string> argv);
  ~GtkShell() override;

  RunResult run_loop();

  // App (emit, primary_monitor and open_url serve the facilities too)
  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }
  void emit(const std::string& event, const std::string& payload_json) override;
  void exit(int code) override;
  Window* window(std::string_view label) override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<std::string> open_url(const std::string& url) override;
  const Context& context() const override { return context_; }

  // FacilityBackend
  std::optional<std::string> autostart_enable(const std::vector<std::string>& args) override;
  std::optional<std::string> autostart_disable() override;
  bool autostart_is_enabled() override;
  std::optional<std::string> notify(const std::string& title, const std::string& body) override;
  std::optional<std::string> clipboard_write_text(const std::string& text) override;
  std::optional<std::string> clipboard_write_html(const std::string& html,
                                                  const std::optional<std::string>& alt_text) override;
  void http_fetch(HttpRequest request, std::function<void(HttpResponse)> done) override;
  void reveal_item(const std::string& path, std::function<void(std::optional<std::string>)> done) override;
  std::vector<Monitor> monitors() const override;
  PageWindow* page_window(std::string_view label) override;

  // Every page call that passed a window's origin and key checks goes here.
  FacilityRouter& router() { return router_; }
  void window_event(WebWindow& window, WindowEvent event, bool* refused);

  WebKitWebContext* web_context() const { return web_context_; }
  const std::string& launch_key() const { return launch_key_; }
  const std::string& dispatch_name() const { return dispatch_name_; }
  bool has(Facility f) const;

 private:
  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  void start_facilities();
  bool create_web_context(std::string* error);
  void create_main_window();

  AppDescription description_;
  Context context_;
  std::vector<std::string> argv_;
  FacilityRouter router_{*this, context_, description_, *this};
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<WebWindow> main_window_;
  std::string launch_key_;
  std::string dispatch_name_;
  bool activated_ = false;
  int exit_code_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace kv::shell::gtk
