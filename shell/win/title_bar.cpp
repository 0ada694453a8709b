/*
 * Asks DWM for a dark or light title bar and recognises the settings message after which the
 * colour mode may differ. Both attribute calls go through one helper, which uses the replacement
 * call when one is set and the system function, found at first use, otherwise.
 */
#include "shell/win/title_bar.h"

#include <cwchar>

#include "shell/win/system_library.h"

namespace kv::shell::win {

namespace {

DwmSetAttributeCall g_override = nullptr;

// dwmapi.dll is looked up at the first call, from System32 only: without DWM there is nothing to ask.
const SystemFunction<DwmSetAttributeCall> kDwmSetWindowAttribute{L"dwmapi.dll", "DwmSetWindowAttribute", E_NOTIMPL};

HRESULT set_attribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  return g_override ? g_override(window, attribute, value, size)
                    : kDwmSetWindowAttribute(window, attribute, value, size);
}

}  // namespace

void set_dwm_set_attribute_call(DwmSetAttributeCall call) { g_override = call; }

bool apply_title_bar_theme(HWND window, Theme theme) {
  if (!window) return false;
  const BOOL dark = theme == Theme::dark ? TRUE : FALSE;
  // Windows before 20H1 rejects number 20, so 19 is tried next; without the DWM function both
  // calls give E_NOTIMPL and the result is false.
  if (SUCCEEDED(set_attribute(window, kImmersiveDarkMode, &dark, sizeof dark))) return true;
  return SUCCEEDED(set_attribute(window, kImmersiveDarkModeBefore20H1, &dark, sizeof dark));
}

bool is_colour_mode_change(LPARAM setting) {
  const auto* name = reinterpret_cast<const wchar_t*>(setting);
  return name && std::wcscmp(name, L"ImmersiveColorSet") == 0;
}

}  // namespace kv::shell::win
