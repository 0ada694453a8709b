#include "shell/services/secure_random.h"

#include "shell/win/secure_random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "shell/win/system_library.h"

namespace kv::shell::win {

namespace {

// From System32 only (system_library.h), never imported.
namespace sys {
// STATUS_ENTRYPOINT_NOT_FOUND: a failure to BCRYPT_SUCCESS.
inline const SystemFunction<decltype(&::BCryptGenRandom)> BCryptGenRandom{L"bcrypt.dll", "BCryptGenRandom",
                                                                          static_cast<NTSTATUS>(0xC0000139L)};
}  // namespace sys

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

// A bare name is looked up in System32 only, so a planted copy next to the program or in the
// working folder is never loaded. On success `module` holds the library.
ProcessPrngFn find_process_prng(const wchar_t* library, HMODULE& module) {
  module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return nullptr;
  auto fn = reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
  if (!fn) {
    FreeLibrary(module);
    module = nullptr;
  }
  return fn;
}

bool fill_bcrypt(void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
    if (!BCRYPT_SUCCESS(sys::BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    p += chunk;
    size -= chunk;
  }
  return true;
}

bool fill(ProcessPrngFn prng, void* out, std::size_t size) {
  // ProcessPrng cannot fail: it terminates the process rather than return weak bytes.
  if (prng) return prng(static_cast<PBYTE>(out), size) != FALSE;
  return fill_bcrypt(out, size);
}

// Looked up once; the library then stays loaded for the life of the process.
ProcessPrngFn system_prng() {
  static const ProcessPrngFn fn = [] {
    HMODULE module = nullptr;
    return find_process_prng(L"bcryptprimitives.dll", module);
  }();
  return fn;
}

}  // namespace

RandomSource secure_random_source() { return system_prng() ? RandomSource::process_prng : RandomSource::bcrypt; }

bool secure_random_with(const wchar_t* prng_library, void* out, std::size_t size, RandomSource& used) {
  HMODULE module = nullptr;
  ProcessPrngFn fn = find_process_prng(prng_library, module);
  used = fn ? RandomSource::process_prng : RandomSource::bcrypt;
  bool ok = fill(fn, out, size);
  if (module) FreeLibrary(module);
  return ok;
}

}  // namespace kv::shell::win

namespace kv::shell {

bool secure_random(void* out, std::size_t size) {
  if (size == 0) return true;
  return win::fill(win::system_prng(), out, size);
}

}  // namespace kv::shell
