// The launch-at-login entry's data, the rule that reads its state, and the restart arguments. Portable: bytes in, answers
// out; shell/win/autostart.cpp does the registry work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell::win {

// How the Run value reads.
enum class RunValue { absent, string, other };

// On when the Run value is a string and the StartupApproved value is absent, shorter than 8
// bytes, or ends in eight zero bytes. A non-zero byte among its last eight means the user
// switched the entry off in the system's start-up settings.
bool autostart_reads_on(RunValue run, const std::optional<std::vector<std::uint8_t>>& approval);

// The StartupApproved data that says "enabled": 02 and eleven zero bytes.
std::vector<std::uint8_t> startup_approval_enabled();

// The Run value's data: the program path in double quotes (a path with a blank is otherwise
// read ambiguously), a blank, and the arguments joined by blanks. An argument that would not
// come back as one argument (empty, blanks, quotes) is quoted by the usual command-line rules.
std::string run_value_text(std::string_view program, const std::vector<std::string>& args);

// The arguments Windows restarts the program with after an installer or a reboot ended it
// (RegisterApplicationRestart): a window hidden in the tray stays hidden, so the launch-at-login
// arguments then; none while the window shows. Quoted as in the Run value.
std::string restart_arguments_text(bool window_hidden, const std::vector<std::string>& autostart_args);

}  // namespace kv::shell::win
