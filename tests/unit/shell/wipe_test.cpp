// Buffers that carried a secret are zero once wiped: the whole buffer, not only its current text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge_message.h"
#include "shell/wipe.h"

namespace {

using kv::shell::wipe_json;
using kv::shell::wipe_string;

// A view of a string's whole buffer, taken before it is wiped (wiping keeps the buffer).
struct Buffer {
  // Does not own the bytes: the string has to stay alive and keep its buffer for as long as this
  // view is used.
  const char* data;
  std::size_t size;
  // The capacity, not the length, so that the remains of a longer earlier text are checked too.
  explicit Buffer(const std::string& s) : data(s.data()), size(s.capacity()) {}
  bool zero() const {
    for (std::size_t i = 0; i < size; ++i)
      if (data[i] != 0) return false;
    return true;
  }
};

// At 46 characters this is longer than the in-place storage of the common std::string
// implementations, whereas "abc" fits inside it. The cases so cover both kinds of buffer.
const std::string kToken = "tok-0123456789abcdef0123456789abcdef0123456789";

TEST(Wipe, StringsAreZeroAcrossTheirWholeBuffer) {
  struct Case {
    const char* name;
    std::string text;
    std::string shorter;  // assigned after the text, leaving its tail in the buffer
  };
  const Case cases[] = {
      {"long", kToken, ""},
      {"short", "abc", ""},
      {"shrunk", kToken + kToken, "x"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    // In the "shrunk" case "x" overwrites only the start of a 92-character text, and the rest
    // stays in the buffer beyond the new length.
    if (!c.shorter.empty()) s = c.shorter;
    const Buffer before(s);
    wipe_string(s);
    EXPECT_TRUE(s.empty()) << c.name;
    // If wiping moved the string to another buffer, `before` would no longer describe the string's
    // storage.
    EXPECT_EQ(s.data(), before.data) << c.name;
    EXPECT_TRUE(before.zero()) << c.name;
  }
}

TEST(Wipe, JsonStringValuesAreZero) {
  auto value = nlohmann::json::parse(R"({"session":{"token":")" + kToken + R"(","email":"ann@example.com"},
                                         "headers":[["Authorization","Bearer )" +
                                     kToken + R"("]],"n":1})");
  std::vector<Buffer> buffers;
  // The lambda receives itself as `self`, since it can't name itself to recurse. It takes the
  // strings by reference, because a copy would have a buffer of its own.
  const auto collect = [&](auto& self, nlohmann::json& v) -> void {
    if (v.is_string()) buffers.emplace_back(v.get_ref<std::string&>());
    if (v.is_structured())
      for (auto& item : v) self(self, item);
  };
  collect(collect, value);
  // The token, the email and the two header strings; object keys and the number are not collected.
  ASSERT_EQ(buffers.size(), 4u);
  wipe_json(value);
  for (const auto& b : buffers) EXPECT_TRUE(b.zero());
  // Wiping empties the string values but keeps the structure, the keys and the numbers.
  EXPECT_EQ(value["n"], 1);
  EXPECT_EQ(value["session"]["token"], "");
}

TEST(Wipe, BridgeCallsWipeTheirArguments) {
  const std::string key(32, 'k');
  auto read = kv::shell::read_bridge_message(
      R"({"key":")" + key + R"(","cmd":"save_session","args":{"session":{"token":")" + kToken + R"(","email":"e"}}})",
      key);
  ASSERT_TRUE(std::holds_alternative<kv::shell::BridgeCall>(read));
  auto& call = std::get<kv::shell::BridgeCall>(read);
  // The token is held twice, in the raw argument text and in the parsed value, and wipe() has to
  // clear both.
  const Buffer text(call.args_json);
  const Buffer token(call.args["session"]["token"].get_ref<std::string&>());
  call.wipe();
  EXPECT_TRUE(text.zero());
  EXPECT_TRUE(token.zero());
}

// 200 pieces of 47 to 49 characters make the buffer grow several times, and the text has to come
// through each move complete and in order.
TEST(Wipe, AppendingKeepsTheTextWhileTheBufferGrows) {
  std::string body;
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    const std::string piece = kToken + std::to_string(i);
    kv::shell::append_wiping(body, piece.data(), piece.size());
    expected += piece;
  }
  EXPECT_EQ(body, expected);
}

}  // namespace
