// The web engine's process-wide switches, which it reads from the environment.
#pragma once

#include <gio/gio.h>

namespace kv::shell::gtk {

// Our web views paint on the CPU. The engine still sets up GL in this process when its first web
// context is made unless the environment tells it not to (it reads that once, then): so this
// runs before the first web context. A switch the user has set is left as it is.
void prefer_cpu_painting();

// The engine's network process takes its proxy settings from the desktop (GIO's resolver). Where
// those come from the environment, this machine's own addresses are added to its exceptions, so
// the framed pages' requests to a service on this machine (with its token) never pass a proxy, as
// the host's own requests never do. Runs before the first web context starts that process.
void keep_loopback_off_proxies();

// Programs we start (the browser) get the environment we started with, without our switches.
void keep_engine_switches_out(GAppLaunchContext* context);

}  // namespace kv::shell::gtk
