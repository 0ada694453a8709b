// The session commands on a real Secret Service: a gnome-keyring in a private D-Bus session
// (with_keyring.sh), and a session bus that is not there at all.
#include "commands/commands.h"
#include "shell/secret_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

std::string run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "<popen failed>";
  std::string out;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

// Plants a secret by hand, the way another program could, with the same two attributes.
void plant(const std::string& printf_format) {
  std::string cmd = "printf '" + printf_format +
                    "' | secret-tool store --label=planted service io.kestrova.windows username session";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

std::string stored() {
  return run("secret-tool lookup service io.kestrova.windows username session 2>/dev/null");
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    store = kv::shell::make_platform_secret_store();
    host.store = store.get();
  }
  kv::CommandOutcome call(const std::string& name, const std::string& args = "{}") {
    auto outcome = kv::dispatch(host, name, args);
    EXPECT_TRUE(outcome);
    return outcome.value_or(kv::CommandOutcome{});
  }
  kv::CommandOutcome save(const std::string& session_json) {
    return call("save_session", "{\"session\":" + session_json + "}");
  }

  std::unique_ptr<kv::shell::SecretStore> store;
  kv::CommandHost host;
};

class Keyring : public Store {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTROVA_PRIVATE_KEYRING")) {
      GTEST_SKIP() << "runs only inside with_keyring.sh, never against the user's keyring";
    }
    Store::SetUp();
    ASSERT_TRUE(call("sign_out").ok);
  }
};

TEST_F(Keyring, SaveLoadRoundTrip) {
  struct Case {
    std::string argument, session_json;
  } cases[] = {
      {R"({"token":"a","email":"b"})", R"({"token":"a","email":"b"})"},
      {R"(["a","b"])", R"({"token":"a","email":"b"})"},
      {R"({"x":[1],"email":"b","token":"a","y":{}})", R"({"token":"a","email":"b"})"},
      {R"({"token":"q\"\\\n\u0001\/","email":"j\u00f6rg@m\u00fcller.example"})",
       "{\"token\":\"q\\\"\\\\\\n\\u0001/\",\"email\":\"j\xC3\xB6rg@m\xC3\xBCller.example\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    auto saved = save(c.argument);
    ASSERT_TRUE(saved.ok) << saved.value;
    EXPECT_EQ(saved.value, "null");
    EXPECT_EQ(stored(), c.session_json);  // the secret is the JSON text itself
    auto loaded = call("get_session");
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value, c.session_json);
  }
}

TEST_F(Keyring, SaveReplacesAndSignOutTwiceIsFine) {
  ASSERT_TRUE(save(R"({"token":"first","email":"e"})").ok);
  ASSERT_TRUE(save(R"({"token":"second","email":"e"})").ok);
  EXPECT_EQ(call("get_session").value, R"({"token":"second","email":"e"})");
  EXPECT_EQ(run("secret-tool search --all service io.kestrova.windows 2>&1 | grep -c '^secret = '"), "1\n");
  for (int i = 0; i < 2; ++i) {
    auto out = call("sign_out");
    EXPECT_TRUE(out.ok) << out.value;
    EXPECT_EQ(out.value, "null");
  }
  EXPECT_EQ(call("get_session").value, "null");
  EXPECT_EQ(stored(), "");
}

TEST_F(Keyring, LimitIs1280Utf16CodeUnitsAndAFailedSaveKeepsTheOld) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 code units
  // {"token":"","email":""} is 23 code units.
  struct Case {
    std::string token;
    bool fits;
  } cases[] = {
      {std::string(1257, 'a'), true},
      {std::string(1258, 'a'), false},
      {std::string(1255, 'a') + emoji, true},
      {std::string(1256, 'a') + emoji, false},
      {std::string(1255, 'a') + "\\n", true},   // the escape counts as written: two characters
      {std::string(1256, 'a') + "\\n", false},
  };
  ASSERT_TRUE(save(R"({"token":"old","email":"e"})").ok);
  std::string current = R"({"token":"old","email":"e"})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.size());
    std::string json = "{\"token\":\"" + c.token + "\",\"email\":\"\"}";
    auto out = save(json);
    if (c.fits) {
      EXPECT_TRUE(out.ok) << out.value;
      current = json;
    } else {
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.value, "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    }
    EXPECT_EQ(call("get_session").value, current);
  }
}

TEST_F(Keyring, HandPlantedSecrets) {
  struct Case {
    std::string printf_format;
    std::string loads_as;  // "null" when it must not load
  } cases[] = {
      {"\\377\\376t\\000", "null"},                      // not UTF-8
      {"{\"token\":\"\\351\",\"email\":\"e\"}", "null"},  // Latin-1 byte inside the JSON
      {"not json", "null"},
      {"{\"token\":\"t\"}", "null"},
      {"{\"token\":\"t\",\"email\":\"e\"} trailing", "null"},
      {"[\"t\"]", "null"},
      {"", "null"},
      {" [\"t\",\"e\"]\\n", R"({"token":"t","email":"e"})"},
      {"{\"email\":\"e\",\"token\":\"t\",\"extra\":true}", R"({"token":"t","email":"e"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printf_format);
    plant(c.printf_format);
    auto loaded = call("get_session");
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value, c.loads_as);
  }
  // A save replaces whatever was planted.
  plant("\\377");
  ASSERT_TRUE(save(R"({"token":"t","email":"e"})").ok);
  EXPECT_EQ(call("get_session").value, R"({"token":"t","email":"e"})");
}

// Registered twice: with DBUS_SESSION_BUS_ADDRESS pointing at nothing, and on a private bus whose
// keyring has no unlocked collection.
class Unreachable : public Store {};

TEST_F(Unreachable, LoadIsNullAndSaveRejects) {
  const std::string prefix = "Couldn't access platform secure storage: ";
  auto loaded = call("get_session");
  EXPECT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.value, "null");
  auto saved = save(R"({"token":"t","email":"e"})");
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.value.substr(0, prefix.size()), prefix) << saved.value;
  EXPECT_EQ(saved.value.find("\"t\""), std::string::npos);
}

// Without a bus even deleting cannot be done. (A keyring without collections holds nothing, so
// there deleting succeeds.)
class NoBus : public Store {};

TEST_F(NoBus, SignOutRejects) {
  const std::string prefix = "Couldn't access platform secure storage: ";
  auto out = call("sign_out");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value.substr(0, prefix.size()), prefix) << out.value;
}

}  // namespace
