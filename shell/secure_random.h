// Bytes from the operating system's cryptographic random source.
#pragma once

#include <cstddef>

namespace kv::shell {

// Fills `out` with `size` random bytes. False when the source cannot deliver them.
bool secure_random(void* out, std::size_t size);

}  // namespace kv::shell
