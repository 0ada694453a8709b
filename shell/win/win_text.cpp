/*
 * Converts text through the system's own calls and words its error codes. Both conversions call
 * twice, first to measure, then to fill a string of that size. A failed measurement gives nullopt
 * in `widen` but an empty string in `narrow`, which `system_error_text` turns into its fallback.
 */
#include "shell/win/win_text.h"

#include <windows.h>

#include <climits>

namespace kv::shell::win {

std::optional<std::wstring> widen(std::string_view utf8) {
  // The system call fails on length zero, which would look like ill-formed input.
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return std::nullopt;
  const int in = static_cast<int>(utf8.size());
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, out.data(), n) != n) {
    return std::nullopt;
  }
  return out;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int in = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, out.data(), n, nullptr, nullptr);
  return out;
}

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer, hence the cast of
  // `&buffer`.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view text(buffer ? buffer : L"", buffer ? n : 0);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n' ||
                           text.back() == L'.')) {
    text.remove_suffix(1);
  }
  std::string out = narrow(text);
  // `text` views this buffer, so it is freed only after `narrow` has made its copy.
  if (buffer) LocalFree(buffer);
  if (out.empty()) out = "Windows error code " + std::to_string(code);
  return out;
}

}  // namespace kv::shell::win
