// The script placed into the top frame of the private origin before the page's own script.
#pragma once

#include <string>

namespace kv::shell::gtk {

// `handler`: the script message handler's name; `key`: the per-launch key every message carries;
// `dispatch`: the hidden global through which the host delivers events; `label`: the window label.
std::string bridge_script(const std::string& handler, const std::string& key, const std::string& dispatch,
                          const std::string& label);

}  // namespace kv::shell::gtk
