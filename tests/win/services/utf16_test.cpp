// UTF-8 <-> UTF-16LE conversion of stored secrets: measured first, then written; anything
// malformed is refused, never written half-way.
#include "shell/win/utf16.h"
#include "tests/win/services/utf16le_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kv::shell::win::utf16_units;
using kv::shell::win::utf8_bytes_of_utf16le;
using kvtest::Bytes;
using kvtest::units;

// Checks the converters between UTF-8 and UTF-16LE bytes, each a pair of calls. The first
// validates the input and returns its converted size or nothing, and the second fills a buffer of
// that size. The writers take no capacity, so a caller must measure first and write only after
// success. Well-formed rows run both ways, while malformed ones stop at the measurement.
TEST(Utf16, WellFormedBothWays) {
  // The rows sit on the edges of each encoded length and of the surrogate range; D800 DC00 is
  // U+10000 and DBFF DFFF is U+10FFFF.
  struct Case {
    std::string utf8;
    Bytes utf16le;
  } cases[] = {
      {"", {}},
      {"a", units({'a'})},
      {std::string("\0", 1), units({0})},
      {"\x7F\xC2\x80\xDF\xBF", units({0x7F, 0x80, 0x7FF})},
      {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", units({0x800, 0xD7FF, 0xE000, 0xFFFF})},
      {"\xF0\x90\x80\x80", units({0xD800, 0xDC00})},
      {"\xF0\x9F\x98\x80x", units({0xD83D, 0xDE00, 'x'})},
      {"\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},
      {"j\xC3\xB6rg\xE2\x82\xAC", units({'j', 0xF6, 'r', 'g', 0x20AC})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    auto n = utf16_units(c.utf8);
    ASSERT_TRUE(n);
    ASSERT_EQ(*n * 2, c.utf16le.size());
    // The filler makes a byte that was not written show up in the comparison.
    Bytes encoded(*n * 2, 0xEE);
    kv::shell::win::write_utf16le(c.utf8, encoded.data());
    EXPECT_EQ(encoded, c.utf16le);

    // This size is in bytes, whereas utf16_units counts units: the emoji followed by x is 3 units
    // but 5 UTF-8 bytes.
    auto m = utf8_bytes_of_utf16le(c.utf16le.data(), c.utf16le.size());
    ASSERT_TRUE(m);
    ASSERT_EQ(*m, c.utf8.size());
    std::string decoded(*m, '#');
    kv::shell::win::write_utf8(c.utf16le.data(), c.utf16le.size(), decoded.data());
    EXPECT_EQ(decoded, c.utf8);
  }
}

TEST(Utf16, MalformedUtf8IsRefused) {
  for (const std::string bad : {"\x80", "a\xBF", "\xC0\xAF", "\xC1\xBF", "\xC2", "\xC2x", "\xE0\x80\xAF",
                                "\xED\xA0\x80",  // an encoded surrogate
                                "\xED\xBF\xBF", "\xE2\x82", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                                "\xF0\x9F\x98", "\xFE", "\xFF", "ok\xF0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(utf16_units(bad));
  }
}

TEST(Utf16, MalformedUtf16IsRefused) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"odd size", Bytes{'a'}},
      {"odd size after a unit", Bytes{'a', 0, 'b'}},
      {"lone high", units({0xD800})},
      {"lone low", units({0xDC00})},
      {"high then letter", units({0xD83D, 'a'})},
      {"low then high", units({0xDE00, 0xD83D})},
      {"two highs", units({0xD83D, 0xD83D, 0xDE00})},
      {"high at the end", units({'a', 'b', 0xDBFF})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(utf8_bytes_of_utf16le(c.bytes.data(), c.bytes.size()));
  }
  // Empty input is valid: the optional holds 0, which still tests as true.
  EXPECT_TRUE(utf8_bytes_of_utf16le(nullptr, 0));
}

}  // namespace
