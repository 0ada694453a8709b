// The application/x-www-form-urlencoded parser and serializer: names and values come out as
// UTF-8, and serializing what was parsed parses back to the same pairs.
#include "fuzz_check.h"
#include "url/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto pairs = kv::url::form_parse(input);
  for (const auto& [name, value] : pairs) {
    FUZZ_CHECK(kv::url::is_valid_utf8(name));
    FUZZ_CHECK(kv::url::is_valid_utf8(value));
  }
  FUZZ_CHECK(kv::url::form_parse(kv::url::form_serialize(pairs)) == pairs);

  std::string sanitized = kv::url::utf8_sanitize(input);
  FUZZ_CHECK(kv::url::is_valid_utf8(sanitized));
  FUZZ_CHECK(kv::url::is_valid_utf8(input) == (sanitized == input));
  return 0;
}
