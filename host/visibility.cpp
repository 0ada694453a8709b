#include "host/visibility.h"

#include "host/identity.h"
#include "host/placement.h"

namespace kv::host {

namespace {

// Returns false when the position could only be estimated (the frame is not known yet).
bool place(shell::App& app, shell::Window& window) {
  const auto monitor = app.primary_monitor();
  const auto outer = window.outer_size();
  if (!monitor || !outer) return true;
  window.set_outer_position(bottom_right_position(monitor->work_area, outer->size, monitor->scale_factor));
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
