#include "host/visibility.h"

#include "host/identity.h"
#include "host/placement.h"

namespace kv::host {

namespace {

// A move onto a monitor of another scale resizes the window on the way (Windows rescales it for
// the new DPI): the corner computed from the old size is then off, so it is placed again.
constexpr int kMostPlacings = 3;

// Returns false when the position could only be estimated (the frame is not known yet).
bool place(shell::App& app, shell::Window& window) {
  const auto monitor = app.primary_monitor();
  auto outer = window.outer_size();
  if (!monitor || !outer) return true;
  for (int i = 0; i < kMostPlacings; ++i) {
    window.set_outer_position(bottom_right_position(monitor->work_area, outer->size, monitor->scale_factor));
    const auto after = window.outer_size();
    if (!after || (after->size.width == outer->size.width && after->size.height == outer->size.height)) break;
    outer = after;
  }
  return outer->exact;
}

}  // namespace

void show_main_window_now(shell::App& app) {
  shell::Window* window = app.window(kMainLabel);
  if (!window) return;
  window->unminimize();
  // Placed once the page has finished fitting the window (at once when it has): a request made
  // while a fit is still under way would otherwise be undone by the fit's own last move.
  window->when_placed([&app] {
    shell::Window* w = app.window(kMainLabel);
    if (!w || place(app, *w)) return;
    // First showing: the window manager's frame is known only now; place it once more.
    w->when_frame_known([&app] {
      if (shell::Window* again = app.window(kMainLabel)) place(app, *again);
    });
  });
  window->show();
  window->focus();
}

void show_main_window(shell::App& app) {
  app.post([&app] { show_main_window_now(app); });
}

bool handle_window_event(shell::App&, shell::Window& window, shell::WindowEvent event) {
  if (event != shell::WindowEvent::close_requested) return false;
  window.hide();
  return true;
}

}  // namespace kv::host
