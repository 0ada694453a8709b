// Where the Windows backend's random bytes come from: ProcessPrng (bcryptprimitives.dll, Windows
// 10 and later), found at run time because older systems and Wine lack it, else BCryptGenRandom
// with the system's preferred generator.
#pragma once

#include <cstddef>

namespace kv::shell::win {

enum class RandomSource { process_prng, bcrypt };

// The source secure_random() uses in this process (decided once, on first use).
RandomSource secure_random_source();

// Fills `out` from ProcessPrng in the library `prng_library` (a system library name or a full
// path) when it has one, else from BCryptGenRandom; `used` tells which. For tests of both paths.
bool secure_random_with(const wchar_t* prng_library, void* out, std::size_t size, RandomSource& used);

}  // namespace kv::shell::win
