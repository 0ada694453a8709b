/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. The lenient conversions put
 * U+FFFD where the input is ill-formed, the strict ones give up. Each measuring function walks the
 * input with the same decoder as its writing partner, so the sizes agree; the writers check no
 * bounds and rely on the caller having measured the same input.
 */
#include "shell/win/utf16.h"

namespace kv::shell::win {

namespace {

// Decodes the code point at `i` and moves past it. On an ill-formed sequence it returns false,
// having moved past the longest prefix that could have begun a well-formed one (at least one
// byte): the byte that broke the sequence starts the next one.
bool decode_utf8_at(std::string_view s, std::size_t& i, char32_t& cp) {
  // Needs i < s.size(), which the callers' loops ensure. The cast keeps bytes from 0x80 up from
  // turning negative.
  const unsigned b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) {
    cp = b;
    return true;
  }
  std::size_t needed;
  unsigned lower = 0x80, upper = 0xBF;  // the first continuation byte's range, then the usual one
  // C0 and C1 could only begin overlong forms, so they are refused below, together with stray
  // continuation bytes and F5 to FF.
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    needed = 2, cp = b & 0x0F;
    if (b == 0xE0) lower = 0xA0;  // overlong
    if (b == 0xED) upper = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    needed = 3, cp = b & 0x07;
    if (b == 0xF0) lower = 0x90;  // overlong
    if (b == 0xF4) upper = 0x8F;  // past U+10FFFF
  } else {
    return false;
  }
  for (; needed > 0; --needed) {
    if (i >= s.size()) return false;
    const unsigned c = static_cast<unsigned char>(s[i]);
    // i stays on the offending byte: E2 82 41 fails once, and the next call reads 41 as "A".
    if (c < lower || c > upper) return false;
    // The narrowed range holds for the first continuation byte only.
    lower = 0x80, upper = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  return true;
}

void append_wide(std::wstring& out, char32_t cp) {
  if (cp >= 0x10000) {
    // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give D83D, and the low ten, 0x200, give DE00.
    cp -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (cp >> 10));
    out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<wchar_t>(cp);
  }
}

char16_t unit_at(const unsigned char* data, std::size_t index) {
  // Joined byte by byte, low byte first, so the data needs no alignment and the machine's byte
  // order does not matter.
  return static_cast<char16_t>(data[2 * index] | (data[2 * index + 1] << 8));
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one code point of UTF-16 at unit `i`; false on an unpaired surrogate.
bool next_utf16(const unsigned char* data, std::size_t units, std::size_t& i, char32_t& cp) {
  char16_t u = unit_at(data, i);
  // Unlike decode_utf8_at, a failure here leaves i where it was, so a caller must stop instead of
  // trying again.
  if (is_low(u)) return false;
  if (!is_high(u)) {
    cp = u;
    ++i;
    return true;
  }
  if (i + 1 >= units) return false;
  char16_t v = unit_at(data, i + 1);
  if (!is_low(v)) return false;
  // The reverse of append_wide: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
  cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00);
  i += 2;
  return true;
}

std::size_t utf8_size(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes the UTF-8 of code point `cp` (not a surrogate) at `out`; returns the end.
char* put_utf8(char32_t cp, char* out) {
  switch (utf8_size(cp)) {
    case 1: *out++ = static_cast<char>(cp); break;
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
  return out;
}

}  // namespace

std::wstring utf8_to_wide(std::string_view utf8) {
  std::wstring out;
  // Enough for any input: no sequence yields more units than it has bytes, and four bytes become
  // two units.
  out.reserve(utf8.size());
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) append_wide(out, decode_utf8_at(utf8, i, cp) ? cp : U'\uFFFD');
  return out;
}

std::optional<std::wstring> widen(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    if (!decode_utf8_at(utf8, i, cp)) return std::nullopt;
    append_wide(out, cp);
  }
  return out;
}

std::string wide_to_utf8(std::wstring_view wide) {
  std::string out;
  // Only a first guess: a single unit can take three bytes, so the string may still grow.
  out.reserve(wide.size());
  char buffer[4];
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char16_t>(wide[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        // Skips the low half; the loop's own step passes the high one.
        ++i;
      }
    }
    // Joined pairs are past 0xFFFF by now, so a value still in this range is an unpaired half.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    out.append(buffer, put_utf8(cp, buffer));
  }
  return out;
}

std::optional<std::size_t> utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    if (!decode_utf8_at(utf8, i, cp)) return std::nullopt;
    // An "a" followed by U+1F600 is five bytes of UTF-8 and counts 1 + 2 = 3 units.
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

void write_utf16le(std::string_view utf8, unsigned char* out) {
  // Low byte first: the unit D83D is written as 3D D8.
  const auto put = [&](char32_t unit) {
    *out++ = static_cast<unsigned char>(unit & 0xFF);
    *out++ = static_cast<unsigned char>(unit >> 8);
  };
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    if (!decode_utf8_at(utf8, i, cp)) return;  // callers measured first; stop rather than guess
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
    // Stops at an unpaired surrogate, leaving the rest of `out` unwritten; input that was measured
    // successfully does not get here.
    if (!next_utf16(data, units, i, cp)) return;
    out = put_utf8(cp, out);
  }
}

}  // namespace kv::shell::win
