#include "shell/win/title_bar.h"

#include <cwchar>

namespace kv::shell::win {

namespace {

DwmSetAttributeCall g_override = nullptr;

// dwmapi.dll is looked up at run time, from System32 only: without DWM there is nothing to ask.
DwmSetAttributeCall dwm_set_attribute() {
  if (g_override) return g_override;
  static const auto real = [] {
    HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return dwm ? reinterpret_cast<DwmSetAttributeCall>(
                     reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))
               : nullptr;
  }();
  return real;
}

}  // namespace

void set_dwm_set_attribute_call(DwmSetAttributeCall call) { g_override = call; }

bool apply_title_bar_theme(HWND window, Theme theme) {
  const DwmSetAttributeCall set = dwm_set_attribute();
  if (!set || !window) return false;
  const BOOL dark = theme == Theme::dark ? TRUE : FALSE;
  if (SUCCEEDED(set(window, kImmersiveDarkMode, &dark, sizeof dark))) return true;
  return SUCCEEDED(set(window, kImmersiveDarkModeBefore20H1, &dark, sizeof dark));
}

bool is_colour_mode_change(LPARAM setting) {
  const auto* name = reinterpret_cast<const wchar_t*>(setting);
  return name && std::wcscmp(name, L"ImmersiveColorSet") == 0;
}

}  // namespace kv::shell::win
