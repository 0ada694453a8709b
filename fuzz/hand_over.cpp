// The running instance's reading of what a later launch hands over (shell/win/hand_over.h). Any
// program of the session can send these bytes. First input byte: whether the tag is ours; the
// rest: the data, at an address one byte off alignment.
#include "fuzz_check.h"
#include "shell/win/hand_over.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kv::shell::win::HandOver;
using kv::shell::win::kHandOverTag;
using kv::shell::win::kMaxHandOverBytes;
using kv::shell::win::read_hand_over_data;

std::vector<std::uint8_t> utf16le(const std::wstring& text) {
  std::vector<std::uint8_t> out;
  for (wchar_t c : text) {
    FUZZ_CHECK(static_cast<std::uint32_t>(c) <= 0xFFFF);  // read from 16-bit units
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uintptr_t tag = data[0] & 1 ? kHandOverTag : kHandOverTag + 1 + data[0];
  const std::uint8_t* bytes = data + 1;
  const std::size_t n = size - 1;
  const auto read = read_hand_over_data(tag, bytes, n);
  const bool well_formed = tag == kHandOverTag && n > 0 && n % 2 == 0 && n <= kMaxHandOverBytes;
  FUZZ_CHECK(read.has_value() == well_formed);
  FUZZ_CHECK(!read_hand_over_data(tag, nullptr, n));
  if (!read) return 0;

  // The text is every unit but one trailing zero, and the parts put back together give it.
  std::wstring text;
  for (std::size_t i = 0; i + 1 < n; i += 2) text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  FUZZ_CHECK(hand_over_text(*read) == text);
  FUZZ_CHECK(read->working_directory.find(L'|') == std::wstring::npos);
  std::size_t bars = 0;
  for (wchar_t c : text) bars += c == L'|';
  FUZZ_CHECK(read->arguments.size() == bars);
  for (const auto& arg : read->arguments) FUZZ_CHECK(arg.find(L'|') == std::wstring::npos);

  // What a launch sends comes back as it was sent (a text ending in a zero loses that zero, which
  // no command line holds).
  const std::wstring resent = hand_over_text(*read);
  const auto sent = utf16le(resent);
  if (!sent.empty() && resent.back() != L'\0' && sent.size() <= kMaxHandOverBytes) {
    const auto again = read_hand_over_data(kHandOverTag, sent.data(), sent.size());
    FUZZ_CHECK(again && again->working_directory == read->working_directory && again->arguments == read->arguments);
  }
  return 0;
}
