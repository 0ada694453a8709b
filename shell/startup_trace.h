// Start-up phases with their monotonic time, for the start-up benchmark: written to standard
// error as "kestrova-trace <milliseconds> <phase>" when KESTROVA_TRACE_STARTUP is set in the
// environment, nothing otherwise. Only the phases up to the window's first mapping are written.
#pragma once

namespace kv::shell {

// Main thread only. `phase` is a short fixed text.
void trace_startup(const char* phase);
// The same with a detail (a page call's name); the detail is the page's, so it is cut short and
// only letters, digits and underscores are written.
void trace_startup(const char* phase, const char* detail);
// The window is on screen: this is the last phase written.
void trace_startup_end(const char* phase);

}  // namespace kv::shell
