// UTF-8 <-> UTF-16 of the Windows backend (shell/win/utf16.h): the measured conversions for
// secrets and the replacing and refusing ones for system calls. They agree with
// a plain reading of well-formed UTF-8, with each other, and round-trip; ill-formed text never
// reaches the system ill-formed. The input is read both as UTF-8 and as UTF-16LE.
#include "fuzz_check.h"
#include "shell/win/utf16.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kv::shell::win;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Well-formed UTF-8 by the table of well-formed byte sequences.
bool well_formed(std::string_view s) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = at(i);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b <= 0x7F) len = 1;
    else if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) len = 3;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    else return false;
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char c = at(i + k);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += len;
  }
  return true;
}

std::vector<unsigned char> le_bytes(const std::wstring& wide) {
  std::vector<unsigned char> out;
  for (wchar_t c : wide) {
    FUZZ_CHECK(static_cast<std::uint32_t>(c) <= 0xFFFF);  // UTF-16 code units only
    out.push_back(static_cast<unsigned char>(c & 0xFF));
    out.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
  }
  return out;
}

void as_utf8(std::string_view text) {
  const auto units = utf16_units(text);
  FUZZ_CHECK(units.has_value() == well_formed(text));
  const std::wstring wide = utf8_to_wide(text);
  const auto wide_bytes = le_bytes(wide);
  // What goes to the system is well-formed UTF-16 whatever came in, and comes back well formed.
  const auto back_size = utf8_bytes_of_utf16le(wide_bytes.data(), wide_bytes.size());
  FUZZ_CHECK(back_size.has_value());
  const std::string back = wide_to_utf8(wide);
  FUZZ_CHECK(back.size() == *back_size);
  FUZZ_CHECK(well_formed(back));
  if (units) {
    FUZZ_CHECK(back == text);
    FUZZ_CHECK(*units == wide.size());
    std::vector<unsigned char> out(2 * *units);
    write_utf16le(text, out.data());
    FUZZ_CHECK(out == wide_bytes);
    std::string narrow(back.size(), '\0');
    write_utf8(out.data(), out.size(), narrow.data());
    FUZZ_CHECK(narrow == text);
  } else {
    FUZZ_CHECK(back.find(kReplacement) != std::string::npos);
  }
}

void as_utf16le(const std::uint8_t* data, std::size_t size) {
  std::wstring wide;
  for (std::size_t i = 0; i + 1 < size; i += 2) wide += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
  const std::string narrow = wide_to_utf8(wide);
  FUZZ_CHECK(well_formed(narrow));
  const auto bytes = utf8_bytes_of_utf16le(data, size);
  if (size % 2 != 0) {
    FUZZ_CHECK(!bytes);
    return;
  }
  if (bytes) {
    std::string out(*bytes, '\0');
    write_utf8(data, size, out.data());
    FUZZ_CHECK(out == narrow);
    FUZZ_CHECK(utf16_units(out) == size / 2);
    std::vector<unsigned char> again(size);
    write_utf16le(out, again.data());
    FUZZ_CHECK(size == 0 || std::memcmp(again.data(), data, size) == 0);
    FUZZ_CHECK(utf8_to_wide(out) == wide);
  } else {
    // An unpaired surrogate: it became U+FFFD, so the text does not come back as it was.
    FUZZ_CHECK(narrow.find(kReplacement) != std::string::npos);
    FUZZ_CHECK(utf8_to_wide(narrow) != wide);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  as_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  as_utf16le(data, size);
  return 0;
}
