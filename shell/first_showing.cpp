#include "shell/first_showing.h"

#include <utility>

#include "shell/startup_trace.h"

namespace kv::shell {

using Timer = FirstShowingWindow::Timer;

FirstShowing::FirstShowing(FirstShowingWindow& window, bool page_places, bool waits_for_load)
    : window_(window), page_places_(page_places), page_loaded_(!waits_for_load) {}

void FirstShowing::show(bool window_visible) {
  if (!page_places_ || shown_once_ || window_visible) {
    if (waiting_) return reveal();
    shown_once_ = true;
    return map_placed();
  }
  // Asked for again while waiting (a second launch, a tray click): it still shows once.
  if (waiting_) return;
  waiting_ = true;
  window_.start_timer(Timer::cap, kShowAtLatestMs);
  if (settled_) on_settled();  // placed while hidden: shown now
}

// The page's fit goes on while the window is hidden: it is shown at once when asked again.
void FirstShowing::hide() {
  if (!waiting_) return;
  waiting_ = focus_waiting_ = false;
  window_.stop_timer(Timer::cap);
}

void FirstShowing::focus() {
  if (waiting_) {
    focus_waiting_ = true;
    return;
  }
  window_.present();
}

void FirstShowing::when_placed(std::function<void()> fn) {
  if (!waits_for_page()) return fn();
  placed_waiters_.push_back(std::move(fn));
}

void FirstShowing::geometry_changed(bool moved) {
  if (!in_page_call_ || !page_places_) return;
  ++generation_;
  page_placed_ = true;
  if (shown_once_) return;
  // Every fit before the first showing (a hidden start fits once per view it routes to) has to
  // end before the window may be placed and shown.
  settled_ = false;
  restart_settle(moved ? kSettledAfterMs : kResizedAfterMs);
}

void FirstShowing::page_loaded() {
  if (page_loaded_) return;
  page_loaded_ = true;
  if (page_placed_ && !settle_pending_) on_settled();
}

void FirstShowing::page_will_not_place() {
  page_places_ = false;
  stop_settle();
  reveal();
}

void FirstShowing::timer_fired(Timer timer) {
  if (timer == Timer::cap) return reveal();
  settle_pending_ = false;
  on_settled();
}

void FirstShowing::painted(unsigned generation) {
  if (generation != generation_ || !waiting_) return;  // changed, hidden or shown meanwhile
  reveal();
}

void FirstShowing::restart_settle(unsigned ms) {
  settle_pending_ = true;
  window_.start_timer(Timer::settle, ms);
}

void FirstShowing::stop_settle() {
  if (!std::exchange(settle_pending_, false)) return;
  window_.stop_timer(Timer::settle);
}

void FirstShowing::on_settled() {
  if (!page_loaded_ || !page_places_) return;  // a load still under way settles it when it ends
  if (!settled_) trace_startup("page placed");
  settled_ = true;
  if (!waiting_) return window_.placed_while_hidden();
  window_.check_painted(generation_);
}

void FirstShowing::reveal() {
  if (!waiting_) return;
  window_.stop_timer(Timer::cap);
  stop_settle();
  waiting_ = false;
  shown_once_ = true;
  map_placed();
  if (std::exchange(focus_waiting_, false)) window_.present();
}

// Whoever asked for the window places it now that the page's fit has ended (or no page is coming
// to place it), so a fit still under way when it asked cannot move it away again.
void FirstShowing::map_placed() {
  for (auto& fn : std::exchange(placed_waiters_, {})) fn();
  window_.map();
}

}  // namespace kv::shell
