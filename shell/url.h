// A small WHATWG URL parser for the special schemes (http, https, ws, wss, ftp, file), and the
// application/x-www-form-urlencoded parser and serializer. Portable: no platform calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::url {

struct Url {
  std::string scheme;                 // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialized host (IPv4 dotted, [IPv6], or domain)
  std::optional<std::uint16_t> port;  // absent when default for the scheme
  std::string path;                   // serialized path, starts with "/" for special schemes
  std::optional<std::string> query;   // without "?"
  std::optional<std::string> fragment;  // without "#"

  std::string href() const;
  std::string origin() const;  // "scheme://host[:port]" ("null" for file)
};

// Parses `input` against an optional base. nullopt on failure, and for schemes that are not
// special (the subset does not handle them).
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// application/x-www-form-urlencoded byte serializer: ASCII alphanumerics and *-._ stay, space
// becomes "+", every other byte "%XX" with upper-case hex digits.
std::string form_urlencode(std::string_view bytes);

// application/x-www-form-urlencoded parser: split at "&", skip empty pieces, split at the first
// "=", "+" to space, percent-decode, decode UTF-8 with U+FFFD for bad sequences.
std::vector<std::pair<std::string, std::string>> form_parse(std::string_view input);

}  // namespace kv::url
