#include "shell/win/notify_icon.h"

#include <shellapi.h>

#include "shell/win/dpi.h"
#include "shell/win/error_text.h"

namespace kv::shell::win {

namespace {

constexpr wchar_t kClassName[] = L"kv.shell.notify-icon";
constexpr UINT kCallbackMessage = WM_APP + 2;
constexpr UINT kIconId = 1;

void copy_field(wchar_t* field, std::size_t units, std::wstring_view text) {
  const std::wstring cut = cut_utf16(text, units - 1);
  std::copy(cut.begin(), cut.end(), field);
  field[cut.size()] = L'\0';
}

int small_icon_size() {
  using ForDpi = int(WINAPI*)(int, UINT);
  auto for_dpi = reinterpret_cast<ForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  return for_dpi ? for_dpi(SM_CXSMICON, system_dpi()) : GetSystemMetrics(SM_CXSMICON);
}

int large_icon_size() {
  using ForDpi = int(WINAPI*)(int, UINT);
  auto for_dpi = reinterpret_cast<ForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  return for_dpi ? for_dpi(SM_CXICON, system_dpi()) : GetSystemMetrics(SM_CXICON);
}

struct NotificationArea {
  NotifyIcon* tray = nullptr;
  std::unique_ptr<NotifyIcon> own;
};

NotificationArea& area() {
  static NotificationArea a;
  return a;
}

}  // namespace

std::wstring cut_utf16(std::wstring_view text, std::size_t max_units) {
  if (text.size() <= max_units) return std::wstring(text);
  std::size_t n = max_units;
  // Cutting between a high and a low surrogate would leave half a character.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF && text[n] >= 0xDC00 && text[n] <= 0xDFFF) --n;
  return std::wstring(text.substr(0, n));
}

std::unique_ptr<NotifyIcon> NotifyIcon::create(const std::vector<unsigned char>& icon_png, const std::wstring& tip,
                                               Events events, std::string* error) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    *error = "cannot register the notification icon's window class: " + system_error_text(GetLastError());
    return nullptr;
  }
  std::unique_ptr<NotifyIcon> self(new NotifyIcon());
  self->tip_ = tip;
  self->events_ = std::move(events);
  self->icon_ = load_app_icon(icon_png, small_icon_size());
  self->balloon_icon_ = load_app_icon(icon_png, large_icon_size());
  // A hidden top-level window (not message-only): "TaskbarCreated" is broadcast to top-level windows.
  self->window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  wc.hInstance, self.get());
  if (!self->window_) {
    *error = "cannot create the notification icon's window: " + system_error_text(GetLastError());
    return nullptr;
  }
  self->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // An elevated process would not get the broadcast from the (unelevated) taskbar otherwise.
  if (self->taskbar_created_) ChangeWindowMessageFilterEx(self->window_, self->taskbar_created_, MSGFLT_ALLOW, nullptr);
  if (!self->add()) {
    *error = "the notification area refused the icon";
    return nullptr;
  }
  return self;
}

NotifyIcon::~NotifyIcon() {
  if (area().tray == this) area().tray = nullptr;
  if (added_) {
    NOTIFYICONDATAW data = base_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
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
  data.uID = kIconId;
  return data;
}

bool NotifyIcon::add() {
  NOTIFYICONDATAW data = base_data();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_.get();
  copy_field(data.szTip, kTipUnits, tip_);
  added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (!added_) return false;
  data.uVersion = NOTIFYICON_VERSION_4;
  version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  return true;
}

std::string NotifyIcon::show_balloon(const std::wstring& title, const std::wstring& body) {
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
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return "the notification area did not take the notification";
  return {};
}

LRESULT CALLBACK NotifyIcon::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<NotifyIcon*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<NotifyIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wparam, lparam);
  return self->handle(msg, wparam, lparam);
}

LRESULT NotifyIcon::handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kCallbackMessage) {
    // Version 4: the event in the low word of lParam, the anchor point in wParam. Older: the
    // mouse message is lParam itself. Only the releases count, and only once each.
    const UINT event = version4_ ? LOWORD(lparam) : static_cast<UINT>(lparam);
    if (event == WM_LBUTTONUP) {
      if (events_.on_primary_release) events_.on_primary_release();
    } else if (event == (version4_ ? WM_CONTEXTMENU : WM_RBUTTONUP)) {
      POINT at{};
      GetCursorPos(&at);
      if (events_.on_context_menu) events_.on_context_menu(at);
    }
    return 0;
  }
  if (taskbar_created_ && msg == taskbar_created_) {
    // The taskbar restarted and lost every icon: add ours again.
    add();
    return 0;
  }
  return DefWindowProcW(window_, msg, wparam, lparam);
}

void set_tray_notify_icon(NotifyIcon* icon) {
  area().tray = icon;
  if (icon) area().own.reset();  // one icon is enough
}

NotifyIcon* tray_notify_icon() { return area().tray; }

std::string show_notification_balloon(const std::vector<unsigned char>& icon_png, const std::wstring& tip,
                                      const std::wstring& title, const std::wstring& body) {
  NotifyIcon* icon = area().tray;
  if (!icon) {
    if (!area().own) {
      std::string error;
      area().own = NotifyIcon::create(icon_png, tip, {}, &error);
      if (!area().own) return error;
    }
    icon = area().own.get();
  }
  return icon->show_balloon(title, body);
}

void release_notification_icon() { area().own.reset(); }

}  // namespace kv::shell::win
