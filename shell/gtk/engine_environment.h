// The web engine's process-wide switches, which it reads from the environment.
#pragma once

#include <gio/gio.h>

namespace kv::shell::gtk {

// Our web views paint on the CPU. The engine still sets up GL in this process when its first web
// context is made unless the environment tells it not to (it reads that once, then): so this
// runs before the first web context. A switch the user has set is left as it is.
void prefer_cpu_painting();

// Programs we start (the browser) get the environment we started with, without our switch.
void keep_engine_switches_out(GAppLaunchContext* context);

}  // namespace kv::shell::gtk
