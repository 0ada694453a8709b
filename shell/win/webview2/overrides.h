// What administrators and users set for WebView2 programs, honoured as Microsoft's loader
// documents it: an environment variable first, then the policy under HKLM, then under HKCU, each
// policy value named by the program's file name or "*". The program itself sets none of these.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/win/webview2/runtime.h"

namespace kv::shell::win::wv2 {

inline constexpr const wchar_t* kBrowserFolderVariable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
inline constexpr const wchar_t* kUserDataVariable = L"WEBVIEW2_USER_DATA_FOLDER";
inline constexpr const wchar_t* kChannelPreferenceVariable = L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE";
inline constexpr const wchar_t* kPolicyKey = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
inline constexpr const wchar_t* kBrowserFolderPolicy = L"BrowserExecutableFolder";
inline constexpr const wchar_t* kUserDataPolicy = L"UserDataFolder";
inline constexpr const wchar_t* kChannelPreferencePolicy = L"ReleaseChannelPreference";

struct RuntimeOverrides {
  std::optional<InstalledRuntime> fixed_runtime;  // a fixed-version runtime to use instead
  std::optional<std::wstring> user_data;          // replaces the program's user data folder
  ChannelOrder channels = ChannelOrder::stable_first;
};

// Where a setting that is skipped is reported (one line, no end of line).
using LogLine = std::function<void(const std::wstring&)>;

// The settings for the program file `exe_name` (e.g. L"kestrova.exe"). A setting that cannot be
// used (a folder that is not absolute or holds no runtime, an unknown preference, a value of the
// wrong type or too long) is skipped with a line to `log`, and the next place is looked at.
RuntimeOverrides read_runtime_overrides(const std::wstring& exe_name, const LogLine& log);

// The file name of this process's program; empty when it cannot be read.
std::wstring program_file_name();

// The program's log for these lines: the debugger's output (the Windows program has no console).
void log_to_debugger(const std::wstring& line);

}  // namespace kv::shell::win::wv2
