// Credential Manager behind shell::SecretStore: one generic credential per (service, user),
// found by the target name "<user>.<service>"; the secret is stored as UTF-16LE text.
#pragma once

#include "shell/services/secret_store.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::shell::win {

// Credential Manager takes at most this many bytes of secret in a generic credential.
inline constexpr std::size_t kCredentialBlobLimit = 2560;

// "<user>.<service>": the target name the credential is found by.
std::string credential_target(std::string_view service, std::string_view user);

// The store error for a Win32 error code reported by a credential call.
SecretError credential_error(unsigned long code);

}  // namespace kv::shell::win
