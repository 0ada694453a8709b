// The session commands on a real Secret Service: a gnome-keyring in a private D-Bus session
// (with_keyring.sh), and a session bus that is not there at all.
#include "commands/commands.h"
#include "commands/session_store.h"
#include "shell/services/secret_store.h"
#include "tests/support/secret_store_suite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using kv::test_support::SessionCommands;

std::string run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "<popen failed>";
  std::string out;
  char buf[512];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

const std::string kAttributes = std::string("service ") + kv::commands::kSessionService + " username " +
                                kv::commands::kSessionUser;

// The keyring as another program sees it, through secret-tool with the same two attributes.
struct KeyringPlatform {
  static const char* skip_reason() {
    return std::getenv("KESTROVA_PRIVATE_KEYRING")
               ? nullptr
               : "runs only inside with_keyring.sh, never against the user's keyring";
  }
  static std::optional<std::string> stored() {
    if (count() == 0) return std::nullopt;
    return run("secret-tool lookup " + kAttributes + " 2>/dev/null");
  }
  // The bytes as they are, whatever they are.
  static void plant(const std::string& bytes) {
    FILE* pipe = popen(("secret-tool store --label=planted " + kAttributes).c_str(), "w");
    ASSERT_TRUE(pipe);
    fwrite(bytes.data(), 1, bytes.size(), pipe);
    ASSERT_EQ(pclose(pipe), 0);
  }
  static int count() {
    return std::atoi(run(std::string("secret-tool search --all service ") + kv::commands::kSessionService +
                         " 2>&1 | grep -c '^secret = '")
                         .c_str());
  }
};

}  // namespace

namespace kv::test_support {
INSTANTIATE_TYPED_TEST_SUITE_P(Keyring, SecretStoreConformance, KeyringPlatform);
}

namespace {

class Keyring : public SessionCommands {
 protected:
  void SetUp() override {
    if (const char* why = KeyringPlatform::skip_reason()) GTEST_SKIP() << why;
    open_store();
    ASSERT_TRUE(call("sign_out").ok);
  }
};

// Bytes that are not UTF-8 text never load.
TEST_F(Keyring, PlantedBytesThatAreNotText) {
  const std::string cases[] = {
      std::string("\xFF\xFEt\x00", 4),
      "{\"token\":\"\xE9\",\"email\":\"e\"}",  // a Latin-1 byte inside the JSON
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes);
    KeyringPlatform::plant(bytes);
    auto loaded = call("get_session");
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value, "null");
  }
}

// Registered twice: with DBUS_SESSION_BUS_ADDRESS pointing at nothing, and on a private bus whose
// keyring has no unlocked collection.
class Unreachable : public SessionCommands {
 protected:
  void SetUp() override { open_store(); }
};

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
class NoBus : public Unreachable {};

TEST_F(NoBus, SignOutRejects) {
  const std::string prefix = "Couldn't access platform secure storage: ";
  auto out = call("sign_out");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value.substr(0, prefix.size()), prefix) << out.value;
}

}  // namespace
