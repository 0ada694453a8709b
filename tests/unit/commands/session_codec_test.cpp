// Session JSON: writing, decoding from values, and reading stored text.
#include "commands/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using kv::commands::Session;

TEST(SessionJson, WritesCompactTokenFirstWithExactEscapes) {
  struct Case {
    std::string token, email, json;
  } cases[] = {
      {"t", "e", R"({"token":"t","email":"e"})"},
      {"a\"b\\c\nd", "x@y", R"({"token":"a\"b\\c\nd","email":"x@y"})"},
      {std::string("\b\t\f\r\x01\x1f\x7f", 7), "/", "{\"token\":\"\\b\\t\\f\\r\\u0001\\u001f\x7f\",\"email\":\"/\"}"},
      {std::string("\0", 1), "j\xC3\xB6rg@m\xC3\xBCller.example",
       "{\"token\":\"\\u0000\",\"email\":\"j\xC3\xB6rg@m\xC3\xBCller.example\"}"},
      {"\xF0\x9F\x98\x80", "", "{\"token\":\"\xF0\x9F\x98\x80\",\"email\":\"\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::commands::session_json(Session(c.token, c.email)), c.json);
}

// The text is {"token":"a","email":"b"}: 12 characters up to the first value's closing quote, a
// comma, 11 for the email pair and the closing brace, 25 in total. Each is one UTF-16 unit of two
// bytes, hence 50.
TEST(SessionJson, OneLetterSessionIs25CharsAnd50Utf16Bytes) {
  std::string json = kv::commands::session_json(Session("a", "b"));
  EXPECT_EQ(json.size(), 25u);
  EXPECT_EQ(kv::commands::utf16_length(json) * 2, 50u);
}

TEST(SessionJson, Utf16LengthCountsSurrogatePairs) {
  // Ten UTF-8 bytes in, five UTF-16 units out: a, é and € take one unit each, the emoji two
  // because it lies above U+FFFF.
  EXPECT_EQ(kv::commands::utf16_length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);
}

TEST(SessionJson, WrittenTextReadsBack) {
  // The email literal is split because a hex escape takes as many hex digits as follow it: the c
  // of "cole" would otherwise join \xA9.
  Session s("q\"\\\n\x02/\xE2\x82\xAC",
            "\xC3\xA9l\xC3\xA8ve@\xC3\xA9"
            "cole.example");
  auto back = kv::commands::read_session(kv::commands::session_json(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->token, s.token);
  EXPECT_EQ(back->email, s.email);
}

// Bytes that are not UTF-8 (a lone continuation byte, a cut-off sequence, an encoded surrogate)
// are written as U+FFFD, so the stored text is always JSON that reads back.
TEST(SessionJson, IllFormedUtf8IsStoredAsReplacementCharacters) {
  // UTF-8 bytes of U+FFFD. The table repeats it to pin how many replacements a bad run yields.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    // The cut-off E2 82 is a valid start of a sequence and collapses into one replacement. ED
    // cannot be followed by A0, nor can C0 begin anything, so those sequences are replaced byte by
    // byte: three for ED A0 80, two for C0 AF.
    std::string token, stored_token;
  } cases[] = {
      {"a\x80"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},
      {"\xED\xA0\x80", r + r + r},
      {"\xC0\xAF", r + r},
  };
  for (const auto& c : cases) {
    auto back = kv::commands::read_session(kv::commands::session_json(Session(c.token, "e@x")));
    ASSERT_TRUE(back) << kv::commands::session_json(Session(c.token, "e@x"));
    EXPECT_EQ(back->token, c.stored_token);
  }
}

struct DecodeCase {
  std::string json;
  std::string token_or_error;  // token when ok, else the error text
  // Compared only when ok is true; failing rows leave it empty.
  std::string email;
  bool ok;
};

// Object keys may come in any order and unknown ones are skipped, even when a nested value has its
// own "token". Key case matters, so "Token" counts as unknown. With both fields absent the token
// is reported, and a repeated key is reported before its value is looked at: a second email of 5
// gives the duplicate error, not a type error. An array is read by position and must have exactly
// two elements.
TEST(SessionDecode, ObjectsArraysAndOtherValues) {
  DecodeCase cases[] = {
      {R"({"token":"t","email":"e"})", "t", "e", true},
      {R"({"email":"e","token":"t"})", "t", "e", true},
      {R"({"token":"t","x":[1,{"token":5}],"email":"e","y":null})", "t", "e", true},
      {R"({"token":"t"})", "missing field `email`", "", false},
      {R"({"email":"e"})", "missing field `token`", "", false},
      {R"({})", "missing field `token`", "", false},
      {R"({"Token":"t","email":"e"})", "missing field `token`", "", false},
      {R"({"token":"t","token":"u","email":"e"})", "duplicate field `token`", "", false},
      {R"({"token":"t","email":"e","email":"f"})", "duplicate field `email`", "", false},
      {R"({"token":"t","email":"e","email":5})", "duplicate field `email`", "", false},
      {R"({"token":5,"email":"e"})", "invalid type: integer `5`, expected a string", "", false},
      {R"({"token":"t","email":null})", "invalid type: null, expected a string", "", false},
      {R"({"token":-3,"email":"e"})", "invalid type: integer `-3`, expected a string", "", false},
      {R"({"token":1.5,"email":"e"})", "invalid type: floating point `1.5`, expected a string", "", false},
      {R"({"token":2e0,"email":"e"})", "invalid type: floating point `2.0`, expected a string", "", false},
      {R"({"token":true,"email":"e"})", "invalid type: boolean `true`, expected a string", "", false},
      {R"({"token":[],"email":"e"})", "invalid type: sequence, expected a string", "", false},
      {R"({"token":{},"email":"e"})", "invalid type: map, expected a string", "", false},
      {R"(["t","e"])", "t", "e", true},
      {R"(["t"])", "invalid length 1, expected struct Session with 2 elements", "", false},
      {R"([])", "invalid length 0, expected struct Session with 2 elements", "", false},
      {R"(["t","e","x"])", "invalid length 3, expected fewer elements in array", "", false},
      {R"(["t",5])", "invalid type: integer `5`, expected a string", "", false},
      {R"(5)", "invalid type: integer `5`, expected struct Session", "", false},
      {R"(18446744073709551615)", "invalid type: integer `18446744073709551615`, expected struct Session", "", false},
      {R"(0.25)", "invalid type: floating point `0.25`, expected struct Session", "", false},
      {R"(null)", "invalid type: null, expected struct Session", "", false},
      {R"(false)", "invalid type: boolean `false`, expected struct Session", "", false},
      {R"("x")", "invalid type: string \"x\", expected struct Session", "", false},
      {R"("a\"b\n")", "invalid type: string \"a\\\"b\\n\", expected struct Session", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto value = kv::commands::parse_json(c.json);
    // Each row is well-formed JSON, so any error text compared below comes from decode_session and
    // not from the parser.
    ASSERT_TRUE(value);
    auto decoded = kv::commands::decode_session(*value);
    if (c.ok) {
      // The streamed std::get runs only when the assertion fails, when the variant does hold the
      // error string; evaluated on success it would throw.
      ASSERT_TRUE(std::holds_alternative<Session>(decoded)) << std::get<std::string>(decoded);
      EXPECT_EQ(std::get<Session>(decoded).token, c.token_or_error);
      EXPECT_EQ(std::get<Session>(decoded).email, c.email);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
      EXPECT_EQ(std::get<std::string>(decoded), c.token_or_error);
    }
  }
}

TEST(SessionRead, OnlyWhiteSpaceMayWrapTheStoredText) {
  struct Case {
    std::string text;
    // read_session gives no reason for a refusal, so bad syntax, bad UTF-8 and valid JSON that is
    // not a session look the same here. Space, tab, CR and LF may surround the value; a form feed,
    // a no-break space or a byte order mark may not.
    bool loads;
  } cases[] = {
      {" \t\r\n{\"token\":\"t\",\"email\":\"e\"}\n ", true},
      {"[\"t\",\"e\"]", true},
      {"{\"token\":\"t\",\"email\":\"e\"} x", false},
      {"{\"token\":\"t\",\"email\":\"e\"}{}", false},
      {"\xEF\xBB\xBF{\"token\":\"t\",\"email\":\"e\"}", false},
      {"\f{\"token\":\"t\",\"email\":\"e\"}", false},
      {"\xC2\xA0{\"token\":\"t\",\"email\":\"e\"}", false},
      {"{\"token\":\"t\",\"email\":\"e\",}", false},
      {"{\"token\":\"\\ud800\",\"email\":\"e\"}", false},
      {"{\"token\":\"\xFF\",\"email\":\"e\"}", false},
      {"", false},
      {"not json", false},
      {"{\"token\":\"t\"}", false},
      {"\"{\\\"token\\\":\\\"t\\\",\\\"email\\\":\\\"e\\\"}\"", false},
      {std::string(100000, '[') + std::string(100000, ']'), false},
  };
  for (const auto& c : cases) {
    // The cut to 60 bytes keeps a failure in the nested-array row from printing its 200,000
    // brackets.
    EXPECT_EQ(kv::commands::read_session(c.text).has_value(), c.loads) << c.text.substr(0, 60);
  }
}

// JSONTestSuite: what must be rejected never loads; nothing crashes.
TEST(SessionRead, JsonTestSuite) {
  std::filesystem::path dir = std::filesystem::path(KESTROVA_TESTDATA_DIR) / "json" / "test_parsing";
  // Without this check the directory_iterator below would throw on a missing directory, turning
  // absent data into a failure.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "JSON test data not found at " << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // Binary mode keeps line-end translation from changing the bytes under test.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    auto value = kv::commands::parse_json(text);
    // Called for each file whatever its prefix, so the i_ inputs go through both functions too.
    auto session = kv::commands::read_session(text);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (name.rfind("n_", 0) == 0) {
      EXPECT_FALSE(value) << name;
      EXPECT_FALSE(session) << name;
    } else if (name.rfind("y_", 0) == 0) {
      EXPECT_TRUE(value) << name;  // all of them are valid JSON, none a Session
      EXPECT_FALSE(session) << name;
    }
    // i_ files: either answer is fine; reaching here without a crash is the point.
  }
}

}  // namespace
