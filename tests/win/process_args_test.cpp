// Run as: kv_win_process_args_tests <the arguments of kArgs>. The arguments must come back as
// the same UTF-8 text, also outside the ANSI code page and with quotes, blanks and backslashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/services/process_args.h"

namespace {

int g_argc = 0;
char** g_argv = nullptr;

const std::vector<std::string> kArgs = {"--autostart",
                                        "Zo\xc3\xab \xc3\x98rsted",
                                        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe2\x98\x83",
                                        "a b",
                                        "say \"hi\"",
                                        "back\\slash\\"};

TEST(ProcessArguments, AreTheWideCommandLineInUtf8) {
  const std::vector<std::string> args = kv::shell::process_arguments(g_argc, g_argv);
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("kv_win_process_args_tests"), std::string::npos) << args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  EXPECT_EQ(rest, kArgs);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  g_argc = argc;
  g_argv = argv;
  return RUN_ALL_TESTS();
}
