#pragma once

#include <optional>
#include <string>

// The secret the /dev/ controls ask for: every local user can reach a loopback port, but only the
// user who started the service can read this file (mode 0600, in $XDG_RUNTIME_DIR, or without it
// in a folder of ours, mode 0700, under the system's temporary folder).
inline constexpr const char* kDevSecretHeader = "X-Kestrova-Dev-Secret";

// Where the secret is kept for this user and environment.
std::string devSecretPath();

// Reads the secret at `path`, creating it first when there is none. Refuses a file or a folder
// that another user could read, replace or own. On failure returns nothing and puts the
// reason in `error`.
std::optional<std::string> loadOrCreateDevSecret(const std::string& path, std::string& error);
