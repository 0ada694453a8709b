#include <gtest/gtest.h>

#include "host/args.h"

namespace {

struct ArgsCase {
  const char* name;
  std::vector<std::string> argv;
  bool at_login;
};

class AutostartArgument : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(AutostartArgument, OnlyTheExactArgumentCounts) {
  EXPECT_EQ(kv::host::started_at_login(GetParam().argv), GetParam().at_login);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutostartArgument,
    ::testing::Values(ArgsCase{"plain", {"/usr/bin/kestrova"}, false},
                      ArgsCase{"exact", {"/usr/bin/kestrova", "--autostart"}, true},
                      ArgsCase{"among_others", {"/usr/bin/kestrova", "--verbose", "--autostart", "x"}, true},
                      ArgsCase{"upper_case", {"/usr/bin/kestrova", "--AUTOSTART"}, false},
                      ArgsCase{"mixed_case", {"/usr/bin/kestrova", "--Autostart"}, false},
                      ArgsCase{"equals_suffix", {"/usr/bin/kestrova", "--autostart=1"}, false},
                      ArgsCase{"equals_empty", {"/usr/bin/kestrova", "--autostart="}, false},
                      ArgsCase{"single_dash", {"/usr/bin/kestrova", "-autostart"}, false},
                      ArgsCase{"trailing_blank", {"/usr/bin/kestrova", "--autostart "}, false},
                      ArgsCase{"program_path_itself", {"--autostart"}, true}, ArgsCase{"empty", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
