// DLLs planted beside the program are never loaded in place of the system's. The build puts a
// recorder (planted.cpp) beside this test under the names of the system libraries the backend uses
// that are not known DLLs (bcrypt, iphlpapi, winhttp) and of Microsoft's WebView2 loader, and one
// under a name of its own; they are there before the process starts, so an import of them would
// load them too. Wine prefers its own built-in libraries to a DLL beside the program; the test runs
// with those names set to "native first" (KV_WINE_DLL_OVERRIDES), as Windows looks for them.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <span>
#include <string>
#include <vector>

#include "shell/services/socket_shim.h"
#include "shell/win/facilities.h"
#include "shell/win/secure_random.h"
#include "shell/win/system_library.h"
#include "shell/win/webview2/environment.h"

namespace {

std::wstring folder_of(HMODULE module) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L'\\'));
}

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring system_folder() {
  wchar_t path[MAX_PATH];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  return std::wstring(path, n);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The recorders this process loaded, by file name.
std::vector<std::wstring> planted_loaded() {
  std::vector<std::wstring> names;
  const std::wstring pattern = folder_of(nullptr) + L"\\*.loaded-" + std::to_wstring(GetCurrentProcessId());
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

class PlantedDlls : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* name :
         {L"bcrypt.dll", L"iphlpapi.dll", L"winhttp.dll", L"WebView2Loader.dll", L"kv_planted.dll"})
      ASSERT_TRUE(exists(folder_of(nullptr) + L"\\" + name)) << "not planted by the build";
  }
  void TearDown() override { EXPECT_EQ(planted_loaded(), std::vector<std::wstring>{}); }
};

// Each library the backend calls into comes from System32 once used, and the calls work.
TEST_F(PlantedDlls, SystemLibrariesComeFromSystem32) {
  // winhttp: the scope check cracks the URL with WinHTTP.
  EXPECT_EQ(kv::shell::win::http_url_refusal("https://app.kestrova.example/api/x"), std::nullopt);
  // bcrypt: random bytes where ProcessPrng is missing.
  unsigned char bytes[32] = {};
  kv::shell::win::RandomSource used{};
  EXPECT_TRUE(kv::shell::win::secure_random_with(L"kv-no-such-library.dll", bytes, sizeof bytes, used));
  EXPECT_EQ(used, kv::shell::win::RandomSource::bcrypt);
  // iphlpapi: who holds a connection's other end.
  const auto listener = kv::shell::sockets::open_listener();
  ASSERT_TRUE(listener.ok) << listener.error;
  const kv::shell::sockets::Socket sockets[] = {listener.socket};
  EXPECT_EQ(kv::shell::sockets::peer_users(sockets).size(), 1u);
  kv::shell::sockets::close(listener.socket);

  for (const wchar_t* name : {L"bcrypt.dll", L"iphlpapi.dll", L"winhttp.dll"}) {
    SCOPED_TRACE(testing::Message() << name);
    HMODULE module = GetModuleHandleW(name);
    ASSERT_NE(module, nullptr) << "not loaded";
    EXPECT_EQ(lower(folder_of(module)), lower(system_folder()));
  }
}

// A function the system library lacks fails as its declaration says, with the reason.
TEST_F(PlantedDlls, AMissingFunctionOrLibraryFailsTheCall) {
  const kv::shell::win::SystemFunction<BOOL (*)(int)> missing_function{L"winhttp.dll", "KvNoSuchFunction", FALSE};
  SetLastError(0);
  EXPECT_EQ(missing_function(1), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_FALSE(missing_function.available());
  // A library that exists only beside the program is not found at all.
  const kv::shell::win::SystemFunction<BOOL (*)(int)> planted_only{L"kv_planted.dll", "DllMain", FALSE};
  SetLastError(0);
  EXPECT_EQ(planted_only(1), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// The program's own start (host/win/dll_search.cpp, linked here too) leaves System32 as the only
// place a DLL named without a folder is looked for.
TEST_F(PlantedDlls, ALibraryNamedWithoutAFolderComesFromSystem32Only) {
  SetLastError(0);
  HMODULE module = LoadLibraryW(L"kv_planted.dll");
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  if (module) FreeLibrary(module);
  module = LoadLibraryW(L"winhttp.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(lower(folder_of(module)), lower(system_folder()));
  FreeLibrary(module);
}

// Microsoft's WebView2 loader beside the program is not used: without an installed runtime there
// is none, whatever lies beside the program.
TEST_F(PlantedDlls, TheWebView2LoaderBesideTheProgramIsNotLoaded) {
  const auto start = kv::shell::win::wv2::start_environment();
  EXPECT_EQ(start.error, kv::shell::win::wv2::kRuntimeNotFound);
  EXPECT_EQ(GetModuleHandleW((folder_of(nullptr) + L"\\WebView2Loader.dll").c_str()), nullptr);
}

}  // namespace
