#include "shell/win/utf16.h"

namespace kv::shell::win {

namespace {

// Decodes one code point of well-formed UTF-8 at `i`; false (and nothing consumed) on a bad
// sequence.
bool next_utf8(std::string_view s, std::size_t& i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) {
    cp = b;
    ++i;
    return true;
  }
  std::size_t len;
  char32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (s.size() - i < len) return false;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += len;
  return true;
}

char16_t unit_at(const unsigned char* data, std::size_t index) {
  return static_cast<char16_t>(data[2 * index] | (data[2 * index + 1] << 8));
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one code point of UTF-16 at unit `i`; false on an unpaired surrogate.
bool next_utf16(const unsigned char* data, std::size_t units, std::size_t& i, char32_t& cp) {
  char16_t u = unit_at(data, i);
  if (is_low(u)) return false;
  if (!is_high(u)) {
    cp = u;
    ++i;
    return true;
  }
  if (i + 1 >= units) return false;
  char16_t v = unit_at(data, i + 1);
  if (!is_low(v)) return false;
  cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00);
  i += 2;
  return true;
}

std::size_t utf8_size(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

}  // namespace

std::optional<std::size_t> utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    if (!next_utf8(utf8, i, cp)) return std::nullopt;
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

void write_utf16le(std::string_view utf8, unsigned char* out) {
  const auto put = [&](char32_t unit) {
    *out++ = static_cast<unsigned char>(unit & 0xFF);
    *out++ = static_cast<unsigned char>(unit >> 8);
  };
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    if (!next_utf8(utf8, i, cp)) return;  // callers measured first; stop rather than guess
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
}

std::optional<std::size_t> utf8_bytes_of_utf16le(const unsigned char* data, std::size_t size) {
  if (size % 2 != 0) return std::nullopt;
  const std::size_t units = size / 2;
  std::size_t bytes = 0;
  char32_t cp;
  for (std::size_t i = 0; i < units;) {
    if (!next_utf16(data, units, i, cp)) return std::nullopt;
    bytes += utf8_size(cp);
  }
  return bytes;
}

void write_utf8(const unsigned char* data, std::size_t size, char* out) {
  const std::size_t units = size / 2;
  char32_t cp;
  for (std::size_t i = 0; i < units;) {
    if (!next_utf16(data, units, i, cp)) return;
    switch (utf8_size(cp)) {
      case 1:
        *out++ = static_cast<char>(cp);
        break;
      case 2:
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        break;
      case 3:
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        break;
      default:
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    }
  }
}

}  // namespace kv::shell::win
