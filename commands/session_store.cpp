/*
 * Keeps one session in the platform's secret store as JSON and turns store errors into text for
 * the caller. Saving and loading use the same service and user pair, so a later save addresses the
 * same entry. Saving reports why it was refused, while loading folds each failure into an empty
 * result.
 */
#include "commands/session_store.h"

#include "url/url.h"

namespace kv::commands {

std::string secret_error_text(const shell::SecretError& error) {
  switch (error.kind) {
    case shell::SecretErrorKind::unavailable: return "Couldn't access platform secure storage: " + error.message;
    case shell::SecretErrorKind::not_found: return "No matching entry found in secure storage";
    case shell::SecretErrorKind::failure: break;
  }
  return "Platform secure storage failure: " + error.message;
}

std::optional<std::string> SessionStore::save(const Session& session) {
  std::string json = session_json(session);
  shell::SecretBytes text(json);
  // The plain JSON string is wiped as soon as SecretBytes has been built from it, before any
  // return.
  shell::secure_wipe(json.data(), json.size());
  // Each UTF-16 unit takes two bytes: 1280 units make 2560 and pass, 1281 make 2562 and are
  // refused.
  if (utf16_length(text.view()) * 2 > kSecretLimitBytes) {
    return "Attribute 'password encoded as UTF-16' is longer than platform limit of " +
           std::to_string(kSecretLimitBytes) + " chars";
  }
  if (auto error = store_.save(kSessionService, kSessionUser, text.view())) {
    return secret_error_text(*error);
  }
  return std::nullopt;
}

std::optional<Session> SessionStore::load() {
  shell::SecretLoad loaded = store_.load(kSessionService, kSessionUser);
  if (loaded.status != shell::SecretLoad::Status::found) return std::nullopt;
  if (!url::is_valid_utf8(loaded.secret.view())) return std::nullopt;
  return read_session(loaded.secret.view());
}

std::optional<std::string> SessionStore::remove() {
  if (auto error = store_.remove(kSessionService, kSessionUser)) {
    // An absent entry is already the wanted end state, so it counts as success.
    if (error->kind == shell::SecretErrorKind::not_found) return std::nullopt;
    return secret_error_text(*error);
  }
  return std::nullopt;
}

}  // namespace kv::commands
