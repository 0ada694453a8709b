// Showing and hiding the main window: show_main_window and the close request.
#pragma once

#include "shell/shell.h"

namespace kv::host {

// Restores the main window, puts it at the bottom right of the primary monitor's work area,
// shows and focuses it. Any thread: the work is posted to the main thread. Failures are ignored.
void show_main_window(shell::App& app);

// Main-thread part of show_main_window.
void show_main_window_now(shell::App& app);

// Window events: a close request hides the window instead; returns true when the event is taken.
bool handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent event);

}  // namespace kv::host
