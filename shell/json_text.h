// Writing JSON string literals into a buffer sized beforehand, for texts that may carry a secret:
// a buffer that grows while it is written leaves earlier copies behind in freed memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::shell {

// The most bytes append_json_string writes for `size` bytes of text.
inline constexpr std::size_t json_string_bound(std::size_t size) { return 6 * size + 2; }

// Hands `put` the pieces of `text` as a JSON string literal, in order: quotation mark and reverse
// solidus escaped, the short escapes \b \f \n \r \t, "\u00xx" for the other control characters,
// well-formed UTF-8 as it is and each ill-formed sequence as U+FFFD.
template <class Put>
void for_each_json_string_piece(std::string_view text, Put&& put) {
  static constexpr char hex[] = "0123456789abcdef";
  put(std::string_view("\""));
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': put(std::string_view("\\\"")); break;
        case '\\': put(std::string_view("\\\\")); break;
        case '\b': put(std::string_view("\\b")); break;
        case '\f': put(std::string_view("\\f")); break;
        case '\n': put(std::string_view("\\n")); break;
        case '\r': put(std::string_view("\\r")); break;
        case '\t': put(std::string_view("\\t")); break;
        default:
          if (c < 0x20) {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            put(std::string_view(escape, sizeof escape));
          } else {
            put(text.substr(i, 1));
          }
      }
      ++i;
      continue;
    }
    // The length of a well-formed sequence starting here, or the bytes to replace by U+FFFD.
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) need = 2;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    std::size_t good = 1;
    while (need > 0 && good <= need && i + good < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + good]);
      if (next < (good == 1 ? lo : 0x80) || next > (good == 1 ? hi : 0xBF)) break;
      ++good;
    }
    if (need > 0 && good == need + 1) {
      put(text.substr(i, good));
    } else {
      put(std::string_view("\xEF\xBF\xBD"));
    }
    i += good;
  }
  put(std::string_view("\""));
}

// Exactly the bytes append_json_string writes for `text`: what an answer will weigh, known before
// anything of that size is made.
inline std::size_t json_string_size(std::string_view text) {
  std::size_t size = 0;
  for_each_json_string_piece(text, [&size](std::string_view piece) { size += piece.size(); });
  return size;
}

// Appends `text` as a JSON string literal. Reserve json_string_size() (or json_string_bound())
// first to write in place.
inline void append_json_string(std::string& out, std::string_view text) {
  for_each_json_string_piece(text, [&out](std::string_view piece) { out.append(piece); });
}

}  // namespace kv::shell
