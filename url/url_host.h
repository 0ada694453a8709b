// Host parsing for special URLs (domain, IPv4, IPv6). Internal to the URL parser.
#pragma once

#include <string>
#include <string_view>

namespace kv::url {

enum class HostStatus { ok, failure, unsupported };

struct HostResult {
  HostStatus status = HostStatus::failure;
  std::string host;  // serialized
};

// `input` is the raw host text between the authority's "@" and the port or path.
HostResult parse_host(std::string_view input);

}  // namespace kv::url
