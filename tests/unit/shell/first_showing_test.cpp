// The first showing of a window whose page places it, against a window that logs what it is
// asked to do and timers the test fires by hand.
#include "shell/first_showing.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kv::shell {
namespace {

using Timer = FirstShowingWindow::Timer;

// Timers here never run out by themselves: starting one records its delay, or replaces the delay
// of one already running, and stopping one removes it. They stay out of `log`, which holds only
// paint checks, placements, mapping and presenting.
class LoggingWindow final : public FirstShowingWindow {
 public:
  std::vector<std::string> log;
  std::map<Timer, unsigned> running;  // timer -> its delay
  bool painted_at_once = true;        // a view laid out in the window itself
  // Set by make() once the FirstShowing exists. check_painted goes through it when
  // `painted_at_once` is set, so it has to be set before the first check.
  FirstShowing* showing = nullptr;

  void start_timer(Timer timer, unsigned ms) override { running[timer] = ms; }
  void stop_timer(Timer timer) override { running.erase(timer); }
  // With `painted_at_once` the answer comes back inside this call, so FirstShowing is entered
  // again before its own call returns. The entry is logged first, which puts "check painted" ahead
  // of the "map" that the answer can cause. Otherwise the generation is kept for the test to hand
  // back later.
  void check_painted(unsigned generation) override {
    log.push_back("check painted");
    if (painted_at_once) showing->painted(generation);
    else last_check = generation;
  }
  void placed_while_hidden() override { log.push_back("placed while hidden"); }
  void map() override { log.push_back("map"); }
  void present() override { log.push_back("present"); }
  unsigned last_check = 0;
};

class FirstShowingTest : public ::testing::Test {
 protected:
  LoggingWindow window;

  // A second call replaces the earlier FirstShowing and ends the reference handed out before. The
  // window, with its log and running timers, is carried over.
  FirstShowing& make(bool page_places, bool waits_for_load) {
    showing_ = std::make_unique<FirstShowing>(window, page_places, waits_for_load);
    window.showing = showing_.get();
    return *showing_;
  }
  // The page's own call changes the window's geometry.
  void page_call(FirstShowing& s, bool moved) {
    // A change counts as the page's own only between begin and end. `moved` false stands for a
    // resize alone.
    s.begin_page_call();
    s.geometry_changed(moved);
    s.end_page_call();
  }
  // The timer is taken out of `running` before the handler runs, as a timer that fires once would
  // be, so one that the handler starts again stays recorded. A failed assertion leaves only this
  // helper, not the test that called it.
  void fire(FirstShowing& s, Timer timer) {
    ASSERT_TRUE(window.running.count(timer)) << "the timer is not running";
    window.running.erase(timer);
    s.timer_fired(timer);
  }

 private:
  std::unique_ptr<FirstShowing> showing_;
};

// With `page_places` false the wait for the load has no effect either: the callback runs inside
// when_placed, and show() maps with no paint check and no timer.
TEST_F(FirstShowingTest, AWindowWhosePageDoesNotPlaceItShowsAtOnce) {
  FirstShowing& s = make(false, true);
  bool placed = false;
  s.when_placed([&] { placed = true; });
  EXPECT_TRUE(placed);
  s.show(false);
  s.focus();
  EXPECT_EQ(window.log, (std::vector<std::string>{"map", "present"}));
  EXPECT_TRUE(window.running.empty());
}

// Both conditions have to hold, the page loaded and its fit ended; here the fit ends first.
// Requests made meanwhile are held back and carried out together.
TEST_F(FirstShowingTest, ShowsOnceThePageHasLoadedAndItsFitHasEnded) {
  FirstShowing& s = make(true, true);
  s.show(false);
  s.show(false);  // asked again while waiting
  s.focus();
  s.when_placed([&] { window.log.push_back("placed"); });
  EXPECT_TRUE(s.waiting());
  EXPECT_TRUE(window.log.empty());

  page_call(s, false);  // a resize alone waits longer than a move
  // operator[] would add a delay of 0 for a timer that is not running, so this comparison also
  // fails if the timer was never started.
  EXPECT_EQ(window.running[Timer::settle], FirstShowing::kResizedAfterMs);
  page_call(s, true);
  EXPECT_EQ(window.running[Timer::settle], FirstShowing::kSettledAfterMs);
  // This end of the fit has to be remembered: no timer is left to report it, and page_loaded()
  // alone must bring the showing about.
  fire(s, Timer::settle);
  EXPECT_TRUE(window.log.empty()) << "settled before the page had loaded";

  s.page_loaded();
  // The order matters: placement callbacks run after the view is known to be painted but before
  // the window is mapped, and the earlier focus() is honoured last. Two calls to show() give a
  // single "map".
  EXPECT_EQ(window.log, (std::vector<std::string>{"check painted", "placed", "map", "present"}));
  EXPECT_FALSE(s.waiting());
  EXPECT_TRUE(window.running.empty()) << "the cap still runs after the showing";
}

// The reverse order: the load alone shows nothing, and the settle timer completes the showing.
// There is no "present", because focus() was never called.
TEST_F(FirstShowingTest, ALoadThatEndsFirstWaitsForTheFitToEnd) {
  FirstShowing& s = make(true, true);
  s.show(false);
  s.page_loaded();
  page_call(s, true);
  EXPECT_TRUE(window.log.empty());
  fire(s, Timer::settle);
  EXPECT_EQ(window.log, (std::vector<std::string>{"check painted", "map"}));
}

TEST_F(FirstShowingTest, ABackendThatReportsNoLoadSettlesOnTheTimerAlone) {
  FirstShowing& s = make(true, false);
  s.show(false);
  page_call(s, true);
  fire(s, Timer::settle);
  EXPECT_EQ(window.log, (std::vector<std::string>{"check painted", "map"}));
}

// The change comes without begin_page_call(), so it starts no settle timer. The window then
// appears when the cap fires, without a paint check.
TEST_F(FirstShowingTest, GeometryChangesOutsideThePagesCallsDoNotCount) {
  FirstShowing& s = make(true, false);
  s.show(false);
  s.geometry_changed(true);  // the host placing the window, not the page
  EXPECT_EQ(window.running.count(Timer::settle), 0u);
  fire(s, Timer::cap);
  EXPECT_EQ(window.log, (std::vector<std::string>{"map"}));
}

// The cap overrides both the load still awaited and the fit still running. fire() removes only the
// cap from `running`, so the empty map afterwards shows that the settle timer was stopped as well.
TEST_F(FirstShowingTest, ThePageThatNeverSettlesIsShownAtTheCap) {
  FirstShowing& s = make(true, true);
  s.show(false);
  EXPECT_EQ(window.running[Timer::cap], FirstShowing::kShowAtLatestMs);
  page_call(s, false);
  fire(s, Timer::cap);
  EXPECT_EQ(window.log, (std::vector<std::string>{"map"}));
  EXPECT_TRUE(window.running.empty());
  // Shown once: later fits do not hide or delay it.
  page_call(s, true);
  s.show(true);
  EXPECT_EQ(window.log, (std::vector<std::string>{"map", "map"}));
}

// When the fit ends before anyone asks for the window, placed_while_hidden() is called in place of
// a mapping. The paint check is put off until show(), which then needs no further timer.
TEST_F(FirstShowingTest, PlacedWhileHiddenIsShownAtOnceWhenAsked) {
  FirstShowing& s = make(true, true);
  s.page_loaded();
  page_call(s, true);
  fire(s, Timer::settle);
  EXPECT_EQ(window.log, (std::vector<std::string>{"placed while hidden"}));
  bool placed = false;
  s.when_placed([&] { placed = true; });
  EXPECT_TRUE(placed) << "the page has placed the window already";
  s.show(false);
  EXPECT_EQ(window.log, (std::vector<std::string>{"placed while hidden", "check painted", "map"}));
}

// Each check carries a generation, and a new fit makes the one in flight out of date. Accepting
// `stale` would map the window while the page is still moving it; only the answer to the second
// check may do so.
TEST_F(FirstShowingTest, APaintCheckOvertakenByAnotherFitIsIgnored) {
  FirstShowing& s = make(true, true);
  window.painted_at_once = false;
  s.show(false);
  s.page_loaded();
  page_call(s, true);
  fire(s, Timer::settle);
  const unsigned stale = window.last_check;
  page_call(s, true);  // the page moves the window again before the check has come back
  s.painted(stale);
  EXPECT_EQ(window.log, (std::vector<std::string>{"check painted"}));
  fire(s, Timer::settle);
  s.painted(window.last_check);
  EXPECT_EQ(window.log, (std::vector<std::string>{"check painted", "check painted", "map"}));
}

// A view that is not ready starts the settle timer again with the short delay, and the check is
// repeated when it fires. The window is not mapped in between.
TEST_F(FirstShowingTest, AViewNotYetLaidOutIsCheckedAgainShortly) {
  FirstShowing& s = make(true, false);
  window.painted_at_once = false;
  s.show(false);
  page_call(s, true);
  fire(s, Timer::settle);
  s.not_painted_yet();
  EXPECT_EQ(window.running[Timer::settle], FirstShowing::kSettledAfterMs);
  fire(s, Timer::settle);
  s.painted(window.last_check);
  EXPECT_EQ(window.log, (std::vector<std::string>{"check painted", "check painted", "map"}));
}

// hide() drops the waiting request, the remembered focus and the cap, but not the tracking of the
// fit. After the later show() there is a "map" and no "present", so the old focus request has not
// survived.
TEST_F(FirstShowingTest, HiddenWhileWaitingNeitherShowsNorTakesTheFocusLater) {
  FirstShowing& s = make(true, true);
  s.show(false);
  s.focus();
  s.hide();
  EXPECT_FALSE(s.waiting());
  EXPECT_EQ(window.running.count(Timer::cap), 0u);
  s.page_loaded();
  page_call(s, true);
  fire(s, Timer::settle);  // the fit goes on while hidden
  EXPECT_EQ(window.log, (std::vector<std::string>{"placed while hidden"}));
  s.show(false);
  EXPECT_EQ(window.log, (std::vector<std::string>{"placed while hidden", "check painted", "map"}));
}

// Covers page_will_not_place() both after and before show(). It has to run the placement callbacks
// and stop the settle timer that the resize started, and the window is then mapped without a paint
// check.
TEST_F(FirstShowingTest, NoPageComingShowsAWaitingWindowAndRunsItsPlacement) {
  for (bool waiting : {true, false}) {
    SCOPED_TRACE(waiting ? "while waiting" : "before the showing");
    FirstShowing& s = make(true, true);
    // `window` is shared by both rounds and make() does not reset it, so the first round's "map"
    // has to be cleared here.
    window.log.clear();
    bool placed = false;
    s.when_placed([&] { placed = true; });
    if (waiting) s.show(false);
    page_call(s, false);
    s.page_will_not_place();
    if (!waiting) {
      EXPECT_TRUE(window.log.empty());
      s.show(false);
    }
    EXPECT_TRUE(placed);
    EXPECT_EQ(window.log, (std::vector<std::string>{"map"}));
    EXPECT_TRUE(window.running.empty());
  }
}

}  // namespace
}  // namespace kv::shell
