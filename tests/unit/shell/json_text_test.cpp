// JSON string literals written in place read back as the text they were given.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "shell/json_text.h"

namespace {

// Writes the literal and also checks the promise behind json_string_bound: with that much
// reserved, appending never reallocates. A reallocation would move the text, so comparing the data
// pointer before and after reveals it.
std::string literal(std::string_view text) {
  std::string out;
  out.reserve(kv::shell::json_string_bound(text.size()));
  const char* buffer = out.data();
  kv::shell::append_json_string(out, text);
  EXPECT_EQ(out.data(), buffer) << "the buffer grew";
  return out;
}

TEST(JsonText, WellFormedTextIsWrittenAsTheJsonLibraryWritesIt) {
  std::string controls;
  // Includes the zero byte, so the text has to be handled by its length and not as a C string.
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  const std::string cases[] = {
      "",
      "plain text",
      "{\"token\":\"t\\\"x\"}",
      controls,
      "\x7f del",
      "ünïcödé € \xF0\x9F\x93\x85 \xE2\x80\xA8",
      std::string(1000, 'x'),
  };
  for (const auto& text : cases) EXPECT_EQ(literal(text), nlohmann::json(text).dump()) << text;
}

// One replacement stands for the longest start of a valid sequence, not for each byte: E2 82 cut
// short gives one. In ED A0 80 the second byte can't follow the first, so each of the three is
// replaced.
TEST(JsonText, IllFormedSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string text, read_back;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xC3", r},
      {"\xC0\xAF", r + r},
      {"\xE2\x82", r},
      {"\xE2\x82x", r + "x"},
      {"\xED\xA0\x80", r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xF0\x9F\x93", r},
      {std::string(6, '\x80'), r + r + r + r + r + r},
  };
  for (const auto& c : cases) {
    // With exceptions off, a literal that doesn't parse gives a discarded value, which fails the
    // is_string() check below.
    const auto value = nlohmann::json::parse(literal(c.text), nullptr, false);
    ASSERT_TRUE(value.is_string()) << c.text;
    EXPECT_EQ(value.get<std::string>(), c.read_back);
  }
  // The size known beforehand is the size written.
  for (const std::string& text : {std::string(), std::string("a\"\\\n\x01\x1f\x7f"),
                                  std::string("\xE2\x82x\xff\xF0\x9F\x93\x85"), std::string(1000, '\x02')})
    EXPECT_EQ(kv::shell::json_string_size(text), literal(text).size()) << text;
  // The bound holds for the worst case.
  EXPECT_LE(literal(std::string(100, '\x01')).size(), kv::shell::json_string_bound(100));
  EXPECT_LE(literal(std::string(100, '\xff')).size(), kv::shell::json_string_bound(100));
}

}  // namespace
