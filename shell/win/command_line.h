// The process's command line as the system has it (UTF-16), split the way Windows programs do.
#pragma once

#include <string>
#include <vector>

namespace kv::shell::win {

// The arguments, the program path first, as UTF-16.
std::vector<std::wstring> wide_command_line();
// The same as UTF-8: what the host's argument matching sees, whatever the code page.
std::vector<std::string> utf8_command_line();

}  // namespace kv::shell::win
