// What administrators and users set for WebView2 programs: the environment variable first, then
// the policy value in HKLM, then in HKCU, each named by the program's file name or "*". Settings
// that cannot be used are skipped with a line in the log. Written into the private Wine prefix
// and this process's environment (only with KESTROVA_PRIVATE_REGISTRY set), removed again.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shell/win/webview2/overrides.h"
#include "shell/win/webview2/runtime_paths.h"
#include "tests/win/webview2/registry_fixture.h"

namespace wv2 = kv::shell::win::wv2;
using kvtest::Hive;
using kvtest::kMachine32;
using kvtest::kUser;

namespace {

// Every case is laid down for real and then read: make() writes its settings to the environment or
// the registry, read() adds the folders and calls read_runtime_overrides() with this program name,
// and the test compares the outcome and the log. A setting is known by its index in the case,
// which also names its folder, so the expected path follows from the chosen index. Cases within a
// test share one environment and registry, so read() cleans up before laying down the next.
const wchar_t* kExe = L"kv_win_webview2_tests.exe";

// Every folder the cases make lies below this one, so removing this tree clears them all.
std::wstring overrides_root() { return kvtest::temp_root(L"kv-webview2-overrides-test"); }

// Where one setting is made.
enum class Place { variable, machine_exe, machine_any, user_exe, user_any };

// What it holds.
enum class Holds {
  text,       // the case's text as REG_SZ (or the variable's value)
  number,     // REG_DWORD of the case's number
  expand_sz,  // the text as REG_EXPAND_SZ
};

struct Setting {
  Place place;
  std::wstring text;  // "@" is replaced by a folder of this setting's own
  Holds holds = Holds::text;
  DWORD number = 0;
};

// The folder "@" stands for in setting `index`.
std::wstring own_folder(size_t index) { return overrides_root() + L"\\" + std::to_wstring(index) + L"\\121.0.2277.83"; }

// Replaces only the first "@" and leaves text without one as it is. For setting 0, "@\" becomes
// the root followed by \0\121.0.2277.83\, with the trailing separator kept.
std::wstring text_of(size_t index, const Setting& setting) {
  std::wstring text = setting.text;
  const size_t at = text.find(L'@');
  if (at != std::wstring::npos) text.replace(at, 1, own_folder(index));
  return text;
}

// How the reading names the place in its log line.
std::wstring place_name(Place place, const wchar_t* variable, const wchar_t* policy) {
  if (place == Place::variable) return variable;
  const bool machine = place == Place::machine_exe || place == Place::machine_any;
  const bool exe = place == Place::machine_exe || place == Place::user_exe;
  // expect_skipped() searches the log for this exact wording, so it has to change together with
  // the log line. A value for every program under HKLM reads "HKLM\", the policy key, then " value
  // *".
  return std::wstring(machine ? L"HKLM\\" : L"HKCU\\") + kvtest::policy_key(policy) + L" value " + (exe ? kExe : L"*");
}

// Makes one setting in its place. A variable can only hold text, so holds and number count for the
// policy places alone.
void make(size_t index, const Setting& setting, const wchar_t* variable, const wchar_t* policy) {
  const std::wstring text = text_of(index, setting);
  if (setting.place == Place::variable) {
    ASSERT_TRUE(SetEnvironmentVariableW(variable, text.c_str()));
    return;
  }
  const bool machine = setting.place == Place::machine_exe || setting.place == Place::machine_any;
  const bool exe = setting.place == Place::machine_exe || setting.place == Place::user_exe;
  const Hive& hive = machine ? kvtest::kMachine64 : kUser;
  const std::wstring key = kvtest::policy_key(policy);
  const wchar_t* name = exe ? kExe : L"*";
  switch (setting.holds) {
    case Holds::text: kvtest::set_text(hive, key, name, text); break;
    case Holds::number: kvtest::set_dword(hive, key, name, setting.number); break;
    case Holds::expand_sz:
      // The size is in bytes and includes the terminating null.
      kvtest::set_raw(hive, key, name, REG_EXPAND_SZ, text.c_str(),
                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
      break;
  }
}

// One row of a test table. The numbers in chosen, skipped, runtimes and folders are all positions
// in settings. A setting listed in neither runtimes nor folders names a folder that is not
// created.
struct Case {
  const char* name;
  std::vector<Setting> settings;
  int chosen;                         // the setting that counts; -1 none
  std::vector<int> skipped;           // settings skipped with a log line
  std::vector<size_t> runtimes = {};  // settings whose folder holds a runtime's client DLL
  std::vector<size_t> folders = {};   // settings whose folder exists without one
};

class RuntimeOverrides : public kvtest::PrivateRegistryTest {
 protected:
  void clean() override {
    kvtest::clean_runtime_settings();
    kvtest::remove_tree(overrides_root());
  }

  // Lays the case down, reads the settings; `log` gets the lines written.
  wv2::RuntimeOverrides read(const Case& c, const wchar_t* variable, const wchar_t* policy,
                             std::vector<std::wstring>* log) {
    // Cleaning comes first, as it removes the whole folder tree and would take this case's folders
    // with it.
    clean();
    for (size_t i = 0; i < c.settings.size(); ++i) make(i, c.settings[i], variable, policy);
    for (size_t i : c.runtimes) kvtest::make_file(wv2::client_dll_in(own_folder(i)));
    // The file is there only to make the folder exist without a client DLL in it.
    for (size_t i : c.folders) kvtest::make_file(own_folder(i) + L"\\readme.txt");
    return wv2::read_runtime_overrides(kExe, [log](const std::wstring& line) { log->push_back(line); });
  }

  // Every skipped setting has its line naming where it was made, and no other setting has one.
  static void expect_skipped(const Case& c, const std::vector<std::wstring>& log, const wchar_t* variable,
                             const wchar_t* policy) {
    // Goes through all settings and not just the skipped ones, so an unwanted line fails as well:
    // a valid setting that merely loses to a stronger one must stay silent. Two settings in the
    // same place would share one wording and could not be told apart, so a case uses each place
    // once.
    for (size_t i = 0; i < c.settings.size(); ++i) {
      const std::wstring where = place_name(c.settings[i].place, variable, policy);
      bool logged = false;
      for (const std::wstring& line : log) {
        // Including " skipped" in the search keeps a line that mentions the place for another
        // reason from counting.
        if (line.find(where + L" skipped") != std::wstring::npos) logged = true;
      }
      const bool expected = std::find(c.skipped.begin(), c.skipped.end(), static_cast<int>(i)) != c.skipped.end();
      EXPECT_EQ(logged, expected) << "setting " << i;
    }
  }
};

}  // namespace

// The policy values are written under kExe, so this ties that name to the real file name of the
// test program. Renaming the program fails here first.
TEST_F(RuntimeOverrides, ProgramFileName) { EXPECT_EQ(wv2::program_file_name(), kExe); }

TEST_F(RuntimeOverrides, FixedVersionRuntimeFolder) {
  using enum Place;
  // In the cases about precedence the stronger setting is listed second, so a reader that took
  // settings in the order they were made would be caught. The expandable text case has a working
  // runtime in its folder, so only the value's type can be the reason for skipping it. The
  // over-long paths have 303 characters.
  const Case cases[] = {
      {"nothing set", {}, -1, {}},
      {"environment variable", {{variable, L"@"}}, 0, {}, {0}},
      {"environment variable, trailing separator", {{variable, L"@\\"}}, 0, {}, {0}},
      {"all users' policy for this program", {{machine_exe, L"@"}}, 0, {}, {0}},
      {"all users' policy for every program", {{machine_any, L"@"}}, 0, {}, {0}},
      {"one user's policy", {{user_any, L"@"}}, 0, {}, {0}},
      {"the variable before the policies", {{machine_exe, L"@"}, {variable, L"@"}}, 1, {}, {0, 1}},
      {"this program's value before \"*\"", {{machine_any, L"@"}, {machine_exe, L"@"}}, 1, {}, {0, 1}},
      {"all users before one user", {{user_exe, L"@"}, {machine_any, L"@"}}, 1, {}, {0, 1}},
      {"policy naming a folder that does not exist", {{machine_exe, L"@"}}, -1, {0}},
      {"missing folder skipped, the next policy used", {{machine_exe, L"@"}, {user_any, L"@"}}, 1, {0}, {1}},
      {"variable naming a missing folder, policy used", {{variable, L"@"}, {machine_any, L"@"}}, 1, {0}, {1}},
      {"folder without a runtime", {{machine_exe, L"@"}}, -1, {0}, {}, {0}},
      {"relative folder", {{machine_exe, L"runtime\\121.0.2277.83"}, {user_exe, L"@"}}, 1, {0}, {1}},
      {"folder climbing out", {{variable, L"C:\\a\\..\\..\\x"}}, -1, {0}},
      {"device path", {{variable, L"\\\\?\\C:\\x"}}, -1, {0}},
      {"number instead of text", {{machine_exe, L"", Holds::number, 1}, {user_any, L"@"}}, 1, {0}, {1}},
      {"expandable text", {{machine_exe, L"@", Holds::expand_sz}}, -1, {0}, {0}},
      {"over-long policy value", {{machine_exe, L"C:\\" + std::wstring(300, L'x')}}, -1, {0}},
      {"over-long variable", {{variable, L"C:\\" + std::wstring(300, L'x')}, {user_any, L"@"}}, 1, {0}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> log;
    const auto overrides = read(c, wv2::kBrowserFolderVariable, wv2::kBrowserFolderPolicy, &log);
    expect_skipped(c, log, wv2::kBrowserFolderVariable, wv2::kBrowserFolderPolicy);
    // Only the browser folder was set, so the other two results must keep their defaults.
    EXPECT_FALSE(overrides.user_data.has_value());
    EXPECT_EQ(overrides.channels, wv2::ChannelOrder::stable_first);
    // An ASSERT, because the checks below dereference the result.
    ASSERT_EQ(overrides.fixed_runtime.has_value(), c.chosen >= 0);
    if (c.chosen < 0) continue;
    const std::wstring folder = own_folder(static_cast<size_t>(c.chosen));
    EXPECT_EQ(overrides.fixed_runtime->folder, folder);
    // Spelled out instead of calling client_dll_in(), which also placed the file: a wrong path in
    // that function would otherwise agree with itself.
    EXPECT_EQ(overrides.fixed_runtime->client_dll, folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    EXPECT_EQ(overrides.fixed_runtime->kind, wv2::RuntimeKind::fixed_version);
    // The version is the name of the folder, the last part of its path.
    EXPECT_EQ(overrides.fixed_runtime->version, L"121.0.2277.83");
  }
}

TEST_F(RuntimeOverrides, UserDataFolder) {
  using enum Place;
  // These cases create no folders at all, and still the path is accepted: unlike a runtime folder,
  // a user data folder need not exist yet. A relative path, a number or an over-long path is
  // skipped here too.
  const Case cases[] = {
      {"nothing set", {}, -1, {}},
      {"environment variable", {{variable, L"@"}}, 0, {}},
      {"policy, folder not there yet", {{machine_exe, L"@"}}, 0, {}},
      {"one user's policy for every program", {{user_any, L"@"}}, 0, {}},
      {"the variable before the policies", {{machine_any, L"@"}, {variable, L"@"}}, 1, {}},
      {"all users before one user", {{user_exe, L"@"}, {machine_any, L"@"}}, 1, {}},
      {"relative variable, the policy used", {{variable, L"data"}, {user_exe, L"@"}}, 1, {0}},
      {"number instead of text", {{machine_exe, L"", Holds::number, 5}, {user_any, L"@"}}, 1, {0}},
      {"over-long", {{machine_any, L"C:\\" + std::wstring(300, L'u')}}, -1, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> log;
    const auto overrides = read(c, wv2::kUserDataVariable, wv2::kUserDataPolicy, &log);
    expect_skipped(c, log, wv2::kUserDataVariable, wv2::kUserDataPolicy);
    EXPECT_FALSE(overrides.fixed_runtime.has_value());
    ASSERT_EQ(overrides.user_data.has_value(), c.chosen >= 0);
    if (c.chosen >= 0) {
      EXPECT_EQ(*overrides.user_data, own_folder(static_cast<size_t>(c.chosen)));
    }
  }
}

TEST_F(RuntimeOverrides, ReleaseChannelPreference) {
  using enum Place;
  // Adds the expected order to a case, as the outcome here is an order and not a folder.
  struct PreferenceCase {
    Case c;
    wv2::ChannelOrder order;
  };
  const auto canary = wv2::ChannelOrder::canary_first;
  // This is also the result when nothing usable is set. An explicit 0 is therefore tested against
  // a weaker setting of 1, which would give canary_first if the 0 were ignored.
  const auto stable = wv2::ChannelOrder::stable_first;
  // A policy may hold 1 as a number or as text. Other values, such as 2, 7 or "yes", are skipped
  // with a log line, and the reading goes on to the next place.
  const PreferenceCase cases[] = {
      {{"nothing set", {}, -1, {}}, stable},
      {{"variable 1", {{variable, L"1"}}, 0, {}}, canary},
      {{"variable 0 before a policy of 1", {{machine_exe, L"", Holds::number, 1}, {variable, L"0"}}, 1, {}}, stable},
      {{"variable 2 skipped, the policy used", {{variable, L"2"}, {user_any, L"1"}}, 1, {0}}, canary},
      {{"policy number 1", {{machine_any, L"", Holds::number, 1}}, 0, {}}, canary},
      {{"policy text 1", {{user_exe, L"1"}}, 0, {}}, canary},
      {{"all users' 0 before one user's 1",
        {{user_any, L"", Holds::number, 1}, {machine_any, L"", Holds::number, 0}},
        1,
        {}},
       stable},
      {{"policy number 7 skipped", {{machine_exe, L"", Holds::number, 7}}, -1, {0}}, stable},
      {{"policy text \"yes\" skipped", {{machine_exe, L"yes"}, {user_exe, L"", Holds::number, 1}}, 1, {0}}, canary},
  };
  for (const PreferenceCase& p : cases) {
    SCOPED_TRACE(p.c.name);
    // A new log for each case, so a line from an earlier one cannot count as this one's.
    std::vector<std::wstring> log;
    const auto overrides = read(p.c, wv2::kChannelPreferenceVariable, wv2::kChannelPreferencePolicy, &log);
    expect_skipped(p.c, log, wv2::kChannelPreferenceVariable, wv2::kChannelPreferencePolicy);
    EXPECT_EQ(overrides.channels, p.order);
  }
}
