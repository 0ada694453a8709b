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
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;      // serialized host (IPv4 dotted, [IPv6], or domain)
  std::optional<std::uint16_t> port;    // absent when default for the scheme
  std::string path;                     // serialized path, starts with "/" for special schemes
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  std::string href() const;
  std::string origin() const;  // "scheme://host[:port]" ("null" for file)
};

// Parses `input` against an optional base. nullopt on failure, and for schemes that are not
// special (the subset does not handle them).
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// Why a parse gave nothing: the input is invalid, or it needs something this subset leaves out
// (a scheme that is not special, or a host that needs IDNA processing: non-ASCII or "xn--").
enum class ParseStatus { ok, failure, unsupported };
std::optional<Url> parse(std::string_view input, const Url* base, ParseStatus& status);

bool is_special_scheme(std::string_view scheme);

// application/x-www-form-urlencoded byte serializer: ASCII alphanumerics and *-._ stay, space
// becomes "+", every other byte "%XX" with upper-case hex digits.
std::string form_urlencode(std::string_view bytes);

// Serializes name/value pairs as "n=v&n=v" with form_urlencode.
std::string form_serialize(const std::vector<std::pair<std::string, std::string>>& pairs);

// application/x-www-form-urlencoded parser: split at "&", skip empty pieces, split at the first
// "=", "+" to space, percent-decode, decode UTF-8 with U+FFFD for bad sequences.
std::vector<std::pair<std::string, std::string>> form_parse(std::string_view input);

// Percent-decodes bytes ("%" not followed by two hex digits stays as it is).
std::string percent_decode(std::string_view input);

// Replaces every ill-formed UTF-8 sequence with U+FFFD (maximal subparts, as the Encoding
// Standard does).
std::string utf8_sanitize(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace kv::url
