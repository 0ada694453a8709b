/*
 * Gives the request handlers their shared answers and checks: JSON and page responses, body and
 * field reading, loopback and origin tests, and bearer tokens. A reader that returns nothing has
 * already written the 400 answer, so its caller just returns. The loopback tests share one parser
 * of host and port, which accepts exact names only.
 */
#include "http_common.h"

#include "crypto.h"
#include "url/url.h"

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw while
  // the answer is being written.
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response& res, int status, std::string_view message) {
  sendJson(res, status, {{"error", std::string(message)}});
}

void sendPage(httplib::Response& res, int status, const std::string& html) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_content(html, "text/html; charset=utf-8");
}

std::optional<nlohmann::json> jsonBody(const httplib::Request& req, httplib::Response& res) {
  // With exceptions turned off, a syntax error comes back as a discarded value, tested next.
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    sendError(res, 400, "malformed JSON body");
    return std::nullopt;
  }
  if (!body.is_object()) {
    sendError(res, 400, "the body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

std::optional<std::string> stringField(const nlohmann::json& body, const char* name, httplib::Response& res,
                                       bool required) {
  auto it = body.find(name);
  // JSON null counts as missing. An optional field then reads as an empty text, so the caller
  // cannot tell it from "".
  if (it == body.end() || it->is_null()) {
    if (required) {
      sendError(res, 400, std::string("missing field: ") + name);
      return std::nullopt;
    }
    return std::string();
  }
  if (!it->is_string()) {
    sendError(res, 400, std::string("field must be a text: ") + name);
    return std::nullopt;
  }
  return it->get<std::string>();
}

static bool isDigits(std::string_view s) {
  // An empty port fails, so "localhost:" is refused.
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// host[:port] where host is a loopback name.
static bool isLoopbackAuthority(std::string_view authority) {
  // Without a port the whole authority is the host. "localhost:8080" splits at its last colon,
  // while a "]" sends "[::1]:8080" to the branch for bracketed addresses, whose own colons must
  // not split it.
  std::string_view host = authority, port;
  if (auto colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!isDigits(port)) return false;
  } else if (authority.starts_with("[::1]")) {
    host = "[::1]";
    port = authority.substr(5);
    if (!port.empty() && (port[0] != ':' || !isDigits(port.substr(1)))) return false;
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool isLoopbackHost(std::string_view host) { return host.empty() || isLoopbackAuthority(host); }

bool isLoopbackCallback(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (!url.starts_with(scheme)) return false;
  // Refuses spaces, control characters and non-ASCII bytes. Browsers read a backslash in an http
  // URL as a slash, so they could see another host than the one checked here.
  for (unsigned char c : url)
    if (c <= ' ' || c >= 0x7f || c == '\\') return false;
  std::string_view rest = url.substr(scheme.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // What stands before "@" is user information and the real host comes after it.
  if (authority.find('@') != std::string_view::npos) return false;
  if (authority.starts_with("[")) return false;  // keep to the two names the program uses
  return isLoopbackAuthority(authority);
}

bool isLoopbackPeer(const httplib::Request& req) {
  // The last form is how a dual-stack IPv6 socket reports an IPv4 loopback peer.
  return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1" || req.remote_addr == "::ffff:127.0.0.1";
}

bool isOwnOrigin(const Context& ctx, std::string_view origin) {
  std::string port = ":" + std::to_string(ctx.port);
  return origin == "http://127.0.0.1" + port || origin == "http://localhost" + port;
}

bool hasJsonContentType(const httplib::Request& req) {
  std::string type = req.get_header_value("Content-Type");
  // Parameters go first, then the blanks around the type, then case: "Application/JSON ;
  // charset=utf-8" ends as "application/json".
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  size_t start = type.find_first_not_of(" \t");
  type = start == std::string::npos ? "" : type.substr(start);
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type == "application/json";
}

std::string maskedAuthorization(std::string_view header) {
  size_t space = header.find(' ');
  // The scheme keeps its space. A header without a space is hashed whole, since it may be a bare
  // credential.
  std::string_view scheme = space == std::string_view::npos ? std::string_view() : header.substr(0, space + 1);
  std::string_view credentials = space == std::string_view::npos ? header : header.substr(space + 1);
  return std::string(scheme) + "sha256:" + s256Challenge(credentials);
}

std::string publicOrigin(const Context& ctx, const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  // The request's own host is echoed only when it is loopback; anything else falls back to the
  // port listened on.
  if (!host.empty() && isLoopbackAuthority(host)) return "http://" + host;
  return "http://127.0.0.1:" + std::to_string(ctx.port);
}

std::string addQueryParam(const std::string& url, std::string_view name, std::string_view value) {
  std::string base = url, fragment;
  if (auto hash = url.find('#'); hash != std::string::npos) {
    base = url.substr(0, hash);
    fragment = url.substr(hash);
  }
  // A zero character means that the URL already ends in "?" or "&" and needs no separator.
  char sep = base.find('?') == std::string::npos ? '?' : (base.back() == '?' || base.back() == '&' ? '\0' : '&');
  if (sep) base += sep;
  return base + kv::url::form_urlencode(name) + "=" + kv::url::form_urlencode(value) + fragment;
}

std::string bearerToken(const httplib::Request& req) {
  std::string header = req.get_header_value("Authorization");
  // "Bearer " is seven characters, so a header this short carries no token. The scheme matches in
  // any case; the token keeps its own.
  if (header.size() <= 7) return "";
  std::string scheme = header.substr(0, 7);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "bearer ") return "";
  return header.substr(7);
}
