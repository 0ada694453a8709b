/*
 * Runs posted functions and one-shot timers on the thread that called start(), by way of a hidden
 * message-only window. post() queues a function under the mutex and has wake() post one message
 * for the whole batch; run() dispatches that message to handle(), which calls drain(). If the
 * message cannot be posted, run() notices the waiting queue after its next dispatched message and
 * drains it directly. start() must succeed before timers work, and stop() ends everything,
 * dropping what has not run.
 */
#include "shell/win/main_loop.h"

#include "shell/win/error_text.h"
#include "shell/win/window_class.h"

namespace kv::shell::win {

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"kv.shell.loop";

}  // namespace

MainLoop::~MainLoop() { stop(); }

bool MainLoop::start(std::string* error) {
  thread_id_ = GetCurrentThreadId();
  if (const DWORD code = register_window_class(kClassName, window_proc, ClassLook::hidden)) {
    *error = "cannot register the event loop's window class: " + system_error_text(code);
    return false;
  }
  // A message-only window: it receives what is posted to it and nothing else.
  hwnd_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd_.load()) {
    *error = "cannot create the event loop's window: " + system_error_text(GetLastError());
    return false;
  }
  return true;
}

LRESULT CALLBACK MainLoop::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return forward_to_owner(hwnd, msg, wparam, lparam, &MainLoop::handle);
}

LRESULT MainLoop::handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kWakeMessage) {
    drain();
    return 0;
  }
  if (msg == WM_TIMER) {
    KillTimer(hwnd, wparam);  // one-shot
    const auto it = timers_.find(wparam);
    if (it == timers_.end()) return 0;
    // Moved out and erased before the call, so the function may call post_after() and change the
    // map while it runs.
    const auto fn = std::move(it->second);
    timers_.erase(it);
    if (fn) fn();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void MainLoop::post_after(unsigned ms, std::function<void()> fn) {
  const HWND hwnd = hwnd_.load();
  if (!hwnd) return;
  const UINT_PTR id = next_timer_++;
  if (SetTimer(hwnd, id, ms, nullptr)) timers_.emplace(id, std::move(fn));
}

void MainLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    queue_.push_back(std::move(fn));
    if (wake_pending_) return;  // one wake-up runs everything queued so far
    wake_pending_ = true;
  }
  // Called after the lock is released: wake() takes the same non-recursive mutex when posting
  // fails.
  wake();
}

void MainLoop::wake() {
  const HWND hwnd = hwnd_.load();
  if (hwnd && PostMessageW(hwnd, kWakeMessage, 0, 0)) return;
  // The message queue is full (or not there yet): the loop drains after its next message.
  std::lock_guard lock(mutex_);
  wake_pending_ = false;
}

void MainLoop::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    wake_pending_ = false;
  }
  // Functions posted while these run wait for the next wake-up, behind anything posted earlier.
  for (auto& fn : batch) {
    // After an exit request the rest of the batch is destroyed unrun.
    if (exit_requested_) break;
    fn();
  }
}

void MainLoop::request_exit(int code) {
  // The code is stored before the flag, so run() never sees the request without its code.
  exit_code_ = code;
  exit_requested_ = true;
  const HWND hwnd = hwnd_.load();
  if (!hwnd || !PostMessageW(hwnd, WM_NULL, 0, 0)) PostThreadMessageW(thread_id_, WM_NULL, 0, 0);
}

int MainLoop::run(const PreTranslate& pre_translate) {
  MSG msg;
  while (!exit_requested_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // WM_QUIT brings its own exit code, which is returned instead of exit_code_.
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) break;
    if (pre_translate && pre_translate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    bool pending;
    {
      std::lock_guard lock(mutex_);
      pending = !queue_.empty() && !wake_pending_;
    }
    if (pending) drain();
  }
  return exit_code_;
}

void MainLoop::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  dropped.clear();  // outside the lock: a destructor may post
  timers_.clear();
  // The exchange makes a second stop(), from the destructor, find no window to destroy.
  if (const HWND hwnd = hwnd_.exchange(nullptr)) DestroyWindow(hwnd);
}

}  // namespace kv::shell::win
