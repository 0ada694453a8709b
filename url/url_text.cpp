// Byte-level text helpers shared by the URL parser and the form codec.
#include "url/url.h"

namespace kv::url {

namespace {

// Converts between raw bytes, percent-escapes and form-encoded name/value pairs, repairing bad
// UTF-8 on the way in. One decoder drives both utf8_sanitize, which re-encodes each code point
// with the function below, and is_valid_utf8, which keeps just the verdict. form_parse chains
// percent_decode into utf8_sanitize, while form_serialize builds on form_urlencode, which works
// byte by byte without checking UTF-8. No state is kept between calls. The encoder below doesn't
// check for surrogates or out-of-range values; it relies on the decoder never emitting them.
void append_utf8(std::string& out, char32_t cp) {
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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The Encoding Standard's UTF-8 decoder; calls `emit` per code point, U+FFFD for errors.
template <typename Emit>
bool decode_utf8(std::string_view bytes, Emit emit) {
  bool clean = true;
  int needed = 0, seen = 0;
  // Allowed range for the next continuation byte. Some lead bytes narrow it for the first
  // continuation only; it is reset after that.
  unsigned lower = 0x80, upper = 0xBF;
  char32_t cp = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (b < 0x80) {
        emit(static_cast<char32_t>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // After E0, a byte below A0 would be an overlong form; after ED, one above 9F would encode
        // a surrogate.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // F0 has the same overlong limit at 90, and F4 stops at 8F so that nothing exceeds
        // U+10FFFF.
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x07;
      } else {
        // Stray continuation bytes and leads that can't start a valid sequence (C0, C1, F5 and up)
        // each give one replacement.
        clean = false;
        emit(U'\uFFFD');
      }
      continue;
    }
    // E2 82 41 yields U+FFFD and then 'A'. Clearing needed guarantees progress, since the next
    // pass consumes the byte as a lead.
    if (b < lower || b > upper) {
      // The byte is not consumed: it starts the next sequence.
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      clean = false;
      emit(U'\uFFFD');
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      emit(cp);
      needed = seen = 0;
    }
  }
  // Input that ends inside a sequence gives a single replacement, however many bytes were missing.
  if (needed != 0) {
    clean = false;
    emit(U'\uFFFD');
  }
  return clean;
}

}  // namespace

std::string utf8_sanitize(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  decode_utf8(bytes, [&](char32_t cp) { append_utf8(out, cp); });
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  // Uses the returned flag rather than looking for U+FFFD, which may legitimately occur in valid
  // input.
  return decode_utf8(bytes, [](char32_t) {});
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both hex digits must exist. Otherwise the '%' is copied literally, so "100%" and "%zz" come
    // through unchanged.
    if (input[i] == '%' && i + 2 < input.size()) {
      int hi = hex_value(input[i + 1]), lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += input[i];
  }
  return out;
}

std::string form_urlencode(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Worst case, in which each byte becomes a three-character escape.
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
                b == '.' || b == '_';
    if (keep) {
      out += ch;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 0x0F];
    }
  }
  return out;
}

std::string form_serialize(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Works as a first-pair test because even a pair of empty strings has already written '='.
    if (!out.empty()) out += '&';
    out += form_urlencode(name);
    out += '=';
    out += form_urlencode(value);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_parse(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> out;
  auto decode = [](std::string_view s) {
    std::string plus(s);
    for (char& c : plus) {
      // Must happen before percent-decoding, so that "%2B" ends up as a real plus sign and not a
      // space.
      if (c == '+') c = ' ';
    }
    return utf8_sanitize(percent_decode(plus));
  };
  std::size_t start = 0;
  // start may equal the size after a trailing '&'; substr then gives an empty piece, which is
  // skipped. The final step sets start to size + 1 and ends the loop.
  while (start <= input.size()) {
    std::size_t amp = input.find('&', start);
    if (amp == std::string_view::npos) amp = input.size();
    std::string_view piece = input.substr(start, amp - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      // Splits at the first '=' only: "a=b=c" gives "a" and "b=c". Without one, the whole piece is
      // the name and the value is empty. Repeated names are kept, in input order.
      std::string_view name = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      out.emplace_back(decode(name), decode(value));
    }
    start = amp + 1;
  }
  return out;
}

}  // namespace kv::url
