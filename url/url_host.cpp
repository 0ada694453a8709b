// Host parser of the WHATWG URL Standard for special URLs. Domains are handled for ASCII input
// only (lower-casing is all the IDNA mapping does there); anything that would need the full
// IDNA tables reports `unsupported` rather than guessing.
#include "url/url_host.h"

#include "url/url.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv::url {

namespace {

// Turns raw host text into a status and a serialized host. parse_host sends bracketed text to
// parse_ipv6 and percent-decodes, repairs and lower-cases the rest before checking it. A name
// whose last label looks numeric must then pass parse_ipv4; other names are returned as they
// stand. Failure is the default HostResult, so the parsers reject by returning {}. The splitter
// below yields at least one part, even for empty text, and its callers rely on that when they call
// back(). Its views point into the argument, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// A digit too large for the radix gives -1, just like a non-digit, so '8' is rejected in octal.
int digit_in_radix(char c, int radix) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < radix ? v : -1;
}

// Values past 2^40 are clamped: they fail the range checks either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The size test leaves a lone "0" decimal. A bare "0x" loses its prefix and, with no digits
  // left, yields 0 rather than failing.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int d = digit_in_radix(c, radix);
    if (d < 0) return std::nullopt;
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
    // Clamping inside the loop keeps the next multiplication far below 64-bit overflow however
    // long the digits run, while the value stays above the largest limit, 2^32.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // All-digit labels count even when they don't parse: "09" is invalid octal, yet it must reach
  // parse_ipv4 and fail there instead of passing as a domain name.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

HostResult parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  // One trailing dot is tolerated. Any other empty part fails in parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return {};
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return {};
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return {};
  }
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return {};
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return {HostStatus::ok, out};
}

bool is_hex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

HostResult parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  // Reads past the end give -1. The unsigned char cast keeps a 0xFF byte from looking like that
  // end marker.
  auto c = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (c(p) == ':') {
    if (c(p + 1) != ':') return {};
    p += 2;
    // compress holds the index just after the zero piece that "::" stands for; -1 means none seen
    // yet. The skipped piece is already zero from the array's initialization.
    compress = ++piece;
  }
  while (c(p) != -1) {
    if (piece == 8) return {};
    if (c(p) == ':') {
      // A second "::" would make the zero run's length ambiguous.
      if (compress != -1) return {};
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_hex(c(p))) {
      value = value * 16 + static_cast<unsigned>(digit_in_radix(static_cast<char>(c(p)), 16));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      if (length == 0) return {};
      // The digits just read as hex belong to a dotted decimal tail, so step back and read them
      // again in base 10.
      p -= static_cast<std::size_t>(length);
      // The tail fills two pieces, so it can start no later than index 6.
      if (piece > 6) return {};
      int seen = 0;
      while (c(p) != -1) {
        int ipv4_piece = -1;
        if (seen > 0) {
          if (c(p) == '.' && seen < 4) ++p;
          else return {};
        }
        if (c(p) < '0' || c(p) > '9') return {};
        while (c(p) >= '0' && c(p) <= '9') {
          int number = c(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return {};
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return {};
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return {};
      break;
    }
    if (c(p) == ':') {
      ++p;
      // A single colon must be followed by something; "1:" fails, while "1::" goes on to the
      // compression branch.
      if (c(p) == -1) return {};
    } else if (c(p) != -1) {
      return {};
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end of the array, last one first. For "::1",
    // compress is 1 and piece is 2, so one swap exchanges address[1] with address[7] and leaves
    // zeros between.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return {};
  }

  // Serialize, compressing the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static const char digits[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // Past index 0 the previous piece has already written one colon, so a single one completes
      // the "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    unsigned v = address[i];
    // do-while makes a zero piece print as "0" instead of nothing.
    do {
      hex.insert(hex.begin(), digits[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += hex;
    if (i != 7) out += ':';
  }
  out += ']';
  return {HostStatus::ok, out};
}

bool is_forbidden_domain_byte(unsigned char b) {
  if (b <= 0x20 || b == 0x7F) return true;
  switch (b) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

}  // namespace

HostResult parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return {};
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Decoding comes before the checks so that escapes can't bypass them: "%2F" becomes '/' and is
  // rejected below. Malformed UTF-8 turns into U+FFFD, which is non-ASCII and so reports
  // unsupported.
  std::string domain = utf8_sanitize(percent_decode(input));
  std::string ascii;
  for (char ch : domain) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b >= 0x80) return {HostStatus::unsupported, {}};  // needs IDNA mapping
    ascii += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : ch;
  }
  for (auto label : split_dots(ascii)) {
    // Runs after lower-casing, so "XN--" is caught too. It also precedes the forbidden-byte check,
    // so a host with both problems is unsupported, not failure.
    if (label.substr(0, 4) == "xn--") return {HostStatus::unsupported, {}};  // Punycode check
  }
  if (ascii.empty()) return {};
  for (char ch : ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(ch))) return {};
  }
  if (ends_in_number(ascii)) return parse_ipv4(ascii);
  return {HostStatus::ok, ascii};
}

}  // namespace kv::url
