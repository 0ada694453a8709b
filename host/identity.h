// The application's identity, fixed at build time.
#pragma once

namespace kv::host {

inline constexpr const char* kProductName = "Kestrova";
inline constexpr const char* kVersion = "0.2.2";
inline constexpr const char* kIdentifier = "io.kestrova.windows";
inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kAutostartArg = "--autostart";

}  // namespace kv::host
