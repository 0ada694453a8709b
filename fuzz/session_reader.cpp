// The stored session's reader: any text is either refused or read to a session that writes back
// to the same session.
#include "commands/session.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto session = kv::commands::read_session(text);
  if (!session) return 0;
  std::string written = kv::commands::session_json(*session);
  auto again = kv::commands::read_session(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->token == session->token);
  FUZZ_CHECK(again->email == session->email);
  FUZZ_CHECK(kv::commands::session_json(*again) == written);
  return 0;
}
