// The displays as the shell describes them: physical pixels and the scale of each.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "shell/shell.h"

namespace kv::shell::win {

std::optional<Monitor> describe_monitor(HMONITOR monitor);
// The system's primary display (the one holding the origin), not the one holding a window.
std::optional<Monitor> primary_monitor();
std::vector<Monitor> all_monitors();

Rect to_rect(const RECT& r);

}  // namespace kv::shell::win
