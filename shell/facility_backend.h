// What a platform backend supplies behind the page's facility operations. The portable router
// (shell/facility_router.h) reads the arguments, checks permissions and scopes, writes the JSON
// answers and refusal texts; a backend only makes the platform calls declared here.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace kv::shell {

// Settles one page call exactly once: ok with a JSON text, or a rejection text.
using Answer = std::function<void(bool ok, const std::string& value_or_error)>;

// Limits every backend's HTTP client keeps.
inline constexpr long kHttpConnectTimeoutSeconds = 15;
inline constexpr long kHttpTotalTimeoutSeconds = 60;
// The body as read (after any content coding is undone).
inline constexpr std::size_t kHttpMaxResponseBody = 32u * 1024u * 1024u;
// The answer the page gets: the body written as a JSON string (escapes included) with status and
// flag. Twice the body limit, so a body at the read limit passes unless escapes more than double
// it; the host then holds at most a few copies of this size while the answer is handed over.
inline constexpr std::size_t kHttpMaxAnswerText = 2 * kHttpMaxResponseBody;

struct HttpRequest {
  std::string method;                                        // a valid token
  std::string url;                                           // already checked against the scope (serialized form)
  std::vector<std::pair<std::string, std::string>> headers;  // checked names and values
  std::optional<std::string> body;
  // The largest body, as read, this request accepts; the page asks for less than the
  // program-wide limit where it knows its answers are small.
  std::size_t max_body = kHttpMaxResponseBody;
};

// Why an exchange did not complete, as a person would put it. The page gets the sentence of
// http_failure_text, the same on every platform, never the HTTP library's own wording.
enum class HttpFailure { other, no_connection, name_not_found, timed_out, tls, too_large };

inline const char* http_failure_text(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::no_connection: return "Couldn't connect to the server. Check your internet connection.";
    case HttpFailure::name_not_found: return "Couldn't find the server. Check your internet connection.";
    case HttpFailure::timed_out: return "The server took too long to answer.";
    case HttpFailure::tls: return "Couldn't make a secure connection to the server.";
    case HttpFailure::too_large: return "The answer was too large.";
    case HttpFailure::other: break;
  }
  return "The connection to the server failed.";
}

struct HttpResponse {
  bool ok = false;  // the exchange completed (any status)
  long status = 0;
  std::string body;
  HttpFailure failure = HttpFailure::other;  // when !ok: what the page is told
  std::string error;  // when !ok: the platform's own detail, for diagnosis; never shown to the page
};

enum class Theme { light, dark };

struct WindowState {
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
};

// The page's own window as its operations see it: the shell's window (label, outer size, moving)
// plus what the page may read and change. Positions and sizes in physical pixels unless said
// otherwise. Main thread only.
class PageWindow : public Window {
 public:
  virtual Point outer_position() const = 0;
  virtual Point inner_position() const = 0;
  virtual Size inner_size() const = 0;  // client area
  virtual double scale_factor() const = 0;
  virtual std::string title() const = 0;
  virtual Theme theme() const = 0;
  virtual WindowState state() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual Point cursor_position() const = 0;
  virtual Point webview_position() const = 0;
  virtual Size webview_size() const = 0;
  virtual void set_size(Size logical) = 0;      // client area
  virtual void set_min_size(Size logical) = 0;  // client area
  virtual void toggle_maximize() = 0;           // the title bar's double click: a fixed-size window stays as it is
  virtual void toggle_devtools() = 0;
};

// Platform calls of the facilities. Main thread; asynchronous ones call `done` on the main thread.
class FacilityBackend {
 public:
  virtual ~FacilityBackend() = default;

  // Launch at login; failures are the system's texts.
  virtual std::optional<std::string> autostart_enable(const std::vector<std::string>& args) = 0;
  virtual std::optional<std::string> autostart_disable() = 0;
  virtual bool autostart_is_enabled() = 0;

  virtual std::optional<std::string> notify(const std::string& title, const std::string& body) = 0;

  // The text is on the clipboard when these return nothing; otherwise why it is not.
  virtual std::optional<std::string> clipboard_write_text(const std::string& text) = 0;
  virtual std::optional<std::string> clipboard_write_html(const std::string& html,
                                                          const std::optional<std::string>& alt_text) = 0;

  // The request is checked already; never blocks the main thread, `done` comes back on it.
  virtual void http_fetch(HttpRequest request, std::function<void(HttpResponse)> done) = 0;

  // The URL passed the opener scope; opens it with the desktop's default handler, never a shell.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;
  // Shows an item (absolute path) in its folder; `done` gets the failure text or nullopt.
  virtual void reveal_item(const std::string& path, std::function<void(std::optional<std::string>)> done) = 0;

  // Sends an event to the page (JSON payload).
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;

  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // The window with this label, if it exists.
  virtual PageWindow* page_window(std::string_view label) = 0;
};

}  // namespace kv::shell
