// Which facility operations the page may call, and the URL scopes of the HTTP client and the
// opener. Portable.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell {

struct PermissionSet {
  std::set<std::string, std::less<>> granted;  // "facility|op" names
  std::vector<std::string> http_origins;       // "scheme://host[:port]", compared exactly
};

// Facility operations are named "facility|op"; any other name is an application command.
bool is_facility_operation(std::string_view name);

// nullopt when granted; else the refusal text.
std::optional<std::string> check_operation(const PermissionSet& set, std::string_view op);

// Parses `url` and compares scheme, host and port with each allowed origin. Returns the URL to
// request (the parsed, serialized form, so nothing downstream re-reads the raw text), or nullopt.
std::optional<std::string> http_scope_url(const std::vector<std::string>& origins, std::string_view url);
std::string http_scope_refusal(std::string_view url);

// Whether `url`'s host is this machine: 127.0.0.0/8, [::1] (also as an IPv4-mapped address),
// "localhost" and names under it. Such requests never go through a proxy, as in browsers: the
// proxy would see what the page sends to a local service, its token included.
bool is_loopback_url(std::string_view url);

// The opener takes mailto:, tel:, http: and https: URLs only.
bool opener_allows(std::string_view url);
std::string opener_refusal(std::string_view url);

}  // namespace kv::shell
