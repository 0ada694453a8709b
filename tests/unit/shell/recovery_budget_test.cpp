// How often the web view is set right again: a few times within a window of time, and again once
// the earlier ones have left that window. Times are given, never waited for.
#include <gtest/gtest.h>

#include "shell/recovery_budget.h"

using kv::shell::RecoveryBudget;
using std::chrono::seconds;

TEST(RecoveryBudget, AFewWithinTheWindowThenNoneUntilTheOldestLeavesIt) {
  RecoveryBudget budget(3, seconds(120));
  const RecoveryBudget::Clock::time_point t0{};
  struct Step {
    int at;  // seconds after t0
    bool allowed;
  };
  const Step steps[] = {{0, true},    {10, true},   {20, true},
                        {30, false},  {119, false}, {120, true},  // the one at 0 has left the window
                        {121, false}, {130, true},  {400, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    EXPECT_EQ(budget.take(t0 + seconds(s.at)), s.allowed);
  }
}

TEST(RecoveryBudget, TheEnginesBudgetIsThreeInTwoMinutes) {
  RecoveryBudget budget = kv::shell::engine_recovery_budget();
  const RecoveryBudget::Clock::time_point t0{};
  EXPECT_TRUE(budget.take(t0));
  EXPECT_TRUE(budget.take(t0 + seconds(1)));
  EXPECT_TRUE(budget.take(t0 + seconds(2)));
  EXPECT_FALSE(budget.take(t0 + seconds(119)));
  EXPECT_TRUE(budget.take(t0 + seconds(121)));
}
