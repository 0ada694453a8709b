#include <gtest/gtest.h>

#include "shell/autostart_entry.h"

namespace {

using kv::shell::autostart_entry_is_on;
using kv::shell::autostart_entry_text;
using kv::shell::desktop_exec_line;

struct StateCase {
  const char* name;
  const char* text;
  bool on;
};

class AutostartState : public ::testing::TestWithParam<StateCase> {};

TEST_P(AutostartState, ReadsTheUsersChoice) { EXPECT_EQ(autostart_entry_is_on(GetParam().text), GetParam().on); }

INSTANTIATE_TEST_SUITE_P(
    Cases, AutostartState,
    ::testing::Values(
        StateCase{"plain", "[Desktop Entry]\nType=Application\nExec=/opt/k --autostart\n", true},
        StateCase{"enabled_true", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        StateCase{"hidden", "[Desktop Entry]\nExec=/opt/k --autostart\nHidden=true\n", false},
        StateCase{"hidden_false", "[Desktop Entry]\nHidden=false\n", true},
        StateCase{"gnome_disabled", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        StateCase{"spaces_around_equals", "[Desktop Entry]\nHidden = true\n", false},
        StateCase{"crlf", "[Desktop Entry]\r\nX-GNOME-Autostart-enabled=false\r\n", false},
        StateCase{"comment_does_not_count", "[Desktop Entry]\n# Hidden=true\n", true},
        StateCase{"other_group_does_not_count", "[Desktop Entry]\nExec=x\n[Desktop Action new]\nHidden=true\n", true},
        StateCase{"no_group", "Hidden=false\n", false}, StateCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutostartEntry, ExecIsThePathAndTheArgument) {
  EXPECT_EQ(desktop_exec_line("/opt/kestrova/kestrova", {"--autostart"}), "/opt/kestrova/kestrova --autostart");
  const std::string text = autostart_entry_text("Kestrova", "/opt/kestrova/kestrova", {"--autostart"});
  EXPECT_NE(text.find("\nExec=/opt/kestrova/kestrova --autostart\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=Kestrova\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_TRUE(autostart_entry_is_on(text));
}

TEST(AutostartEntry, ReservedCharactersAreQuoted) {
  // A blank needs quotes; inside them $ and " are escaped; % is doubled; the value escapes "\".
  EXPECT_EQ(desktop_exec_line("/home/a b/kestrova", {"--autostart"}), "\"/home/a b/kestrova\" --autostart");
  EXPECT_EQ(desktop_exec_line("/x/$HOME\"q", {}), "\"/x/\\$HOME\\\"q\"");
  EXPECT_EQ(desktop_exec_line("/x/100%", {}), "/x/100%%");
  const std::string text = autostart_entry_text("K", "/x/a\\b", {});
  EXPECT_NE(text.find("\nExec=\"/x/a\\\\\\\\b\"\n"), std::string::npos) << text;
}

}  // namespace
