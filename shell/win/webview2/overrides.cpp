#include "shell/win/webview2/overrides.h"

#include <windows.h>

#include <vector>

#include "shell/win/webview2/registry_value.h"
#include "shell/win/webview2/runtime_paths.h"

namespace kv::shell::win::wv2 {
namespace {

// One place a setting may come from, with its raw text (nullopt: nothing usable there).
struct Source {
  std::wstring where;
  std::optional<std::wstring> text;
  bool present = false;  // something was set there, usable or not
};

Source from_variable(const wchar_t* name) {
  Source source{name, std::nullopt, false};
  std::vector<wchar_t> buffer(kMaxValueChars + 1);
  const DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0) return source;  // not set, or set to nothing: as the loader reads it, not set
  source.present = true;
  if (n < buffer.size()) source.text = std::wstring(buffer.data(), n);  // else longer than a path may be
  return source;
}

// Calls `each` for every policy value of `setting` that is set, in the order they count: HKLM
// before HKCU, the program's own value before "*".
void for_each_policy(const wchar_t* setting, const std::wstring& exe_name,
                     const std::function<void(const std::wstring& where, HKEY key, const wchar_t* name)>& each) {
  const std::wstring key = std::wstring(kPolicyKey) + setting;
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) continue;
    for (const std::wstring& name : {exe_name, std::wstring(L"*")}) {
      if (name.empty()) continue;
      if (RegQueryValueExW(opened, name.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
      each(std::wstring(hive == HKEY_LOCAL_MACHINE ? L"HKLM\\" : L"HKCU\\") + key + L" value " + name, opened,
           name.c_str());
    }
    RegCloseKey(opened);
  }
}

// A text setting: the environment variable, then the policy values.
std::vector<Source> text_sources(const wchar_t* variable, const wchar_t* setting, const std::wstring& exe_name) {
  std::vector<Source> sources{from_variable(variable)};
  for_each_policy(setting, exe_name, [&](const std::wstring& where, HKEY key, const wchar_t* name) {
    sources.push_back(Source{where, read_text_value(key, name), true});
  });
  return sources;
}

void skip(const LogLine& log, const std::wstring& where, const std::wstring& why) {
  if (log) log(L"WebView2: " + where + L" skipped: " + why);
}

// The text of a present source when it names an absolute folder; otherwise the reason it is
// skipped goes to the log and the result is null.
const std::wstring* absolute_folder_of(const Source& source, const LogLine& log) {
  if (!source.text) {
    skip(log, source.where, L"not a text of at most a path's length");
  } else if (!is_absolute_folder(*source.text)) {
    skip(log, source.where, L"not an absolute folder: " + *source.text);
  } else {
    return &*source.text;
  }
  return nullptr;
}

std::optional<InstalledRuntime> read_fixed_runtime(const std::wstring& exe_name, const LogLine& log) {
  for (const Source& source : text_sources(kBrowserFolderVariable, kBrowserFolderPolicy, exe_name)) {
    if (!source.present) continue;
    const std::wstring* folder = absolute_folder_of(source, log);
    if (!folder) continue;
    if (!is_directory(without_trailing_separators(*folder))) {
      skip(log, source.where, L"no such folder: " + *folder);
    } else if (auto runtime = fixed_version_runtime(*folder)) {
      return runtime;
    } else {
      skip(log, source.where, L"no runtime in " + *folder);
    }
  }
  return std::nullopt;
}

std::optional<std::wstring> read_user_data(const std::wstring& exe_name, const LogLine& log) {
  for (const Source& source : text_sources(kUserDataVariable, kUserDataPolicy, exe_name)) {
    if (!source.present) continue;
    // The engine creates the folder when it is not there yet.
    if (const std::wstring* folder = absolute_folder_of(source, log)) return without_trailing_separators(*folder);
  }
  return std::nullopt;
}

ChannelOrder read_channel_order(const std::wstring& exe_name, const LogLine& log) {
  const Source variable = from_variable(kChannelPreferenceVariable);
  if (variable.present) {
    if (variable.text == L"0" || variable.text == L"1") {
      return *variable.text == L"1" ? ChannelOrder::canary_first : ChannelOrder::stable_first;
    }
    skip(log, variable.where, L"neither 0 nor 1");
  }
  std::optional<ChannelOrder> order;
  for_each_policy(kChannelPreferencePolicy, exe_name, [&](const std::wstring& where, HKEY key, const wchar_t* name) {
    if (order) return;
    if (const auto canary_first = read_flag_value(key, name)) {
      order = *canary_first ? ChannelOrder::canary_first : ChannelOrder::stable_first;
    } else {
      skip(log, where, L"neither 0 nor 1");
    }
  });
  return order.value_or(ChannelOrder::stable_first);
}

}  // namespace

RuntimeOverrides read_runtime_overrides(const std::wstring& exe_name, const LogLine& log) {
  RuntimeOverrides overrides;
  overrides.fixed_runtime = read_fixed_runtime(exe_name, log);
  overrides.user_data = read_user_data(exe_name, log);
  overrides.channels = read_channel_order(exe_name, log);
  return overrides;
}

std::wstring program_file_name() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return last_path_name(std::wstring_view(path.data(), n));
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

void log_to_debugger(const std::wstring& line) { OutputDebugStringW((L"kestrova: " + line + L"\n").c_str()); }

}  // namespace kv::shell::win::wv2
