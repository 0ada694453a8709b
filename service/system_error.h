// The text of a failed system call: what was being done, then errno's message.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

inline std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }
