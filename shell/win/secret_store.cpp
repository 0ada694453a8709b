// Credential Manager store. The secret is text: it goes in as UTF-16LE (no byte-order mark, no
// terminator) and comes back as UTF-8; a stored blob that is not well-formed UTF-16, or larger
// than Windows allows, reads as nothing stored. Every copy of the secret this file makes, and
// the blob the system hands back, is zeroed before its memory is released.
#include "shell/win/secret_store.h"

#include "shell/win/utf16.h"

#include <windows.h>
#include <wincred.h>

#include <optional>
#include <vector>

namespace kv::shell::win {

namespace {

constexpr const wchar_t* kComment = L"Kestrova sign-in";
// Credential Manager's own bounds on the names, in UTF-16 code units.
constexpr std::size_t kMaxUserName = CRED_MAX_USERNAME_LENGTH;
constexpr std::size_t kMaxTargetName = CRED_MAX_GENERIC_TARGET_NAME_LENGTH;

struct Names {
  std::wstring target, user;
};

// The wide names, or the error a too long or malformed name earns.
std::optional<Names> open_names(std::string_view service, std::string_view user, SecretError& error) {
  auto target = widen(credential_target(service, user));
  auto user_name = widen(user);
  if (!target || !user_name || target->empty() || target->size() > kMaxTargetName || user_name->size() > kMaxUserName) {
    error = credential_error(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  return Names{std::move(*target), std::move(*user_name)};
}

// A byte buffer sized once and zeroed before it is released.
class WipedBuffer {
 public:
  explicit WipedBuffer(std::size_t size) : bytes_(size) {}
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  ~WipedBuffer() {
    if (!bytes_.empty()) secure_wipe(bytes_.data(), bytes_.size());
  }
  unsigned char* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

// Zeroes the blob the system handed back, then frees the credential.
struct CredentialHandle {
  PCREDENTIALW credential = nullptr;
  ~CredentialHandle() {
    if (!credential) return;
    if (credential->CredentialBlob && credential->CredentialBlobSize) {
      secure_wipe(credential->CredentialBlob, credential->CredentialBlobSize);
    }
    CredFree(credential);
  }
};

class CredentialStore final : public SecretStore {
 public:
  std::optional<SecretError> save(std::string_view service, std::string_view user, std::string_view secret) override {
    SecretError error;
    auto names = open_names(service, user, error);
    if (!names) return error;
    auto units = utf16_units(secret);
    if (!units) return credential_error(ERROR_INVALID_PARAMETER);
    // Checked here too: Windows refuses a larger blob, and other credential stores (Wine's
    // among them) must not be left to accept one that Windows would not read back.
    if (*units * 2 > kCredentialBlobLimit) return credential_error(ERROR_INVALID_PARAMETER);
    WipedBuffer blob(*units * 2);
    write_utf16le(secret, blob.data());

    wchar_t empty_alias[] = L"";
    CREDENTIALW credential{};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = names->target.data();
    credential.Comment = const_cast<wchar_t*>(kComment);
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = blob.size() ? blob.data() : nullptr;
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    credential.AttributeCount = 0;
    credential.Attributes = nullptr;
    credential.TargetAlias = empty_alias;
    credential.UserName = names->user.data();
    if (!CredWriteW(&credential, 0)) return credential_error(GetLastError());
    return std::nullopt;
  }

  SecretLoad load(std::string_view service, std::string_view user) override {
    SecretLoad out;
    auto names = open_names(service, user, out.error);
    if (!names) {
      out.status = SecretLoad::Status::error;
      return out;
    }
    CredentialHandle handle;
    if (!CredReadW(names->target.c_str(), CRED_TYPE_GENERIC, 0, &handle.credential)) {
      DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) {
        out.status = SecretLoad::Status::absent;
      } else {
        out.status = SecretLoad::Status::error;
        out.error = credential_error(code);
      }
      return out;
    }
    const unsigned char* blob = handle.credential->CredentialBlob;
    const std::size_t size = blob ? handle.credential->CredentialBlobSize : 0;
    // Windows never stores more; anything larger was not written by a well-behaved program.
    if (size > kCredentialBlobLimit) return out;  // absent
    auto bytes = utf8_bytes_of_utf16le(blob, size);
    if (!bytes) return out;  // odd size or unpaired surrogate: absent
    std::string text(*bytes, '\0');
    write_utf8(blob, size, text.data());
    out.status = SecretLoad::Status::found;
    out.secret = SecretBytes(text);
    secure_wipe(text.data(), text.size());
    return out;
  }

  std::optional<SecretError> remove(std::string_view service, std::string_view user) override {
    SecretError error;
    auto names = open_names(service, user, error);
    if (!names) return error;
    if (CredDeleteW(names->target.c_str(), CRED_TYPE_GENERIC, 0)) return std::nullopt;
    DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return std::nullopt;
    return credential_error(code);
  }
};

}  // namespace

std::string credential_target(std::string_view service, std::string_view user) {
  std::string target(user);
  target += '.';
  target += service;
  return target;
}

SecretError credential_error(unsigned long code) {
  switch (code) {
    case ERROR_NOT_FOUND: return {SecretErrorKind::not_found, "Windows ERROR_NOT_FOUND"};
    case ERROR_NO_SUCH_LOGON_SESSION: return {SecretErrorKind::unavailable, "Windows ERROR_NO_SUCH_LOGON_SESSION"};
    case ERROR_INVALID_PARAMETER: return {SecretErrorKind::failure, "Windows ERROR_INVALID_PARAMETER"};
    case ERROR_INVALID_FLAGS: return {SecretErrorKind::failure, "Windows ERROR_INVALID_FLAGS"};
    case ERROR_BAD_USERNAME: return {SecretErrorKind::failure, "Windows ERROR_BAD_USERNAME"};
    default: return {SecretErrorKind::failure, "Windows error code " + std::to_string(code)};
  }
}

}  // namespace kv::shell::win

namespace kv::shell {

std::unique_ptr<SecretStore> make_platform_secret_store() { return std::make_unique<win::CredentialStore>(); }

}  // namespace kv::shell
