#include "shell/win/webview2/runtime.h"

#include <shlobj.h>

#include <vector>

#include "shell/win/webview2/registry_value.h"
#include "shell/win/webview2/runtime_paths.h"

namespace kv::shell::win::wv2 {
namespace {

std::optional<std::wstring> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
    CoTaskMemFree(path);
    return std::nullopt;
  }
  std::wstring result(path);
  CoTaskMemFree(path);
  return result;
}

std::array<unsigned long, 4> version_parts(std::wstring_view pv) {
  std::array<unsigned long, 4> parts{};
  size_t i = 0;
  for (wchar_t c : pv) {
    if (c == L'.') {
      ++i;
    } else if (i < parts.size()) {
      parts[i] = parts[i] * 10 + static_cast<unsigned long>(c - L'0');
    }
  }
  return parts;
}

// The runtime in a version folder, when the folder is a plain absolute path whose last name is a
// supported version and the client DLL is there.
std::optional<InstalledRuntime> runtime_at(const std::wstring& folder, bool per_user) {
  if (!is_absolute_folder(folder)) return std::nullopt;
  InstalledRuntime runtime;
  runtime.folder = without_trailing_separators(folder);
  runtime.version = last_path_name(runtime.folder);
  if (!is_supported_version(runtime.version)) return std::nullopt;
  runtime.client_dll = client_dll_in(runtime.folder);
  runtime.per_user = per_user;
  if (!is_file(runtime.client_dll)) return std::nullopt;
  return runtime;
}

// What the runtime's installer records for one channel: the version folder in "EBWebView".
std::optional<InstalledRuntime> channel_runtime(HKEY hive, const wchar_t* channel) {
  const std::wstring key = std::wstring(kClientStateKey) + channel;
  const auto folder = read_text_value(hive, key.c_str(), KEY_WOW64_32KEY, kVersionFolderValue);
  if (!folder) return std::nullopt;
  return runtime_at(*folder, hive == HKEY_CURRENT_USER);
}

// The runtime the stable client key of one hive names, when its client DLL is there.
std::optional<InstalledRuntime> client_key_runtime(HKEY hive, REGSAM view, bool per_user) {
  const auto pv = read_text_value(hive, kRuntimeClientKey, view, L"pv");
  const auto location = read_text_value(hive, kRuntimeClientKey, view, L"location");
  if (!pv || !is_installed_version(*pv)) return std::nullopt;

  // EdgeUpdate installs the runtime in EdgeWebView\Application\<pv> beside itself: under Program
  // Files (x86)\Microsoft for all users, under the local application data's Microsoft folder for
  // one user; "location", where present, names that Application folder.
  std::wstring application;
  if (location && !location->empty()) {
    application = *location;
  } else {
    const auto base = known_folder(per_user ? FOLDERID_LocalAppData : FOLDERID_ProgramFilesX86);
    if (!base) return std::nullopt;
    application = *base + L"\\Microsoft\\EdgeWebView\\Application";
  }
  return runtime_at(without_trailing_separators(application) + L"\\" + *pv, per_user);
}

}  // namespace

bool is_installed_version(std::wstring_view pv) {
  // The version becomes a folder name: nothing but digits and three dots passes.
  int dots = 0;
  bool digit_before = false;
  for (wchar_t c : pv) {
    if (c == L'.') {
      if (!digit_before) return false;
      ++dots;
      digit_before = false;
    } else if (c >= L'0' && c <= L'9') {
      digit_before = true;
    } else {
      return false;
    }
  }
  if (dots != 3 || !digit_before || pv.size() > 43) return false;
  return version_parts(pv) != std::array<unsigned long, 4>{};
}

bool is_supported_version(std::wstring_view pv) {
  return is_installed_version(pv) && version_parts(pv) >= kMinimumVersion;
}

std::optional<InstalledRuntime> find_installed_runtime(ChannelOrder order) {
  for (size_t i = 0; i < kReleaseChannels.size(); ++i) {
    const size_t at = order == ChannelOrder::stable_first ? i : kReleaseChannels.size() - 1 - i;
    const wchar_t* channel = kReleaseChannels[at];
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      if (auto runtime = channel_runtime(hive, channel)) return runtime;
    }
  }
  std::vector<InstalledRuntime> found;
  if (auto machine = client_key_runtime(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, false)) {
    found.push_back(std::move(*machine));
  }
  if (auto user = client_key_runtime(HKEY_CURRENT_USER, 0, true)) found.push_back(std::move(*user));
  if (found.empty()) return std::nullopt;
  // Both installed: the newer one (the all-users install on a tie).
  const InstalledRuntime* best = &found.front();
  for (const InstalledRuntime& runtime : found) {
    if (version_parts(runtime.version) > version_parts(best->version)) best = &runtime;
  }
  return *best;
}

std::optional<InstalledRuntime> fixed_version_runtime(const std::wstring& folder) {
  if (!is_absolute_folder(folder)) return std::nullopt;
  InstalledRuntime runtime;
  runtime.folder = without_trailing_separators(folder);
  runtime.client_dll = client_dll_in(runtime.folder);
  runtime.kind = RuntimeKind::fixed_version;
  // Microsoft ships fixed-version runtimes in folders named after the version; others say nothing.
  const std::wstring name = last_path_name(runtime.folder);
  if (is_installed_version(name)) runtime.version = name;
  if (!is_file(runtime.client_dll)) return std::nullopt;
  return runtime;
}

}  // namespace kv::shell::win::wv2
