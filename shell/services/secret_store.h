// A small secret per (service, user) in the platform's credential store (Secret Service on
// Linux, Credential Manager on Windows). Generic: callers choose the names and the bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::shell {

// Overwrites memory with zeros in a way the optimizer must keep: the stores go through a
// volatile pointer.
inline void secure_wipe(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}

// Bytes of a secret, wiped before their memory goes back to the allocator. Movable, not
// copyable, and never reallocated after construction, so no stale copy is left behind.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept { bytes_.swap(other.bytes_); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_.clear();
      bytes_.swap(other.bytes_);
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  std::size_t size() const { return bytes_.size(); }

 private:
  void wipe() {
    if (!bytes_.empty()) secure_wipe(bytes_.data(), bytes_.size());
  }
  std::vector<char> bytes_;
};

enum class SecretErrorKind {
  unavailable,  // no store, no session bus, or the store is locked
  not_found,    // the store reported a missing entry where one was needed
  failure,      // anything else the store reported
};

struct SecretError {
  SecretErrorKind kind = SecretErrorKind::failure;
  std::string message;  // the store's own text; never contains the secret
};

struct SecretLoad {
  enum class Status { found, absent, error };
  Status status = Status::absent;
  SecretBytes secret;  // found: the stored bytes as they are
  SecretError error;   // error: what went wrong
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Stores `secret`, replacing any earlier one for (service, user) in one step of the store:
  // on failure the earlier secret stays.
  virtual std::optional<SecretError> save(std::string_view service, std::string_view user, std::string_view secret) = 0;
  virtual SecretLoad load(std::string_view service, std::string_view user) = 0;
  // Removing what is not there succeeds.
  virtual std::optional<SecretError> remove(std::string_view service, std::string_view user) = 0;
  // Starts, without waiting, what the first call needs (the connection to the store), so that
  // call does not pay for it. Main thread; the connection is made on its event loop.
  virtual void prepare() {}
};

// The platform's store (implemented by the platform backend).
std::unique_ptr<SecretStore> make_platform_secret_store();

}  // namespace kv::shell
