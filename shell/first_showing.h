// When a window whose page places it is first shown. Such a page sets its window's size and
// place once it has loaded; shown before that, the window would appear at one size and place and
// jump to another. So the first showing waits until the page's fit has ended, runs whoever waits
// to place the window, then maps it once with its settled geometry, and brings it forward if
// that was asked for meanwhile. It never waits longer than a cap, nor once no page is coming.
//
// Portable: both backends feed it their window's events and carry out what it asks through
// FirstShowingWindow. Main thread only.
#pragma once

#include <functional>
#include <vector>

namespace kv::shell {

// What the first showing asks of the platform window.
class FirstShowingWindow {
 public:
  enum class Timer { settle, cap };
  virtual ~FirstShowingWindow() = default;
  // Starts a timer that calls FirstShowing::timer_fired, replacing a running one of that kind.
  virtual void start_timer(Timer timer, unsigned ms) = 0;
  virtual void stop_timer(Timer timer) = 0;
  // The page's geometry has settled while the window waits to show: calls
  // FirstShowing::painted(generation) once the view shows that geometry (at once where the view
  // is laid out in the window itself).
  virtual void check_painted(unsigned generation) = 0;
  // The page has placed the window while it is hidden.
  virtual void placed_while_hidden() {}
  virtual void map() = 0;      // shows the window
  virtual void present() = 0;  // brings it forward with the keyboard focus
};

class FirstShowing {
 public:
  // A fit ends by placing the window: its geometry counts as settled once it has not changed for
  // a frame after a move, or for the longer time after a change of size alone. A busy machine can
  // take seconds to bring a page up: the window shows at the latest this long after it was asked.
  static constexpr unsigned kSettledAfterMs = 16;
  static constexpr unsigned kResizedAfterMs = 800;
  static constexpr unsigned kShowAtLatestMs = 10000;

  // page_places: the page places its window (otherwise a showing maps it at once).
  // waits_for_load: the backend reports the page's load (page_loaded); its geometry counts as
  // settled only after it, once the page's images and styles are in.
  FirstShowing(FirstShowingWindow& window, bool page_places, bool waits_for_load);

  // The window's calls, with whether the window system shows it now.
  void show(bool window_visible);
  void hide();
  void focus();
  // Runs fn once the page has placed the window (at once when it does not wait for that).
  void when_placed(std::function<void()> fn);
  // True while a showing waits for the page: the window counts as visible.
  bool waiting() const { return waiting_; }

  // The page's own calls are routed between these; only their geometry changes are the page
  // placing its window.
  void begin_page_call() { in_page_call_ = true; }
  void end_page_call() { in_page_call_ = false; }
  void geometry_changed(bool moved);

  void page_loaded();
  void page_will_not_place();  // the page's process ended, or another page took its place
  void timer_fired(FirstShowingWindow::Timer timer);
  // Answers to check_painted: shown, or not laid out at that geometry yet (asked again shortly).
  void painted(unsigned generation);
  void not_painted_yet() { restart_settle(kSettledAfterMs); }

 private:
  bool waits_for_page() const { return page_places_ && !shown_once_ && !settled_; }
  void restart_settle(unsigned ms);
  void stop_settle();
  void on_settled();
  void reveal();
  void map_placed();

  FirstShowingWindow& window_;
  bool page_places_;
  bool page_loaded_;
  bool in_page_call_ = false;
  bool page_placed_ = false;     // the page has changed its window's geometry
  bool settled_ = false;         // ... and has loaded, and its last fit has ended
  bool settle_pending_ = false;  // the settle timer runs
  bool shown_once_ = false;
  bool waiting_ = false;
  bool focus_waiting_ = false;
  unsigned generation_ = 0;                            // counts the page's geometry changes
  std::vector<std::function<void()>> placed_waiters_;  // run right before the first mapping
};

}  // namespace kv::shell
