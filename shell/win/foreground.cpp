#include "shell/win/foreground.h"

namespace kv::shell::win {

bool bring_to_front(HWND hwnd, const ForegroundCalls& calls) {
  // SetForegroundWindow may say yes and still only flash the button itself: what counts is
  // which window is in front afterwards.
  const bool set = calls.set_foreground(hwnd) != FALSE;
  if (set && calls.get_foreground() == hwnd) return true;
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = hwnd;
  flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
  flash.uCount = 0;
  flash.dwTimeout = 0;
  calls.flash(&flash);
  return false;
}

}  // namespace kv::shell::win
