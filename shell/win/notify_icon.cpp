#include "shell/win/notify_icon.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "shell/win/dpi.h"
#include "shell/win/error_text.h"
#include "shell/win/window_class.h"

namespace kv::shell::win {

namespace {

constexpr wchar_t kIconClassName[] = L"kv.shell.notify-icon";

constexpr UINT_PTR kAddAgainTimer = 1;
constexpr UINT_PTR kUnreachableTimer = 2;
constexpr UINT_PTR kBalloonTimer = 3;
constexpr UINT kAddAgainMs = 2000;
// A balloon's end is told by NIN_BALLOONHIDE, NIN_BALLOONTIMEOUT or NIN_BALLOONUSERCLICK once the
// area has said it is up (NIN_BALLOONSHOW). A balloon never said to be up (Wine, quiet time) is
// taken as gone after the shorter time; one that is up after the longer, should its end be lost.
constexpr UINT kBalloonUnconfirmedMs = 10000;
constexpr UINT kBalloonShownMs = 6 * 60 * 1000;
// Bookings made while no notification area shows the icon wait; the oldest go beyond this.
constexpr std::size_t kMostBalloonsWaiting = 32;

void copy_field(wchar_t* field, std::size_t units, std::wstring_view text) {
  const std::wstring cut = cut_utf16(text, units - 1);
  std::copy(cut.begin(), cut.end(), field);
  field[cut.size()] = L'\0';
}

TaskbarDpiCall g_taskbar_dpi = nullptr;

// The notification area is on the primary monitor's taskbar and is drawn at that monitor's scale,
// which the user may change while we run (the process's system DPI stays as it was at logon).
UINT taskbar_dpi() {
  if (g_taskbar_dpi) return g_taskbar_dpi();
  return dpi_for_monitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

int icon_size(int metric, UINT dpi) {
  using ForDpi = int(WINAPI*)(int, UINT);
  auto for_dpi = reinterpret_cast<ForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  return for_dpi ? for_dpi(metric, dpi) : GetSystemMetrics(metric);
}

struct NotificationArea {
  NotifyIcon* tray = nullptr;
  std::unique_ptr<NotifyIcon> own;
};

NotificationArea& area() {
  static NotificationArea a;
  return a;
}

NotifyAreaCall g_notify_area = nullptr;

BOOL notify_area(DWORD message, NOTIFYICONDATAW* data) {
  return g_notify_area ? g_notify_area(message, data) : Shell_NotifyIconW(message, data);
}

}  // namespace

void set_notify_area_call(NotifyAreaCall call) { g_notify_area = call; }

void set_taskbar_dpi_call(TaskbarDpiCall call) { g_taskbar_dpi = call; }

std::wstring cut_utf16(std::wstring_view text, std::size_t max_units) {
  if (text.size() <= max_units) return std::wstring(text);
  std::size_t n = max_units;
  // Cutting between a high and a low surrogate would leave half a character.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF && text[n] >= 0xDC00 && text[n] <= 0xDFFF) --n;
  return std::wstring(text.substr(0, n));
}

std::unique_ptr<NotifyIcon> NotifyIcon::create(const std::vector<unsigned char>& icon_png, const std::wstring& tip,
                                               Events events, Adding adding, std::string* error) {
  if (const DWORD code = register_window_class(kIconClassName, window_proc, ClassLook::hidden)) {
    *error = "cannot register the notification icon's window class: " + system_error_text(code);
    return nullptr;
  }
  std::unique_ptr<NotifyIcon> self(new NotifyIcon());
  self->tip_ = tip;
  self->events_ = std::move(events);
  self->icon_png_ = icon_png;
  self->icon_dpi_ = taskbar_dpi();
  self->icon_ = load_app_icon(icon_png, icon_size(SM_CXSMICON, self->icon_dpi_));
  self->balloon_icon_ = load_app_icon(icon_png, icon_size(SM_CXICON, self->icon_dpi_));
  // A hidden top-level window (not message-only): "TaskbarCreated" is broadcast to top-level windows.
  self->window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kIconClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), self.get());
  if (!self->window_) {
    *error = "cannot create the notification icon's window: " + system_error_text(GetLastError());
    return nullptr;
  }
  self->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // An elevated process would not get the broadcast from the (unelevated) taskbar otherwise.
  if (self->taskbar_created_) ChangeWindowMessageFilterEx(self->window_, self->taskbar_created_, MSGFLT_ALLOW, nullptr);
  if (self->add()) return self;
  if (adding == Adding::once) {
    *error = "the notification area refused the icon";
    return nullptr;
  }
  // Not there yet: tried again on a timer and when the taskbar says it has started.
  SetTimer(self->window_, kAddAgainTimer, kAddAgainMs, nullptr);
  if (self->events_.on_unreachable)
    SetTimer(self->window_, kUnreachableTimer, static_cast<UINT>(std::max(self->events_.unreachable_after_ms, 0)),
             nullptr);
  return self;
}

NotifyIcon::~NotifyIcon() {
  if (area().tray == this) area().tray = nullptr;
  if (added_) {
    NOTIFYICONDATAW data = base_data();
    notify_area(NIM_DELETE, &data);
  }
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

NOTIFYICONDATAW NotifyIcon::base_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kNotifyIconId;
  return data;
}

bool NotifyIcon::add() {
  if (session_ended_) return false;
  NOTIFYICONDATAW data = base_data();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kNotifyIconMessage;
  data.hIcon = icon_.get();
  copy_field(data.szTip, kTipUnits, tip_);
  // Refused also when the icon is still there (a "TaskbarCreated" without a restart): then it is ours.
  added_ = notify_area(NIM_ADD, &data) != FALSE || notify_area(NIM_MODIFY, &data) != FALSE;
  if (!added_) return false;
  data.uVersion = NOTIFYICON_VERSION_4;
  version4_ = notify_area(NIM_SETVERSION, &data) != FALSE;
  KillTimer(window_, kAddAgainTimer);
  KillTimer(window_, kUnreachableTimer);
  // A balloon that was up went with the old taskbar; the waiting ones come now.
  balloon_ended();
  return true;
}

void NotifyIcon::follow_taskbar_scale() {
  const UINT dpi = taskbar_dpi();
  if (dpi == icon_dpi_) return;
  IconHandle icon = load_app_icon(icon_png_, icon_size(SM_CXSMICON, dpi));
  if (!icon) return;  // the old one, blurred, rather than none
  icon_dpi_ = dpi;
  icon_ = std::move(icon);
  if (IconHandle large = load_app_icon(icon_png_, icon_size(SM_CXICON, dpi))) balloon_icon_ = std::move(large);
  if (!added_) return;
  NOTIFYICONDATAW data = base_data();
  data.uFlags = NIF_ICON;
  data.hIcon = icon_.get();
  notify_area(NIM_MODIFY, &data);
}

void NotifyIcon::set_tip(const std::wstring& tip) {
  tip_ = tip;
  if (!added_) return;
  NOTIFYICONDATAW data = base_data();
  data.uFlags = NIF_TIP | NIF_SHOWTIP;
  copy_field(data.szTip, kTipUnits, tip_);
  notify_area(NIM_MODIFY, &data);
}

std::string NotifyIcon::show_balloon(const std::wstring& title, const std::wstring& body) {
  if (session_ended_) return "the session is ending";
  if (!added_ || balloon_up_ || !balloons_waiting_.empty()) {
    // A second balloon would replace the one up: each waits for the one before it.
    if (balloons_waiting_.size() >= kMostBalloonsWaiting) balloons_waiting_.pop_front();
    balloons_waiting_.push_back({title, body});
    return {};
  }
  return put_balloon(title, body);
}

std::string NotifyIcon::put_balloon(const std::wstring& title, const std::wstring& body) {
  NOTIFYICONDATAW data = base_data();
  data.uFlags = NIF_INFO;
  copy_field(data.szInfoTitle, kInfoTitleUnits, title);
  // An empty text would remove the balloon instead of showing it.
  copy_field(data.szInfo, kInfoUnits, body.empty() ? std::wstring_view(L" ") : std::wstring_view(body));
  data.dwInfoFlags = NIIF_RESPECT_QUIET_TIME;
  if (balloon_icon_) {
    data.dwInfoFlags |= NIIF_USER | NIIF_LARGE_ICON;
    data.hBalloonIcon = balloon_icon_.get();
  } else {
    data.dwInfoFlags |= NIIF_INFO;
  }
  if (!notify_area(NIM_MODIFY, &data)) return "the notification area did not take the notification";
  balloon_up_ = true;
  balloon_title_ = title;
  SetTimer(window_, kBalloonTimer, kBalloonUnconfirmedMs, nullptr);
  return {};
}

void NotifyIcon::balloon_ended() {
  KillTimer(window_, kBalloonTimer);
  balloon_up_ = false;
  balloon_title_.clear();
  while (added_ && !balloons_waiting_.empty()) {
    const Balloon next = std::move(balloons_waiting_.front());
    balloons_waiting_.pop_front();
    if (put_balloon(next.title, next.body).empty()) return;
  }
}

void NotifyIcon::session_ended() {
  // Windows may end the process as soon as this returns: the icon goes now, and stays gone.
  session_ended_ = true;
  KillTimer(window_, kAddAgainTimer);
  KillTimer(window_, kUnreachableTimer);
  KillTimer(window_, kBalloonTimer);
  balloons_waiting_.clear();
  balloon_up_ = false;
  balloon_title_.clear();
  if (added_) {
    NOTIFYICONDATAW data = base_data();
    notify_area(NIM_DELETE, &data);
    added_ = false;
  }
}

LRESULT CALLBACK NotifyIcon::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return forward_to_owner(hwnd, msg, wparam, lparam, &NotifyIcon::handle);
}

void NotifyIcon::handle_icon_event(UINT event, WPARAM wparam) {
  if (event == WM_MOUSEMOVE) return;
  const UINT previous = std::exchange(last_event_, event);
  switch (event) {
    case WM_LBUTTONUP:
    case NIN_SELECT:
      // A click may bring both, in either order: it counts once. NIN_SELECT alone is the icon
      // chosen with Enter.
      if (previous == (event == NIN_SELECT ? WM_LBUTTONUP : NIN_SELECT)) return;
      if (events_.on_primary_release) events_.on_primary_release();
      return;
    case NIN_KEYSELECT:
      if (events_.on_primary_release) events_.on_primary_release();
      return;
    case WM_CONTEXTMENU:
    case WM_RBUTTONUP: {
      if (event != (version4_ ? WM_CONTEXTMENU : WM_RBUTTONUP)) return;
      // Version 4 gives the anchor: the click, or the icon itself when opened from the keyboard.
      POINT at{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
      if (!version4_) GetCursorPos(&at);
      if (events_.on_context_menu) events_.on_context_menu(at);
      return;
    }
    case NIN_BALLOONSHOW: SetTimer(window_, kBalloonTimer, kBalloonShownMs, nullptr); return;
    case NIN_BALLOONUSERCLICK:
      balloon_ended();
      if (events_.on_balloon_click) events_.on_balloon_click();
      return;
    case NIN_BALLOONHIDE:
    case NIN_BALLOONTIMEOUT: balloon_ended(); return;
    default: return;
  }
}

LRESULT NotifyIcon::handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) window_ = hwnd;
  if (msg == kNotifyIconMessage) {
    // Version 4: the event in the low word of lParam, the anchor point in wParam. Older: the
    // mouse message is lParam itself.
    handle_icon_event(version4_ ? LOWORD(lparam) : static_cast<UINT>(lparam), wparam);
    return 0;
  }
  if (taskbar_created_ && msg == taskbar_created_) {
    // The taskbar (re)started and has none of the icons: add ours again.
    added_ = false;
    if (!add() && !session_ended_) SetTimer(window_, kAddAgainTimer, kAddAgainMs, nullptr);
    return 0;
  }
  switch (msg) {
    case WM_TIMER:
      if (wparam == kAddAgainTimer) {
        add();
      } else if (wparam == kUnreachableTimer) {
        KillTimer(window_, kUnreachableTimer);
        if (!added_ && events_.on_unreachable) {
          const auto on_unreachable = events_.on_unreachable;
          on_unreachable();
        }
      } else if (wparam == kBalloonTimer) {
        balloon_ended();
      }
      return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wparam) session_ended();
      return 0;
    // A scale change reaches a hidden window as one of these, depending on what changed.
    case WM_DPICHANGED:
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE: follow_taskbar_scale(); return DefWindowProcW(window_, msg, wparam, lparam);
    default: return DefWindowProcW(window_, msg, wparam, lparam);
  }
}

void set_tray_notify_icon(NotifyIcon* icon) {
  area().tray = icon;
  if (!icon || !area().own) return;
  // One icon is enough: balloons still waiting on our own go to the tray's.
  for (const auto& balloon : area().own->take_waiting_balloons()) icon->show_balloon(balloon.title, balloon.body);
  area().own.reset();
}

NotifyIcon* tray_notify_icon() { return area().tray; }

std::string show_notification_balloon(const std::vector<unsigned char>& icon_png, const std::wstring& tip,
                                      const std::wstring& title, const std::wstring& body) {
  NotifyIcon* icon = area().tray;
  if (!icon) {
    if (!area().own) {
      std::string error;
      area().own = NotifyIcon::create(icon_png, tip, {}, NotifyIcon::Adding::once, &error);
      if (!area().own) return error;
    }
    icon = area().own.get();
  }
  return icon->show_balloon(title, body);
}

NotifyIcon* balloon_icon() { return area().tray ? area().tray : area().own.get(); }

void release_notification_icon() { area().own.reset(); }

}  // namespace kv::shell::win
