/*
 * Converts between UTF-8 and UTF-16 in plain arithmetic, one code point at a time. Towards UTF-16
 * the input is sanitized first and then decoded without checks; towards UTF-8 surrogates are
 * checked inside the loop. The two functions share no state.
 */
#include "shell/win/wide.h"

#include "shell/url.h"

namespace kv::shell::win {

std::wstring utf8_to_wide(std::string_view utf8) {
  // After sanitizing, every sequence is well formed and at most four bytes long.
  const std::string clean = url::utf8_sanitize(utf8);
  std::wstring out;
  out.reserve(clean.size());
  for (std::size_t i = 0; i < clean.size();) {
    const unsigned b = static_cast<unsigned char>(clean[i]);
    char32_t cp;
    int extra;
    // The lead byte alone picks the length, which holds only because `clean` is well formed.
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      extra = 1;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      extra = 2;
    } else {
      cp = b & 0x07;
      extra = 3;
    }
    ++i;
    // Needs no bounds check, since sanitized text has all its continuation bytes. E2 82 AC goes
    // 0x2, 0x82, 0x20AC.
    for (int k = 0; k < extra; ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(clean[i]) & 0x3F);
    if (cp >= 0x10000) {
      // 0x1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
  }
  return out;
}

std::string wide_to_utf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char16_t>(wide[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A joined pair is already 0x10000 or more, so only a lone surrogate gets here; the unit after
    // it is still read on its own.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace kv::shell::win
