// What EdgeUpdate, the runtime's installer and administrators leave behind, written into the
// private Wine prefix for the runtime tests and removed again: registry values of any type and
// shape, and runtime folders with (empty or stand-in) client DLLs.
#pragma once

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "shell/win/webview2/overrides.h"
#include "shell/win/webview2/runtime.h"

namespace kvtest {

namespace wv2 = kv::shell::win::wv2;

struct Hive {
  HKEY root;
  REGSAM view;
};
inline const Hive kMachine32{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
inline const Hive kMachine64{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY};
inline const Hive kUser{HKEY_CURRENT_USER, 0};

inline std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)));
  std::wstring result = path ? path : L"";
  CoTaskMemFree(path);
  return result;
}

// A folder of the test's own below the temporary folder.
inline std::wstring temp_root(const wchar_t* name) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return std::wstring(buffer, n) + name;
}

inline void make_folders(const std::wstring& file) {
  for (size_t i = 3; i < file.size(); ++i) {
    if (file[i] == L'\\') CreateDirectoryW(file.substr(0, i).c_str(), nullptr);
  }
}

// Every folder on the way, then a copy of `from`, or an empty file.
inline void make_file(const std::wstring& path, const std::wstring& from = {}) {
  make_folders(path);
  if (!from.empty()) {
    ASSERT_TRUE(CopyFileW(from.c_str(), path.c_str(), FALSE)) << GetLastError();
    return;
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

// Deletes a file or a folder with everything below it, by its own walk over \\?\ paths: Wine's
// SHFileOperation cuts paths longer than MAX_PATH short and then deletes from the current folder.
inline void remove_long_path(const std::wstring& full) {
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(full.c_str());
    return;
  }
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((full + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") remove_long_path(full + L"\\" + name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(full.c_str());
}

// Only absolute drive paths ("C:\..."), never anything relative to the current folder.
inline void remove_tree(const std::wstring& path) {
  if (path.size() < 4 || path[1] != L':' || path[2] != L'\\') return;
  remove_long_path(L"\\\\?\\" + path);
}

// A value exactly as given: any type, any bytes (no terminator added).
inline void set_raw(const Hive& hive, const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
                    DWORD size) {
  HKEY opened = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(hive.root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | hive.view, nullptr, &opened, nullptr),
      ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(opened);
}

// A REG_SZ value with its terminator.
inline void set_text(const Hive& hive, const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  set_raw(hive, key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

inline void set_dword(const Hive& hive, const std::wstring& key, const wchar_t* name, DWORD value) {
  set_raw(hive, key, name, REG_DWORD, &value, sizeof value);
}

inline std::wstring client_state_key(const wchar_t* channel) { return std::wstring(wv2::kClientStateKey) + channel; }

inline std::wstring policy_key(const wchar_t* setting) { return std::wstring(wv2::kPolicyKey) + setting; }

// Forgets every EdgeUpdate key, WebView2 policy and WebView2 environment variable the tests set.
inline void clean_runtime_settings() {
  for (const Hive& hive : {kMachine32, kMachine64, kUser}) {
    RegDeleteKeyExW(hive.root, wv2::kRuntimeClientKey, hive.view, 0);
    for (const wchar_t* channel : wv2::kReleaseChannels) {
      RegDeleteKeyExW(hive.root, client_state_key(channel).c_str(), hive.view, 0);
    }
  }
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const wchar_t* setting : {wv2::kBrowserFolderPolicy, wv2::kUserDataPolicy, wv2::kChannelPreferencePolicy}) {
      RegDeleteKeyW(root, policy_key(setting).c_str());
    }
  }
  for (const wchar_t* name : {wv2::kBrowserFolderVariable, wv2::kUserDataVariable, wv2::kChannelPreferenceVariable}) {
    SetEnvironmentVariableW(name, nullptr);
  }
}

// A test that writes runtime settings: only in a private Wine prefix (KESTROVA_PRIVATE_REGISTRY),
// with a clean slate before and after. `clean` forgets the settings; a test adds its own files.
class PrivateRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTROVA_PRIVATE_REGISTRY")) GTEST_SKIP() << "writes WebView2 settings: only in a private prefix";
    clean();
  }
  void TearDown() override {
    if (std::getenv("KESTROVA_PRIVATE_REGISTRY")) clean();
  }
  virtual void clean() { clean_runtime_settings(); }
};

}  // namespace kvtest
