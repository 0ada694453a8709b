// Launch at login: the state rule as a table, then the same table through a private registry
// key, then what switching on and off writes.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "shell/win/autostart_rules.h"
#include "shell/win/facilities.h"
#include "shell/win/utf16.h"

namespace kv::shell::win {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the first byte is set and the last eight are zero, which the rule reads as on. These bytes
// serve both as input to the state table and as the value that enabling must write, so a change
// here moves both.
const Bytes kEnabled = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// What the system's start-up settings write when the user switches an entry off: 03 and the
// time of the change as a FILETIME.
const Bytes kUserDisabled = {0x03, 0, 0, 0, 0x70, 0x1c, 0x52, 0x3e, 0x8a, 0x2f, 0xd9, 0x01};

// In `approval`, nullopt means that there is no approval value, while `Bytes{}` is a value that
// exists and holds no bytes; the table has a row for each. `name` only labels failures.
struct StateCase {
  const char* name;
  RunValue run;
  std::optional<Bytes> approval;
  bool on;
};

// The rows pin one rule: the state is on when the Run value is a string and the approval is
// missing, shorter than eight bytes, or ends in eight zero bytes. The first byte does not decide:
// 3 followed by zeros in the last eight reads on, while 2 with a 1 at index 4 of twelve reads off,
// because index 4 is the first of the last eight.
const StateCase kStates[] = {
    {"nothing", RunValue::absent, std::nullopt, false},
    {"approval_without_run", RunValue::absent, kEnabled, false},
    {"run_only", RunValue::string, std::nullopt, true},
    {"enabled", RunValue::string, kEnabled, true},
    {"user_disabled", RunValue::string, kUserDisabled, false},
    {"empty_approval", RunValue::string, Bytes{}, true},
    {"short_nonzero", RunValue::string, Bytes{3, 1, 2, 3, 4, 5, 6}, true},
    {"eight_zeros", RunValue::string, Bytes(8, 0), true},
    {"eight_last_nonzero", RunValue::string, Bytes{0, 0, 0, 0, 0, 0, 0, 1}, false},
    {"trailing_zeros_after_flag", RunValue::string, Bytes{3, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    {"first_of_last_eight", RunValue::string, Bytes{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false},
    {"last_byte", RunValue::string, Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
    {"long_trailing_zeros", RunValue::string, Bytes{3, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    {"run_not_string", RunValue::other, std::nullopt, false},
    {"run_not_string_enabled", RunValue::other, kEnabled, false},
};

// The rule takes values that were already read, so this table runs without the registry.
// AutostartRegistry.StateTable puts the same approvals through real keys.
TEST(AutostartRule, Table) {
  for (const auto& c : kStates) {
    EXPECT_EQ(autostart_reads_on(c.run, c.approval), c.on) << c.name;
  }
}

// Ties the shell's own approval bytes to the table's literal, so the later comparisons with
// kEnabled check the value that the rule was tested on.
TEST(AutostartRule, EnabledApprovalIsTwelveBytes) { EXPECT_EQ(startup_approval_enabled(), kEnabled); }

struct LineCase {
  const char* program;
  std::vector<std::string> args;
  const char* text;
};

// The program is quoted even when it has no blank; an argument is quoted only when it needs it. An
// empty argument becomes "" so that it is not lost, an inner quote gets a backslash, and a
// backslash at the end of a quoted argument is doubled, since a single one would escape the
// closing quote and run on into the next argument.
const LineCase kLines[] = {
    {"C:\\Program Files\\Kestrova\\kestrova.exe",
     {"--autostart"},
     "\"C:\\Program Files\\Kestrova\\kestrova.exe\" --autostart"},
    {"C:\\k\\kestrova.exe", {"--autostart"}, "\"C:\\k\\kestrova.exe\" --autostart"},
    {"C:\\k\\kestrova.exe", {}, "\"C:\\k\\kestrova.exe\""},
    {"C:\\k\\k.exe", {"--a", "--b"}, "\"C:\\k\\k.exe\" --a --b"},
    {"C:\\k\\k.exe", {"two words"}, "\"C:\\k\\k.exe\" \"two words\""},
    {"C:\\k\\k.exe", {""}, "\"C:\\k\\k.exe\" \"\""},
    {"C:\\k\\k.exe", {"say \"hi\""}, "\"C:\\k\\k.exe\" \"say \\\"hi\\\"\""},
    {"C:\\k\\k.exe", {"dir with blank\\"}, "\"C:\\k\\k.exe\" \"dir with blank\\\\\""},
};

TEST(RunValue, Text) {
  for (const auto& c : kLines) EXPECT_EQ(run_value_text(c.program, c.args), c.text) << c.text;
}

// The system's own command-line reader gives back the program and each argument unchanged.
TEST(RunValue, SystemReadsItBack) {
  for (const auto& c : kLines) {
    int count = 0;
    // The temporary wide string lives until the end of this full expression, long enough for the
    // call. The result holds its own copies of the arguments.
    LPWSTR* argv = CommandLineToArgvW(utf8_to_wide(run_value_text(c.program, c.args)).c_str(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> got;
    for (int i = 0; i < count; ++i) got.push_back(wide_to_utf8(argv[i]));
    // The pointer array and its strings are one block, released by this single call, so the
    // strings are copied into `got` first.
    LocalFree(argv);
    std::vector<std::string> want{c.program};
    want.insert(want.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(got, want) << c.text;
  }
}

// After an installer or a reboot ended it, a program hidden in the tray comes back hidden, one
// whose window showed comes back showing it.
TEST(RestartArguments, HiddenComesBackHidden) {
  // True stands for a hidden window and gives the arguments alone, without the program, quoted as
  // in a Run value. False gives an empty text whatever the arguments are, and so does a hidden
  // program without arguments.
  EXPECT_EQ(restart_arguments_text(true, {"--autostart"}), "--autostart");
  EXPECT_EQ(restart_arguments_text(false, {"--autostart"}), "");
  EXPECT_EQ(restart_arguments_text(true, {"--a", "two words"}), "--a \"two words\"");
  EXPECT_EQ(restart_arguments_text(true, {}), "");
}

// Each test works in its own tree under HKEY_CURRENT_USER, named after the process id, so parallel
// runs do not meet and the user's real start-up entries stay untouched.
class AutostartRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = L"Software\\KestrovaTests\\autostart-" + std::to_wstring(GetCurrentProcessId());
    keys_.root = HKEY_CURRENT_USER;
    keys_.run = base_ + L"\\Run";
    keys_.approved = base_ + L"\\StartupApproved\\Run";
    // A run that ended before TearDown may have left a tree under a reused process id. The result
    // is ignored because a missing tree is the usual case.
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str()); }

  // Creates the key when it is missing and writes the one value name that the fixture's tests
  // share. `size` counts bytes, including the terminator for strings. A failed ASSERT leaves this
  // helper only, not the calling test.
  void set(const std::wstring& path, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, L"Kestrova", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Type and bytes of a value, or nullopt when absent.
  std::optional<std::pair<DWORD, Bytes>> get(const std::wstring& path) {
    DWORD type = 0, size = 0;
    // The first call has no buffer and only learns the size. RRF_NOEXPAND keeps a REG_EXPAND_SZ
    // value as stored instead of filling in environment variables.
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"Kestrova", RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    Bytes bytes(size);
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"Kestrova", RRF_RT_ANY | RRF_NOEXPAND, &type, bytes.data(),
                     &size) != ERROR_SUCCESS)
      return std::nullopt;
    // The size from the first call can be larger than what the second one delivers; trimming to
    // the delivered size lets callers compare lengths exactly.
    bytes.resize(size);
    return std::make_pair(type, bytes);
  }

  std::wstring base_;
  AutostartKeys keys_;
};

TEST_F(AutostartRegistry, StateTable) {
  static const wchar_t kCommand[] = L"\"C:\\k\\kestrova.exe\" --autostart";
  static const DWORD kDword = 1;
  struct Run {
    const char* name;
    std::optional<DWORD> type;
    bool string;
  };
  // `string` says whether the registry type counts as a command. REG_MULTI_SZ, REG_BINARY and
  // REG_DWORD do not, although the first two hold the very same bytes as the REG_SZ case.
  const Run runs[] = {{"absent", std::nullopt, false},        {"REG_SZ", REG_SZ, true},
                      {"REG_EXPAND_SZ", REG_EXPAND_SZ, true}, {"REG_DWORD", REG_DWORD, false},
                      {"REG_BINARY", REG_BINARY, false},      {"REG_MULTI_SZ", REG_MULTI_SZ, false}};
  for (const auto& run : runs) {
    for (const auto& c : kStates) {
      // Non-string values come from `runs` here, and the approvals of the skipped rows, none and
      // kEnabled, also occur in other rows, so no combination is lost.
      if (c.run == RunValue::other) continue;
      // Without a clean tree, an approval from the row before would still be there for a row that
      // has none.
      RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
      if (run.type) {
        if (*run.type == REG_DWORD) set(keys_.run, REG_DWORD, &kDword, sizeof kDword);
        else set(keys_.run, *run.type, kCommand, sizeof kCommand);
      }
      if (c.approval) set(keys_.approved, REG_BINARY, c.approval->data(), static_cast<DWORD>(c.approval->size()));
      // `c.on` cannot serve here because it belongs to the row's own Run kind. The row "nothing"
      // expects off, yet its missing approval combined with a REG_SZ value must read on.
      const bool want = run.string && autostart_reads_on(RunValue::string, c.approval);
      EXPECT_EQ(autostart_is_enabled("Kestrova", keys_), want) << run.name << " / " << c.name;
    }
  }
}

TEST_F(AutostartRegistry, EnableWritesQuotedPathAndApproval) {
  ASSERT_EQ(autostart_enable("Kestrova", {"--autostart"}, keys_), std::nullopt);
  wchar_t module[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH * 4);
  ASSERT_GT(n, 0u);
  const std::wstring path(module, n);
  // Makes sure that the path compared below is that of the running test program; renaming the
  // executable means changing this text.
  EXPECT_NE(path.find(L"kv_win_facilities_test.exe"), std::wstring::npos) << wide_to_utf8(path);

  const auto run = get(keys_.run);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->first, static_cast<DWORD>(REG_SZ));
  const std::wstring want = L"\"" + path + L"\" --autostart";
  const auto& bytes = run->second;
  // The stored size includes the terminating zero, hence the extra character. This has to hold
  // before the next line, which builds a string by reading up to that zero.
  ASSERT_EQ(bytes.size(), (want.size() + 1) * sizeof(wchar_t));
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data())), want);

  const auto approval = get(keys_.approved);
  ASSERT_TRUE(approval);
  EXPECT_EQ(approval->first, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(approval->second, kEnabled);
  EXPECT_TRUE(autostart_is_enabled("Kestrova", keys_));
}

TEST_F(AutostartRegistry, EnableOverridesTheUsersSwitch) {
  set(keys_.approved, REG_BINARY, kUserDisabled.data(), static_cast<DWORD>(kUserDisabled.size()));
  // Shows that the stored bytes really read as off, so that the later "on" can only come from
  // enabling, which overwrites the approval.
  ASSERT_FALSE(autostart_is_enabled("Kestrova", keys_));
  ASSERT_EQ(autostart_enable("Kestrova", {"--autostart"}, keys_), std::nullopt);
  EXPECT_EQ(get(keys_.approved)->second, kEnabled);
  EXPECT_TRUE(autostart_is_enabled("Kestrova", keys_));
}

TEST_F(AutostartRegistry, DisableRemovesRunAndKeepsApproval) {
  ASSERT_EQ(autostart_enable("Kestrova", {"--autostart"}, keys_), std::nullopt);
  ASSERT_EQ(autostart_disable("Kestrova", keys_), std::nullopt);
  // Only the Run value goes. The approval still says enabled afterwards, so the entry reads off
  // purely because the Run value is missing.
  EXPECT_FALSE(get(keys_.run));
  const auto approval = get(keys_.approved);
  ASSERT_TRUE(approval);
  EXPECT_EQ(approval->second, kEnabled);
  EXPECT_FALSE(autostart_is_enabled("Kestrova", keys_));
  // Off again, and off with no key at all, are fine.
  EXPECT_EQ(autostart_disable("Kestrova", keys_), std::nullopt);
  // The call above met an existing key without the value; now the keys themselves are gone. Both
  // count as success.
  RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
  EXPECT_EQ(autostart_disable("Kestrova", keys_), std::nullopt);
}

// The Run key is shared with other programs, so switching on and off may touch the named value
// alone and must not remove the key.
TEST_F(AutostartRegistry, OtherValuesInTheKeysStay) {
  static const wchar_t kOther[] = L"\"C:\\other\\other.exe\"";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keys_.run.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(kOther), sizeof kOther);
  RegCloseKey(key);
  ASSERT_EQ(autostart_enable("Kestrova", {"--autostart"}, keys_), std::nullopt);
  ASSERT_EQ(autostart_disable("Kestrova", keys_), std::nullopt);
  DWORD size = 0;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, keys_.run.c_str(), L"Other", RRF_RT_REG_SZ, nullptr, nullptr, &size),
            ERROR_SUCCESS);
}

}  // namespace
}  // namespace kv::shell::win

namespace kv::shell::win {
namespace {

// The default keys are the current user's real start-up keys (the test prefix is private).
TEST(AutostartDefaultKeys, AreTheUsersStartupKeys) {
  const wchar_t* run = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  const wchar_t* approved = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
  // This test writes to the user's real keys, so the process id in the name keeps it apart from
  // any entry that is really in use.
  const std::string name = "KestrovaTest" + std::to_string(GetCurrentProcessId());
  const std::wstring wname = utf8_to_wide(name);
  ASSERT_EQ(autostart_enable(name, {"--autostart"}), std::nullopt);
  DWORD size = 0;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, run, wname.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, approved, wname.c_str(), RRF_RT_REG_BINARY, nullptr, nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  EXPECT_TRUE(autostart_is_enabled(name));
  ASSERT_EQ(autostart_disable(name), std::nullopt);
  EXPECT_FALSE(autostart_is_enabled(name));
  // Disabling keeps the approval value, so it has to be removed by hand here, or each run would
  // leave one more in the user's real key.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, approved, wname.c_str());
}

}  // namespace
}  // namespace kv::shell::win
