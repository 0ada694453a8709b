#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "model.h"

// Guards the service's data; with a state file, writes it after every change.
//
// The state file holds live bearer tokens, so it is kept as the user's own: load() refuses a file
// that is not a regular file of this user's readable and writable by nobody else (mode 0600), and a
// folder that another user can write (or owns); persist() writes a new file of mode 0600 under a
// name of this process's own, created exclusively, and renames it into place.
class Store {
 public:
  explicit Store(std::string statePath) : statePath_(std::move(statePath)) {}
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Checks the folder and reads the state file when there is one; a missing file is an empty
  // start. On failure returns false with the reason in `error` and keeps nothing.
  bool load(std::string& error);

  template <class F>
  auto read(F&& f) {
    std::lock_guard lock(mutex_);
    return f(data_);
  }

  template <class F>
  auto write(F&& f) {
    std::lock_guard lock(mutex_);
    if constexpr (std::is_void_v<decltype(f(data_))>) {
      f(data_);
      persist();
    } else {
      auto result = f(data_);
      persist();
      return result;
    }
  }

 private:
  void persist();

  std::mutex mutex_;
  Data data_;
  std::string statePath_;
  // The state file's folder, held open from load() on: the file is read and replaced there even
  // if the path's folders are renamed or swapped for links afterwards.
  int folder_ = -1;
  std::string fileName_;
};
