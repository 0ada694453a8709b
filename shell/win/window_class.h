// Win32 window classes, registered the same way by every window of the backend, and the window
// procedure that hands each message to the C++ object that made the window.
#pragma once

#include <windows.h>

namespace kv::shell::win {

// Whether the class's windows are seen (an arrow cursor and the system's window colour behind
// what they draw) or only receive messages.
enum class ClassLook { drawn, hidden };

// Registers `name` with `proc` in this module. ERROR_SUCCESS, also when the class is already
// registered (by an earlier window of the same kind); else the system's code.
inline DWORD register_window_class(const wchar_t* name, WNDPROC proc, ClassLook look) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  if (look == ClassLook::drawn) {
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  }
  if (RegisterClassExW(&wc)) return ERROR_SUCCESS;
  const DWORD code = GetLastError();
  return code == ERROR_CLASS_ALREADY_EXISTS ? ERROR_SUCCESS : code;
}

// For a class's window procedure: the owner is the object given to CreateWindowExW as its last
// argument, kept in GWLP_USERDATA from WM_NCCREATE on; `handle` gets every message from then until
// the owner clears GWLP_USERDATA (before it destroys the window). Other messages get the system's
// default handling.
template <class Owner>
LRESULT forward_to_owner(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                         LRESULT (Owner::*handle)(HWND, UINT, WPARAM, LPARAM)) {
  if (msg == WM_NCCREATE) {
    auto* owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  }
  auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!owner) return DefWindowProcW(hwnd, msg, wparam, lparam);
  return (owner->*handle)(hwnd, msg, wparam, lparam);
}

}  // namespace kv::shell::win
