// Command routing and argument decoding. Every case here is refused before any work starts, so
// no credential store or browser is needed.
#include "commands/commands.h"

#include <gtest/gtest.h>

#include "shell/bridge_message.h"

namespace {

// One call and the complete text it must be refused with; args is the raw JSON text handed to
// dispatch, so it may also be malformed.
struct Case {
  std::string command, args, rejection;
};

class DispatchArgs : public ::testing::Test {
 protected:
  // The text returned by the first callback is an opening failure, and dispatch passes it on as
  // the rejection, so even a well-formed sign-in ends here. The event callback keeps only the
  // event's name. The lambdas reach opened and events through this, and those are constructed
  // after host, so they must not be called before the fixture is complete.
  kv::commands::CommandHost host{[this](const std::string& url) -> std::optional<std::string> {
                                   opened.push_back(url);
                                   return "opener not wanted here";
                                 },
                                 [this](const std::string& e, const std::string&) { events.push_back(e); }, [] {},
                                 nullptr};
  std::vector<std::string> opened, events;
};

TEST_F(DispatchArgs, RejectsWithTheArgumentTexts) {
  // Long enough to pass the challenge check that "x" fails, which lets one case get as far as the
  // opener.
  const std::string ok_challenge(43, 'a');
  // Several rules show only when cases are compared. A provider that is null or absent is
  // accepted, so the complaint moves on to challenge, while a provider of the wrong type is
  // refused even when challenge is missing too. Text that is not JSON, or is an array, counts as
  // having no keys and so reports server as missing. Key names are case-sensitive: the extra
  // "Server":5 is ignored. A session may be an object or an array, but an array must have exactly
  // two elements, so lengths 1 and 3 fail with different texts.
  Case cases[] = {
      {"start_sign_in", "{}",
       "invalid args `server` for command `start_sign_in`: command start_sign_in missing required key server"},
      {"start_sign_in", R"({"provider":"google","challenge":"x"})",
       "invalid args `server` for command `start_sign_in`: command start_sign_in missing required key server"},
      {"start_sign_in", R"({"server":null,"challenge":"x"})",
       "invalid args `server` for command `start_sign_in`: invalid type: null, expected a string"},
      {"start_sign_in", R"({"server":5})",
       "invalid args `server` for command `start_sign_in`: invalid type: integer `5`, expected a string"},
      {"start_sign_in", R"({"server":"s","provider":1.5})",
       "invalid args `provider` for command `start_sign_in`: invalid type: floating point `1.5`, expected a string"},
      {"start_sign_in", R"({"server":"s","provider":true,"challenge":5})",
       "invalid args `provider` for command `start_sign_in`: invalid type: boolean `true`, expected a string"},
      {"start_sign_in", R"({"server":"s","provider":["google"]})",
       "invalid args `provider` for command `start_sign_in`: invalid type: sequence, expected a string"},
      {"start_sign_in", R"({"server":"s","provider":null})",
       "invalid args `challenge` for command `start_sign_in`: command start_sign_in missing required key challenge"},
      {"start_sign_in", R"({"server":"s"})",
       "invalid args `challenge` for command `start_sign_in`: command start_sign_in missing required key challenge"},
      {"start_sign_in", R"({"server":"s","challenge":{}})",
       "invalid args `challenge` for command `start_sign_in`: invalid type: map, expected a string"},
      {"start_sign_in", R"({"server":"s","challenge":"x"})", "bad sign-in challenge"},
      {"start_sign_in", R"({"server":"s","challenge":")" + ok_challenge + R"(","Server":5})", "opener not wanted here"},
      {"start_sign_in", "not json",
       "invalid args `server` for command `start_sign_in`: command start_sign_in missing required key server"},
      {"start_sign_in", R"(["s","p","c"])",
       "invalid args `server` for command `start_sign_in`: command start_sign_in missing required key server"},
      {"save_session", "{}",
       "invalid args `session` for command `save_session`: command save_session missing required key session"},
      {"save_session", R"({"session":{"token":"t"}})",
       "invalid args `session` for command `save_session`: missing field `email`"},
      {"save_session", R"({"session":{"email":"e"}})",
       "invalid args `session` for command `save_session`: missing field `token`"},
      {"save_session", R"({"session":{"token":"t","token":"t","email":"e"}})",
       "invalid args `session` for command `save_session`: duplicate field `token`"},
      {"save_session", R"({"session":null})",
       "invalid args `session` for command `save_session`: invalid type: null, expected struct Session"},
      {"save_session", R"({"session":"t"})",
       "invalid args `session` for command `save_session`: invalid type: string \"t\", expected struct Session"},
      {"save_session", R"({"session":["t"]})",
       "invalid args `session` for command `save_session`: invalid length 1, expected struct Session with 2 elements"},
      {"save_session", R"({"session":["t","e","x"]})",
       "invalid args `session` for command `save_session`: invalid length 3, expected fewer elements in array"},
      {"save_session", R"({"session":{"token":"t","email":7}})",
       "invalid args `session` for command `save_session`: invalid type: integer `7`, expected a string"},
      // Fields are read in the order they were written.
      {"save_session", R"({"session":{"token":7,"email":5}})",
       "invalid args `session` for command `save_session`: invalid type: integer `7`, expected a string"},
      {"save_session", R"({"session":{"email":5,"token":7}})",
       "invalid args `session` for command `save_session`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    auto outcome = kv::commands::dispatch(host, c.command, c.args);
    // An empty result would mean the name was not recognised at all, which differs from a refusal;
    // stopping here also keeps the lines below from dereferencing it.
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->value, c.rejection);
  }
  // This covers the case that reached the opener as well: its failure must end the call without an
  // event.
  EXPECT_TRUE(events.empty());  // no refused call starts a receiver
}

// Names must match exactly: an extra letter, a capital, a trailing space, a hyphen for an
// underscore and the empty name all give an empty result rather than a failed outcome. The error
// text therefore comes from a separate function that the caller has to use.
TEST_F(DispatchArgs, UnknownNamesAreNotHandled) {
  for (std::string name : {"get_sessions", "Get_session", "get_session ", "", "start-sign-in"}) {
    EXPECT_FALSE(kv::commands::dispatch(host, name, "{}")) << name;
  }
  EXPECT_EQ(kv::commands::command_not_found_text("get_sessions"), "Command get_sessions not found");
}

// All three arguments are bad here, and challenge is written first, yet the missing server is
// reported. The command's own order decides, unlike the fields inside a session, where the written
// order does.
TEST_F(DispatchArgs, ArgumentOrderDecidesWhichFailureIsReported) {
  // server is checked before provider, provider before challenge.
  auto outcome = kv::commands::dispatch(host, "start_sign_in", R"({"challenge":1,"provider":2})");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->value,
            "invalid args `server` for command `start_sign_in`: command start_sign_in missing required key server");
}

// The host's last member is a null store pointer. The answer is a success carrying JSON null, just
// as if nobody were signed in, and the unknown argument is ignored.
TEST_F(DispatchArgs, WithoutAStoreGetSessionStillResolvesNull) {
  auto outcome = kv::commands::dispatch(host, "get_session", "{\"ignored\":1}");
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->ok);
  EXPECT_EQ(outcome->value, "null");
}

// The page's own text reaches the command: a member it names twice is refused by the command,
// not merged on the way.
TEST_F(DispatchArgs, ArgumentsArriveThroughTheBridgeAsThePageWroteThem) {
  // The same key goes into the message and into the reader's second parameter, so the key check
  // passes and the test is about the arguments alone.
  const std::string key(32, 'k');
  // The first text repeats token with different values, the second with equal ones, so it is the
  // repetition that is refused, not a conflict. The second also has odd spacing and another field
  // order, which would reveal any reformatting on the way.
  const std::string args[] = {
      R"({"session":{"token":"t","token":"u","email":"e"}})",
      R"({ "session" : { "email":"e", "token":"t", "token":"t" } })",
  };
  for (const auto& a : args) {
    SCOPED_TRACE(a);
    const auto read =
        kv::shell::read_bridge_message(R"({"key":")" + key + R"(","cmd":"save_session","args":)" + a + "}", key);
    // The reader's error text is fetched only when the assertion fails; on success the variant
    // holds a BridgeCall, and std::get<std::string> would throw.
    ASSERT_TRUE(std::holds_alternative<kv::shell::BridgeCall>(read)) << std::get<std::string>(read);
    const auto& call = std::get<kv::shell::BridgeCall>(read);
    // Byte-for-byte equality matters: parsing and writing the arguments out again could drop one
    // of the two tokens, and the command would then see a valid session.
    EXPECT_EQ(call.args_json, a);
    auto outcome = kv::commands::dispatch(host, call.cmd, call.args_json);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->value, "invalid args `session` for command `save_session`: duplicate field `token`");
  }
}

}  // namespace
