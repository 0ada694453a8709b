// The tray icon: the notification-area icon with a plain popup menu on the secondary click. At
// logon the notification area may not be there yet: the icon comes as soon as it is.
#include <memory>
#include <utility>

#include "shell/tray.h"
#include "shell/win/notify_icon.h"
#include "shell/win/utf16.h"

namespace kv::shell {

namespace {

using win::NotifyIcon;

// Menu texts are shown as given: "&" would otherwise make the next letter an accelerator.
std::wstring literal_menu_text(const std::string& text) {
  std::wstring out;
  for (wchar_t c : win::utf8_to_wide(text)) {
    if (c == L'&') out += L'&';
    out += c;
  }
  return out;
}

class WinTray final : public Tray {
 public:
  explicit WinTray(TrayConfig config) : config_(std::move(config)) {}
  ~WinTray() override {
    win::set_tray_notify_icon(nullptr);
    icon_.reset();
  }

  void show_state(const TrayState& state) override {
    // The notification area has no attention state for an icon: the tip says it all.
    icon_->set_tip(win::utf8_to_wide(state.tooltip));
  }

  bool start(std::string* error) {
    NotifyIcon::Events events;
    events.on_primary_release = [this] {
      if (config_.on_activate) config_.on_activate();
    };
    events.on_context_menu = [this](POINT at) { show_menu(at); };
    // A notification is about the program: clicking it opens the program as the icon does.
    events.on_balloon_click = events.on_primary_release;
    events.on_unreachable = config_.on_unreachable;
    events.unreachable_after_ms = config_.unreachable_after_ms;
    icon_ = NotifyIcon::create(config_.icon_png, win::utf8_to_wide(config_.tooltip), std::move(events),
                               NotifyIcon::Adding::until_added, error);
    if (!icon_) return false;
    win::set_tray_notify_icon(icon_.get());
    return true;
  }

 private:
  void show_menu(POINT at) {
    if (menu_open_ || config_.menu.empty()) return;
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (std::size_t i = 0; i < config_.menu.size(); ++i)
      AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(i + 1), literal_menu_text(config_.menu[i].text).c_str());
    const HWND owner = icon_->window();
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    menu_open_ = true;
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
        menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align, at.x, at.y, owner, nullptr));
    menu_open_ = false;
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen >= 1 && chosen <= config_.menu.size() && config_.on_menu) {
      const std::string id = config_.menu[chosen - 1].id;
      config_.on_menu(id);
    }
  }

  TrayConfig config_;
  std::unique_ptr<NotifyIcon> icon_;
  bool menu_open_ = false;
};

}  // namespace

std::unique_ptr<Tray> create_tray(const TrayConfig& config, std::string* error) {
  auto tray = std::make_unique<WinTray>(config);
  std::string failure;
  if (!tray->start(&failure)) {
    if (error) *error = failure;
    return nullptr;
  }
  return tray;
}

}  // namespace kv::shell
