// The one command-line argument the program recognises.
#pragma once

#include <string>
#include <vector>

namespace kv::host {

// True when any argument, the program path included, is exactly "--autostart".
bool started_at_login(const std::vector<std::string>& argv);

}  // namespace kv::host
