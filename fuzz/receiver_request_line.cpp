// The sign-in receiver's reading of a browser request: bytes arrive in pieces of any size, the
// first line is cut out, and the callback's code is taken from it.
#include "commands/signin_receiver.h"
#include "fuzz_check.h"
#include "url/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets how the rest arrives: in pieces of 1 to 256 bytes, or all at once.
  std::size_t piece = data[0] == 0 ? size : data[0];
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  kv::commands::FirstLineReader reader;
  auto state = kv::commands::FirstLineReader::State::reading;
  for (std::size_t at = 0; at < stream.size() && state == kv::commands::FirstLineReader::State::reading; at += piece) {
    state = reader.add(stream.substr(at, piece));
  }
  if (state == kv::commands::FirstLineReader::State::reading) state = reader.end_of_stream();
  if (state != kv::commands::FirstLineReader::State::line) return 0;

  const std::string& line = reader.line();
  FUZZ_CHECK(line.size() <= kv::commands::kMaxFirstLine);
  FUZZ_CHECK(kv::url::is_valid_utf8(line));
  FUZZ_CHECK(stream.substr(0, line.size()) == line);
  auto lf = line.find('\n');
  FUZZ_CHECK(lf == std::string::npos || lf == line.size() - 1);

  auto code = kv::commands::code_from_request_line(line, "/callback/0123456789abcdef0123456789abcdef");
  if (code) FUZZ_CHECK(kv::url::is_valid_utf8(*code));
  return 0;
}
