// One icon in the taskbar's notification area, on a hidden window of its own: clicks on it and
// its keyboard selection, its balloons one at a time, adding it until the notification area is
// there and again when the taskbar restarts, and removing it when the session ends. The tray and
// the notification balloons both use it. Main thread only.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/win/app_icon.h"

namespace kv::shell::win {

// Field sizes of NOTIFYICONDATAW, in UTF-16 units with the terminating zero.
inline constexpr std::size_t kTipUnits = 128;
inline constexpr std::size_t kInfoTitleUnits = 64;
inline constexpr std::size_t kInfoUnits = 256;

// The message the notification area sends the icon's window, and the icon's id on it.
inline constexpr UINT kNotifyIconMessage = WM_APP + 2;
inline constexpr UINT kNotifyIconId = 1;

// The call that talks to the notification area (Shell_NotifyIconW); tests put a stand-in in for
// an area that is not there yet. nullptr puts the real one back.
using NotifyAreaCall = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
void set_notify_area_call(NotifyAreaCall call);

// The scale of the taskbar the icon sits in (the primary monitor's DPI); tests put in another to
// change it. nullptr puts the real one back.
using TaskbarDpiCall = UINT (*)();
void set_taskbar_dpi_call(TaskbarDpiCall call);

// At most `max_units` UTF-16 units of `text`, never ending in half of a surrogate pair.
std::wstring cut_utf16(std::wstring_view text, std::size_t max_units);

class NotifyIcon {
 public:
  struct Balloon {
    std::wstring title;
    std::wstring body;
  };
  struct Events {
    std::function<void()> on_primary_release;    // left button released, or chosen by keyboard
    std::function<void(POINT)> on_context_menu;  // right button released (or the menu key), at
    std::function<void()> on_balloon_click;      // the user clicked the balloon
    // The icon is still not in the notification area `unreachable_after_ms` after creation.
    std::function<void()> on_unreachable;
    int unreachable_after_ms = 5000;
  };
  enum class Adding {
    once,         // the notification area must take the icon at once
    until_added,  // it may not be there yet (Explorer still starting at logon): keep trying
  };

  // Adds the icon. nullptr with `error` when the window cannot be made, or with Adding::once when
  // the notification area refuses the icon.
  static std::unique_ptr<NotifyIcon> create(const std::vector<unsigned char>& icon_png, const std::wstring& tip,
                                            Events events, Adding adding, std::string* error);
  ~NotifyIcon();  // removes the icon
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  HWND window() const { return window_; }
  bool uses_version4() const { return version4_; }
  bool added() const { return added_; }
  // Plain texts, cut to the fields' sizes. A balloon asked for while another is up (or before
  // the icon is in the area) waits its turn. The failure text, or empty.
  std::string show_balloon(const std::wstring& title, const std::wstring& body);
  bool balloon_up() const { return balloon_up_; }
  // The icon's tip, cut to its field; shown at once when the icon is in the area, else when added.
  void set_tip(const std::wstring& tip);
  const std::wstring& tip() const { return tip_; }
  const std::wstring& balloon_title() const { return balloon_title_; }  // of the one up
  // The balloons still waiting, which this icon will no longer show.
  std::deque<Balloon> take_waiting_balloons() { return std::exchange(balloons_waiting_, {}); }

 private:
  NotifyIcon() = default;
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  NOTIFYICONDATAW base_data() const;
  bool add();
  void handle_icon_event(UINT event, WPARAM wparam);
  std::string put_balloon(const std::wstring& title, const std::wstring& body);
  void balloon_ended();
  void session_ended();
  // Draws the icons again when the taskbar's scale has changed.
  void follow_taskbar_scale();

  HWND window_ = nullptr;
  std::vector<unsigned char> icon_png_;
  UINT icon_dpi_ = 0;  // the scale icon_ and balloon_icon_ were drawn for
  IconHandle icon_;
  IconHandle balloon_icon_;
  std::wstring tip_;
  Events events_;
  UINT taskbar_created_ = 0;
  bool added_ = false;
  bool version4_ = false;
  bool session_ended_ = false;
  UINT last_event_ = 0;
  bool balloon_up_ = false;
  std::wstring balloon_title_;
  std::deque<Balloon> balloons_waiting_;
};

// The icon balloons go to: the tray's while there is one (it registers itself), else one of
// our own added for the purpose. Main thread only.
void set_tray_notify_icon(NotifyIcon* icon);
NotifyIcon* tray_notify_icon();
// Shows a balloon on the tray's icon, or on an icon of our own when there is no tray (yet).
std::string show_notification_balloon(const std::vector<unsigned char>& icon_png, const std::wstring& tip,
                                      const std::wstring& title, const std::wstring& body);
// The icon the next balloon goes to: the tray's, our own, or none yet.
NotifyIcon* balloon_icon();
// Removes our own icon, if any (at exit).
void release_notification_icon();

}  // namespace kv::shell::win
