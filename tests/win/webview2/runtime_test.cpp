// Finding the installed runtime against the registry layouts EdgeUpdate and the runtime's
// installer leave: per release channel the ClientState key with "EBWebView" (in HKLM's 32-bit view
// or in HKCU; any type, shape and length of value), and the older client key with or without
// "location", missing, empty or 0.0.0.0 "pv", and keys whose runtime files are gone. The keys and
// files are written into the private Wine prefix (only with KESTROVA_PRIVATE_REGISTRY set) and
// removed again.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shell/win/webview2/environment.h"
#include "shell/win/webview2/runtime.h"
#include "shell/win/webview2/runtime_paths.h"
#include "tests/win/webview2/registry_fixture.h"

namespace wv2 = kv::shell::win::wv2;
using kvtest::Hive;
using kvtest::kMachine32;
using kvtest::kMachine64;
using kvtest::kUser;
using kvtest::known_folder;
using kvtest::make_file;
using kvtest::remove_tree;

namespace {

std::wstring temp_root() { return kvtest::temp_root(L"kv-webview2-runtime-test"); }

void write_client_key(const Hive& hive, const std::optional<std::wstring>& pv,
                      const std::optional<std::wstring>& location) {
  kvtest::set_text(hive, wv2::kRuntimeClientKey, L"name", L"Microsoft Edge WebView2 Runtime");
  if (pv) kvtest::set_text(hive, wv2::kRuntimeClientKey, L"pv", *pv);
  if (location) kvtest::set_text(hive, wv2::kRuntimeClientKey, L"location", *location);
}

// One runtime as a layout lays it down: its client key and, when `files`, its client DLL.
struct Install {
  const Hive* hive;
  std::optional<std::wstring> pv;
  bool with_location;  // "location" names a folder of the test; else the default folder is used
  bool files;
};

struct Layout {
  const char* name;
  std::vector<Install> installs;
  std::optional<std::wstring> found_version;  // nullopt: no runtime is found
  bool found_per_user = false;
};

std::wstring application_folder(const Install& install) {
  if (install.with_location)
    return temp_root() + (install.hive == &kUser ? L"\\user" : L"\\machine") + L"\\Application";
  return known_folder(install.hive == &kUser ? FOLDERID_LocalAppData : FOLDERID_ProgramFilesX86) +
         L"\\Microsoft\\EdgeWebView\\Application";
}

class RuntimeDiscovery : public kvtest::PrivateRegistryTest {
 protected:
  void clean() override {
    kvtest::clean_runtime_settings();
    remove_tree(temp_root());
    remove_tree(known_folder(FOLDERID_ProgramFilesX86) + L"\\Microsoft\\EdgeWebView");
    remove_tree(known_folder(FOLDERID_LocalAppData) + L"\\Microsoft\\EdgeWebView");
  }
};

}  // namespace

TEST_F(RuntimeDiscovery, RegistryLayouts) {
  const Layout layouts[] = {
      {"nothing installed", {}, std::nullopt},
      {"all users, 32-bit view, default folder", {{&kMachine32, L"120.0.2210.91", false, true}}, L"120.0.2210.91"},
      {"all users, 32-bit view, location", {{&kMachine32, L"121.0.2277.83", true, true}}, L"121.0.2277.83"},
      {"one user, default folder", {{&kUser, L"119.0.2151.44", false, true}}, L"119.0.2151.44", true},
      {"one user, location", {{&kUser, L"119.0.2151.44", true, true}}, L"119.0.2151.44", true},
      {"only in the 64-bit view", {{&kMachine64, L"120.0.2210.91", false, true}}, std::nullopt},
      {"empty pv", {{&kMachine32, L"", false, true}}, std::nullopt},
      {"pv 0.0.0.0 after an uninstall", {{&kMachine32, L"0.0.0.0", false, true}}, std::nullopt},
      {"no pv", {{&kUser, std::nullopt, false, true}}, std::nullopt},
      {"key left, files gone", {{&kMachine32, L"120.0.2210.91", false, false}}, std::nullopt},
      {"pv that climbs out of the folder", {{&kMachine32, L"..\\..\\..\\x", true, true}}, std::nullopt},
      {"both, the user's newer",
       {{&kMachine32, L"120.0.2210.91", true, true}, {&kUser, L"120.0.2210.133", true, true}},
       L"120.0.2210.133",
       true},
      {"both, the machine's newer",
       {{&kMachine32, L"121.0.1.0", true, true}, {&kUser, L"120.9.9.9", true, true}},
       L"121.0.1.0"},
      {"both, the newer one's files gone",
       {{&kMachine32, L"120.0.2210.91", true, true}, {&kUser, L"122.0.0.1", true, false}},
       L"120.0.2210.91"},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    clean();
    for (const Install& install : layout.installs) {
      const std::wstring application = application_folder(install);
      write_client_key(*install.hive, install.pv,
                       install.with_location ? std::optional<std::wstring>(application) : std::nullopt);
      if (install.files && install.pv) {
        make_file(application + L"\\" + *install.pv + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
      }
    }
    const auto runtime = wv2::find_installed_runtime();
    ASSERT_EQ(runtime.has_value(), layout.found_version.has_value());
    if (!runtime) continue;
    EXPECT_EQ(runtime->version, *layout.found_version);
    EXPECT_EQ(runtime->per_user, layout.found_per_user);
    const Install* chosen = nullptr;
    for (const Install& install : layout.installs) {
      if (install.pv == layout.found_version) chosen = &install;
    }
    ASSERT_NE(chosen, nullptr);
    const std::wstring folder = application_folder(*chosen) + L"\\" + *layout.found_version;
    EXPECT_EQ(runtime->folder, folder);
    EXPECT_EQ(runtime->client_dll, folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  }
}

namespace {

// How the "EBWebView" value of one ClientState key is written.
enum class Shape {
  folder,          // the version folder, as the installer writes it
  no_terminator,   // the same text without its terminating NUL
  no_value,        // the key without the value
  dword,           // a number instead of text
  expand_sz,       // text of another type
  embedded_nul,    // the folder, a NUL, more text
  relative,        // "<version>" alone
  not_last_name,   // the version folder with a further folder below it
  too_long,        // more than MAX_PATH characters
  too_long_below,  // fits the value, but the client DLL below it would not fit MAX_PATH
};

struct ChannelEntry {
  const Hive* hive;
  int channel;  // index into kReleaseChannels
  std::wstring version;
  bool files = true;  // the client DLL is there
  Shape shape = Shape::folder;
};

struct ChannelCase {
  const char* name;
  std::vector<ChannelEntry> entries;
  wv2::ChannelOrder order;
  int found;  // the entry expected, -1 none, -2 the runtime of the older client key
  std::optional<std::wstring> client_key_pv = std::nullopt;  // an older client key (HKLM, 32-bit view) too
};

// `base` with folders of at most a hundred characters (none empty) below it, so that the version
// folder below those is `length` characters long.
std::wstring padded(std::wstring base, size_t length, const std::wstring& version) {
  for (wchar_t letter = L'a'; base.size() + 1 + version.size() < length; ++letter) {
    const size_t room = length - base.size() - 1 - version.size();
    base += L"\\" + std::wstring(room > 101 ? 50 : room - 1, letter);
  }
  return base + L"\\" + version;
}

std::wstring entry_folder(size_t index, const ChannelEntry& entry) {
  const std::wstring base = temp_root() + L"\\channels\\" + std::to_wstring(index);
  // Longer than a registry path may be; or short enough, but the client DLL's path would be over.
  if (entry.shape == Shape::too_long) return padded(base, MAX_PATH + 20, entry.version);
  if (entry.shape == Shape::too_long_below) return padded(base, MAX_PATH - 20, entry.version);
  return base + L"\\" + entry.version;
}

void write_entry(size_t index, const ChannelEntry& entry) {
  const std::wstring key = kvtest::client_state_key(wv2::kReleaseChannels[static_cast<size_t>(entry.channel)]);
  const std::wstring folder = entry_folder(index, entry);
  if (entry.files) {
    // Long paths only through the \\?\ form; the lookup must refuse them before it looks.
    const bool long_path = folder.size() > 200;
    make_file((long_path ? L"\\\\?\\" : L"") + wv2::client_dll_in(folder));
  }
  kvtest::set_text(*entry.hive, key, L"name", L"Microsoft Edge WebView2 Runtime");
  switch (entry.shape) {
    case Shape::folder:
    case Shape::too_long:
    case Shape::too_long_below: kvtest::set_text(*entry.hive, key, wv2::kVersionFolderValue, folder); break;
    case Shape::no_terminator:
      kvtest::set_raw(*entry.hive, key, wv2::kVersionFolderValue, REG_SZ, folder.data(),
                      static_cast<DWORD>(folder.size() * sizeof(wchar_t)));
      break;
    case Shape::no_value: break;
    case Shape::dword: kvtest::set_dword(*entry.hive, key, wv2::kVersionFolderValue, 120); break;
    case Shape::expand_sz:
      kvtest::set_raw(*entry.hive, key, wv2::kVersionFolderValue, REG_EXPAND_SZ, folder.c_str(),
                      static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
      break;
    case Shape::embedded_nul: {
      const std::wstring text = folder + L'\0' + L"x";
      kvtest::set_raw(*entry.hive, key, wv2::kVersionFolderValue, REG_SZ, text.data(),
                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
      break;
    }
    case Shape::relative: kvtest::set_text(*entry.hive, key, wv2::kVersionFolderValue, entry.version); break;
    case Shape::not_last_name:
      kvtest::set_text(*entry.hive, key, wv2::kVersionFolderValue, folder + L"\\EBWebView");
      break;
  }
}

}  // namespace

TEST_F(RuntimeDiscovery, ReleaseChannels) {
  using enum wv2::ChannelOrder;
  const std::wstring v = L"120.0.2210.91";
  const ChannelCase cases[] = {
      {"nothing installed", {}, stable_first, -1},
      {"stable only", {{&kMachine32, 0, v}}, stable_first, 0},
      {"beta only", {{&kMachine32, 1, L"121.0.2277.4"}}, stable_first, 0},
      {"canary only, canary first", {{&kMachine32, 3, L"123.0.2400.1"}}, canary_first, 0},
      {"stable and canary", {{&kMachine32, 3, L"123.0.2400.1"}, {&kMachine32, 0, v}}, stable_first, 1},
      {"stable and canary, canary first", {{&kMachine32, 3, L"123.0.2400.1"}, {&kMachine32, 0, v}}, canary_first, 0},
      {"beta and dev", {{&kMachine32, 2, L"122.0.2300.1"}, {&kMachine32, 1, L"121.0.2277.4"}}, stable_first, 1},
      {"beta and dev, canary first",
       {{&kMachine32, 2, L"122.0.2300.1"}, {&kMachine32, 1, L"121.0.2277.4"}},
       canary_first,
       0},
      {"one user only", {{&kUser, 0, v}}, stable_first, 0},
      {"all users before one user, though older", {{&kUser, 0, L"122.0.1.1"}, {&kMachine32, 0, v}}, stable_first, 1},
      {"one user's stable before all users' beta",
       {{&kMachine32, 1, L"121.0.2277.4"}, {&kUser, 0, v}},
       stable_first,
       1},
      {"only in the 64-bit view", {{&kMachine64, 0, v}}, stable_first, -1},
      {"the oldest supported version", {{&kMachine32, 0, L"86.0.616.0"}}, stable_first, 0},
      {"below the minimum version", {{&kMachine32, 0, L"86.0.615.99"}}, stable_first, -1},
      {"below the minimum, then beta",
       {{&kMachine32, 0, L"85.0.564.70"}, {&kMachine32, 1, L"121.0.2277.4"}},
       stable_first,
       1},
      {"version folder 0.0.0.0", {{&kMachine32, 0, L"0.0.0.0"}}, stable_first, -1},
      {"folder gone", {{&kMachine32, 0, v, false}}, stable_first, -1},
      {"folder gone, the user's there", {{&kMachine32, 0, v, false}, {&kUser, 0, v}}, stable_first, 1},
      {"value without its terminator", {{&kMachine32, 0, v, true, Shape::no_terminator}}, stable_first, 0},
      {"value of the wrong type (number)", {{&kMachine32, 0, v, true, Shape::dword}}, stable_first, -1},
      {"value of the wrong type (expandable)", {{&kMachine32, 0, v, true, Shape::expand_sz}}, stable_first, -1},
      {"value with a NUL inside", {{&kMachine32, 0, v, true, Shape::embedded_nul}}, stable_first, -1},
      {"relative folder", {{&kMachine32, 0, v, true, Shape::relative}}, stable_first, -1},
      {"version not the last name", {{&kMachine32, 0, v, true, Shape::not_last_name}}, stable_first, -1},
      {"over-long value", {{&kMachine32, 0, v, true, Shape::too_long}}, stable_first, -1},
      {"client DLL path over MAX_PATH", {{&kMachine32, 0, v, true, Shape::too_long_below}}, stable_first, -1},
      {"wrong type, then the user's", {{&kMachine32, 0, v, true, Shape::dword}, {&kUser, 0, v}}, stable_first, 1},
      {"EBWebView missing, client key there",
       {{&kMachine32, 0, v, true, Shape::no_value}},
       stable_first,
       -2,
       L"119.0.2151.44"},
      {"client key only", {}, stable_first, -2, L"119.0.2151.44"},
      {"EBWebView before the client key, though older", {{&kMachine32, 0, v}}, stable_first, 0, L"121.0.2277.83"},
  };
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    clean();
    for (size_t i = 0; i < c.entries.size(); ++i) write_entry(i, c.entries[i]);
    const std::wstring client_key_application = temp_root() + L"\\client-key\\Application";
    if (c.client_key_pv) {
      write_client_key(kMachine32, c.client_key_pv, client_key_application);
      make_file(wv2::client_dll_in(client_key_application + L"\\" + *c.client_key_pv));
    }
    const auto runtime = wv2::find_installed_runtime(c.order);
    ASSERT_EQ(runtime.has_value(), c.found != -1);
    if (!runtime) continue;
    std::wstring folder;
    bool per_user = false;
    if (c.found == -2) {
      folder = client_key_application + L"\\" + *c.client_key_pv;
    } else {
      const ChannelEntry& entry = c.entries[static_cast<size_t>(c.found)];
      folder = entry_folder(static_cast<size_t>(c.found), entry);
      per_user = entry.hive == &kUser;
    }
    EXPECT_EQ(runtime->folder, folder);
    EXPECT_EQ(runtime->version, folder.substr(folder.find_last_of(L'\\') + 1));
    EXPECT_EQ(runtime->client_dll, folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    EXPECT_EQ(runtime->per_user, per_user);
    EXPECT_EQ(runtime->kind, wv2::RuntimeKind::installed);
  }
}

// Without a runtime the page shows the "not found" code Microsoft's loader gives; with one whose
// client DLL cannot be loaded (here an empty file), the loading error. Runtimes that load: web_view_test.cpp.
TEST_F(RuntimeDiscovery, EnvironmentErrorForThePage) {
  auto start = wv2::start_environment();
  EXPECT_EQ(start.error, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(start.runtime.has_value());
  EXPECT_EQ(wv2::environment_error_detail(start), "WebView2 Runtime not found (error 0x80070002)");

  const Install install{&kMachine32, L"120.0.2210.91", true, true};
  write_client_key(kMachine32, install.pv, application_folder(install));
  make_file(application_folder(install) + L"\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  start = wv2::start_environment();
  ASSERT_TRUE(start.runtime.has_value());
  EXPECT_EQ(start.error, HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT));
  EXPECT_EQ(start.create_internal, nullptr);
  EXPECT_EQ(wv2::environment_error_detail(start),
            "WebView2 Runtime 120.0.2210.91 could not be started (error 0x800700C1)");
}

TEST(RuntimeVersion, SupportedFromTheMinimum) {
  for (const wchar_t* good : {L"86.0.616.0", L"86.0.616.1", L"86.1.0.0", L"87.0.0.0", L"120.0.2210.91"}) {
    EXPECT_TRUE(wv2::is_supported_version(good)) << static_cast<const void*>(good);
  }
  for (const wchar_t* bad : {L"86.0.615.999", L"85.99.9999.9", L"1.0.0.0", L"0.0.0.0", L"", L"120.0.2210"}) {
    EXPECT_FALSE(wv2::is_supported_version(bad)) << static_cast<const void*>(bad);
  }
}

TEST(RuntimeVersion, OnlyFourDecimalNumbers) {
  for (const wchar_t* good : {L"120.0.2210.91", L"1.0.0.0", L"0.0.0.1"}) EXPECT_TRUE(wv2::is_installed_version(good));
  for (const wchar_t* bad : {L"", L"0.0.0.0", L"120.0.2210", L"120.0.2210.91.1", L"120..2210.91", L".1.2.3", L"1.2.3.",
                             L"1.2.3.4 ", L"1.2.3.x", L"..\\1.2.3.4", L"1.2.3.4\\..", L"1/2.3.4"}) {
    EXPECT_FALSE(wv2::is_installed_version(bad)) << static_cast<const void*>(bad);
  }
}
