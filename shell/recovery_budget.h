// How often something that keeps failing may be set right again: at most `times` within a
// window of time, so an engine that crashes at every start ends in a page that says so instead of
// a loop that never stops.
#pragma once

#include <chrono>
#include <deque>

namespace kv::shell {

class RecoveryBudget {
 public:
  using Clock = std::chrono::steady_clock;

  RecoveryBudget(int times, Clock::duration window) : times_(times), window_(window) {}

  // True (and counted) when fewer than `times` recoveries fall within the window before `now`.
  bool take(Clock::time_point now = Clock::now()) {
    while (!taken_.empty() && now - taken_.front() >= window_) taken_.pop_front();
    if (static_cast<int>(taken_.size()) >= times_) return false;
    taken_.push_back(now);
    return true;
  }

 private:
  int times_;
  Clock::duration window_;
  std::deque<Clock::time_point> taken_;
};

// Three within two minutes: enough for a crash, an update that restarts the engine and a second
// crash; a fourth in that time means it will not recover.
inline RecoveryBudget engine_recovery_budget() { return RecoveryBudget(3, std::chrono::minutes(2)); }

}  // namespace kv::shell
