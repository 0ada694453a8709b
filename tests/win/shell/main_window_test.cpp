// The main window from its configuration: hidden and centred at creation, the client area in
// logical pixels at the window's scale, its minimum size, closing through the host, placing by
// its visible frame (again when a move changes its scale), coming to the front or flashing, the
// end of the session; the page's reads; and the page shown without a web view.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "host/placement.h"
#include "host/visibility.h"
#include "shell/win/dpi.h"
#include "shell/win/foreground.h"
#include "shell/win/main_window.h"
#include "shell/win/monitors.h"
#include "shell/win/title_bar.h"
#include "shell/win/missing_runtime_page.h"
#include "apps_colour_mode.h"
#include "test_support.h"

namespace kv::shell::win {
namespace {

WindowConfig config() {
  WindowConfig c;
  c.label = "main";
  c.title = "Kestrova test ☃";
  c.width = 460;
  c.height = 660;
  c.min_width = 360;
  c.min_height = 480;
  c.icon_png = test::app_icon_png();
  return c;
}

struct Harness {
  int close_requests = 0;
  int session_endings = 0;
  bool refuse = true;
  std::vector<std::function<void()>> posted;
  std::unique_ptr<MainWindow> window;

  explicit Harness(const WindowConfig& c = config()) {
    MainWindowHooks hooks;
    hooks.close_requested = [this] {
      ++close_requests;
      return refuse;
    };
    hooks.post = [this](std::function<void()> fn) { posted.push_back(std::move(fn)); };
    hooks.session_ending = [this] { ++session_endings; };
    std::string error;
    window = MainWindow::create(c, std::move(hooks), &error);
    EXPECT_TRUE(window) << error;
  }
  void run_posted() {
    auto fns = std::move(posted);
    posted.clear();
    for (auto& fn : fns) fn();
  }
};

RECT client_of(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return r;
}

TEST(MainWindow, IsCreatedHiddenCentredWithTheClientInLogicalPixels) {
  make_process_dpi_aware();
  Harness h;
  ASSERT_TRUE(h.window);
  const HWND hwnd = h.window->hwnd();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(h.window->is_visible());
  const UINT dpi = dpi_for_window(hwnd);
  const RECT client = client_of(hwnd);
  EXPECT_EQ(client.right, scale_to_dpi(460, dpi));
  EXPECT_EQ(client.bottom, scale_to_dpi(660, dpi));

  RECT window{}, work{};
  GetWindowRect(hwnd, &window);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_NEAR((window.left + window.right) / 2.0, (work.left + work.right) / 2.0, 1.0);
  EXPECT_NEAR((window.top + window.bottom) / 2.0, (work.top + work.bottom) / 2.0, 1.0);

  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  for (LONG flag : std::initializer_list<LONG>{WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
    EXPECT_EQ(style & flag, flag) << std::hex << flag;
  EXPECT_EQ(static_cast<PageWindow&>(*h.window).title(), "Kestrova test ☃");
  EXPECT_EQ(h.window->label(), "main");
}

// What DWM was asked for the title bar: attribute and value, in order.
std::vector<std::pair<DWORD, BOOL>> g_title_bar_asks;
HRESULT WINAPI record_dwm_attribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
  if (size == sizeof(BOOL)) g_title_bar_asks.emplace_back(attribute, *static_cast<const BOOL*>(value));
  return S_OK;
}

// The apps' colour mode as the personalisation settings hold it (nullopt: not set); the value
// found first comes back at the end.
// The title bar is dark with dark apps, from creation and when the choice changes while open.
TEST(MainWindow, TheTitleBarFollowsTheAppsColourMode) {
  g_title_bar_asks.clear();
  set_dwm_set_attribute_call(record_dwm_attribute);
  test::AppsColourMode mode;
  mode.set(0);
  {
    Harness h;
    ASSERT_TRUE(h.window);
    const HWND hwnd = h.window->hwnd();
    EXPECT_EQ(g_title_bar_asks, (std::vector<std::pair<DWORD, BOOL>>{{kImmersiveDarkMode, TRUE}}));

    struct Case {
      std::optional<DWORD> light;
      const wchar_t* setting;
      std::vector<std::pair<DWORD, BOOL>> asks;
    } cases[] = {
        {1, L"ImmersiveColorSet", {{kImmersiveDarkMode, FALSE}}},
        {0, L"ImmersiveColorSet", {{kImmersiveDarkMode, TRUE}}},
        {1, L"intl", {}},  // another setting: nothing asked
        {1, nullptr, {}},
        {std::nullopt, L"ImmersiveColorSet", {{kImmersiveDarkMode, FALSE}}},  // unset reads as light
    };
    for (const Case& c : cases) {
      g_title_bar_asks.clear();
      mode.set(c.light);
      SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(c.setting));
      EXPECT_EQ(g_title_bar_asks, c.asks) << (c.setting ? "with a setting" : "without one");
    }
  }
  set_dwm_set_attribute_call(nullptr);
}

TEST(MainWindow, KeepsItsMinimumClientSize) {
  Harness h;
  ASSERT_TRUE(h.window);
  const HWND hwnd = h.window->hwnd();
  const UINT dpi = dpi_for_window(hwnd);
  MINMAXINFO info{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  RECT expected{0, 0, scale_to_dpi(360, dpi), scale_to_dpi(480, dpi)};
  adjust_window_rect(&expected, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)),
                     static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), dpi);
  EXPECT_EQ(info.ptMinTrackSize.x, expected.right - expected.left);
  EXPECT_EQ(info.ptMinTrackSize.y, expected.bottom - expected.top);

  // A smaller size is held at the minimum.
  SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT client = client_of(hwnd);
  EXPECT_EQ(client.right, scale_to_dpi(360, dpi));
  EXPECT_EQ(client.bottom, scale_to_dpi(480, dpi));

  // The page can raise the minimum; a window below it grows, the other side stays.
  static_cast<PageWindow&>(*h.window).set_size({400, 500});
  static_cast<PageWindow&>(*h.window).set_min_size({420, 300});
  const RECT grown = client_of(hwnd);
  EXPECT_EQ(grown.right, scale_to_dpi(420, dpi));
  EXPECT_EQ(grown.bottom, scale_to_dpi(500, dpi));
}

TEST(MainWindow, CloseGoesToTheHost) {
  Harness h;
  ASSERT_TRUE(h.window);
  const HWND hwnd = h.window->hwnd();
  h.window->show();
  ASSERT_TRUE(IsWindowVisible(hwnd));

  // Refused: the window stays as the host leaves it.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(h.close_requests, 1);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));

  // Alt+F4 and the close button come as the system's close command.
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(h.close_requests, 2);

  // Not refused: it goes out of sight (the shell then destroys it).
  h.refuse = false;
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(h.close_requests, 3);
  EXPECT_FALSE(IsWindowVisible(hwnd));
}

TEST(MainWindow, AgreesWhenWindowsEndsTheSessionAndTellsTheHostOnlyWhenItEnds) {
  Harness h;
  ASSERT_TRUE(h.window);
  const HWND hwnd = h.window->hwnd();
  struct Case {
    const char* what;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT answer;
    int endings;
  };
  const Case cases[] = {
      {"asked before a log-off", WM_QUERYENDSESSION, 0, 0, TRUE, 0},
      {"asked by an installer (Restart Manager)", WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, TRUE, 0},
      {"the log-off was cancelled", WM_ENDSESSION, FALSE, 0, 0, 0},
      {"an installer ends it", WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, 0, 1},
      {"the session ends", WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SendMessageW(hwnd, c.msg, c.wparam, c.lparam), c.answer);
    EXPECT_EQ(h.session_endings, c.endings);
  }
  EXPECT_EQ(h.close_requests, 0);
}

TEST(MainWindow, PlacesAndMeasuresItsFrame) {
  Harness h;
  ASSERT_TRUE(h.window);
  const HWND hwnd = h.window->hwnd();
  h.window->set_outer_position({100, 120});
  RECT window{};
  GetWindowRect(hwnd, &window);
  const RECT frame = h.window->frame_rect();
  // The visible frame is where it was put (the window rectangle itself without composition).
  EXPECT_EQ(frame.left, 100);
  EXPECT_EQ(frame.top, 120);
  const auto outer = h.window->outer_size();
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->size.width, frame.right - frame.left);
  EXPECT_EQ(outer->size.height, frame.bottom - frame.top);

  PageWindow& page = static_cast<PageWindow&>(*h.window);
  EXPECT_EQ(page.outer_position().x, 100);
  EXPECT_EQ(page.outer_position().y, 120);
  const RECT client = h.window->client_screen_rect();
  EXPECT_EQ(page.inner_position().x, client.left);
  EXPECT_EQ(page.inner_size().width, client.right - client.left);
  EXPECT_EQ(page.webview_size().height, client.bottom - client.top);
  EXPECT_EQ(page.webview_position().x, 0);
  EXPECT_DOUBLE_EQ(page.scale_factor(), dpi_for_window(hwnd) / 96.0);
}

TEST(MainWindow, TellsWhenTheFrameIsKnown) {
  Harness h;
  ASSERT_TRUE(h.window);
  int runs = 0;
  h.window->when_frame_known([&] { ++runs; });
  h.run_posted();
  EXPECT_EQ(runs, 0) << "not before the first showing";
  h.window->show();
  test::pump(100);
  h.run_posted();
  EXPECT_EQ(runs, 1);
  h.window->when_frame_known([&] { ++runs; });
  h.run_posted();
  EXPECT_EQ(runs, 2) << "later ones run at once (posted)";
}

// A window whose page places it: asked to show (once or several times) while the page is still
// fitting it, it is mapped once, after the fit has ended and after whoever asked has placed it, so
// the fit's own last move cannot undo that placement.
TEST(MainWindow, FirstShowingWaitsForThePagesFit) {
  WindowConfig c = config();
  c.page_places_window = true;
  Harness h(c);
  ASSERT_TRUE(h.window);
  const HWND hwnd = h.window->hwnd();
  std::vector<std::string> order;
  // The page starts its fit.
  h.window->begin_page_call();
  h.window->set_min_size({360, 480});
  h.window->set_size({900, 640});
  h.window->end_page_call();
  // Asked for twice while the fit is under way (a second launch, then a tray click).
  for (int request = 0; request < 2; ++request) {
    h.window->when_placed([&] {
      order.push_back(IsWindowVisible(hwnd) ? "placed while visible" : "placed");
      h.window->set_outer_position({200, 150});
    });
    h.window->show();
    h.window->focus();
  }
  EXPECT_TRUE(order.empty()) << "placed before the fit ended";
  EXPECT_FALSE(IsWindowVisible(hwnd)) << "shown before the fit ended";
  EXPECT_TRUE(h.window->is_visible()) << "a showing under way counts as visible";
  // The fit ends by moving the window where the page computed from the old place.
  test::pump(50);
  h.window->begin_page_call();
  h.window->set_outer_position({10, 20});
  h.window->end_page_call();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  ASSERT_TRUE(test::pump_until([&] { return IsWindowVisible(hwnd) != FALSE; }));
  EXPECT_EQ(order, (std::vector<std::string>{"placed", "placed"}));
  EXPECT_EQ(h.window->frame_rect().left, 200);
  EXPECT_EQ(h.window->frame_rect().top, 150);
  // Shown once: later requests place and show at once.
  h.window->when_placed([&] { order.push_back("later"); });
  EXPECT_EQ(order.back(), "later");
}

// Without a page to place it (the "web view missing" page took its place), a waiting first
// showing goes ahead at once; a window whose page never fits it shows at the latest after the cap.
TEST(MainWindow, FirstShowingGoesAheadWithoutAPage) {
  WindowConfig c = config();
  c.page_places_window = true;
  Harness h(c);
  ASSERT_TRUE(h.window);
  bool placed = false;
  h.window->when_placed([&] { placed = true; });
  h.window->show();
  test::pump(100);
  EXPECT_FALSE(IsWindowVisible(h.window->hwnd()));
  h.window->page_will_not_place();
  EXPECT_TRUE(placed);
  EXPECT_TRUE(IsWindowVisible(h.window->hwnd()));

  Harness late(c);
  ASSERT_TRUE(late.window);
  late.window->show();
  EXPECT_TRUE(test::pump_until([&] { return IsWindowVisible(late.window->hwnd()) != FALSE; }, 15000))
      << "not shown after the cap";
}

// A window whose page has already placed it while hidden (a start at login) shows at once.
TEST(MainWindow, APlacedHiddenWindowShowsAtOnce) {
  WindowConfig c = config();
  c.page_places_window = true;
  Harness h(c);
  ASSERT_TRUE(h.window);
  h.window->begin_page_call();
  h.window->set_size({460, 660});
  h.window->set_outer_position({30, 40});
  h.window->end_page_call();
  test::pump(200);
  bool placed = false;
  h.window->when_placed([&] { placed = true; });
  EXPECT_TRUE(placed);
  h.window->show();
  EXPECT_TRUE(IsWindowVisible(h.window->hwnd()));
}

// The host's show_main_window on this window, with the primary monitor at the given scale.
class PlacingApp final : public App {
 public:
  PlacingApp(MainWindow& window, double scale) : window_(window), scale_(scale) {}
  void post(std::function<void()> fn) override { fn(); }
  void emit(const std::string&, const std::string&) override {}
  void exit(int) override {}
  Window* window(std::string_view label) override { return label == window_.label() ? &window_ : nullptr; }
  std::optional<Monitor> primary_monitor() const override {
    auto monitor = win::primary_monitor();
    if (monitor) monitor->scale_factor = scale_;
    return monitor;
  }
  std::optional<std::string> open_url(const std::string&) override { return std::nullopt; }
  const Context& context() const override { return context_; }

 private:
  MainWindow& window_;
  double scale_;
  Context context_;
};

// Stands in for Windows moving the window onto a monitor of a higher scale: the first move
// brings a WM_DPICHANGED whose suggested rectangle is the window grown by half.
WNDPROC g_window_proc = nullptr;
bool g_rescale_on_move = false;
LRESULT CALLBACK rescaling_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const LRESULT result = CallWindowProcW(g_window_proc, hwnd, msg, wparam, lparam);
  if (msg == WM_WINDOWPOSCHANGED && g_rescale_on_move &&
      !(reinterpret_cast<const WINDOWPOS*>(lparam)->flags & SWP_NOMOVE)) {
    g_rescale_on_move = false;
    RECT r{};
    GetWindowRect(hwnd, &r);
    RECT suggested{r.left, r.top, r.left + (r.right - r.left) * 3 / 2, r.top + (r.bottom - r.top) * 3 / 2};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  }
  return result;
}

TEST(MainWindow, ShowMainWindowPutsTheCornerInAfterAScaleChangeOnTheWay) {
  WindowConfig c = config();
  c.width = c.height = 300;
  c.min_width = c.min_height = 0;
  for (const bool rescales : {false, true}) {
    Harness h(c);
    ASSERT_TRUE(h.window);
    const HWND hwnd = h.window->hwnd();
    g_window_proc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(rescaling_proc)));
    const RECT before = h.window->frame_rect();
    g_rescale_on_move = rescales;
    PlacingApp app(*h.window, 1.5);
    host::show_main_window_now(app);
    h.run_posted();
    test::pump(100);
    h.run_posted();
    const RECT frame = h.window->frame_rect();
    EXPECT_FALSE(g_rescale_on_move) << "the window was never moved";
    EXPECT_EQ(frame.right - frame.left > before.right - before.left, rescales);
    const auto monitor = app.primary_monitor();
    ASSERT_TRUE(monitor);
    const int margin = host::margin_for_scale(1.5);
    const Rect& work = monitor->work_area;
    EXPECT_EQ(frame.right, work.position.x + work.size.width - margin) << rescales;
    EXPECT_EQ(frame.bottom, work.position.y + work.size.height - margin) << rescales;
    g_rescale_on_move = false;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_window_proc));
  }
}

// Whether the window came to the front, from what Windows answers; refused, the taskbar button
// flashes until the window is activated.
HWND g_ours = nullptr;
HWND g_foreground = nullptr;
BOOL g_set_answer = TRUE;
std::vector<FLASHWINFO> g_flashes;
BOOL WINAPI fake_set_foreground(HWND) { return g_set_answer; }
HWND WINAPI fake_get_foreground() { return g_foreground; }
BOOL WINAPI fake_flash(PFLASHWINFO info) {
  g_flashes.push_back(*info);
  return TRUE;
}

TEST(Foreground, FlashesTheTaskbarButtonWhenWindowsRefuses) {
  Harness h;
  ASSERT_TRUE(h.window);
  g_ours = h.window->hwnd();
  const HWND browser = GetDesktopWindow();  // any window not ours
  struct Case {
    const char* what;
    BOOL set;
    HWND foreground;
    bool in_front;
  } cases[] = {
      {"brought forward", TRUE, g_ours, true},
      {"said yes, but the browser kept the foreground", TRUE, browser, false},
      {"refused, the browser in front", FALSE, browser, false},
      {"refused, nothing in front", FALSE, nullptr, false},
  };
  for (const auto& c : cases) {
    g_set_answer = c.set;
    g_foreground = c.foreground;
    g_flashes.clear();
    const ForegroundCalls calls{fake_set_foreground, fake_get_foreground, fake_flash};
    EXPECT_EQ(bring_to_front(g_ours, calls), c.in_front) << c.what;
    if (c.in_front) {
      EXPECT_TRUE(g_flashes.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(g_flashes.size(), 1u) << c.what;
    EXPECT_EQ(g_flashes[0].hwnd, g_ours);
    EXPECT_EQ(g_flashes[0].dwFlags, static_cast<DWORD>(FLASHW_TRAY | FLASHW_TIMERNOFG));
    EXPECT_EQ(g_flashes[0].cbSize, sizeof(FLASHWINFO));
  }
  // The real calls: a shown window of the process the user works with comes forward.
  h.window->show();
  EXPECT_TRUE(bring_to_front(h.window->hwnd()));
  EXPECT_EQ(GetForegroundWindow(), h.window->hwnd());
}

TEST(MainWindow, TheEndOfTheSessionEndsTheProgram) {
  struct Case {
    BOOL ending;
    int session_ends;
  } cases[] = {{FALSE, 0}, {TRUE, 1}};
  for (const auto& c : cases) {
    Harness h;
    ASSERT_TRUE(h.window);
    EXPECT_EQ(SendMessageW(h.window->hwnd(), WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessageW(h.window->hwnd(), WM_ENDSESSION, c.ending, 0);
    EXPECT_EQ(h.session_endings, c.session_ends) << c.ending;
    EXPECT_EQ(h.close_requests, 0) << "not a close the host could refuse";
  }
}

TEST(MainWindow, ReportsItsState) {
  Harness h;
  ASSERT_TRUE(h.window);
  PageWindow& page = static_cast<PageWindow&>(*h.window);
  WindowState s = page.state();
  EXPECT_FALSE(s.visible);
  EXPECT_TRUE(s.decorated);
  EXPECT_TRUE(s.resizable);
  EXPECT_TRUE(s.maximizable);
  EXPECT_TRUE(s.minimizable);
  EXPECT_TRUE(s.closable);
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.always_on_top);
  EXPECT_FALSE(s.fullscreen);
  h.window->show();
  page.toggle_maximize();
  EXPECT_TRUE(page.state().maximized);
  page.toggle_maximize();
  EXPECT_FALSE(page.state().maximized);
  ShowWindow(h.window->hwnd(), SW_MINIMIZE);
  EXPECT_TRUE(page.state().minimized);
  h.window->unminimize();
  EXPECT_FALSE(page.state().minimized);
  EXPECT_TRUE(page.state().visible);
  ASSERT_TRUE(page.current_monitor());
  EXPECT_GT(page.current_monitor()->bounds.size.width, 0);
}

TEST(MainWindow, ThemeFollowsTheAppsColourSetting) {
  Harness h;
  ASSERT_TRUE(h.window);
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  HKEY hkey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr),
            ERROR_SUCCESS);
  DWORD saved = 0, saved_size = sizeof saved;
  const bool had = RegQueryValueExW(hkey, L"AppsUseLightTheme", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved),
                                    &saved_size) == ERROR_SUCCESS;
  const auto set = [&](DWORD v) {
    RegSetValueExW(hkey, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  };
  set(0);
  EXPECT_EQ(static_cast<PageWindow&>(*h.window).theme(), Theme::dark);
  set(1);
  EXPECT_EQ(static_cast<PageWindow&>(*h.window).theme(), Theme::light);
  RegDeleteValueW(hkey, L"AppsUseLightTheme");
  EXPECT_EQ(static_cast<PageWindow&>(*h.window).theme(), Theme::light);
  const wchar_t text[] = L"0";
  RegSetValueExW(hkey, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  EXPECT_EQ(static_cast<PageWindow&>(*h.window).theme(), Theme::light) << "a value of another type is not read";
  if (had) set(saved);
  else RegDeleteValueW(hkey, L"AppsUseLightTheme");
  RegCloseKey(hkey);
}

std::vector<std::pair<std::wstring, std::wstring>> controls_of(HWND parent) {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t cls[64] = {}, text[256] = {};
        GetClassNameW(child, cls, 64);
        GetWindowTextW(child, text, 256);
        reinterpret_cast<std::vector<std::pair<std::wstring, std::wstring>>*>(data)->emplace_back(cls, text);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

HWND button(HWND parent, const wchar_t* text) {
  struct Search {
    std::wstring text;
    HWND found = nullptr;
  } search{text};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t buf[256] = {};
        GetWindowTextW(child, buf, 256);
        if (s->text == buf) s->found = child;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Enter pressed in the window's page, as the message loop hands it over.
void press_enter_in_page(MainWindow& window) {
  window.content()->focus();
  MSG msg{};
  msg.hwnd = GetFocus();
  msg.message = WM_KEYDOWN;
  msg.wParam = VK_RETURN;
  EXPECT_TRUE(window.pre_translate(msg));
}

TEST(MissingRuntimePage, SaysWhatIsMissingAndOffersDownloadAndQuit) {
  Harness h;
  ASSERT_TRUE(h.window);
  int downloads = 0, quits = 0;
  std::optional<std::string> download_failure;
  MissingRuntimePage::Actions actions;
  actions.download = [&] {
    ++downloads;
    return download_failure;
  };
  actions.quit = [&] { ++quits; };
  std::string error;
  auto page = MissingRuntimePage::create(h.window->hwnd(), "Kestrova", MissingRuntimePage::Reason::runtime_missing,
                                         std::move(actions), &error);
  ASSERT_TRUE(page) << error;
  MissingRuntimePage* raw = page.get();
  h.window->set_content(std::move(page));
  h.window->show();

  const auto controls = controls_of(h.window->hwnd());
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"kv.shell.missing-runtime", L""},
      {L"Static", L"Kestrova needs the Microsoft Edge WebView2 Runtime."},
      {L"Static", L""},
      {L"Button", L"Download the WebView2 Runtime"},
      {L"Button", L"Quit Kestrova"},
      {L"Static", L""},
  };
  EXPECT_EQ(controls, expected);

  const HWND download = button(h.window->hwnd(), L"Download the WebView2 Runtime");
  const HWND quit = button(h.window->hwnd(), L"Quit Kestrova");
  ASSERT_TRUE(download && quit);
  SendMessageW(download, BM_CLICK, 0, 0);
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(controls_of(h.window->hwnd()).back().second, L"");

  download_failure = "No application is associated with this kind of link";
  SendMessageW(download, BM_CLICK, 0, 0);
  EXPECT_EQ(controls_of(h.window->hwnd()).back().second,
            L"Couldn't open the download page: No application is associated with this kind of link");

  SendMessageW(quit, BM_CLICK, 0, 0);
  EXPECT_EQ(quits, 1);

  raw->set_detail("Error 0x80070002");
  EXPECT_EQ(controls_of(h.window->hwnd())[2].second, L"Error 0x80070002");

  // Everything fits in the window, the buttons below the texts.
  RECT client = h.window->client_screen_rect(), d{}, q{};
  GetWindowRect(download, &d);
  GetWindowRect(quit, &q);
  EXPECT_GE(d.left, client.left);
  EXPECT_LE(d.right, client.right);
  EXPECT_LT(d.bottom, q.top + 1);
  EXPECT_LE(q.bottom, client.bottom);

  // The controls use the system's message font at the window's scale.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(download, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW used{};
  GetObjectW(font, sizeof used, &used);
  EXPECT_EQ(used.lfHeight, message_font(dpi_for_window(h.window->hwnd())).lfHeight);
}

TEST(MissingRuntimePage, ARuntimeThatCouldNotStartIsSaidAndTriedAgain) {
  Harness h;
  ASSERT_TRUE(h.window);
  int retries = 0, downloads = 0;
  MissingRuntimePage::Actions actions;
  actions.download = [&] {
    ++downloads;
    return std::optional<std::string>();
  };
  actions.retry = [&] { ++retries; };
  std::string error;
  auto page = MissingRuntimePage::create(h.window->hwnd(), "Kestrova", MissingRuntimePage::Reason::start_failed,
                                         std::move(actions), &error);
  ASSERT_TRUE(page) << error;
  page->set_detail("WebView2 Runtime 120.0.2210.91 could not be started (error 0x80004005)");
  h.window->set_content(std::move(page));
  h.window->show();

  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"kv.shell.missing-runtime", L""},
      {L"Static", L"Kestrova's web view (Microsoft Edge WebView2) could not start."},
      {L"Static", L"WebView2 Runtime 120.0.2210.91 could not be started (error 0x80004005)"},
      {L"Button", L"Try again"},
      {L"Button", L"Quit Kestrova"},
      {L"Static", L""},
  };
  EXPECT_EQ(controls_of(h.window->hwnd()), expected);

  // Enter presses "Try again", as a click does; nothing offers the download.
  press_enter_in_page(*h.window);
  test::pump_until([&] { return retries > 0; }, 1000);
  EXPECT_EQ(retries, 1);
  SendMessageW(button(h.window->hwnd(), L"Try again"), BM_CLICK, 0, 0);
  EXPECT_EQ(retries, 2);
  EXPECT_EQ(downloads, 0);
}

TEST(MissingRuntimePage, EnterPressesTheDownloadButton) {
  Harness h;
  ASSERT_TRUE(h.window);
  int downloads = 0;
  MissingRuntimePage::Actions actions;
  actions.download = [&] {
    ++downloads;
    return std::optional<std::string>();
  };
  std::string error;
  auto page = MissingRuntimePage::create(h.window->hwnd(), "Kestrova", MissingRuntimePage::Reason::runtime_missing,
                                         std::move(actions), &error);
  ASSERT_TRUE(page) << error;
  h.window->set_content(std::move(page));
  h.window->show();
  press_enter_in_page(*h.window);
  test::pump_until([&] { return downloads > 0; }, 1000);
  EXPECT_EQ(downloads, 1);
}

}  // namespace
}  // namespace kv::shell::win
