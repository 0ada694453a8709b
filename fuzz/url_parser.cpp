// The URL parser. Input: a base URL on the first line (empty: none), then the input. Whatever
// parses must serialize to text that parses back to the same URL.
#include "fuzz_check.h"
#include "url/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  auto newline = all.find('\n');
  std::string_view base_text = newline == std::string_view::npos ? std::string_view() : all.substr(0, newline);
  std::string_view input = newline == std::string_view::npos ? all : all.substr(newline + 1);

  std::optional<kv::url::Url> base;
  if (!base_text.empty()) base = kv::url::parse(base_text);
  kv::url::ParseStatus status;
  auto url = kv::url::parse(input, base ? &*base : nullptr, status);
  FUZZ_CHECK(url.has_value() == (status == kv::url::ParseStatus::ok));
  if (!url) return 0;

  std::string href = url->href();
  FUZZ_CHECK(kv::url::is_valid_utf8(href));
  auto again = kv::url::parse(href);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->href() == href);
  FUZZ_CHECK(again->origin() == url->origin());
  return 0;
}
