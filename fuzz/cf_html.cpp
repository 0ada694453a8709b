// The clipboard's "HTML Format" payload (shell/win/cf_html.h) for a fragment the page chose: the
// header's offsets point at the right bytes, whatever the fragment holds.
#include "fuzz_check.h"
#include "shell/win/cf_html.h"
#include "shell/win/utf16.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using kv::shell::win::cf_html;

constexpr std::string_view kStart = "<!--StartFragment-->";
constexpr std::string_view kEnd = "<!--EndFragment-->";

// Reads "Version:0.9" and the four ten-digit offsets, one per CRLF-ended line; returns the
// header's length.
std::size_t read_header(const std::string& data, std::size_t offsets[4]) {
  static const char* const names[] = {"StartHTML:", "EndHTML:", "StartFragment:", "EndFragment:"};
  constexpr std::string_view kVersion = "Version:0.9\r\n";
  FUZZ_CHECK(data.compare(0, kVersion.size(), kVersion) == 0);
  std::size_t pos = kVersion.size();
  for (int i = 0; i < 4; ++i) {
    const std::string_view name = names[i];
    FUZZ_CHECK(data.compare(pos, name.size(), name) == 0);
    pos += name.size();
    FUZZ_CHECK(pos + 12 <= data.size());
    std::size_t value = 0;
    for (std::size_t k = 0; k < 10; ++k) {
      const char c = data[pos + k];
      FUZZ_CHECK(c >= '0' && c <= '9');
      value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    FUZZ_CHECK(data.compare(pos + 10, 2, "\r\n") == 0);
    offsets[i] = value;
    pos += 12;
  }
  return pos;
}

void check(const std::string& fragment) {
  const std::string data = cf_html(fragment);
  std::size_t o[4];
  const std::size_t header = read_header(data, o);
  const auto [start_html, end_html, start_fragment, end_fragment] = o;
  FUZZ_CHECK(start_html == header);
  FUZZ_CHECK(end_html == data.size());
  FUZZ_CHECK(start_html <= start_fragment && start_fragment <= end_fragment && end_fragment <= end_html);
  FUZZ_CHECK(start_fragment >= kStart.size() &&
             data.compare(start_fragment - kStart.size(), kStart.size(), kStart) == 0);
  FUZZ_CHECK(data.compare(end_fragment, kEnd.size(), kEnd) == 0);
  FUZZ_CHECK(data.compare(start_html, 12, "<html><body>") == 0);
  FUZZ_CHECK(data.size() >= 14 && data.compare(data.size() - 14, 14, "</body></html>") == 0);
  // The clipboard keeps it as a zero-terminated text: a zero inside would end it before the
  // offsets do, so the fragment arrives with each zero byte as U+FFFD and otherwise unchanged.
  FUZZ_CHECK(data.find('\0') == std::string::npos);
  std::string expected;
  for (char c : fragment) {
    if (c == '\0') expected += "\xEF\xBF\xBD";
    else expected += c;
  }
  FUZZ_CHECK(data.substr(start_fragment, end_fragment - start_fragment) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fragment(reinterpret_cast<const char*>(data), size);
  // The clipboard writer first makes the page's text well-formed UTF-8, as the offsets count its
  // bytes.
  check(kv::shell::win::wide_to_utf8(kv::shell::win::utf8_to_wide(fragment)));
  return 0;
}
