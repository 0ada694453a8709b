// One icon in the taskbar's notification area, on a hidden window of its own: clicks on it,
// its balloon, and adding it again when the taskbar restarts. The tray and the notification
// balloons both use it. Main thread only.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/win/app_icon.h"

namespace kv::shell::win {

// Field sizes of NOTIFYICONDATAW, in UTF-16 units with the terminating zero.
inline constexpr std::size_t kTipUnits = 128;
inline constexpr std::size_t kInfoTitleUnits = 64;
inline constexpr std::size_t kInfoUnits = 256;

// At most `max_units` UTF-16 units of `text`, never ending in half of a surrogate pair.
std::wstring cut_utf16(std::wstring_view text, std::size_t max_units);

class NotifyIcon {
 public:
  struct Events {
    std::function<void()> on_primary_release;        // left button released on the icon
    std::function<void(POINT)> on_context_menu;      // right button released (or the menu key)
  };

  // Adds the icon. nullptr with `error` when the notification area refuses it.
  static std::unique_ptr<NotifyIcon> create(const std::vector<unsigned char>& icon_png, const std::wstring& tip,
                                            Events events, std::string* error);
  ~NotifyIcon();  // removes the icon
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  HWND window() const { return window_; }
  // Plain texts, cut to the fields' sizes. The failure text, or empty.
  std::string show_balloon(const std::wstring& title, const std::wstring& body);

 private:
  NotifyIcon() = default;
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam);
  NOTIFYICONDATAW base_data() const;
  bool add();

  HWND window_ = nullptr;
  IconHandle icon_;
  IconHandle balloon_icon_;
  std::wstring tip_;
  Events events_;
  UINT taskbar_created_ = 0;
  bool added_ = false;
  bool version4_ = false;
};

// The icon balloons go to: the tray's while there is one (it registers itself), else one of
// our own added for the purpose. Main thread only.
void set_tray_notify_icon(NotifyIcon* icon);
NotifyIcon* tray_notify_icon();
// Shows a balloon on the tray's icon, or on an icon of our own when there is no tray (yet).
std::string show_notification_balloon(const std::vector<unsigned char>& icon_png, const std::wstring& tip,
                                      const std::wstring& title, const std::wstring& body);
// Removes our own icon, if any (at exit).
void release_notification_icon();

}  // namespace kv::shell::win
