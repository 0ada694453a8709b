// The Windows facilities behind the shell's FacilityBackend: launch at login, clipboard, HTTP,
// URL opener. Main thread unless said otherwise. Failures come back as short readable texts.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/facility_backend.h"

namespace kv::shell::win {

// ---- Launch at login ---------------------------------------------------------------------

// Where the entry lives; the defaults are the current user's start-up keys. Tests point them
// at a private key.
struct AutostartKeys {
  HKEY root = HKEY_CURRENT_USER;
  std::wstring run = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  std::wstring approved = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
};

// Writes the Run value `name` ("\"<this executable>\" <args>") and marks it approved.
std::optional<std::string> autostart_enable(const std::string& name, const std::vector<std::string>& args,
                                            const AutostartKeys& keys = {});
// Deletes the Run value (absent is fine); the approval value stays as it is.
std::optional<std::string> autostart_disable(const std::string& name, const AutostartKeys& keys = {});
bool autostart_is_enabled(const std::string& name, const AutostartKeys& keys = {});

// The full path of the running executable; empty on failure.
std::wstring executable_path();

// ---- Clipboard (write only) --------------------------------------------------------------

// `owner` is the window that owns the clipboard data; nullptr uses a hidden window of this
// thread. Either way the owner's thread must run a message loop (other programs send the owner
// messages when they take the clipboard over). Both calls replace the whole clipboard in one
// transaction.
std::optional<std::string> clipboard_write_text(HWND owner, const std::string& text);
// "HTML Format" with its offset header, plus CF_UNICODETEXT when `alt_text` is given.
std::optional<std::string> clipboard_write_html(HWND owner, const std::string& html,
                                                const std::optional<std::string>& alt_text);

// ---- HTTP (WinHTTP) ----------------------------------------------------------------------

struct HttpLimits {
  unsigned long connect_timeout_ms = kHttpConnectTimeoutSeconds * 1000;
  unsigned long total_timeout_ms = kHttpTotalTimeoutSeconds * 1000;
  // Every exchange's cap on the body as read; a request's own (HttpRequest::max_body) may be lower.
  std::size_t max_body = kHttpMaxResponseBody;
};

// Runs `fn` on the main thread (the shell's posting).
using PostToMain = std::function<void(std::function<void()>)>;

// nullopt when WinHTTP reads the same scheme, host and port from `url` as the portable parser;
// otherwise the scope refusal text. Any thread.
std::optional<std::string> http_url_refusal(const std::string& url);

// The whole exchange, blocking; any thread. A body over the request's cap or the limits' (the
// smaller), declared or as read, fails with HttpFailure::too_large. The request's body and header
// values are wiped when it returns.
HttpResponse http_perform(HttpRequest& request, const HttpLimits& limits = {});

// Runs the request on a worker thread and hands the response to `done` through `post`.
void http_fetch(HttpRequest request, std::function<void(HttpResponse)> done, PostToMain post, HttpLimits limits = {});

// ---- URL opener --------------------------------------------------------------------------

// Opens a mailto:, tel:, http: or https: URL with the system's default handler.
std::optional<std::string> open_url(const std::string& url);

// Shows an item given by its absolute local path ("C:\..."), selected in its folder. `done`
// runs before this returns.
void reveal_item(const std::string& path, const std::function<void(std::optional<std::string>)>& done);

}  // namespace kv::shell::win
