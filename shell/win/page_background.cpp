/*
 * Reads the app colour mode from the registry afresh on each call, caching nothing, and maps a
 * theme to its grey.
 */
#include "shell/win/page_background.h"

#include <windows.h>

namespace kv::shell::win {

Theme system_theme() {
  DWORD value = 1;
  DWORD size = sizeof value;
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER,
                                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // A missing value or one of another type fails the read, so only a stored 0 gives dark.
  return status == ERROR_SUCCESS && value == 0 ? Theme::dark : Theme::light;
}

Rgb page_background(Theme theme) { return theme == Theme::dark ? Rgb{0x20, 0x20, 0x20} : Rgb{0xf3, 0xf3, 0xf3}; }

}  // namespace kv::shell::win
