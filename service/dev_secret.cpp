#include "dev_secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crypto.h"
#include "system_error.h"

namespace {

constexpr size_t kSecretBytes = 32;

// The folder of the secret: made 0700 if missing (the fallback), and refused when it is not ours
// alone (another user could have made it first, to read or swap what we put there).
bool privateFolder(const std::string& dir, std::string& error) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = systemError("cannot make " + dir);
    return false;
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    error = systemError("cannot read " + dir);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    error = dir + " is not a folder of this user's alone (mode 0700)";
    return false;
  }
  return true;
}

std::optional<std::string> readSecret(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = systemError("cannot open " + path);
    return std::nullopt;
  }
  struct stat st {};
  std::string text(2 * kSecretBytes + 1, '\0');
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
    n = read(fd, text.data(), text.size());
  else error = path + " must be a file of this user's, readable by nobody else (mode 0600)";
  close(fd);
  if (n < 0) {
    if (error.empty()) error = systemError("cannot read " + path);
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() < 32) {
    error = path + " holds no secret";
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::string devSecretPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::string(runtime) + "/kestrova-devservice.secret";
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  return base + "/kestrova-devservice-" + std::to_string(geteuid()) + "/kestrova-devservice.secret";
}

std::optional<std::string> loadOrCreateDevSecret(const std::string& path, std::string& error) {
  // The runtime folder is checked the same way: a misconfigured, shared one would hand the
  // secret to whoever else can look into it.
  const std::string dir = path.substr(0, path.rfind('/'));
  if (!privateFolder(dir, error)) return std::nullopt;
  // Written whole under a temporary name, then linked into place: a service starting at the
  // same moment reads either nothing yet or the whole secret, never half of one.
  const std::string secret = randomHex(kSecretBytes);
  const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = systemError("cannot write " + temporary);
    return std::nullopt;
  }
  const std::string line = secret + "\n";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  const bool linked = written && link(temporary.c_str(), path.c_str()) == 0;
  const int linkError = errno;
  unlink(temporary.c_str());
  if (linked) return secret;
  if (!written || linkError != EEXIST) {
    errno = linkError;
    error = systemError("cannot write " + path);
    return std::nullopt;
  }
  return readSecret(path, error);
}
