// Bringing a window to the front. Windows refuses it to a process the user is not working with
// (at sign-in the browser often holds the foreground): the taskbar button then flashes instead,
// so the user sees where the window is.
#pragma once

#include <windows.h>

namespace kv::shell::win {

// The system calls involved; tests put their own in.
struct ForegroundCalls {
  BOOL(WINAPI* set_foreground)(HWND) = SetForegroundWindow;
  HWND(WINAPI* get_foreground)() = GetForegroundWindow;
  BOOL(WINAPI* flash)(PFLASHWINFO) = FlashWindowEx;
};

// True when `hwnd` is the foreground window afterwards; else its taskbar button flashes until
// the user activates it.
bool bring_to_front(HWND hwnd, const ForegroundCalls& calls = {});

}  // namespace kv::shell::win
