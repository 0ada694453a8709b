// What a second launch hands over to the running instance (its working directory and arguments)
// and the reading of it on arrival. Portable: bytes in, strings out; single_instance.cpp does the
// window messages. The received bytes come from any program of the session, so they are checked
// before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::shell::win {

inline constexpr std::uintptr_t kHandOverTag = 1542;
// Far above a working directory and a full command line (32767 characters each).
inline constexpr std::size_t kMaxHandOverBytes = 256u * 1024u;

struct HandOver {
  std::wstring working_directory;
  std::vector<std::wstring> arguments;  // the program path first
};

// The text a second instance sends: working directory, "|", the arguments joined by "|".
std::wstring hand_over_text(const HandOver& hand_over);

// Reads received hand-over data: `tag` and `bytes` bytes at `data` (UTF-16 code units, one
// trailing zero allowed). nullopt unless it is well formed: our tag, data present, whole code
// units, not over-long. `data` needs no alignment.
std::optional<HandOver> read_hand_over_data(std::uintptr_t tag, const void* data, std::size_t bytes);

}  // namespace kv::shell::win
