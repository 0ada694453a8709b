// start_sign_in: checks the challenge, opens the loopback listener, makes the nonce, opens the
// browser at the service's sign-in page and starts the receiver.
#pragma once

#include "commands/commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::commands {

// Exactly 43 bytes of ASCII letters, digits, "-" and "_" (a base64url SHA-256 digest).
bool is_valid_challenge(std::string_view challenge);

// 32 lowercase hex digits from the OS random source; nullopt when the source fails.
std::optional<std::string> make_nonce();

std::string callback_url(std::uint16_t port, std::string_view nonce);

// The service's sign-in page: "/auth/signin/start?provider=…" for "google" and "microsoft",
// "/auth/signin?…" for anything else; trailing slashes of `server` are dropped.
std::string sign_in_url(std::string_view server, const std::optional<std::string>& provider, std::string_view callback,
                        std::string_view challenge);

CommandOutcome start_sign_in(CommandHost& host, const std::string& server, const std::optional<std::string>& provider,
                             const std::string& challenge);

}  // namespace kv::commands
