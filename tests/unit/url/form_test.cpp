// application/x-www-form-urlencoded serializer and parser.
#include "url/url.h"

#include <gtest/gtest.h>

namespace {

// Works byte by byte: é is C3 A9 and becomes %C3%A9. A space turns into "+", so a literal "+" has
// to be written %2B.
TEST(FormEncode, ByteSerializer) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"http://127.0.0.1:5000/callback/0f", "http%3A%2F%2F127.0.0.1%3A5000%2Fcallback%2F0f"},
      {"aZ09*-._", "aZ09*-._"},
      {"a b", "a+b"},
      {"~!'()+&=?#", "%7E%21%27%28%29%2B%26%3D%3F%23"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::url::form_urlencode(c.in), c.out) << c.in;
}

TEST(FormEncode, PairsSerializer) { EXPECT_EQ(kv::url::form_serialize({{"a b", "c&d"}, {"", "="}}), "a+b=c%26d&=%3D"); }

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Empty pieces between "&" are dropped, and only the first "=" splits name from value. "+" becomes
// a space before percent-decoding, so %2B survives as "+". Malformed escapes stay as text, and
// bytes that are not UTF-8 become U+FFFD.
TEST(FormParse, Pieces) {
  struct Case {
    std::string in;
    Pairs out;
  } cases[] = {
      {"code=abc&state=1", {{"code", "abc"}, {"state", "1"}}},
      {"&&code=&", {{"code", ""}}},
      {"code", {{"code", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a+b=c+d%21", {{"a b", "c d!"}}},
      {"%2B=%2b", {{"+", "+"}}},
      {"x=%zz%4", {{"x", "%zz%4"}}},
      {"x=%FF", {{"x", "\xEF\xBF\xBD"}}},
      {"x=%C3%A9%E2%82", {{"x", "\xC3\xA9\xEF\xBF\xBD"}}},
      {"code=1&code=2", {{"code", "1"}, {"code", "2"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::url::form_parse(c.in), c.out) << c.in;
}

TEST(FormParse, RoundTripsSerializer) {
  Pairs pairs = {{"code", "a b+c/d"}, {"\xE2\x82\xAC", "&="}};
  EXPECT_EQ(kv::url::form_parse(kv::url::form_serialize(pairs)), pairs);
}

TEST(Utf8, SanitizeUsesMaximalSubparts) {
  // F0 9F 98 is a cut-off but valid start, so it gets one U+FFFD. ED may not be followed by A0 (a
  // surrogate), so the next case gets one per byte.
  EXPECT_EQ(kv::url::utf8_sanitize("a\xF0\x9F\x98"
                                   "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(kv::url::utf8_sanitize("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(kv::url::is_valid_utf8("\xF0\x9F\x98\x80"));
  // C0 AF is an overlong form of "/".
  EXPECT_FALSE(kv::url::is_valid_utf8("\xC0\xAF"));
}

}  // namespace
