// Requests to the private origin, read from the URI text itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv::shell {

// The path of `uri` when it is at exactly `scheme`://`host` (no user, no port), "/" when it names
// none. Valid percent escapes are decoded, anything else is kept as written, and query and
// fragment are cut off: a page may ask for paths a strict URI parser refuses, and those must still
// reach the bundle's lookup (which answers the entry document for what it does not hold).
inline std::optional<std::string> private_origin_path(std::string_view uri, std::string_view scheme,
                                                      std::string_view host) {
  if (uri.size() < scheme.size() + 3 || uri.substr(0, scheme.size()) != scheme || uri.substr(scheme.size(), 3) != "://")
    return std::nullopt;
  const std::string_view rest = uri.substr(scheme.size() + 3);
  const std::size_t authority_end = rest.find_first_of("/?#");
  if (rest.substr(0, authority_end) != host) return std::nullopt;
  std::string_view path = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path[0] != '/') return std::string("/");
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2])));
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

}  // namespace kv::shell
