/*
 * Passes each facility call on to one of two places: the free functions of the `gtk` namespace, or
 * the shell object held by reference. Nothing is stored or checked here, so results and failure
 * texts come back unchanged. The autostart calls need both, taking the identity from the shell's
 * context at the time of the call.
 */
#include "shell/gtk/facility_backend.h"

#include "shell/gtk/facilities.h"
#include "shell/gtk/app_shell.h"

namespace kv::shell::gtk {

std::optional<std::string> GtkFacilityBackend::autostart_enable(const std::vector<std::string>& args) {
  // The `gtk::` prefix is needed: inside the class the bare name finds this member, which hides
  // the namespace function.
  return gtk::autostart_enable(shell_.context().identity, args);
}

std::optional<std::string> GtkFacilityBackend::autostart_disable() {
  return gtk::autostart_disable(shell_.context().identity);
}

bool GtkFacilityBackend::autostart_is_enabled() { return gtk::autostart_is_enabled(shell_.context().identity); }

std::optional<std::string> GtkFacilityBackend::notify(const std::string& title, const std::string& body) {
  return gtk::notify(title, body);
}

std::optional<std::string> GtkFacilityBackend::clipboard_write_text(const std::string& text) {
  return gtk::clipboard_write_text(text);
}

std::optional<std::string> GtkFacilityBackend::clipboard_write_html(const std::string& html,
                                                                    const std::optional<std::string>& alt_text) {
  return gtk::clipboard_write_html(html, alt_text);
}

void GtkFacilityBackend::http_fetch(HttpRequest request, std::function<void(HttpResponse)> done) {
  // Both arguments are moved on, so no second copy of the header values and body is left behind
  // here.
  gtk::http_fetch(std::move(request), std::move(done));
}

std::optional<std::string> GtkFacilityBackend::open_url(const std::string& url) { return shell_.open_url(url); }

void GtkFacilityBackend::reveal_item(const std::string& path, std::function<void(std::optional<std::string>)> done) {
  gtk::reveal_item(path, std::move(done));
}

void GtkFacilityBackend::emit(const std::string& event, const std::string& payload_json) {
  shell_.emit(event, payload_json);
}

std::vector<Monitor> GtkFacilityBackend::monitors() const { return shell_.monitors(); }

std::optional<Monitor> GtkFacilityBackend::primary_monitor() const { return shell_.primary_monitor(); }

PageWindow* GtkFacilityBackend::page_window(std::string_view label) { return shell_.page_window(label); }

}  // namespace kv::shell::gtk
