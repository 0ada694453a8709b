// The application's identity (generated from cmake/identity.cmake) and the host's own fixed names.
#pragma once

#include "app_identity.h"

namespace kv::host {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kAutostartArg = "--autostart";

}  // namespace kv::host
