// GTK backend of the shell: the application object and its windows; the page's facilities go
// through the portable router to GtkFacilityBackend (facility_backend.h).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/facility_router.h"
#include "shell/gtk/facility_backend.h"
#include "shell/shell.h"

namespace kv::shell::gtk {

// Runs fn on the main loop; safe from any thread, also once the shell object is gone.
void post_to_main(std::function<void()> fn);

class MainWindow;

// The application object; the portable router reads, checks and answers the page's calls.
class GtkShell final : public App {
 public:
  GtkShell(AppDescription description, Context context, std::vector<std::string> argv);
  ~GtkShell() override;

  RunResult run_loop();

  // App
  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }
  void emit(const std::string& event, const std::string& payload_json) override;
  void exit(int code) override;
  Window* window(std::string_view label) override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<std::string> open_url(const std::string& url) override;
  const Context& context() const override { return context_; }

  // What the facility backend reads of the application.
  std::vector<Monitor> monitors() const;
  PageWindow* page_window(std::string_view label);

  // Every page call that passed a window's origin and key checks goes here.
  FacilityRouter& router() { return router_; }
  void window_event(MainWindow& window, WindowEvent event, bool* refused);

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
  GtkFacilityBackend facilities_{*this};
  FacilityRouter router_{*this, context_, description_, facilities_};
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<MainWindow> main_window_;
  std::string launch_key_;
  std::string dispatch_name_;
  bool activated_ = false;
  int exit_code_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace kv::shell::gtk
