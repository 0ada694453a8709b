/*
 * Reads registry values strictly and turns a missing or malformed one into nullopt. The overload
 * taking an open key does the checking; the flag reader falls back on it for text, and the subkey
 * overload wraps it in opening and closing the key.
 */
#include "shell/win/webview2/registry_value.h"

#include <array>

namespace kv::shell::win::wv2 {

std::optional<std::wstring> read_text_value(HKEY key, const wchar_t* name) {
  // One spare character: a value that fills the buffer exactly may still lack its terminator.
  std::array<wchar_t, kMaxValueChars + 2> buffer{};
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
    return std::nullopt;  // absent, or longer than the buffer (ERROR_MORE_DATA)
  }
  if (type != REG_SZ || size % sizeof(wchar_t) != 0) return std::nullopt;
  // The size comes back in bytes and counts stored terminators: "ab" with one NUL gives 6 / 2 = 3
  // characters, trimmed to 2 below.
  std::wstring value(buffer.data(), size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  if (value.size() > kMaxValueChars || value.find(L'\0') != std::wstring::npos) return std::nullopt;
  return value;
}

std::optional<bool> read_flag_value(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD number = 0;
  DWORD size = sizeof number;
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
  if (status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof number) {
    if (number == 0 || number == 1) return number == 1;
    return std::nullopt;
  }
  // Text "1" with its NUL also fills four bytes, so the type, not the size, is what sends it here.
  const auto text = read_text_value(key, name);
  if (text == L"0" || text == L"1") return *text == L"1";
  return std::nullopt;
}

std::optional<std::wstring> read_text_value(HKEY root, const wchar_t* subkey, REGSAM view, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
  auto value = read_text_value(key, name);
  RegCloseKey(key);
  return value;
}

}  // namespace kv::shell::win::wv2
