#include "shell/win/cf_html.h"

namespace kv::shell::win {

namespace {

constexpr std::string_view kBefore = "<html><body><!--StartFragment-->";
constexpr std::string_view kAfter = "<!--EndFragment--></body></html>";

// Offsets are written with ten digits, so the header's length is known before they are.
void field(std::string& out, std::string_view name, std::size_t value) {
  out += name;
  out += ':';
  char digits[10];
  for (int i = 9; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, 10);
  out += "\r\n";
}

std::string header(std::size_t start_html, std::size_t end_html, std::size_t start_fragment, std::size_t end_fragment) {
  std::string out = "Version:0.9\r\n";
  field(out, "StartHTML", start_html);
  field(out, "EndHTML", end_html);
  field(out, "StartFragment", start_fragment);
  field(out, "EndFragment", end_fragment);
  return out;
}

}  // namespace

std::string cf_html(std::string_view fragment_utf8) {
  // The clipboard keeps the payload as a zero-terminated text, so a zero byte would end it for
  // every reader before the offsets do. It becomes U+FFFD, as the HTML parser would read it.
  std::string fragment;
  fragment.reserve(fragment_utf8.size());
  for (char c : fragment_utf8) {
    if (c == '\0') fragment += "\xEF\xBF\xBD";
    else fragment += c;
  }
  const std::size_t start_html = header(0, 0, 0, 0).size();
  const std::size_t start_fragment = start_html + kBefore.size();
  const std::size_t end_fragment = start_fragment + fragment.size();
  const std::size_t end_html = end_fragment + kAfter.size();
  std::string out = header(start_html, end_html, start_fragment, end_fragment);
  out.reserve(end_html);
  out += kBefore;
  out += fragment;
  out += kAfter;
  return out;
}

}  // namespace kv::shell::win
