// The window's title bar in the apps' colour mode: dark when the user chose dark apps, through
// DWM's immersive dark mode, also when the choice changes while the window is open.
#pragma once

#include <windows.h>

#include "shell/win/page_background.h"

namespace kv::shell::win {

// DWMWA_USE_IMMERSIVE_DARK_MODE from Windows 10 20H1 on, and the number it had before (19).
inline constexpr DWORD kImmersiveDarkMode = 20;
inline constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;

// Asks DWM for the title bar of `theme`. False when DWM took neither attribute (an older Windows,
// no DWM): the bar stays as the system draws it.
bool apply_title_bar_theme(HWND window, Theme theme);

// Whether a WM_SETTINGCHANGE says the colour mode may have changed.
bool is_colour_mode_change(LPARAM setting);

// The call that sets a window's DWM attribute (DwmSetWindowAttribute); tests put a recording one
// in. nullptr puts the real one back.
using DwmSetAttributeCall = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
void set_dwm_set_attribute_call(DwmSetAttributeCall call);

}  // namespace kv::shell::win
