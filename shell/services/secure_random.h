// Bytes from the operating system's cryptographic random source, and the hex texts made of them.
#pragma once

#include <cstddef>
#include <string>

#include "shell/services/secret_store.h"

namespace kv::shell {

// Fills `out` with `size` random bytes. False when the source cannot deliver them.
bool secure_random(void* out, std::size_t size);

// `bytes` random bytes as lower-case hex (twice as many characters); empty when the source fails.
// The raw bytes are wiped: the hex may be a secret.
inline std::string random_hex(std::size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string raw(bytes, '\0');
  std::string hex;
  if (secure_random(raw.data(), raw.size())) {
    hex.reserve(2 * bytes);
    for (unsigned char c : raw) {
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
  }
  secure_wipe(raw.data(), raw.size());
  return hex;
}

}  // namespace kv::shell
