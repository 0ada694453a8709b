// A tray icon with a plain menu. Generic: the host supplies names, texts and handlers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv::shell {

struct TrayMenuItem {
  std::string id;
  std::string text;
};

struct TrayConfig {
  std::string id;     // identifier of the icon, e.g. "main"
  std::string title;  // application name
  std::string tooltip;
  std::vector<unsigned char> icon_png;                      // the application icon as PNG bytes
  std::vector<TrayMenuItem> menu;                           // shown on secondary click, in this order
  std::function<void()> on_activate;                        // primary click (on release)
  std::function<void(const std::string& item_id)> on_menu;  // a menu item was chosen
  // Called once, on the main thread, when `unreachable_after_ms` after creation no tray of the
  // desktop shows the icon; a program that lives in the tray is then out of reach. Empty: never.
  std::function<void()> on_unreachable;
  int unreachable_after_ms = 5000;
};

// What the icon says about the program now: its tooltip, and whether it wants the user (a state
// the user must act on, which panels may show as an attention state).
struct TrayState {
  std::string tooltip;
  bool needs_attention = false;
};

class Tray {
 public:
  virtual ~Tray() = default;  // removes the icon
  // Main thread. Shown at once where the icon is, and kept for when it is (re)added.
  virtual void show_state(const TrayState& state) = 0;
};

// Creates the icon on the main thread. Returns nullptr and fills `error` when it cannot be created;
// a desktop without any tray is not a failure (see on_unreachable).
std::unique_ptr<Tray> create_tray(const TrayConfig& config, std::string* error);

}  // namespace kv::shell
