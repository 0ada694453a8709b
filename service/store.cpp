#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "model_json.h"
#include "system_error.h"

namespace {

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool readAll(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

Store::~Store() {
  if (folder_ >= 0) close(folder_);
}

bool Store::load(std::string& error) {
  if (statePath_.empty()) return true;
  const size_t slash = statePath_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : statePath_.substr(0, slash);
  const std::string name = slash == std::string::npos ? statePath_ : statePath_.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    error = "the state file " + statePath_ + " names a folder, not a file";
    return false;
  }

  // Whoever else can write the folder can swap the file for one of theirs, or take the tokens
  // with a link; whoever owns it can give themselves that right.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    error = systemError("cannot open the state file's folder " + folder);
    return false;
  }
  struct stat st {};
  if (fstat(dir, &st) != 0) {
    error = systemError("cannot read the state file's folder " + folder);
    close(dir);
    return false;
  }
  if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = "the state file's folder " + folder + " must be this user's, and no other user may write to it";
    close(dir);
    return false;
  }

  // A link is never followed; a FIFO would not hold us up (O_NONBLOCK) and is refused below.
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    folder_ = dir;
    fileName_ = name;
    return true;
  }
  if (fd < 0) {
    error = errno == ELOOP ? "the state file " + statePath_ + " is a symbolic link"
                           : systemError("cannot open the state file " + statePath_);
    close(dir);
    return false;
  }
  std::string text;
  bool readable = false;
  if (fstat(fd, &st) != 0) {
    error = systemError("cannot read the state file " + statePath_);
  } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    // It holds live bearer tokens.
    error = "the state file " + statePath_ +
            " must be a file of this user's that no other user can read or write (mode 0600)";
  } else if (!readAll(fd, text)) {
    error = systemError("cannot read the state file " + statePath_);
  } else {
    readable = true;
  }
  close(fd);
  if (readable) {
    try {
      std::lock_guard lock(mutex_);
      loadData(nlohmann::json::parse(text), data_);
    } catch (const std::exception& e) {
      error = "cannot read the state file " + statePath_ + ": " + e.what();
      readable = false;
    }
  }
  if (!readable) {
    close(dir);
    return false;
  }
  folder_ = dir;
  fileName_ = name;
  return true;
}

void Store::persist() {
  if (statePath_.empty()) return;
  if (folder_ < 0) {
    std::cerr << "kestrova-devservice: the state file " << statePath_ << " was not checked; not writing it\n";
    return;
  }
  // A name of this process's own beside the file, created exclusively so that nothing already
  // there (a file, a link) is ever written through; mode 0600 whatever the umask; synced, then
  // renamed over the file, so a crash leaves the old file or the new one, never half of one.
  const std::string temporary = fileName_ + "." + std::to_string(getpid()) + ".tmp";
  const std::string shown = statePath_ + "." + std::to_string(getpid()) + ".tmp";
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(folder_, temporary.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left by an earlier service with our pid that stopped mid-write (the folder is this user's
    // alone): removed, never reused.
    unlinkat(folder_, temporary.c_str(), 0);
    fd = openat(folder_, temporary.c_str(), flags, 0600);
  }
  if (fd < 0) {
    std::cerr << "kestrova-devservice: " << systemError("cannot write " + shown) << '\n';
    return;
  }
  // Texts that are not UTF-8 (a form field can carry any bytes) are written with U+FFFD.
  const std::string text = saveData(data_).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  bool written = fchmod(fd, 0600) == 0 && writeAll(fd, text) && fsync(fd) == 0;
  int failure = errno;
  if (close(fd) != 0 && written) {
    written = false;
    failure = errno;
  }
  if (!written || renameat(folder_, temporary.c_str(), folder_, fileName_.c_str()) != 0) {
    if (written) failure = errno;
    unlinkat(folder_, temporary.c_str(), 0);
    errno = failure;
    std::cerr << "kestrova-devservice: " << systemError("cannot replace " + statePath_) << '\n';
    return;
  }
  fsync(folder_);  // so that the rename, too, outlives a crash
}
