// Starting the web view environment against the stand-in runtime (standin/), registered the way
// the runtime's installer registers itself: which client DLL is loaded, and what its entry is
// called with (true, the runtime kind, the user data folder), for the installed runtime, a
// fixed-version folder from the environment variable or the policy, a user data folder from the
// policy, the channel preference, and Microsoft's loader beside the program never loaded.
//
// Arguments: the stand-in runtime's client DLL and the stand-in loader (as Z:\... paths).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/win/webview2/com.h"
#include "shell/win/webview2/environment.h"
#include "shell/win/webview2/overrides.h"
#include "shell/win/webview2/runtime_paths.h"
#include "tests/win/webview2/registry_fixture.h"

namespace wv2 = kv::shell::win::wv2;

namespace {

std::wstring g_standin;  // the stand-in runtime's client DLL
std::wstring g_loader;   // the stand-in for Microsoft's loader

const wchar_t* kOurUserData = L"C:\\kv-test-user-data";
const wchar_t* kExe = L"kv_win_webview2_start_tests.exe";

std::wstring temp_root() { return kvtest::temp_root(L"kv-webview2-start-test"); }

std::wstring wide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring text(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), n);
  return text;
}

std::wstring exe_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L'\\'));
}

// Where Microsoft's loader would lie beside the program.
std::wstring loader_beside() { return exe_folder() + L"\\WebView2Loader.dll"; }

// What a loaded stand-in recorded.
struct Recorded {
  int first_argument = -1, kind = -1;
  std::wstring user_data, arguments;
  std::optional<std::wstring> browser_folder;  // the loader's only
};

std::optional<Recorded> recorded_by(const std::wstring& dll) {
  HMODULE module = GetModuleHandleW(dll.c_str());
  if (!module) return std::nullopt;
  auto number =
      reinterpret_cast<int(__cdecl*)(const char*)>(reinterpret_cast<void*>(GetProcAddress(module, "kvstub_number")));
  auto text = reinterpret_cast<const wchar_t*(__cdecl*)(const char*, int)>(
      reinterpret_cast<void*>(GetProcAddress(module, "kvstub_text")));
  if (!number || !text) return std::nullopt;
  Recorded r;
  r.first_argument = number("first_argument");
  r.kind = number("kind");
  r.user_data = text("user_data", 0) ? text("user_data", 0) : L"";
  r.arguments = text("arguments", 0) ? text("arguments", 0) : L"";
  if (const wchar_t* folder = text("browser_folder", 0)) r.browser_folder = folder;
  return r;
}

// Runs this thread's messages until `done` or five seconds have passed.
bool pump_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// Creates the environment from `start` with our user data folder; the error it completed with.
HRESULT create(const wv2::EnvironmentStart& start) {
  bool done = false;
  HRESULT error = E_FAIL;
  wv2::create_environment(start, kOurUserData, [&](HRESULT e, wv2::ICoreWebView2Environment* environment) {
    done = true;
    error = SUCCEEDED(e) && !environment ? E_UNEXPECTED : e;
  });
  EXPECT_TRUE(pump_until([&] { return done; }));
  return error;
}

class RuntimeStart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Left by an earlier run; nothing has loaded it yet.
    DeleteFileW(loader_beside().c_str());
  }
  void SetUp() override {
    if (!std::getenv("KESTROVA_PRIVATE_REGISTRY")) GTEST_SKIP() << "writes EdgeUpdate keys: only in a private prefix";
    kvtest::clean_runtime_settings();
  }
  void TearDown() override {
    if (std::getenv("KESTROVA_PRIVATE_REGISTRY")) kvtest::clean_runtime_settings();
  }
};

enum class Fixed { none, variable, policy, missing_policy };
enum class Started { stable, canary, fixed };

struct StartCase {
  const char* name;
  bool installed;  // the stand-in installed for all users, stable channel
  Fixed fixed;     // a fixed-version copy of the stand-in, and where it is named
  bool user_data_policy;
  bool user_data_variable;
  Started started;             // the copy expected to start
  bool canary = false;         // a canary copy installed for one user too
  bool prefer_canary = false;  // WEBVIEW2_RELEASE_CHANNEL_PREFERENCE=1
};

}  // namespace

TEST_F(RuntimeStart, WhichRuntimeStartsAndWhatItIsTold) {
  const StartCase cases[] = {
      {"installed runtime", true, Fixed::none, false, false, Started::stable},
      {"fixed-version folder from the variable", true, Fixed::variable, false, false, Started::fixed},
      {"fixed-version folder from the policy", true, Fixed::policy, false, false, Started::fixed},
      {"policy naming a missing folder: the installed one", true, Fixed::missing_policy, false, false, Started::stable},
      {"user data folder from the policy", true, Fixed::none, true, false, Started::stable},
      {"fixed-version folder and user data folder from the variables", false, Fixed::variable, false, true,
       Started::fixed},
      {"stable and canary installed", true, Fixed::none, false, false, Started::stable, true, false},
      {"stable and canary installed, canary preferred", true, Fixed::none, false, false, Started::canary, true, true},
  };
  int index = 0;
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::clean_runtime_settings();
    // Each case its own folders: a client DLL once loaded stays loaded.
    const std::wstring root = temp_root() + L"\\" + std::to_wstring(index++);
    kvtest::remove_tree(root);
    const std::wstring installed = root + L"\\installed\\Application\\120.0.2210.91";
    const std::wstring fixed = root + L"\\fixed\\121.0.2277.83";
    const std::wstring canary = root + L"\\canary\\Application\\123.0.2400.1";
    const std::wstring policy_user_data = root + L"\\policy-user-data";
    const std::wstring variable_user_data = root + L"\\variable-user-data";
    if (c.installed) {
      kvtest::make_file(wv2::client_dll_in(installed), g_standin);
      kvtest::set_text(kvtest::kMachine32, kvtest::client_state_key(wv2::kReleaseChannels[0]), wv2::kVersionFolderValue,
                       installed);
    }
    if (c.canary) {
      kvtest::make_file(wv2::client_dll_in(canary), g_standin);
      kvtest::set_text(kvtest::kUser, kvtest::client_state_key(wv2::kReleaseChannels[3]), wv2::kVersionFolderValue,
                       canary);
    }
    if (c.prefer_canary) SetEnvironmentVariableW(wv2::kChannelPreferenceVariable, L"1");
    if (c.fixed != Fixed::none && c.fixed != Fixed::missing_policy) {
      kvtest::make_file(wv2::client_dll_in(fixed), g_standin);
    }
    if (c.fixed == Fixed::variable) SetEnvironmentVariableW(wv2::kBrowserFolderVariable, fixed.c_str());
    if (c.fixed == Fixed::policy || c.fixed == Fixed::missing_policy) {
      kvtest::set_text(kvtest::kMachine64, kvtest::policy_key(wv2::kBrowserFolderPolicy), kExe, fixed);
    }
    if (c.user_data_policy) {
      kvtest::set_text(kvtest::kUser, kvtest::policy_key(wv2::kUserDataPolicy), L"*", policy_user_data);
    }
    if (c.user_data_variable) SetEnvironmentVariableW(wv2::kUserDataVariable, variable_user_data.c_str());

    std::vector<std::wstring> log;
    const auto start = wv2::start_environment([&](const std::wstring& line) { log.push_back(line); });
    ASSERT_EQ(start.error, S_OK);
    ASSERT_TRUE(start.runtime.has_value());
    const bool fixed_expected = c.started == Started::fixed;
    const std::wstring started = fixed_expected ? fixed : c.started == Started::canary ? canary : installed;
    EXPECT_EQ(start.runtime->client_dll, wv2::client_dll_in(started));
    ASSERT_EQ(create(start), S_OK);

    const auto recorded = recorded_by(wv2::client_dll_in(started));
    ASSERT_TRUE(recorded.has_value()) << "the client DLL was not loaded from its folder";
    EXPECT_EQ(recorded->first_argument, 1);
    EXPECT_EQ(recorded->kind, fixed_expected ? 1 : 0);
    EXPECT_EQ(recorded->user_data, c.user_data_variable ? variable_user_data
                                   : c.user_data_policy ? policy_user_data
                                                        : std::wstring(kOurUserData));
    EXPECT_EQ(recorded->arguments, wv2::kEngineArguments);
    EXPECT_FALSE(recorded->browser_folder.has_value());
    // No other copy was loaded.
    for (const std::wstring& other : {installed, canary, fixed}) {
      if (other != started) {
        EXPECT_EQ(GetModuleHandleW(wv2::client_dll_in(other).c_str()), nullptr) << "also loaded";
      }
    }
    // The missing folder is named in the log.
    bool logged = false;
    for (const std::wstring& line : log) logged = logged || line.find(fixed) != std::wstring::npos;
    EXPECT_EQ(logged, c.fixed == Fixed::missing_policy);
  }
}

// The entry is looked for by its own name only: a client DLL with the documented name alone (the
// stand-in loader in the runtime's place) is not started.
TEST_F(RuntimeStart, ClientDllWithOnlyTheDocumentedEntryIsNotStarted) {
  const std::wstring installed = temp_root() + L"\\documented\\Application\\120.0.2210.91";
  kvtest::make_file(wv2::client_dll_in(installed), g_loader);
  kvtest::set_text(kvtest::kUser, kvtest::client_state_key(wv2::kReleaseChannels[0]), wv2::kVersionFolderValue,
                   installed);
  const auto start = wv2::start_environment();
  ASSERT_TRUE(start.runtime.has_value());
  EXPECT_EQ(start.error, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(start.create_internal, nullptr);
  EXPECT_EQ(create(start), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(wv2::environment_error_detail(start),
            "WebView2 Runtime 120.0.2210.91 could not be started (error 0x8007007F)");
}

TEST_F(RuntimeStart, NothingToStart) {
  const auto start = wv2::start_environment();
  EXPECT_EQ(start.error, wv2::kRuntimeNotFound);
  EXPECT_FALSE(start.runtime.has_value());
  EXPECT_EQ(create(start), wv2::kRuntimeNotFound);
  EXPECT_EQ(wv2::environment_error_detail(start), "WebView2 Runtime not found (error 0x80070002)");
}

// A WebView2Loader.dll beside the program (anyone who can write to its folder could have put it
// there) is never loaded: without a runtime there is none, and the installed runtime starts as it
// does without that file.
TEST_F(RuntimeStart, TheLoaderBesideTheProgramIsNeverLoaded) {
  kvtest::make_file(loader_beside(), g_loader);
  auto start = wv2::start_environment();
  EXPECT_EQ(start.error, wv2::kRuntimeNotFound);
  EXPECT_EQ(create(start), wv2::kRuntimeNotFound);

  const std::wstring installed = temp_root() + L"\\with-loader\\Application\\120.0.2210.91";
  kvtest::make_file(wv2::client_dll_in(installed), g_standin);
  kvtest::set_text(kvtest::kMachine32, kvtest::client_state_key(wv2::kReleaseChannels[0]), wv2::kVersionFolderValue,
                   installed);
  start = wv2::start_environment();
  ASSERT_EQ(start.error, S_OK);
  ASSERT_EQ(create(start), S_OK);
  const auto recorded = recorded_by(wv2::client_dll_in(installed));
  ASSERT_TRUE(recorded.has_value()) << "the installed runtime's client DLL was not started";
  EXPECT_EQ(recorded->kind, 0);
  EXPECT_EQ(recorded->user_data, kOurUserData);
  EXPECT_EQ(GetModuleHandleW(loader_beside().c_str()), nullptr) << "the loader beside the program was loaded";
  DeleteFileW(loader_beside().c_str());
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <stand-in runtime DLL> <stand-in loader DLL>\n", argv[0]);
    return 2;
  }
  g_standin = wide(argv[1]);
  g_loader = wide(argv[2]);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
