/*
 * Checks and takes apart folder paths by their text alone, apart from the two attribute queries at
 * the end. Trailing separators are stripped first throughout, so "C:\a" and "C:\a\" give the same
 * verdict, last name and DLL path.
 */
#include "shell/win/webview2/runtime_paths.h"

#include <windows.h>

#include <cwchar>

namespace kv::shell::win::wv2 {
namespace {

constexpr std::wstring_view kClientDll = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring without_trailing_separators(std::wstring_view path) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  return std::wstring(path);
}

bool is_absolute_folder(std::wstring_view path) {
  // Stripping turns "C:\" into "C:", which is then too short for a drive path, so a bare drive
  // root is refused.
  const std::wstring folder = without_trailing_separators(path);
  // The DLL suffix has 41 characters, so with MAX_PATH at 260 the longest folder accepted has 218.
  if (folder.size() + kClientDll.size() >= MAX_PATH) return false;
  size_t start = 0;
  const bool drive = folder.size() >= 3 && ((folder[0] | 0x20) >= L'a' && (folder[0] | 0x20) <= L'z') &&
                     folder[1] == L':' && is_separator(folder[2]);
  if (drive) {
    start = 3;
  } else if (folder.size() >= 3 && is_separator(folder[0]) && is_separator(folder[1])) {
    if (folder[2] == L'?' || folder[2] == L'.') return false;  // device namespace
    start = 2;
  } else {
    return false;
  }
  // Every name below the root: not empty, not "." or "..", no reserved characters.
  size_t name_start = start;
  // Runs one step past the last character so that the end closes the final name as a separator
  // would.
  for (size_t i = start; i <= folder.size(); ++i) {
    if (i < folder.size() && !is_separator(folder[i])) {
      const wchar_t c = folder[i];
      if (c < 0x20 || std::wcschr(L"<>:\"|?*", c)) return false;
      continue;
    }
    const std::wstring_view name(folder.data() + name_start, i - name_start);
    if (name.empty() || name == L"." || name == L"..") return false;
    name_start = i + 1;
  }
  return name_start > start;
}

std::wstring last_path_name(std::wstring_view path) {
  const std::wstring folder = without_trailing_separators(path);
  const size_t at = folder.find_last_of(L"\\/");
  return at == std::wstring::npos ? folder : folder.substr(at + 1);
}

std::wstring client_dll_in(std::wstring_view folder) {
  return without_trailing_separators(folder) + std::wstring(kClientDll);
}

bool is_file(const std::wstring& path) {
  // A failed query, whether the path is missing or unreadable, counts as no file.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace kv::shell::win::wv2
