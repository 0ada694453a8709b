// What the test driver (run.py) hands the Windows tests through the environment.
#pragma once

#include <optional>
#include <string>

namespace kv::test {

// An environment variable, or nullopt.
std::optional<std::string> env(const char* name);

// A Linux path as this Wine process reaches it (through drive Z:).
std::string wine_path(const std::string& unix_path);

// The whole content of a file, or nullopt.
std::optional<std::string> read_file(const std::string& path);

}  // namespace kv::test
