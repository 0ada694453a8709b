// The main window as the page's window operations see it: physical pixels throughout.
#include <utility>

#include "shell/win/dpi.h"
#include "shell/win/main_window.h"
#include "shell/win/monitors.h"
#include "shell/win/page_background.h"
#include "shell/win/utf16.h"

namespace kv::shell::win {

namespace {

Point corner(const RECT& r) { return {r.left, r.top}; }
Size extent(const RECT& r) { return {r.right - r.left, r.bottom - r.top}; }

}  // namespace

Point MainWindow::outer_position() const { return corner(frame_rect()); }

Point MainWindow::inner_position() const { return corner(client_screen_rect()); }

Size MainWindow::inner_size() const { return extent(client_screen_rect()); }

double MainWindow::scale_factor() const { return static_cast<double>(dpi()) / 96.0; }

std::string MainWindow::title() const {
  const HWND hwnd = hwnd_;
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return wide_to_utf8(text);
}

Theme MainWindow::theme() const { return system_theme(); }

WindowState MainWindow::state() const {
  const HWND hwnd = hwnd_;
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const LONG_PTR ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  WindowState s;
  s.visible = IsWindowVisible(hwnd) != FALSE;
  s.focused = GetForegroundWindow() == hwnd;
  s.minimized = IsIconic(hwnd) != FALSE;
  s.maximized = IsZoomed(hwnd) != FALSE;
  s.fullscreen = false;  // this shell never makes a window full screen
  s.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
  s.decorated = (style & WS_CAPTION) == WS_CAPTION;
  s.resizable = (style & WS_THICKFRAME) != 0;
  s.maximizable = (style & WS_MAXIMIZEBOX) != 0;
  s.minimizable = (style & WS_MINIMIZEBOX) != 0;
  HMENU system_menu = GetSystemMenu(hwnd, FALSE);
  s.closable = !system_menu || (GetMenuState(system_menu, SC_CLOSE, MF_BYCOMMAND) & (MF_DISABLED | MF_GRAYED)) == 0;
  s.enabled = IsWindowEnabled(hwnd) != FALSE;
  return s;
}

std::optional<Monitor> MainWindow::current_monitor() const {
  return describe_monitor(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST));
}

Point MainWindow::cursor_position() const {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

// The content fills the whole client area.
Point MainWindow::webview_position() const { return {0, 0}; }

Size MainWindow::webview_size() const { return inner_size(); }

// As the title bar's double click: a window that cannot be resized stays as it is.
void MainWindow::toggle_maximize() {
  if (!(GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_MAXIMIZEBOX)) return;
  ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
}

// The developer tools belong to the web view; without one there is nothing to open.
void MainWindow::toggle_devtools() {
  if (content()) content()->toggle_devtools();
}

}  // namespace kv::shell::win
