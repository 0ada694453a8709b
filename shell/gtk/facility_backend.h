// The platform side of the page's facility operations on Linux: the facilities' own calls
// (shell/gtk/facilities.h), and the application's events, monitors and windows (GtkShell).
#pragma once

#include "shell/facility_backend.h"

namespace kv::shell::gtk {

// A forward declaration is enough, since this header only binds a reference; the calls that need
// the full type are in the .cpp file.
class GtkShell;

// Keeps no state but the shell reference. http_fetch and reveal_item report through `done` and not
// by return value, so a caller has no answer yet just because the call returned.
class GtkFacilityBackend final : public FacilityBackend {
 public:
  explicit GtkFacilityBackend(GtkShell& shell) : shell_(shell) {}

  std::optional<std::string> autostart_enable(const std::vector<std::string>& args) override;
  std::optional<std::string> autostart_disable() override;
  bool autostart_is_enabled() override;
  std::optional<std::string> notify(const std::string& title, const std::string& body) override;
  std::optional<std::string> clipboard_write_text(const std::string& text) override;
  std::optional<std::string> clipboard_write_html(const std::string& html,
                                                  const std::optional<std::string>& alt_text) override;
  void http_fetch(HttpRequest request, std::function<void(HttpResponse)> done) override;
  std::optional<std::string> open_url(const std::string& url) override;
  void reveal_item(const std::string& path, std::function<void(std::optional<std::string>)> done) override;
  void emit(const std::string& event, const std::string& payload_json) override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  PageWindow* page_window(std::string_view label) override;

 private:
  // Not owned: the shell must outlive this object, as the calls that reach it use the reference
  // without any check.
  GtkShell& shell_;
};

}  // namespace kv::shell::gtk
