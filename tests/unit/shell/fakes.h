// A fake backend, window and application for the facility router: fixed answers, and a log of
// every platform call the router makes, so a test can say exactly what reached the platform.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/facility_backend.h"
#include "shell/shell.h"

namespace kv::shell::testing {

using Log = std::vector<std::string>;

// Joins a log into one string, so {"show", "focus"} reads "show; focus". The separator is put
// before an entry only when `out` already holds text, so an empty log gives "".
inline std::string joined(const Log& log) {
  std::string out;
  for (const auto& line : log) out += (out.empty() ? "" : "; ") + line;
  return out;
}

// The comma marks a point and the "x" a size, so the two can't be confused in a log entry.
inline std::string text(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
inline std::string text(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// The two monitors lie side by side: kRight begins at x 1920, where kLeft ends. Their second
// rectangles are 40 lower in height than their first, and their scales differ, so using the wrong
// monitor or rectangle gives different numbers.
inline const Monitor kLeft{"DP-1", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.0};
inline const Monitor kRight{"", {{1920, 0}, {2560, 1440}}, {{1920, 0}, {2560, 1400}}, 2.0};

class FakeWindow final : public PageWindow {
 public:
  // The log is held by reference and has to outlive the window. The label is the window's own.
  explicit FakeWindow(Log& log, std::string label = "main") : log_(log), label_(std::move(label)) {}

  // Window
  const std::string& label() const override { return label_; }
  void unminimize() override { log_.push_back("unminimize"); }
  void show() override { log_.push_back("show"); }
  void hide() override { log_.push_back("hide"); }
  void focus() override { log_.push_back("focus"); }
  // Read from `window_state`, which show() and hide() leave alone: they only log. A test that
  // needs a hidden window sets `window_state.visible` itself.
  bool is_visible() const override { return window_state.visible; }
  std::optional<OuterSize> outer_size() const override { return outer; }
  void set_outer_position(Point physical) override { log_.push_back("set_outer_position " + text(physical)); }
  // Runs the callback before returning, as when_placed does, so code under test sees a frame that
  // is known already and nothing stays pending.
  void when_frame_known(std::function<void()> fn) override { fn(); }
  void when_placed(std::function<void()> fn) override { fn(); }

  // PageWindow
  Point outer_position() const override { return {10, 20}; }
  // The positions and sizes differ from one another: the inner corner is 1 right of and 30 below
  // the outer one, and the web view is 640 high against 660 for the inner size. A caller that asks
  // for the wrong one gets a wrong number.
  Point inner_position() const override { return {11, 50}; }
  Size inner_size() const override { return {460, 660}; }
  double scale_factor() const override { return scale; }
  // The quotes inside the title have to be escaped when it is written into JSON, so an answer
  // built without escaping would not parse.
  std::string title() const override { return "Fixture \"title\""; }
  Theme theme() const override { return Theme::dark; }
  WindowState state() const override { return window_state; }
  std::optional<Monitor> current_monitor() const override { return monitor; }
  Point cursor_position() const override { return {123, 45}; }
  Point webview_position() const override { return {0, 0}; }
  Size webview_size() const override { return {460, 640}; }
  void set_size(Size logical) override { log_.push_back("set_size " + text(logical)); }
  void set_min_size(Size logical) override { log_.push_back("set_min_size " + text(logical)); }
  void toggle_maximize() override { log_.push_back("toggle_maximize"); }
  void toggle_devtools() override { log_.push_back("toggle_devtools"); }

  // This field and the three after it are public so that a test can change an answer between
  // calls.
  std::optional<OuterSize> outer = OuterSize{{462, 700}, true};
  std::optional<Monitor> monitor = kLeft;
  double scale = 1.0;
  // Set field by field in a lambda that runs once for each window. From `focused` down to
  // `enabled` the values alternate, so two neighbouring fields swapped by a reader give a
  // different answer.
  WindowState window_state = [] {
    WindowState s;
    s.visible = true;
    s.focused = true;
    s.minimized = false;
    s.maximized = true;
    s.fullscreen = false;
    s.always_on_top = true;
    s.decorated = false;
    s.resizable = true;
    s.maximizable = false;
    s.minimizable = true;
    s.closable = false;
    s.enabled = true;
    return s;
  }();

 private:
  Log& log_;
  std::string label_;
};

class FakeBackend final : public FacilityBackend {
 public:
  // `main_window` is declared before `log_` and so is built first; it has to take the parameter,
  // not the member. Both write to the same log, which keeps window and backend calls in the order
  // they were made.
  explicit FakeBackend(Log& log) : main_window(log), log_(log) {}

  // The call is logged before `failure` is returned, so a call that fails is in the log too. The
  // other calls that answer `failure` do the same.
  std::optional<std::string> autostart_enable(const std::vector<std::string>& args) override {
    std::string line = "autostart_enable";
    for (const auto& a : args) line += " " + a;
    log_.push_back(line);
    return failure;
  }
  std::optional<std::string> autostart_disable() override {
    log_.push_back("autostart_disable");
    return failure;
  }
  // Answers true whatever was enabled or disabled before; the log shows only that the question was
  // asked.
  bool autostart_is_enabled() override {
    log_.push_back("autostart_is_enabled");
    return true;
  }
  std::optional<std::string> notify(const std::string& title, const std::string& body) override {
    log_.push_back("notify " + title + "|" + body);
    return failure;
  }
  std::optional<std::string> clipboard_write_text(const std::string& text) override {
    log_.push_back("clipboard_text " + text);
    return failure;
  }
  std::optional<std::string> clipboard_write_html(const std::string& html,
                                                  const std::optional<std::string>& alt_text) override {
    // An absent alternative text and an empty one stay distinct: "clipboard_html x (no text)"
    // against "clipboard_html x|".
    log_.push_back("clipboard_html " + html + (alt_text ? "|" + *alt_text : std::string(" (no text)")));
    return failure;
  }
  // Writes the whole request as one log entry, with the headers in their given order and " body="
  // only when there is a body. The entry is finished before the request is moved into `requests`.
  // The answer then comes either inside this call or, with `defer` set, when the test calls the
  // stored `done`.
  void http_fetch(HttpRequest request, std::function<void(HttpResponse)> done) override {
    std::string line = "http " + request.method + " " + request.url;
    for (const auto& [name, value] : request.headers) line += " [" + name + ": " + value + "]";
    if (request.body) line += " body=" + *request.body;
    log_.push_back(line);
    requests.push_back(std::move(request));
    if (defer) pending_http.push_back(std::move(done));
    else done(response);
  }
  std::optional<std::string> open_url(const std::string& url) override {
    log_.push_back("open_url " + url);
    return failure;
  }
  // Follows the same `defer` switch as http_fetch. A deferred `done` gets whatever the test passes
  // to it, not `failure`.
  void reveal_item(const std::string& path, std::function<void(std::optional<std::string>)> done) override {
    log_.push_back("reveal " + path);
    if (defer) pending_reveal.push_back(std::move(done));
    else done(failure);
  }
  void emit(const std::string& event, const std::string& payload_json) override {
    log_.push_back("emit " + event + " " + payload_json);
  }
  std::vector<Monitor> monitors() const override { return {kLeft, kRight}; }
  std::optional<Monitor> primary_monitor() const override { return kLeft; }
  // The pointer refers to a member of this backend and is valid only as long as the backend is.
  // Any label but that of `main_window` gives nullptr.
  PageWindow* page_window(std::string_view label) override {
    return label == main_window.label() ? &main_window : nullptr;
  }

  std::optional<std::string> failure;  // what the platform calls that can fail answer
  HttpResponse response = [] {
    HttpResponse r;
    r.ok = true;
    r.status = 200;
    r.body = "{\"hello\":1}";
    return r;
  }();
  bool defer = false;  // keep the asynchronous calls' `done` for the test to call
  std::vector<HttpRequest> requests;
  // Filled only while `defer` is set, whereas `requests` grows with each fetch. The indexes of the
  // two match only if `defer` was set before the first fetch.
  std::vector<std::function<void(HttpResponse)>> pending_http;
  std::vector<std::function<void(std::optional<std::string>)>> pending_reveal;
  FakeWindow main_window;

 private:
  Log& log_;
};

// An application with no windows and no monitor that swallows events and exit requests and keeps
// no log. Posted work runs inside post() itself, so there is no loop to turn. The context is held
// by reference and has to outlive the application.
class FakeApp final : public App {
 public:
  explicit FakeApp(const Context& context) : context_(context) {}
  void post(std::function<void()> fn) override { fn(); }
  void emit(const std::string&, const std::string&) override {}
  void exit(int) override {}
  Window* window(std::string_view) override { return nullptr; }
  std::optional<Monitor> primary_monitor() const override { return std::nullopt; }
  std::optional<std::string> open_url(const std::string&) override { return std::nullopt; }
  const Context& context() const override { return context_; }

 private:
  const Context& context_;
};

}  // namespace kv::shell::testing
