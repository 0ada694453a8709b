/*
 * Owns a top-level window and passes its events to the content and to the host's hooks. create()
 * builds the object first and then the system window, whose messages reach handle() through
 * window_proc. Sizes from callers are logical client sizes, turned into physical outer sizes for
 * the window's current DPI; positions are physical and refer to the visible frame. show(), hide()
 * and focus() go through first_showing_, which was given this object at construction and is also
 * told of timers, paints and geometry changes. The composited frame counts as known once the
 * window has become visible, and callers who need it wait until then.
 */
#include "shell/win/main_window.h"

#include <dwmapi.h>

#include <utility>

#include "shell/startup_trace.h"
#include "shell/win/dpi.h"
#include "shell/win/error_text.h"
#include "shell/win/foreground.h"
#include "shell/win/page_background.h"
#include "shell/win/title_bar.h"
#include "shell/win/utf16.h"
#include "shell/win/window_class.h"

namespace kv::shell::win {

namespace {

constexpr wchar_t kWindowClassName[] = L"kv.shell.window";
constexpr DWORD kExtendedFrameBounds = 9;  // DWMWA_EXTENDED_FRAME_BOUNDS

// The first showing's timers (shell/first_showing.h).
constexpr UINT_PTR kSettleTimer = 1;
constexpr UINT_PTR kShowCapTimer = 2;

// Both directions must agree: start_timer() and stop_timer() use these ids, and WM_TIMER maps them
// back to a Timer.
constexpr UINT_PTR timer_id(FirstShowingWindow::Timer timer) {
  return timer == FirstShowingWindow::Timer::settle ? kSettleTimer : kShowCapTimer;
}

// dwmapi.dll is looked up at run time: without composition there is no extended frame.
template <typename Fn>
Fn dwm_fn(const char* name) {
  // Loaded once, from the system directory only, and never freed, so the function pointers handed
  // out stay valid. Callers must check for null.
  static HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!dwm) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dwm, name)));
}

bool dwm_composited() {
  using IsEnabled = HRESULT(WINAPI*)(BOOL*);
  auto is_enabled = dwm_fn<IsEnabled>("DwmIsCompositionEnabled");
  BOOL on = FALSE;
  return is_enabled && SUCCEEDED(is_enabled(&on)) && on;
}

int metric_for_dpi(int index, UINT dpi) {
  using ForDpi = int(WINAPI*)(int, UINT);
  static auto for_dpi = reinterpret_cast<ForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  if (for_dpi) return for_dpi(index, dpi);
  // Without the per-DPI function the metric is for the system DPI and is scaled from there: 32
  // pixels at a system DPI of 96 become 48 for a DPI of 144.
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(system_dpi()));
}

DWORD style_for(const WindowConfig& config) {
  DWORD style = config.decorated ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME);
  // Applied to both kinds of window: a fixed size also means no maximize box.
  if (!config.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  return style | WS_CLIPCHILDREN;
}

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, MainWindowHooks hooks)
    : label_(config.label),
      icon_png_(config.icon_png),
      min_client_{config.min_width, config.min_height},
      style_(style_for(config)),
      ex_style_(WS_EX_CONTROLPARENT),
      hooks_(std::move(hooks)),
      first_showing_(*this, config.page_places_window, false) {}

std::unique_ptr<MainWindow> MainWindow::create(const WindowConfig& config, MainWindowHooks hooks, std::string* error) {
  if (const DWORD code = register_window_class(kWindowClassName, window_proc, ClassLook::drawn)) {
    *error = "cannot register the window class: " + system_error_text(code);
    return nullptr;
  }
  // The object comes first because its pointer is the creation parameter and its style fields are
  // needed to work out the size.
  std::unique_ptr<MainWindow> window(new MainWindow(config, std::move(hooks)));

  // Sized for the monitor it opens on, centred in that monitor's work area.
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
  const UINT dpi = dpi_for_monitor(monitor);
  const SIZE size = window->window_size_for_client({config.width, config.height}, dpi);
  const RECT& work = info.rcWork;
  // The work area need not start at zero. With a left edge of 60, a right edge of 1920 and a
  // window 1000 wide, x is 60 + (1860 - 1000) / 2 = 490.
  const int x = work.left + (work.right - work.left - size.cx) / 2;
  const int y = work.top + (work.bottom - work.top - size.cy) / 2;

  const HWND hwnd = CreateWindowExW(window->ex_style_, kWindowClassName, utf8_to_wide(config.title).c_str(),
                                    window->style_, x, y, size.cx, size.cy, nullptr, nullptr, GetModuleHandleW(nullptr),
                                    window.get());
  if (!hwnd) {
    *error = "cannot create the window: " + system_error_text(GetLastError());
    return nullptr;
  }
  // Created on another monitor than measured (a scale the system adjusted): fit the client again.
  if (const UINT actual = window->dpi(); actual != dpi) {
    const SIZE again = window->window_size_for_client({config.width, config.height}, actual);
    SetWindowPos(hwnd, nullptr, 0, 0, again.cx, again.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  window->update_icons(window->dpi());
  apply_title_bar_theme(hwnd, system_theme());
  return window;
}

MainWindow::~MainWindow() {
  // The content goes first, while the window it lives in still exists.
  content_.reset();
  if (hwnd_) {
    // DestroyWindow sends messages before it returns. With the user data zeroed, the window no
    // longer carries a pointer to this object while they are handled.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

LRESULT CALLBACK MainWindow::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return forward_to_owner(hwnd, msg, wparam, lparam, &MainWindow::handle);
}

LRESULT MainWindow::handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Set here because messages such as WM_CREATE and WM_SIZE arrive before CreateWindowExW returns,
  // and the cases below use hwnd_.
  if (msg == WM_NCCREATE) hwnd_ = hwnd;
  switch (msg) {
    case WM_CLOSE:
      // Only the host decides: a refused close keeps the window (the host hides it).
      if (!hooks_.close_requested || !hooks_.close_requested()) ShowWindow(hwnd_, SW_HIDE);
      // Not passed to DefWindowProcW, which would destroy the window; that is left to the
      // destructor.
      return 0;
    case WM_SETTINGCHANGE:
      // The user switched between light and dark apps: the title bar follows at once.
      if (is_colour_mode_change(lparam)) {
        const Theme theme = system_theme();
        apply_title_bar_theme(hwnd_, theme);
        if (content_) content_->theme_changed(theme);
      }
      return DefWindowProcW(hwnd_, msg, wparam, lparam);
    case WM_QUERYENDSESSION:
      // Nothing to save first: the session and settings are written as they change.
      if (hooks_.session_may_end) hooks_.session_may_end();
      return TRUE;
    case WM_ENDSESSION:
      // wparam is FALSE when the end of the session was called off after the query, and then the
      // host is not told.
      if (wparam && hooks_.session_ending) hooks_.session_ending();
      return 0;
    case WM_GETMINMAXINFO: {
      // Zero means no minimum in that direction. The limit is worked out anew each time, so it
      // follows the DPI of the monitor the window is on.
      if (min_client_.width > 0 || min_client_.height > 0) {
        const SIZE min = window_size_for_client(min_client_, dpi());
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        if (min_client_.width > 0) info->ptMinTrackSize.x = min.cx;
        if (min_client_.height > 0) info->ptMinTrackSize.y = min.cy;
      }
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // A changed size sends WM_SIZE from within this call, so the content is laid out in the new
      // rectangle before it hears of the new DPI.
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      const UINT new_dpi = HIWORD(wparam);
      update_icons(new_dpi);
      if (content_) content_->dpi_changed(new_dpi);
      return 0;
    }
    case WM_SIZE:
      // A minimized window has no useful client area, so the content keeps its last layout.
      if (content_ && wparam != SIZE_MINIMIZED) {
        RECT client;
        GetClientRect(hwnd_, &client);
        content_->layout(client);
      }
      if (content_ && (wparam == SIZE_MINIMIZED || wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED))
        content_->visibility_changed(wparam != SIZE_MINIMIZED && IsWindowVisible(hwnd_));
      return 0;
    case WM_SHOWWINDOW:
      // A zero lparam means a ShowWindow call caused this. The message comes before the visible
      // state changes, so wparam is used and not IsWindowVisible.
      if (content_ && lparam == 0) content_->visibility_changed(wparam != FALSE && !IsIconic(hwnd_));
      return 0;
    case WM_MOVE:
      if (content_) content_->parent_moved();
      return 0;
    case WM_ACTIVATE:
      // Brought forward: the keyboard goes into the page.
      if (content_ && LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam)) content_->focus();
      return DefWindowProcW(hwnd_, msg, wparam, lparam);
    case WM_TIMER:
      if (wparam == kSettleTimer || wparam == kShowCapTimer) {
        // Timers repeat until killed. Killing it before the call lets timer_fired() start the same
        // timer again without losing it.
        KillTimer(hwnd_, wparam);  // one-shot
        first_showing_.timer_fired(wparam == kSettleTimer ? Timer::settle : Timer::cap);
      }
      return 0;
    case WM_SETFOCUS:
      if (content_) content_->focus();
      return 0;
    case WM_WINDOWPOSCHANGED: {
      // The default handling comes first, since it is what sends WM_SIZE and WM_MOVE. The first
      // time the window is found visible here, the frame waiters are released.
      const LRESULT result = DefWindowProcW(hwnd_, msg, wparam, lparam);
      if (!frame_known_ && IsWindowVisible(hwnd_)) frame_became_known();
      return result;
    }
    default: return DefWindowProcW(hwnd_, msg, wparam, lparam);
  }
}

UINT MainWindow::dpi() const { return dpi_for_window(hwnd_); }

// Scales the client first and then adds the frame for the same DPI: 800 by 600 at 144 DPI is a
// client of 1200 by 900 pixels, plus borders and any title bar.
SIZE MainWindow::window_size_for_client(Size logical, UINT dpi) const {
  RECT r{0, 0, scale_to_dpi(logical.width, dpi), scale_to_dpi(logical.height, dpi)};
  adjust_window_rect(&r, style_, ex_style_, dpi);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void MainWindow::update_icons(UINT dpi) {
  IconHandle big = load_app_icon(icon_png_, metric_for_dpi(SM_CXICON, dpi));
  IconHandle small = load_app_icon(icon_png_, metric_for_dpi(SM_CXSMICON, dpi));
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
  // The window holds the new ones now; the old ones can go.
  big_icon_ = std::move(big);
  small_icon_ = std::move(small);
}

// Null just removes the content. New content gets its layout and focus here because the size and
// activation messages may have come before it was set.
void MainWindow::set_content(std::unique_ptr<WindowContent> content) {
  content_.reset();
  content_ = std::move(content);
  if (!content_) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  content_->layout(client);
  if (GetForegroundWindow() == hwnd_) content_->focus();
}

bool MainWindow::pre_translate(MSG& msg) {
  if (!content_ || !hwnd_) return false;
  // Messages for other windows of the thread are left to normal dispatch; only this window and its
  // descendants belong to the content.
  if (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd)) return false;
  return content_->pre_translate(msg);
}

void MainWindow::unminimize() {
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
}

void MainWindow::show() { first_showing_.show(IsWindowVisible(hwnd_) != FALSE); }

void MainWindow::hide() {
  // Told before the window is hidden, so a first showing still under way is dealt with even if
  // nothing is on screen yet.
  first_showing_.hide();
  ShowWindow(hwnd_, SW_HIDE);
}

void MainWindow::focus() { first_showing_.focus(); }

// A window whose first showing is still waiting counts as visible, although the system does not
// show it yet.
bool MainWindow::is_visible() const { return first_showing_.waiting() || IsWindowVisible(hwnd_) != FALSE; }

void MainWindow::when_placed(std::function<void()> fn) { first_showing_.when_placed(std::move(fn)); }

void MainWindow::start_timer(Timer timer, unsigned ms) {
  SetTimer(hwnd_, timer_id(timer), ms, nullptr);  // replaces a running one
}

void MainWindow::stop_timer(Timer timer) { KillTimer(hwnd_, timer_id(timer)); }

// WebView2 lays the page out in the window's own client area: its first frame there is the
// settled one.
void MainWindow::check_painted(unsigned generation) { first_showing_.painted(generation); }

void MainWindow::map() {
  ShowWindow(hwnd_, SW_SHOW);
  trace_startup_end("mapped");
}

void MainWindow::present() {
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  // Allowed when this process received the last input or was allowed by the one that did (a
  // tray click, the second instance's hand-over); otherwise the taskbar button flashes.
  const bool in_front = bring_to_front(hwnd_);
  BringWindowToTop(hwnd_);
  // Focus moves only if the window really came forward; WM_SETFOCUS then hands it on to the
  // content.
  if (in_front) SetFocus(hwnd_);
}

std::optional<RECT> MainWindow::visible_frame() const {
  using GetAttribute = HRESULT(WINAPI*)(HWND, DWORD, void*, DWORD);
  auto get = dwm_fn<GetAttribute>("DwmGetWindowAttribute");
  RECT r{};
  // An empty rectangle is treated like a failed call, so callers fall back instead of using a
  // frame without area.
  if (get && SUCCEEDED(get(hwnd_, kExtendedFrameBounds, &r, sizeof r)) && r.right > r.left && r.bottom > r.top)
    return r;
  return std::nullopt;
}

RECT MainWindow::frame_rect() const {
  if (auto frame = visible_frame()) return *frame;
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return r;
}

RECT MainWindow::client_screen_rect() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  // Two points, the corners of the rectangle, are mapped from client to screen coordinates.
  MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::optional<OuterSize> MainWindow::outer_size() const {
  const RECT r = frame_rect();
  // The composited frame of a window that was never shown is not settled yet.
  const bool exact = frame_known_ || !dwm_composited();
  return OuterSize{{r.right - r.left, r.bottom - r.top}, exact};
}

void MainWindow::set_outer_position(Point physical) {
  // True for a change of position; the size setters pass false.
  first_showing_.geometry_changed(true);
  RECT window{};
  GetWindowRect(hwnd_, &window);
  // The visible frame is what is placed; the invisible resize borders lie outside it.
  int dx = 0, dy = 0;
  if (auto frame = visible_frame()) {
    // If the window starts at 100 and its visible frame at 107, dx is 7. A request for 500 then
    // places the window at 493, which puts the visible edge at 500. Without a composited frame
    // both offsets stay 0.
    dx = frame->left - window.left;
    dy = frame->top - window.top;
  }
  SetWindowPos(hwnd_, nullptr, physical.x - dx, physical.y - dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::when_frame_known(std::function<void()> fn) {
  if (frame_known_) {
    // Handed to the post hook even when the frame is already known, not called from here. Without
    // that hook the function is dropped.
    if (hooks_.post) hooks_.post(std::move(fn));
    return;
  }
  frame_waiters_.push_back(std::move(fn));
}

void MainWindow::frame_became_known() {
  // Set before the waiters are taken, so a later registration goes straight to the post hook and
  // none is left in the list.
  frame_known_ = true;
  auto waiters = std::exchange(frame_waiters_, {});
  for (auto& fn : waiters)
    if (hooks_.post) hooks_.post(std::move(fn));
}

void MainWindow::set_size(Size logical) {
  first_showing_.geometry_changed(false);
  const SIZE size = window_size_for_client(logical, dpi());
  SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::set_min_size(Size logical) {
  first_showing_.geometry_changed(false);
  // Stored before any resize below, so that WM_GETMINMAXINFO already answers with the new minimum.
  min_client_ = logical;
  // Grow a window that is now below its minimum.
  RECT client{};
  GetClientRect(hwnd_, &client);
  const UINT d = dpi();
  const int min_w = scale_to_dpi(logical.width, d), min_h = scale_to_dpi(logical.height, d);
  if (client.right < min_w || client.bottom < min_h) {
    // Only the side that is too small changes; the other is turned back into logical units for
    // set_size(). At 144 DPI, a client of 600 by 900 with a minimum of 500 by 400 needs 750 by 600
    // pixels, so it grows to 500 by 600 logical, which is 750 by 900 pixels.
    const Size grown{client.right < min_w ? logical.width : MulDiv(client.right, 96, static_cast<int>(d)),
                     client.bottom < min_h ? logical.height : MulDiv(client.bottom, 96, static_cast<int>(d))};
    set_size(grown);
  }
}

}  // namespace kv::shell::win
