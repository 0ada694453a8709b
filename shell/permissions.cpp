/*
 * Decides what a page may call, request or open, with functions that keep no state between calls.
 * Facility operations are looked up by name in the granted set, while an HTTP URL must parse and
 * match a configured origin before its parsed form is handed back. The loopback test works on the
 * parser's normalized host; the opener test reads the raw text without parsing it.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <cctype>

#include "url/url.h"

namespace kv::shell {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Two URLs without a host would compare equal, so the caller checks both hosts first.
bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

bool is_facility_operation(std::string_view name) { return name.find('|') != std::string_view::npos; }

std::optional<std::string> check_operation(const PermissionSet& set, std::string_view op) {
  if (set.granted.find(op) != set.granted.end()) return std::nullopt;
  return std::string(op) + " not allowed";
}

std::optional<std::string> http_scope_url(const std::vector<std::string>& origins, std::string_view raw) {
  auto parsed = url::parse(raw);
  if (!parsed || !parsed->host) return std::nullopt;
  if (parsed->scheme != "http" && parsed->scheme != "https") return std::nullopt;
  // Credentials in the URL are not part of an origin the page may talk to.
  if (!parsed->username.empty() || !parsed->password.empty()) return std::nullopt;
  for (const auto& origin : origins) {
    auto allowed = url::parse(origin);
    // An entry that does not parse or has no host matches nothing, and an empty list refuses every
    // URL.
    if (allowed && allowed->host && same_origin(*parsed, *allowed)) return parsed->href();
  }
  return std::nullopt;
}

std::string http_scope_refusal(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

bool is_loopback_url(std::string_view raw) {
  auto parsed = url::parse(raw);
  if (!parsed || !parsed->host) return false;
  // The parser has already read every IPv4 spelling (hex, octal, fewer parts) as dotted decimal
  // and compressed IPv6 addresses, and lower-cased names.
  const std::string_view host = *parsed->host;
  // The digit check keeps out names that merely begin alike, such as "127.0.0.1.example.com".
  if (host.rfind("127.", 0) == 0 &&
      std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); }))
    return true;
  if (host == "[::1]" || host.rfind("[::ffff:7f", 0) == 0) return true;
  std::string_view name = host;
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  constexpr std::string_view kLocal = "localhost";
  // The dot is part of the match: "app.localhost" passes, "mylocalhost" does not. The strict size
  // test keeps the offset from wrapping.
  return name == kLocal ||
         (name.size() > kLocal.size() && name.substr(name.size() - kLocal.size() - 1) == ".localhost");
}

bool opener_allows(std::string_view url) {
  // Control characters are never part of a URL we hand on.
  for (unsigned char c : url) {
    // Read as unsigned, bytes from 0x80 up pass instead of comparing as negative.
    if (c < 0x20 || c == 0x7f) return false;
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = lower(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "mailto" || scheme == "tel") return true;
  // "http:page" is refused for lack of the slashes.
  if (scheme == "http" || scheme == "https") return rest.substr(0, 2) == "//";
  return false;
}

std::string opener_refusal(std::string_view url) { return "Not allowed to open url " + std::string(url); }

}  // namespace kv::shell
