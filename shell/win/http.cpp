// The HTTP client on WinHTTP: one exchange per call, blocking on the calling (worker) thread,
// redirects never followed, the same time and size limits as every backend.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "shell/permissions.h"
#include "shell/services/secret_store.h"
#include "url/url.h"
#include "shell/win/error_text.h"
#include "shell/win/facilities.h"
#include "shell/win/system_library.h"
#include "shell/win/utf16.h"

namespace kv::shell::win {

namespace {

// Options newer than some headers; the values are fixed by the system.
#ifndef WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4
#endif
#ifndef WINHTTP_OPTION_DECOMPRESSION
#define WINHTTP_OPTION_DECOMPRESSION 118
#endif
#ifndef WINHTTP_DECOMPRESSION_FLAG_ALL
#define WINHTTP_DECOMPRESSION_FLAG_ALL 0x3
#endif

// WinHTTP from System32 only (system_library.h), never imported.
namespace sys {
// clang-format off
#define KV_WINHTTP(name, failed) inline const SystemFunction<decltype(&::name)> name{L"winhttp.dll", #name, failed}
// clang-format on
KV_WINHTTP(WinHttpOpen, nullptr);
KV_WINHTTP(WinHttpConnect, nullptr);
KV_WINHTTP(WinHttpOpenRequest, nullptr);
KV_WINHTTP(WinHttpCloseHandle, FALSE);
KV_WINHTTP(WinHttpSetOption, FALSE);
KV_WINHTTP(WinHttpSetTimeouts, FALSE);
KV_WINHTTP(WinHttpAddRequestHeaders, FALSE);
KV_WINHTTP(WinHttpSendRequest, FALSE);
KV_WINHTTP(WinHttpReceiveResponse, FALSE);
KV_WINHTTP(WinHttpQueryHeaders, FALSE);
KV_WINHTTP(WinHttpQueryDataAvailable, FALSE);
KV_WINHTTP(WinHttpReadData, FALSE);
KV_WINHTTP(WinHttpCrackUrl, FALSE);
#undef KV_WINHTTP
}  // namespace sys

using Clock = std::chrono::steady_clock;

class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_) sys::WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// A byte buffer that wipes every block it gives back, also when it grows.
class WipedBuffer {
 public:
  WipedBuffer() = default;
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  ~WipedBuffer() { release(); }
  // Room for `n` more bytes at the end; `commit` then counts what was written there.
  char* prepare(std::size_t n) {
    if (size_ + n > capacity_) grow(size_ + n);
    return data_ + size_;
  }
  void commit(std::size_t n) { size_ += n; }
  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  void release() {
    if (data_) {
      secure_wipe(data_, capacity_);
      delete[] data_;
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  void grow(std::size_t at_least) {
    std::size_t capacity = capacity_ ? capacity_ : 16 * 1024;
    while (capacity < at_least) capacity *= 2;
    char* data = new char[capacity];
    if (size_) std::memcpy(data, data_, size_);
    const std::size_t size = size_;
    release();
    data_ = data;
    size_ = size;
    capacity_ = capacity;
  }
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

void wipe(std::string& s) {
  if (!s.empty()) secure_wipe(s.data(), s.size());
  s.clear();
}
void wipe(std::wstring& s) {
  if (!s.empty()) secure_wipe(s.data(), s.size() * sizeof(wchar_t));
  s.clear();
}

// Header bytes go out as they are: each byte becomes the UTF-16 unit of the same value, which
// WinHTTP writes back as that byte.
std::wstring bytes_to_wide(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) out += static_cast<wchar_t>(c);
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A host as compared between the two parsers: lower case, IPv6 without brackets.
std::string bare_host(std::string host) {
  host = lower(std::move(host));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

HINTERNET session() {
  static std::once_flag once;
  static HINTERNET handle = nullptr;
  std::call_once(once, [] {
    // The system's proxy settings: automatic where the system has them, the configured proxy
    // otherwise.
    handle = sys::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (!handle)
      handle = sys::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    if (!handle) return;
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    sys::WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    // Without it WinHTTP asks for no compressed answer, so bodies arrive as they are.
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
    sys::WinHttpSetOption(handle, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
  });
  return handle;
}

HttpResponse failed(std::string text) {
  HttpResponse response;
  response.error = std::move(text);
  return response;
}

// What the page is told about a failed exchange; the system's own text stays in `error`.
HttpFailure failure_of(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR: return HttpFailure::no_connection;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return HttpFailure::name_not_found;
    case ERROR_WINHTTP_TIMEOUT: return HttpFailure::timed_out;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return HttpFailure::tls;
    default: return HttpFailure::other;
  }
}

HttpResponse winhttp_failed(DWORD code) {
  HttpResponse response = failed(winhttp_error_text(code));
  response.failure = failure_of(code);
  return response;
}

HttpResponse winhttp_failed() { return winhttp_failed(GetLastError()); }

DWORD millis_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 1 : static_cast<DWORD>(left);
}

bool expired(Clock::time_point deadline) { return Clock::now() >= deadline; }

HttpResponse timed_out() { return winhttp_failed(ERROR_WINHTTP_TIMEOUT); }

// Every wait of the exchange ends by the deadline, so the whole exchange does too.
bool bound_waits(HINTERNET request, Clock::time_point deadline, DWORD connect_ms) {
  const DWORD left = millis_left(deadline);
  const int connect = static_cast<int>(connect_ms < left ? connect_ms : left);
  if (!sys::WinHttpSetTimeouts(request, static_cast<int>(left), connect, static_cast<int>(left),
                               static_cast<int>(left)))
    return false;
  DWORD response_ms = left;
  sys::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);
  return true;
}

HttpResponse exchange(const HttpRequest& request, const HttpLimits& limits) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limits.total_timeout_ms);
  if (auto refusal = http_url_refusal(request.url)) return failed(*refusal);
  // WinHTTP re-encodes header text by its own rules (Wine as UTF-8, Windows by the code page),
  // so bytes outside ASCII would not arrive as given: refuse rather than alter them.
  for (const auto& [name, value] : request.headers) {
    for (const std::string* text : {&name, &value}) {
      for (unsigned char c : *text) {
        if (c >= 0x80) return failed("The header " + name + " holds characters outside ASCII");
      }
    }
  }
  // The connection goes where the portable parser (and so the scope check) says.
  const auto url = url::parse(request.url);
  const bool secure = url->scheme == "https";
  const INTERNET_PORT port = url->port ? *url->port : (secure ? 443 : 80);
  std::string target = url->path;
  if (url->query) target += "?" + *url->query;

  HINTERNET root = session();
  if (!root) return winhttp_failed();
  Handle connection(sys::WinHttpConnect(root, bytes_to_wide(bare_host(*url->host)).c_str(), port, 0));
  if (!connection) return winhttp_failed();
  // The target is already percent-encoded; WinHTTP must send it as it is.
  Handle handle(sys::WinHttpOpenRequest(
      connection.get(), bytes_to_wide(request.method).c_str(), bytes_to_wide(target).c_str(), nullptr,
      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
      (secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
  if (!handle) return winhttp_failed();
  // What goes to this machine never passes a proxy (see is_loopback_url).
  if (is_loopback_url(request.url)) {
    WINHTTP_PROXY_INFO direct{};
    direct.dwAccessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
    if (!sys::WinHttpSetOption(handle.get(), WINHTTP_OPTION_PROXY, &direct, sizeof direct)) return winhttp_failed();
  }
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  if (!sys::WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects))
    return winhttp_failed();

  for (const auto& [name, value] : request.headers) {
    std::wstring line = bytes_to_wide(name) + L": " + bytes_to_wide(value) + L"\r\n";
    const BOOL added = sys::WinHttpAddRequestHeaders(handle.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                                     WINHTTP_ADDREQ_FLAG_ADD);
    const DWORD error = GetLastError();
    wipe(line);
    // The header's name alone identifies it; its value may be a credential.
    if (!added) return failed("Could not add the header " + name + ": " + winhttp_error_text(error));
  }

  const bool send_body = request.body && request.method != "GET" && request.method != "HEAD";
  void* body = send_body ? const_cast<char*>(request.body->data()) : WINHTTP_NO_REQUEST_DATA;
  const DWORD body_size = send_body ? static_cast<DWORD>(request.body->size()) : 0;
  if (send_body && request.body->size() > 0xFFFFFFFFu) return failed("The request body is too large");

  if (!bound_waits(handle.get(), deadline, limits.connect_timeout_ms)) return winhttp_failed();
  if (!sys::WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, 0))
    return expired(deadline) ? timed_out() : winhttp_failed();
  if (!sys::WinHttpReceiveResponse(handle.get(), nullptr)) return expired(deadline) ? timed_out() : winhttp_failed();

  DWORD status = 0;
  DWORD status_size = sizeof status;
  if (!sys::WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
    return winhttp_failed();

  // Interim (1xx) answers are no answer. Windows' WinHTTP reads past them (an endless stream runs
  // into the wait limits above); Wine's hands the first back as if it were final, with the rest as
  // its body. Either way an exchange that got no further ends as one that took too long.
  if (status >= 100 && status < 200) return timed_out();

  // The request's own cap (the page asks for less where it knows its answers are small), never more
  // than the limit of every exchange.
  const std::size_t max_body = request.max_body < limits.max_body ? request.max_body : limits.max_body;
  const auto too_large = [max_body] {
    HttpResponse response = failed("The response body is larger than " + std::to_string(max_body) + " bytes");
    response.failure = HttpFailure::too_large;
    return response;
  };
  // A declared length over the limit fails before anything is read.
  wchar_t length_text[32] = {0};
  DWORD length_size = sizeof length_text;
  if (sys::WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                               &length_size, WINHTTP_NO_HEADER_INDEX)) {
    unsigned long long declared = 0;
    bool digits = length_text[0] != 0;
    for (const wchar_t* p = length_text; *p && digits; ++p) {
      if (*p < L'0' || *p > L'9' || declared > (1ull << 40)) digits = false;
      else declared = declared * 10 + static_cast<unsigned>(*p - L'0');
    }
    if (digits && declared > max_body) return too_large();
  }

  constexpr DWORD kChunk = 64 * 1024;
  WipedBuffer body_bytes;
  for (;;) {
    if (expired(deadline)) return timed_out();
    DWORD left = millis_left(deadline);
    sys::WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left);
    // Waiting for what is there (rather than for a full chunk) keeps each wait within the
    // deadline even when the server sends a byte at a time.
    DWORD available = 0;
    if (!sys::WinHttpQueryDataAvailable(handle.get(), &available))
      return expired(deadline) ? timed_out() : winhttp_failed();
    if (available == 0) break;
    if (expired(deadline)) return timed_out();
    const DWORD want = available < kChunk ? available : kChunk;
    DWORD read = 0;
    if (!sys::WinHttpReadData(handle.get(), body_bytes.prepare(want), want, &read))
      return expired(deadline) ? timed_out() : winhttp_failed();
    if (read == 0) break;
    body_bytes.commit(read);
    if (body_bytes.size() > max_body) return too_large();
  }
  HttpResponse response;
  response.ok = true;
  response.status = static_cast<long>(status);
  response.body.assign(body_bytes.view());
  return response;
}

}  // namespace

std::optional<std::string> http_url_refusal(const std::string& text) {
  const std::string refusal = "url not allowed on the configured scope: " + text;
  const auto portable = url::parse(text);
  if (!portable || !portable->host || (portable->scheme != "http" && portable->scheme != "https")) return refusal;
  if (!portable->username.empty() || !portable->password.empty()) return refusal;
  const INTERNET_PORT port = portable->port ? *portable->port : (portable->scheme == "https" ? 443 : 80);

  const std::wstring wide = utf8_to_wide(text);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUserNameLength = static_cast<DWORD>(-1);
  parts.dwPasswordLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!sys::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return refusal;
  const INTERNET_SCHEME scheme = portable->scheme == "https" ? INTERNET_SCHEME_HTTPS : INTERNET_SCHEME_HTTP;
  if (parts.nScheme != scheme) return refusal;
  // Port 0 would make WinHTTP connect to the scheme's default port.
  if (parts.nPort == 0 || parts.nPort != port) return refusal;
  if (parts.dwUserNameLength != 0 || parts.dwPasswordLength != 0) return refusal;
  const std::wstring host(parts.lpszHostName ? parts.lpszHostName : L"", parts.dwHostNameLength);
  if (bare_host(wide_to_utf8(host)) != bare_host(*portable->host)) return refusal;
  return std::nullopt;
}

HttpResponse http_perform(HttpRequest& request, const HttpLimits& limits) {
  HttpResponse response = exchange(request, limits);
  if (!response.ok) wipe(response.body);
  if (request.body) wipe(*request.body);
  for (auto& [name, value] : request.headers) wipe(value);
  return response;
}

void http_fetch(HttpRequest request, std::function<void(HttpResponse)> done, PostToMain post, HttpLimits limits) {
  std::thread([request = std::move(request), done = std::move(done), post = std::move(post), limits]() mutable {
    HttpResponse response = http_perform(request, limits);
    post([done = std::move(done), response = std::move(response)]() mutable { done(std::move(response)); });
  }).detach();
}

}  // namespace kv::shell::win
