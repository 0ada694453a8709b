#include "shell/win/webview2/runtime.h"

#include <shlobj.h>

#include <array>
#include <vector>

namespace kv::shell::win::wv2 {
namespace {

// Reads a REG_SZ value of at most a path's length; nullopt when absent or of another type.
std::optional<std::wstring> read_string(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  std::array<wchar_t, 1024> buffer{};
  DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring value(buffer.data(), size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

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

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An absolute local or UNC path ("C:\..." or "\\server\...").
bool is_absolute(std::wstring_view path) {
  if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
  return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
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

// The runtime the client key of one hive names, when its client DLL is there.
std::optional<InstalledRuntime> runtime_in(HKEY hive, REGSAM view, bool per_user) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, kRuntimeClientKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
  const auto pv = read_string(key, L"pv");
  const auto location = read_string(key, L"location");
  RegCloseKey(key);
  if (!pv || !is_installed_version(*pv)) return std::nullopt;

  // EdgeUpdate installs the runtime in EdgeWebView\Application\<pv> beside itself: under Program
  // Files (x86)\Microsoft for all users, under the local application data's Microsoft folder for
  // one user; "location", where present, names that Application folder.
  std::wstring application;
  if (location && !location->empty()) {
    if (!is_absolute(*location)) return std::nullopt;
    application = *location;
    while (!application.empty() && (application.back() == L'\\' || application.back() == L'/')) application.pop_back();
  } else {
    const auto base = known_folder(per_user ? FOLDERID_LocalAppData : FOLDERID_ProgramFilesX86);
    if (!base) return std::nullopt;
    application = *base + L"\\Microsoft\\EdgeWebView\\Application";
  }
  InstalledRuntime runtime;
  runtime.version = *pv;
  runtime.folder = application + L"\\" + *pv;
  runtime.client_dll = runtime.folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  runtime.per_user = per_user;
  if (!is_file(runtime.client_dll)) return std::nullopt;
  return runtime;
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

std::optional<InstalledRuntime> find_installed_runtime() {
  std::vector<InstalledRuntime> found;
  if (auto machine = runtime_in(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, false)) found.push_back(std::move(*machine));
  if (auto user = runtime_in(HKEY_CURRENT_USER, 0, true)) found.push_back(std::move(*user));
  if (found.empty()) return std::nullopt;
  // Both installed: the newer one (the all-users install on a tie).
  const InstalledRuntime* best = &found.front();
  for (const InstalledRuntime& runtime : found) {
    if (version_parts(runtime.version) > version_parts(best->version)) best = &runtime;
  }
  return *best;
}

}  // namespace kv::shell::win::wv2
