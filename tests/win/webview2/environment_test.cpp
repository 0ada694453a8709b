// What the environment would be created with: the options object as the runtime reads it through
// our declarations, and the user data folder.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "shell/win/webview2/environment.h"

namespace wv2 = kv::shell::win::wv2;

namespace {

std::wstring take(LPWSTR text) {
  std::wstring result = text ? text : L"";
  CoTaskMemFree(text);
  return result;
}

}  // namespace

TEST(EnvironmentOptions, CarryExactlyTheEngineArgumentsAndTheTargetVersion) {
  wv2::ICoreWebView2EnvironmentOptions* options = wv2::new_environment_options();
  ASSERT_NE(options, nullptr);
  LPWSTR arguments = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&arguments), S_OK);
  EXPECT_EQ(
      take(arguments),
      L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required");
  // No language: null, not an empty text, so the runtime takes the system's.
  LPWSTR language = reinterpret_cast<LPWSTR>(1);
  ASSERT_EQ(options->get_Language(&language), S_OK);
  EXPECT_EQ(language, nullptr);
  ASSERT_EQ(options->put_Language(L"de-DE"), S_OK);
  ASSERT_EQ(options->get_Language(&language), S_OK);
  EXPECT_EQ(take(language), L"de-DE");
  ASSERT_EQ(options->put_Language(nullptr), S_OK);
  language = reinterpret_cast<LPWSTR>(1);
  ASSERT_EQ(options->get_Language(&language), S_OK);
  EXPECT_EQ(language, nullptr);
  EXPECT_EQ(options->get_Language(nullptr), E_POINTER);
  LPWSTR version = nullptr;
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&version), S_OK);
  // The runtime release of the SDK our declarations follow, as that SDK's own options report it.
  EXPECT_EQ(take(version), L"130.0.2849.39");
  BOOL sign_on = TRUE;
  ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sign_on), S_OK);
  EXPECT_FALSE(sign_on);
  EXPECT_EQ(options->get_AdditionalBrowserArguments(nullptr), E_POINTER);
  EXPECT_EQ(options->Release(), 0u);
}

// An SDK release 1.0.<build>.<patch> targets the runtime <major>.0.<build>.<patch>: the two
// constants name the same release.
TEST(EnvironmentOptions, TargetVersionIsTheReferenceSdksRuntime) {
  const std::wstring sdk = wv2::kReferenceSdkVersion;
  const std::wstring target = wv2::kTargetCompatibleBrowserVersion;
  ASSERT_EQ(sdk.rfind(L"1.0.", 0), 0u) << "not an SDK version";
  const std::wstring build = sdk.substr(4);
  ASSERT_GT(target.size(), build.size());
  EXPECT_EQ(target.substr(target.size() - build.size()), build);
  EXPECT_EQ(target.substr(target.find(L'.'), 3), L".0.");
}

TEST(EnvironmentOptions, AnswerOnlyTheirOwnInterfaces) {
  wv2::ICoreWebView2EnvironmentOptions* options = wv2::new_environment_options();
  void* object = nullptr;
  ASSERT_EQ(options->QueryInterface(wv2::iid_of<wv2::ICoreWebView2EnvironmentOptions>(), &object), S_OK);
  EXPECT_EQ(object, options);
  void* unknown = nullptr;
  ASSERT_EQ(options->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, options);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(options->QueryInterface(wv2::iid_of<wv2::ICoreWebView2Environment>(), &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(options->Release(), 2u);
  EXPECT_EQ(options->Release(), 1u);
  EXPECT_EQ(options->Release(), 0u);
}

TEST(UserDataFolder, LocalAppDataNamedByTheIdentifier) {
  PWSTR base = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base)));
  const std::wstring expected = std::wstring(base) + L"\\io.kestrova.windows";
  CoTaskMemFree(base);
  EXPECT_EQ(wv2::user_data_folder("io.kestrova.windows"), expected);
  // Anything that is not one plain folder name never becomes a path.
  for (const char* bad : {"", ".", "..", "a\\b", "a/b", "..\\x", "c:x", "x.", "x ", "a|b", "a\nb"}) {
    EXPECT_FALSE(wv2::user_data_folder(bad).has_value()) << bad;
  }
}
