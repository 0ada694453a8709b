// The main thread's loop: functions posted from any thread run on it in their order, an exit
// asked for from another thread ends the loop with its code, nothing runs once the loop is gone;
// and threads with a large reserved stack.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "shell/shell.h"
#include "shell/win/dpi.h"
#include "shell/win/main_loop.h"

namespace kv::shell::win {
namespace {

TEST(MainLoop, RunsPostedFunctionsOnItsThreadInPostingOrder) {
  MainLoop loop;
  std::string error;
  ASSERT_TRUE(loop.start(&error)) << error;
  const DWORD main_thread = GetCurrentThreadId();

  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::pair<int, int>> seen;  // touched on the main thread only
  std::atomic<int> off_thread{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        loop.post([&, t, i] {
          if (GetCurrentThreadId() != main_thread) ++off_thread;
          seen.emplace_back(t, i);
        });
    });
  }
  std::thread closer([&] {
    for (auto& p : posters) p.join();
    // Posted after everything else, so it runs last; the exit comes from another thread.
    loop.post([&] { std::thread([&] { loop.request_exit(7); }).detach(); });
  });
  EXPECT_EQ(loop.run(nullptr), 7);
  closer.join();

  EXPECT_EQ(off_thread.load(), 0);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& [t, i] : seen) {
    ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
    ++next[t];
  }
}

TEST(MainLoop, FunctionsPostedWhileOneRunsComeAfterTheQueuedOnes) {
  MainLoop loop;
  std::string error;
  ASSERT_TRUE(loop.start(&error)) << error;
  std::vector<int> order;
  loop.post([&] {
    order.push_back(1);
    loop.post([&] {
      order.push_back(3);
      loop.request_exit(0);
    });
  });
  loop.post([&] { order.push_back(2); });
  EXPECT_EQ(loop.run(nullptr), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainLoop, AnExitAskedBeforeRunningEndsAtOnce) {
  MainLoop loop;
  std::string error;
  ASSERT_TRUE(loop.start(&error)) << error;
  loop.request_exit(3);
  EXPECT_EQ(loop.run(nullptr), 3);
}

TEST(MainLoop, NothingRunsAfterTheLoopHasGone) {
  auto token = std::make_shared<int>(0);
  bool ran = false;
  {
    MainLoop loop;
    std::string error;
    ASSERT_TRUE(loop.start(&error)) << error;
    loop.post([token, &ran] { ran = true; });  // queued, never run
    loop.stop();
    EXPECT_EQ(token.use_count(), 1) << "queued functions are released at stop";
    loop.post([token, &ran] { ran = true; });  // after stop: dropped
    EXPECT_EQ(token.use_count(), 1);
  }
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_FALSE(ran);
}

bool running_under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Uses about `bytes` of stack in one frame; the compiler probes it page by page.
__attribute__((noinline)) int use_stack(std::size_t bytes) {
  volatile char* block = static_cast<volatile char*>(__builtin_alloca(bytes));
  for (std::size_t i = 0; i < bytes; i += 4096) block[i] = static_cast<char>(i);
  return block[bytes - 4096];
}

TEST(RunOnThread, GivesTheThreadAReservedStackOfTheAskedSize) {
  constexpr std::size_t kStack = 8u * 1024u * 1024u;
  ULONG_PTR low = 0, high = 0;
  MEMORY_BASIC_INFORMATION bottom{};
  DWORD thread = 0;
  const auto error = run_on_thread(kStack, [&] {
    thread = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
    VirtualQuery(reinterpret_cast<void*>(low), &bottom, sizeof bottom);
    // Far beyond the 1 MiB default of the main thread.
    use_stack(6u * 1024u * 1024u);
  });
  ASSERT_FALSE(error) << *error;
  EXPECT_NE(thread, 0u);
  EXPECT_NE(thread, GetCurrentThreadId());
  EXPECT_GE(high - low, kStack);
  EXPECT_LT(high - low, kStack + 1024u * 1024u);
  // Reserved, not committed: the far end of the stack has no memory behind it. Wine commits
  // every thread's whole stack (Linux then backs it lazily), so there only the size is seen.
  if (!running_under_wine()) {
    EXPECT_EQ(bottom.State, static_cast<DWORD>(MEM_RESERVE));
  }
}

TEST(RunOnThread, WaitsForTheFunction) {
  std::atomic<bool> done{false};
  ASSERT_FALSE(run_on_thread(1u << 20, [&] {
    Sleep(200);
    done = true;
  }));
  EXPECT_TRUE(done);
}

TEST(RunOnThread, SaysWhyWhenTheThreadCannotBeMade) {
  bool ran = false;
  const auto error = run_on_thread(std::size_t{1} << 40, [&] { ran = true; });
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("too large"), std::string::npos) << *error;
  EXPECT_FALSE(ran);
}

TEST(DpiAwareness, EndsPerMonitorAware) {
  const DpiOutcome outcome = make_process_dpi_aware();
  // Per-monitor v2 where the system takes it; Wine refuses v2 (invalid parameter) and the
  // per-monitor fallback is what holds.
  EXPECT_TRUE(outcome.mode == DpiMode::per_monitor_v2 || outcome.mode == DpiMode::per_monitor)
      << static_cast<int>(outcome.mode);
  if (outcome.mode == DpiMode::per_monitor) {
    EXPECT_TRUE(outcome.v2_error == ERROR_INVALID_PARAMETER || outcome.v2_error == 0 || outcome.already_set);
  }
  EXPECT_EQ(current_dpi_mode(), outcome.mode);
  // A second call changes nothing.
  EXPECT_EQ(make_process_dpi_aware().mode, outcome.mode);
}

TEST(DpiAwareness, ScalesLogicalPixels) {
  EXPECT_EQ(scale_to_dpi(460, 96), 460);
  EXPECT_EQ(scale_to_dpi(460, 144), 690);
  EXPECT_EQ(scale_to_dpi(660, 120), 825);
  EXPECT_EQ(scale_to_dpi(12, 144), 18);
  EXPECT_EQ(scale_to_dpi(12, 120), 15);
}

}  // namespace
}  // namespace kv::shell::win
