// The main window as the page's window operations see it: physical pixels throughout.
#include <utility>

#include "shell/win/dpi.h"
#include "shell/win/main_window.h"
#include "shell/win/monitors.h"
#include "shell/win/wide.h"

namespace kv::shell::win {

namespace {

Point corner(const RECT& r) { return {r.left, r.top}; }
// The right and bottom edges lie just outside the rectangle, so plain subtraction gives the size:
// left 10 and right 110 make a width of 100.
Size extent(const RECT& r) { return {r.right - r.left, r.bottom - r.top}; }

// The apps' colour mode of the user's personalisation settings; light when it cannot be read.
Theme system_theme() {
  DWORD value = 1;
  DWORD size = sizeof value;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value == 0 ? Theme::dark : Theme::light;
}

}  // namespace

const std::string& MainPageWindow::label() const { return window_.label(); }

Point MainPageWindow::outer_position() const { return corner(window_.frame_rect()); }

Point MainPageWindow::inner_position() const { return corner(window_.client_screen_rect()); }

Size MainPageWindow::outer_size() const { return extent(window_.frame_rect()); }

Size MainPageWindow::inner_size() const { return extent(window_.client_screen_rect()); }

// 96 DPI is scale 1, so 144 DPI gives 1.5.
double MainPageWindow::scale_factor() const { return static_cast<double>(window_.dpi()) / 96.0; }

std::string MainPageWindow::title() const {
  const HWND hwnd = window_.hwnd();
  // One unit more than the reported length, because GetWindowTextW counts the terminating zero in
  // the size it is given and would otherwise cut the last character.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  // Shrinks to the units really copied, which drops the terminator; an empty title or a failed
  // call returns 0 and leaves an empty string.
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return wide_to_utf8(text);
}

Theme MainPageWindow::theme() const { return system_theme(); }

WindowState MainPageWindow::state() const {
  const HWND hwnd = window_.hwnd();
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const LONG_PTR ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  WindowState s;
  s.visible = IsWindowVisible(hwnd) != FALSE;
  // True only while this very window is in the foreground; another window of the same process
  // there makes it false.
  s.focused = GetForegroundWindow() == hwnd;
  s.minimized = IsIconic(hwnd) != FALSE;
  s.maximized = IsZoomed(hwnd) != FALSE;
  s.fullscreen = false;  // this shell never makes a window full screen
  s.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
  // WS_CAPTION is two bits, one of them WS_BORDER, so the whole mask is compared: a window with
  // just a thin border is not decorated.
  s.decorated = (style & WS_CAPTION) == WS_CAPTION;
  s.resizable = (style & WS_THICKFRAME) != 0;
  s.maximizable = (style & WS_MAXIMIZEBOX) != 0;
  s.minimizable = (style & WS_MINIMIZEBOX) != 0;
  // FALSE asks for the menu as it stands; TRUE would reset it to the default.
  HMENU system_menu = GetSystemMenu(hwnd, FALSE);
  // Without a system menu the window counts as closable. If the menu has no close item,
  // GetMenuState returns all bits set, so the test fails and the window counts as not closable.
  s.closable = !system_menu || (GetMenuState(system_menu, SC_CLOSE, MF_BYCOMMAND) & (MF_DISABLED | MF_GRAYED)) == 0;
  s.enabled = IsWindowEnabled(hwnd) != FALSE;
  return s;
}

std::optional<Monitor> MainPageWindow::current_monitor() const {
  // The nearest monitor is taken, so a window lying wholly off screen still yields one.
  return describe_monitor(MonitorFromWindow(window_.hwnd(), MONITOR_DEFAULTTONEAREST));
}

Point MainPageWindow::cursor_position() const {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

// The content fills the whole client area.
Point MainPageWindow::webview_position() const { return {0, 0}; }

Size MainPageWindow::webview_size() const { return inner_size(); }

// Takes logical units while inner_size() returns physical ones: at 144 DPI a measured width of 300
// has to be passed back as 200.
void MainPageWindow::set_size(Size logical) { window_.set_client_size(logical); }

void MainPageWindow::set_min_size(Size logical) { window_.set_min_client_size(logical); }

void MainPageWindow::set_outer_position(Point physical) { window_.set_outer_position(physical); }

void MainPageWindow::toggle_maximize() {
  // A minimized window is not zoomed, so it goes to maximized.
  ShowWindow(window_.hwnd(), IsZoomed(window_.hwnd()) ? SW_RESTORE : SW_MAXIMIZE);
}

// The developer tools belong to the web view; without one there is nothing to open.
void MainPageWindow::toggle_devtools() {}

}  // namespace kv::shell::win
