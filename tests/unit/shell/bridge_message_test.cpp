#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/bridge_message.h"

namespace {

using kv::shell::BridgeCall;
using kv::shell::read_bridge_message;

const std::string kKey = "0123456789abcdef0123456789abcdef";

struct MessageCase {
  const char* name;
  std::string text;
  const char* refusal;  // nullptr: accepted
};

class BridgeMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(BridgeMessages, RefusedWithAText) {
  const auto& c = GetParam();
  const auto result = read_bridge_message(c.text, kKey, 1024);
  if (c.refusal) {
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.text;
    EXPECT_EQ(std::get<std::string>(result), c.refusal);
  } else {
    ASSERT_TRUE(std::holds_alternative<BridgeCall>(result)) << std::get<std::string>(result);
  }
}

std::string msg(const std::string& rest) { return "{\"key\":\"" + kKey + "\"" + rest + "}"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeMessages,
    ::testing::Values(
        MessageCase{"well_formed", msg(",\"cmd\":\"get_session\",\"args\":{}"), nullptr},
        MessageCase{"args_absent", msg(",\"cmd\":\"get_session\""), nullptr},
        MessageCase{"not_json", "{\"key\":", "malformed message"},
        MessageCase{"json_array", "[1,2]", "malformed message"},
        MessageCase{"json_string", "\"get_session\"", "malformed message"},
        MessageCase{"empty", "", "malformed message"},
        MessageCase{"no_key", "{\"cmd\":\"get_session\",\"args\":{}}", "message refused"},
        MessageCase{"wrong_key", "{\"key\":\"" + std::string(32, '0') + "\",\"cmd\":\"get_session\"}",
                    "message refused"},
        MessageCase{"key_prefix", "{\"key\":\"0123\",\"cmd\":\"get_session\"}", "message refused"},
        MessageCase{"key_not_string", "{\"key\":123,\"cmd\":\"get_session\"}", "message refused"},
        MessageCase{"cmd_number", msg(",\"cmd\":42"), "malformed message: the command name must be a non-empty string"},
        MessageCase{"cmd_empty", msg(",\"cmd\":\"\""),
                    "malformed message: the command name must be a non-empty string"},
        MessageCase{"args_string", msg(",\"cmd\":\"get_session\",\"args\":\"x\""),
                    "invalid args for command `get_session`: invalid type: string \"x\", expected an object"},
        MessageCase{"args_array", msg(",\"cmd\":\"window|set_size\",\"args\":[1,2]"),
                    "invalid args for command `window|set_size`: invalid type: sequence, expected an object"},
        MessageCase{"too_large", msg(",\"cmd\":\"x\",\"args\":{\"a\":\"" + std::string(2000, 'a') + "\"}"),
                    "message too large"},
        MessageCase{"key_twice", msg(",\"key\":\"" + kKey + "\",\"cmd\":\"get_session\""), "malformed message"},
        MessageCase{"args_twice", msg(",\"cmd\":\"x|y\",\"args\":{},\"args\":{\"a\":1}"), "malformed message"},
        MessageCase{"cmd_twice_escaped", msg(",\"cmd\":\"x|y\",\"\\u0063md\":\"get_session\""), "malformed message"},
        // The JSON reader would stop at the NUL and take what comes before for the whole message.
        MessageCase{"nul_then_more", msg(",\"cmd\":\"get_session\"") + std::string("\0{\"cmd\":1}", 10),
                    "malformed message"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeMessages, CommandArgumentsKeepThePagesOrder) {
  const auto result = read_bridge_message(
      msg(",\"cmd\":\"save_session\",\"args\":{\"session\":{\"token\":7,\"email\":5},\"a\":[1]}"), kKey);
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(result));
  const auto& call = std::get<BridgeCall>(result);
  EXPECT_EQ(call.args_json, "{\"session\":{\"token\":7,\"email\":5},\"a\":[1]}");
  EXPECT_EQ(call.args.at("session").at("token"), 7);
  const auto bare = read_bridge_message(msg(",\"cmd\":\"get_session\""), kKey);
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(bare));
  EXPECT_EQ(std::get<BridgeCall>(bare).args_json, "{}");
}

TEST(BridgeMessages, CommandArgumentsAreThePagesOwnText) {
  const std::string cases[] = {
      R"({"session":{"token":"t","token":"u","email":"e"}})",
      R"({ "a" : [ 1, {"b":"}]\"{"} ] ,"c":null })",
      R"({"text":"\u0041\n","n":1e3,"t":true,"f":false})",
  };
  for (const auto& args : cases) {
    const auto result = read_bridge_message(msg(",\"cmd\":\"save_session\",\"args\":" + args + ",\"z\":[]"), kKey);
    ASSERT_TRUE(std::holds_alternative<BridgeCall>(result)) << args;
    EXPECT_EQ(std::get<BridgeCall>(result).args_json, args);
  }
  // A member name written with escapes is the same member.
  const auto escaped = read_bridge_message(msg(",\"cmd\":\"x|y\",\"\\u0061rgs\" : {\"a\": 2}"), kKey);
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(escaped));
  EXPECT_EQ(std::get<BridgeCall>(escaped).args_json, "{\"a\": 2}");
  EXPECT_EQ(std::get<BridgeCall>(escaped).args.at("a"), 2);
}

TEST(BridgeMessages, DeepNestingIsRefusedUnread) {
  const std::size_t depth = 1000000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  const auto result = read_bridge_message(msg(",\"cmd\":\"save_session\",\"args\":{\"a\":" + deep + "}"), kKey);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result), "malformed message: nested too deeply");
  // Brackets inside strings are text, not nesting.
  const auto text = read_bridge_message(
      msg(",\"cmd\":\"clipboard|write_text\",\"args\":{\"text\":\"" + std::string(500, '[') + "\\\"]\"}"), kKey);
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(text));
  EXPECT_EQ(std::get<BridgeCall>(text).args.at("text"), std::string(500, '[') + "\"]");
  const auto at_limit = read_bridge_message(
      msg(",\"cmd\":\"x|y\",\"args\":{\"a\":" + std::string(126, '[') + std::string(126, ']') + "}"), kKey);
  EXPECT_TRUE(std::holds_alternative<BridgeCall>(at_limit));
}

TEST(BridgeMessages, EmptyLaunchKeyAcceptsNothing) {
  EXPECT_TRUE(std::holds_alternative<std::string>(read_bridge_message("{\"key\":\"\",\"cmd\":\"a\"}", "")));
}

TEST(ArgReader, TextsNameKeyAndOperation) {
  const auto args = nlohmann::json::parse(R"({"width":"wide","title":5})");
  kv::shell::ArgReader r("window|set_size", args);
  EXPECT_FALSE(r.number("width"));
  EXPECT_EQ(r.error(),
            "invalid args `width` for command `window|set_size`: invalid type: string \"wide\", expected a number");
  kv::shell::ArgReader missing("notification|notify", args);
  EXPECT_FALSE(missing.string("body"));
  EXPECT_EQ(
      missing.error(),
      "invalid args `body` for command `notification|notify`: command notification|notify missing required key body");
  kv::shell::ArgReader wrong("notification|notify", args);
  EXPECT_FALSE(wrong.string("title"));
  EXPECT_EQ(wrong.error(),
            "invalid args `title` for command `notification|notify`: invalid type: integer `5`, expected a string");
}

TEST(BridgeAnswer, ValueOrPlainText) {
  EXPECT_EQ(kv::shell::bridge_answer(true, "{\"a\":1}"), "{\"ok\":true,\"value\":{\"a\":1}}");
  EXPECT_EQ(kv::shell::bridge_answer(false, "window|hide not allowed"),
            "{\"ok\":false,\"error\":\"window|hide not allowed\"}");
  // Keys keep the host's order: a stored session reaches the page token first.
  EXPECT_EQ(kv::shell::bridge_answer(true, "{\"token\":\"t\",\"email\":\"e\"}"),
            "{\"ok\":true,\"value\":{\"token\":\"t\",\"email\":\"e\"}}");
  // Bytes that are not UTF-8 cannot break the answer.
  const auto answer = nlohmann::json::parse(kv::shell::bridge_answer(true, "\"\xff\""), nullptr, false);
  EXPECT_FALSE(answer.is_discarded());
}

// A value is sent as it is only when all of it is one JSON value; anything else is refused.
TEST(BridgeAnswer, OnlyAWholeJsonValueIsSent) {
  const std::string refused = R"({"ok":false,"error":"the host produced an unreadable value"})";
  const struct {
    const char* name;
    std::string value;
    std::string answer;
  } cases[] = {
      {"number", "1", R"({"ok":true,"value":1})"},
      {"escaped_nul_in_string", R"("a\u0000b")", R"({"ok":true,"value":"a\u0000b"})"},
      {"nul_after_value", std::string("1\0\0\0{\"key\":2}", 13), refused},
      {"nul_inside_string", std::string("\"a\0b\"", 5), refused},
      {"trailing_nul", std::string("{}\0", 3), refused},
      {"byte_order_mark", "\xEF\xBB\xBF{}", refused},
      {"second_value", "1 2", refused},
      {"trailing_text", "{} x", refused},
      {"empty", "", refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = kv::shell::bridge_answer(true, c.value);
    EXPECT_EQ(answer, c.answer);
    EXPECT_FALSE(nlohmann::json::parse(answer, nullptr, false).is_discarded());
  }
}

}  // namespace
