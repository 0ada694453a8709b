#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "model.h"

// Guards the service's data; with a state file, writes it after every change.
class Store {
 public:
  explicit Store(std::string statePath) : statePath_(std::move(statePath)) {}

  // Reads the state file when there is one; a missing file is an empty start.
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
};
