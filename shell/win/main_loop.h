// The event loop of the main thread: a message loop plus a queue of functions that any thread
// may post, run on the main thread in the order they were posted.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kv::shell::win {

class MainLoop {
 public:
  // Messages the loop looks at before they are dispatched (dialog navigation of the content).
  using PreTranslate = std::function<bool(MSG&)>;

  MainLoop() = default;
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;
  ~MainLoop();

  // On the main thread, before anything is posted to run.
  bool start(std::string* error);

  // Any thread. Functions posted after the loop has gone are dropped unrun.
  void post(std::function<void()> fn);
  // Main thread: runs `fn` on it after `ms` milliseconds (dropped unrun when the loop stops first).
  void post_after(unsigned ms, std::function<void()> fn);
  // Any thread: the loop ends after the message it is handling; run() returns `code`.
  void request_exit(int code);

  // Runs until an exit is asked for (or WM_QUIT arrives).
  int run(const PreTranslate& pre_translate);

  // Drops what is still queued; main thread, after run().
  void stop();

  bool on_main_thread() const { return GetCurrentThreadId() == thread_id_; }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void wake();
  void drain();

  std::atomic<HWND> hwnd_{nullptr};
  DWORD thread_id_ = 0;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::map<UINT_PTR, std::function<void()>> timers_;  // main thread only
  UINT_PTR next_timer_ = 1;
  bool wake_pending_ = false;
  bool stopped_ = false;
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
};

}  // namespace kv::shell::win
