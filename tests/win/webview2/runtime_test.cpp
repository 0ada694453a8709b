// Finding the installed runtime against the registry layouts EdgeUpdate leaves: the client key in
// HKLM's 32-bit view or in HKCU, with or without "location", missing, empty or 0.0.0.0 "pv", and a
// key whose runtime files are gone. The keys and files are written into the private Wine prefix
// (only with KESTROVA_PRIVATE_REGISTRY set) and removed again.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shell/win/webview2/environment.h"
#include "shell/win/webview2/runtime.h"

namespace wv2 = kv::shell::win::wv2;

namespace {

struct Hive {
  HKEY root;
  REGSAM view;
};
const Hive kMachine32{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
const Hive kMachine64{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY};
const Hive kUser{HKEY_CURRENT_USER, 0};

std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)));
  std::wstring result = path ? path : L"";
  CoTaskMemFree(path);
  return result;
}

std::wstring temp_root() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return std::wstring(buffer, n) + L"kv-webview2-runtime-test";
}

void make_file(const std::wstring& path) {
  // Every folder on the way, then an empty file.
  for (size_t i = 3; i < path.size(); ++i) {
    if (path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

void remove_tree(const std::wstring& path) {
  std::wstring from = path + L'\0';  // double-terminated list
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

void write_client_key(const Hive& hive, const std::optional<std::wstring>& pv,
                      const std::optional<std::wstring>& location) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hive.root, wv2::kRuntimeClientKey, 0, nullptr, 0, KEY_SET_VALUE | hive.view, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  auto set = [&](const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  };
  set(L"name", L"Microsoft Edge WebView2 Runtime");
  if (pv) set(L"pv", *pv);
  if (location) set(L"location", *location);
  RegCloseKey(key);
}

void delete_client_keys() {
  for (const Hive& hive : {kMachine32, kMachine64, kUser}) {
    RegDeleteKeyExW(hive.root, wv2::kRuntimeClientKey, hive.view, 0);
  }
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
  if (install.with_location) return temp_root() + (install.hive == &kUser ? L"\\user" : L"\\machine") + L"\\Application";
  return known_folder(install.hive == &kUser ? FOLDERID_LocalAppData : FOLDERID_ProgramFilesX86) +
         L"\\Microsoft\\EdgeWebView\\Application";
}

class RuntimeDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTROVA_PRIVATE_REGISTRY")) GTEST_SKIP() << "writes EdgeUpdate keys: only in a private prefix";
    clean();
  }
  void TearDown() override {
    if (std::getenv("KESTROVA_PRIVATE_REGISTRY")) clean();
  }
  static void clean() {
    delete_client_keys();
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

// Without a runtime the page shows the loader's "not found" code; with one whose client DLL cannot
// be loaded (here an empty file), the loading error. Runtimes that load: webview_host_test.cpp.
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
  EXPECT_EQ(start.create, nullptr);
  EXPECT_EQ(wv2::environment_error_detail(start), "WebView2 Runtime 120.0.2210.91 could not be started (error 0x800700C1)");
}

TEST(RuntimeVersion, OnlyFourDecimalNumbers) {
  for (const wchar_t* good : {L"120.0.2210.91", L"1.0.0.0", L"0.0.0.1"}) EXPECT_TRUE(wv2::is_installed_version(good));
  for (const wchar_t* bad : {L"", L"0.0.0.0", L"120.0.2210", L"120.0.2210.91.1", L"120..2210.91", L".1.2.3",
                             L"1.2.3.", L"1.2.3.4 ", L"1.2.3.x", L"..\\1.2.3.4", L"1.2.3.4\\..", L"1/2.3.4"}) {
    EXPECT_FALSE(wv2::is_installed_version(bad)) << static_cast<const void*>(bad);
  }
}
