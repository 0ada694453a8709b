// getrandom(2): the kernel's CSPRNG, blocking only until it has been seeded once at boot.
#include "shell/services/secure_random.h"

#include <sys/random.h>

#include <cerrno>

namespace kv::shell {

bool secure_random(void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    ssize_t n = getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kv::shell
