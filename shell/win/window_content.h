// What fills the main window's client area: the web view, or a native page in its place. The
// window owns one content at a time and can swap it.
#pragma once

#include <windows.h>

#include <string>

#include "shell/facility_backend.h"

namespace kv::shell::win {

class WindowContent {
 public:
  virtual ~WindowContent() = default;
  // Takes the whole client rectangle of the window (physical pixels).
  virtual void layout(const RECT& client) = 0;
  virtual void dpi_changed(UINT dpi) = 0;
  // The window became active: take the keyboard focus.
  virtual void focus() = 0;
  // A message of this thread before it is dispatched; true when it was handled (keyboard
  // navigation between controls).
  virtual bool pre_translate(MSG& msg) = 0;
  // An event for the page; contents without a page drop it.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  // Opens the web view's developer tools; contents without a web view ignore it.
  virtual void toggle_devtools() {}
  // The window moved on the screen: pop-ups of the content (drop-down lists) open where it is.
  virtual void parent_moved() {}
  // The window was shown or restored (true), hidden to the tray or minimized (false).
  virtual void visibility_changed(bool) {}
  // The user switched the apps' colour mode while the program runs.
  virtual void theme_changed(Theme) {}
};

}  // namespace kv::shell::win
