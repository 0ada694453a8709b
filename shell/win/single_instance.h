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

namespace kv::shell::win {

inline constexpr ULONG_PTR kHandOverTag = 1542;
// Far above a working directory and a full command line (32767 characters each).
inline constexpr std::size_t kMaxHandOverBytes = 256u * 1024u;

struct SingleInstanceNames {
  std::wstring mutex;         // in the session namespace ("Local\...")
  std::wstring window_class;
  std::wstring window_title;
};
SingleInstanceNames single_instance_names(const std::string& identifier);

struct HandOver {
  std::wstring working_directory;
  std::vector<std::wstring> arguments;  // the program path first
};
// The text a second instance sends: working directory, "|", the arguments joined by "|".
std::wstring hand_over_text(const HandOver& hand_over);
// Reads a received WM_COPYDATA; nullopt unless it is a well-formed hand-over (our tag, data
// present, whole UTF-16 code units, not over-long).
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
