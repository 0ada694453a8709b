// The shell's top-level window: created hidden and centred from the window configuration, its
// client area sized in logical pixels at the monitor's scale, with a swappable content. It is
// the host's Window and the page's PageWindow (the page's reads are in window_reads.cpp). Main
// thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/facility_backend.h"
#include "shell/first_showing.h"
#include "shell/shell.h"
#include "shell/win/app_icon.h"
#include "shell/win/window_content.h"

namespace kv::shell::win {

struct MainWindowHooks {
  // The user asked to close the window; true when the host refused (keeps it).
  std::function<bool()> close_requested;
  // Runs a function on the main thread later, in order.
  std::function<void(std::function<void()>)> post;
  // Windows asks whether the session may end (log-off, shutdown, or an installer closing the
  // program); it may then be ended without further notice.
  std::function<void()> session_may_end;
  // Windows ends the session (log-off, shutdown, or an installer closing the program): the
  // process may be ended as soon as this returns.
  std::function<void()> session_ending;
};

class MainWindow final : public PageWindow, private FirstShowingWindow {
 public:
  static std::unique_ptr<MainWindow> create(const WindowConfig& config, MainWindowHooks hooks, std::string* error);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  UINT dpi() const;
  // Replaces the content; the old one is destroyed first.
  void set_content(std::unique_ptr<WindowContent> content);
  WindowContent* content() const { return content_.get(); }
  bool pre_translate(MSG& msg);
  // The page's calls are routed between these: only their geometry changes are the page placing
  // its window.
  void begin_page_call() { first_showing_.begin_page_call(); }
  void end_page_call() { first_showing_.end_page_call(); }
  // No page is coming to place the window (the "web view missing" page took its place): a first
  // showing that waits for it goes ahead.
  void page_will_not_place() { first_showing_.page_will_not_place(); }

  // Window
  const std::string& label() const override { return label_; }
  void unminimize() override;
  void show() override;
  void hide() override;
  void focus() override;
  bool is_visible() const override;
  std::optional<OuterSize> outer_size() const override;
  void set_outer_position(Point physical) override;
  void when_frame_known(std::function<void()> fn) override;
  void when_placed(std::function<void()> fn) override;

  // PageWindow
  Point outer_position() const override;
  Point inner_position() const override;
  Size inner_size() const override;
  double scale_factor() const override;
  std::string title() const override;
  Theme theme() const override;
  WindowState state() const override;
  std::optional<Monitor> current_monitor() const override;
  Point cursor_position() const override;
  Point webview_position() const override;
  Size webview_size() const override;
  void set_size(Size logical) override;
  void set_min_size(Size logical) override;
  void toggle_maximize() override;
  void toggle_devtools() override;

  // Physical pixels: the visible frame, the client area on the screen.
  RECT frame_rect() const;
  RECT client_screen_rect() const;

 private:
  MainWindow(const WindowConfig& config, MainWindowHooks hooks);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  // The visible frame (without the system's invisible resize borders) when the system knows it.
  std::optional<RECT> visible_frame() const;
  SIZE window_size_for_client(Size logical, UINT dpi) const;
  void update_icons(UINT dpi);
  void frame_became_known();

  // FirstShowingWindow. The page's load is not waited for: the host learns of the page's fit
  // only from its calls, which come once it has loaded.
  void start_timer(Timer timer, unsigned ms) override;
  void stop_timer(Timer timer) override;
  void check_painted(unsigned generation) override;
  void map() override;
  void present() override;

  std::string label_;
  std::vector<unsigned char> icon_png_;
  Size min_client_;  // logical pixels
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  MainWindowHooks hooks_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<WindowContent> content_;
  IconHandle big_icon_;
  IconHandle small_icon_;
  bool frame_known_ = false;
  std::vector<std::function<void()>> frame_waiters_;
  FirstShowing first_showing_;
};

}  // namespace kv::shell::win
