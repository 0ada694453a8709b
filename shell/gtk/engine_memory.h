// How much the web engine's processes keep. Kestrova is one small page that may stay hidden in the
// tray for weeks, not a browser: the engine's caches are sized for one document, and each process
// releases memory once it holds more than such a page needs.
#pragma once

#include <webkit2/webkit2.h>

namespace kv::shell::gtk {

// The memory above which a process starts releasing caches it can rebuild (a third of it) and then
// everything it can (a half); never a reason to end the process.
inline constexpr unsigned kWebProcessMemoryMb = 128;
inline constexpr unsigned kNetworkProcessMemoryMb = 64;

// A web context over `data` whose page processes follow the limits above and whose caches are a
// single document's. The network process's limit is set too, before any network process starts.
WebKitWebContext* new_small_web_context(WebKitWebsiteDataManager* data);

// Once the window has been hidden for a few seconds (what it drew is freed by then), hands this
// process's free heap back to the system. Main thread.
void return_free_memory_soon();

}  // namespace kv::shell::gtk
