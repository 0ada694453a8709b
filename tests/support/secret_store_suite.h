// The session commands' contract on a platform's real secret store, written once and run against
// each store (the Secret Service keyring on Linux, the Credential Manager on Windows):
//
//   struct MyPlatform {
//     static const char* skip_reason();          // non-null: this run must not touch the store
//     static std::optional<std::string> stored(); // our secret as UTF-8 text; nullopt when none
//     static void plant(const std::string& text); // writes our secret as another program could
//     static int count();                         // how many secrets of our service there are
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, SecretStoreConformance, MyPlatform);
//
// What only one store can hold (bytes that are not text, a blob of odd size) is tested beside it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "commands/session.h"
#include "shell/services/secret_store.h"

namespace kv::test_support {

// The session commands over the platform's store; a fixture of its own for store-specific tests.
class SessionCommands : public ::testing::Test {
 protected:
  void open_store() {
    store = kv::shell::make_platform_secret_store();
    host.store = store.get();
  }
  kv::commands::CommandOutcome call(const std::string& name, const std::string& args = "{}") {
    auto outcome = kv::commands::dispatch(host, name, args);
    EXPECT_TRUE(outcome);
    return outcome.value_or(kv::commands::CommandOutcome{});
  }
  kv::commands::CommandOutcome save(const std::string& session_json) {
    return call("save_session", "{\"session\":" + session_json + "}");
  }

  std::unique_ptr<kv::shell::SecretStore> store;
  kv::commands::CommandHost host;
};

template <class Platform>
class SecretStoreConformance : public SessionCommands {
 protected:
  void SetUp() override {
    if (const char* why = Platform::skip_reason()) GTEST_SKIP() << why;
    open_store();
    ASSERT_TRUE(call("sign_out").ok);
  }
};

TYPED_TEST_SUITE_P(SecretStoreConformance);

TYPED_TEST_P(SecretStoreConformance, SaveLoadRoundTrip) {
  struct Case {
    std::string argument, session_json;
  } cases[] = {
      {R"({"token":"a","email":"b"})", R"({"token":"a","email":"b"})"},
      {R"(["a","b"])", R"({"token":"a","email":"b"})"},
      {R"({"x":[1],"email":"b","token":"a","y":{}})", R"({"token":"a","email":"b"})"},
      {R"({"token":"q\"\\\n\u0001\/","email":"j\u00f6rg@m\u00fcller.example"})",
       "{\"token\":\"q\\\"\\\\\\n\\u0001/\",\"email\":\"j\xC3\xB6rg@m\xC3\xBCller.example\"}"},
      // Outside the Basic Multilingual Plane (a surrogate pair in UTF-16).
      {R"({"token":"\ud83d\ude00","email":"e"})", "{\"token\":\"\xF0\x9F\x98\x80\",\"email\":\"e\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    auto saved = this->save(c.argument);
    ASSERT_TRUE(saved.ok) << saved.value;
    EXPECT_EQ(saved.value, "null");
    EXPECT_EQ(TypeParam::stored(), c.session_json);  // the secret is the JSON text itself
    auto loaded = this->call("get_session");
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value, c.session_json);
  }
}

TYPED_TEST_P(SecretStoreConformance, SaveReplacesAndSignOutTwiceIsFine) {
  ASSERT_TRUE(this->save(R"({"token":"first","email":"e"})").ok);
  ASSERT_TRUE(this->save(R"({"token":"second","email":"e"})").ok);
  EXPECT_EQ(this->call("get_session").value, R"({"token":"second","email":"e"})");
  EXPECT_EQ(TypeParam::count(), 1);
  for (int i = 0; i < 2; ++i) {
    auto out = this->call("sign_out");
    EXPECT_TRUE(out.ok) << out.value;
    EXPECT_EQ(out.value, "null");
  }
  EXPECT_EQ(TypeParam::stored(), std::nullopt);
  EXPECT_EQ(this->call("get_session").value, "null");
}

// Windows' limit (2560 bytes of UTF-16) holds on every platform, so a session saved on one fits
// the other.
TYPED_TEST_P(SecretStoreConformance, LimitIs1280Utf16CodeUnitsAndAFailedSaveKeepsTheOld) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 code units
  // {"token":"","email":""} is 23 code units.
  struct Case {
    std::string token;
    bool fits;
  } cases[] = {
      {std::string(1257, 'a'), true},          {std::string(1258, 'a'), false},
      {std::string(1255, 'a') + emoji, true},  {std::string(1256, 'a') + emoji, false},
      {std::string(1255, 'a') + "\\n", true},  // the escape counts as written: two characters
      {std::string(1256, 'a') + "\\n", false},
  };
  ASSERT_TRUE(this->save(R"({"token":"old","email":"e"})").ok);
  std::string current = R"({"token":"old","email":"e"})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.size());
    std::string json = "{\"token\":\"" + c.token + "\",\"email\":\"\"}";
    auto out = this->save(json);
    if (c.fits) {
      EXPECT_TRUE(out.ok) << out.value;
      current = json;
      EXPECT_EQ(kv::commands::utf16_length(TypeParam::stored().value_or("")), 1280u);
    } else {
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.value, "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    }
    EXPECT_EQ(this->call("get_session").value, current);
  }
}

// Text another program left under our name: only a whole session loads.
TYPED_TEST_P(SecretStoreConformance, PlantedText) {
  const std::string ok = R"({"token":"t","email":"e"})";
  struct Case {
    std::string text;
    std::string loads_as;  // "null" when it must not load
  } cases[] = {
      {"not json", "null"},
      {R"({"token":"t"})", "null"},
      {ok + " trailing", "null"},
      {R"(["t"])", "null"},
      {"", "null"},
      {" [\"t\",\"e\"]\n", ok},
      {R"({"email":"e","token":"t","extra":true})", ok},
      {"[\"t\",\"\xC3\xA9\xE2\x82\xAC\"]", "{\"token\":\"t\",\"email\":\"\xC3\xA9\xE2\x82\xAC\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TypeParam::plant(c.text);
    auto loaded = this->call("get_session");
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value, c.loads_as);
  }
  // A save replaces whatever was planted.
  TypeParam::plant("not json");
  ASSERT_TRUE(this->save(R"({"token":"s","email":"e"})").ok);
  EXPECT_EQ(this->call("get_session").value, R"({"token":"s","email":"e"})");
  EXPECT_EQ(TypeParam::count(), 1);
}

REGISTER_TYPED_TEST_SUITE_P(SecretStoreConformance, SaveLoadRoundTrip, SaveReplacesAndSignOutTwiceIsFine,
                            LimitIs1280Utf16CodeUnitsAndAFailedSaveKeepsTheOld, PlantedText);

}  // namespace kv::test_support
