// XDG autostart entries: writing the entry for a program and reading whether one is switched on.
// Portable text handling only; the backend does the file work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::shell {

// The Exec value: the program path and the arguments, quoted where the desktop-entry rules
// require it ("%" doubled, reserved characters in double quotes, backslashes escaped).
std::string desktop_exec_line(std::string_view program, const std::vector<std::string>& args);

// A complete entry that starts `program` with `args` at login.
std::string autostart_entry_text(std::string_view name, std::string_view program, const std::vector<std::string>& args);

// An existing entry reads as on unless its [Desktop Entry] group says Hidden=true or
// X-GNOME-Autostart-enabled=false (the user switched it off), or the group is missing.
bool autostart_entry_is_on(std::string_view text);

}  // namespace kv::shell
