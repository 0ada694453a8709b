// One instance per user session: a named mutex and a hidden hand-over window. A second launch
// finds the window, hands over its working directory and arguments in a WM_COPYDATA message
// and ends; the first instance then brings its window forward.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/win/hand_over.h"

namespace kv::shell::win {

struct SingleInstanceNames {
  std::wstring mutex;  // in the session namespace ("Local\...")
  std::wstring window_class;
  std::wstring window_title;
};
SingleInstanceNames single_instance_names(const std::string& identifier);

// Reads a received WM_COPYDATA (read_hand_over_data says what passes); nullopt for anything else.
std::optional<HandOver> read_hand_over(const COPYDATASTRUCT* data);

class SingleInstance {
 public:
  enum class Outcome {
    first,        // the lock is ours; the hand-over window is up
    handed_over,  // another instance took our command line: end with exit code 0
    no_window,    // another instance holds the lock but shows no hand-over window: run anyway
  };

  // Takes the lock or hands over. `on_hand_over` runs on this thread when a later launch hands
  // over to us. nullptr with `error` when the hand-over window cannot be created.
  static std::unique_ptr<SingleInstance> start(const std::string& identifier, std::function<void()> on_hand_over,
                                               Outcome* outcome, std::string* error);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  HWND window() const { return window_; }

 private:
  SingleInstance() = default;
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  std::wstring class_name_;
  std::function<void()> on_hand_over_;
};

}  // namespace kv::shell::win
