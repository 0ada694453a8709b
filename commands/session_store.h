// The stored session: one secret for the application's identifier as service, user "session",
// holding the Session's JSON text.
#pragma once

#include "app_identity.h"
#include "commands/session.h"
#include "shell/services/secret_store.h"

#include <optional>
#include <string>

namespace kv::commands {

inline constexpr const char* kSessionService = kIdentifier;
inline constexpr const char* kSessionUser = "session";
// The credential stores of all platforms take at most this many bytes of UTF-16 secret.
inline constexpr std::size_t kSecretLimitBytes = 2560;

class SessionStore {
 public:
  explicit SessionStore(shell::SecretStore& store) : store_(store) {}

  // nullopt once stored; else the rejection text. A text over the limit is refused before the
  // store is touched.
  std::optional<std::string> save(const Session& session);
  // Every problem (no store, nothing stored, bytes that are not a Session) gives nullopt.
  std::optional<Session> load();
  // nullopt once nothing is stored (also when nothing was).
  std::optional<std::string> remove();

 private:
  shell::SecretStore& store_;
};

// The rejection text for a store error.
std::string secret_error_text(const shell::SecretError& error);

}  // namespace kv::commands
