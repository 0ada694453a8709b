// The tray icon and the notification balloons: which mouse and keyboard events count, the menu's
// items, place and choice, the icon coming when the notification area does and back when the
// taskbar restarts, going when the session ends, and balloons one at a time, with or without a
// tray.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "shell/tray.h"
#include "shell/win/notify_icon.h"
#include "test_support.h"

namespace kv::shell::win {
namespace {

struct TrayRecord {
  int activations = 0;
  std::vector<std::string> chosen;
};

TrayConfig tray_config(TrayRecord& record) {
  TrayConfig c;
  c.id = "main";
  c.title = "Kestrova";
  c.tooltip = "Kestrova";
  c.icon_png = test::app_icon_png();
  c.menu = {{"open", "Open Kestrova"}, {"quit", "Quit Kestrova"}, {"amp", "Save & quit"}};
  c.on_activate = [&record] { ++record.activations; };
  c.on_menu = [&record](const std::string& id) { record.chosen.push_back(id); };
  return c;
}

void send_event(NotifyIcon* icon, UINT event, POINT anchor = {20, 20}) {
  SendMessageW(icon->window(), kNotifyIconMessage, MAKEWPARAM(anchor.x, anchor.y), MAKELPARAM(event, kNotifyIconId));
}

// A notification area that is not there until the test says so.
bool g_area_up = true;
BOOL WINAPI area_when_up(DWORD message, PNOTIFYICONDATAW data) {
  return g_area_up ? Shell_NotifyIconW(message, data) : FALSE;
}
struct AreaDown {
  AreaDown() {
    g_area_up = false;
    set_notify_area_call(area_when_up);
  }
  ~AreaDown() {
    set_notify_area_call(nullptr);
    g_area_up = true;
  }
};

bool icon_exists(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kNotifyIconId;
  data.uFlags = NIF_TIP;
  lstrcpynW(data.szTip, L"Kestrova", 128);
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// A tray made from the recording configuration (or one the test changed), and its icon.
class TrayFixture : public ::testing::Test {
 protected:
  void make(const TrayConfig& config) {
    tray.reset();  // one tray at a time, as in the program
    std::string error;
    tray = create_tray(config, &error);
    ASSERT_TRUE(tray) << error;
    icon = tray_notify_icon();
    ASSERT_NE(icon, nullptr);
  }
  void make() { make(tray_config(record)); }
  // Explorer's word to every top-level window that its taskbar is up (again).
  void taskbar_created() { SendMessageW(icon->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0); }

  TrayRecord record;
  std::unique_ptr<Tray> tray;
  NotifyIcon* icon = nullptr;
};
class TrayIcon : public TrayFixture {};
class Balloon : public TrayFixture {};

TEST_F(TrayIcon, ALeftClickOrTheKeyboardActivatesOnce) {
  ASSERT_NO_FATAL_FAILURE(make());
  EXPECT_TRUE(icon->uses_version4());
  EXPECT_TRUE(icon_exists(icon->window()));

  const UINT down = WM_LBUTTONDOWN, up = WM_LBUTTONUP, select = NIN_SELECT;
  struct Case {
    const char* what;
    std::vector<UINT> events;
    int activations;
  } cases[] = {
      {"press only", {down}, 0},
      {"pointer moves", {WM_MOUSEMOVE, WM_MOUSEMOVE}, 0},
      {"middle click", {WM_MBUTTONDOWN, WM_MBUTTONUP}, 0},
      {"right click", {WM_RBUTTONDOWN, WM_RBUTTONUP}, 0},
      {"hover card", {NIN_POPUPOPEN, NIN_POPUPCLOSE}, 0},
      {"click", {down, up}, 1},
      {"click, then its selection", {down, up, select}, 1},
      {"click with its selection between", {down, select, up}, 1},
      {"click, a move, then its selection", {down, up, WM_MOUSEMOVE, select}, 1},
      {"Enter on the icon", {select}, 1},
      {"Space on the icon", {NIN_KEYSELECT}, 1},
      {"Enter twice", {select, select}, 2},
      // A double click: each of its two releases counts, the double click itself adds nothing.
      {"double click", {down, up, WM_LBUTTONDBLCLK, up}, 2},
  };
  for (const auto& c : cases) {
    send_event(icon, NIN_POPUPCLOSE);  // no event before the case's own
    record.activations = 0;
    for (UINT e : c.events) send_event(icon, e);
    EXPECT_EQ(record.activations, c.activations) << c.what;
  }
  EXPECT_TRUE(record.chosen.empty());

  const HWND window = icon->window();
  tray.reset();
  EXPECT_FALSE(icon_exists(window)) << "the icon goes with the tray";
  EXPECT_EQ(tray_notify_icon(), nullptr);
}

// Reads the open menu of this process and then picks an item by keyboard (0: none, closes it).
struct MenuVisit {
  int pick = 0;
  std::vector<std::wstring> texts;
  std::vector<UINT> states;
  RECT place{};
  bool found = false;
};
MenuVisit* g_visit = nullptr;

HWND own_popup_menu() {
  HWND popup = nullptr;
  while ((popup = FindWindowExW(nullptr, popup, L"#32768", nullptr))) {
    DWORD pid = 0;
    GetWindowThreadProcessId(popup, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(popup)) return popup;
  }
  return nullptr;
}

void CALLBACK visit_menu(HWND, UINT, UINT_PTR timer, DWORD) {
  const HWND popup = own_popup_menu();
  if (!popup) return;  // not open yet: the next tick
  KillTimer(nullptr, timer);
  g_visit->found = true;
  GetWindowRect(popup, &g_visit->place);
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
  for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
    g_visit->texts.emplace_back(text);
    g_visit->states.push_back(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION));
  }
  if (g_visit->pick == 0) {
    EndMenu();
    return;
  }
  for (int i = 0; i < g_visit->pick; ++i) PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
}

MenuVisit open_menu(NotifyIcon* icon, int pick, POINT anchor = {20, 20}) {
  MenuVisit visit;
  visit.pick = pick;
  g_visit = &visit;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, visit_menu);
  // Returns once the menu has closed.
  send_event(icon, WM_CONTEXTMENU, anchor);
  KillTimer(nullptr, timer);
  g_visit = nullptr;
  return visit;
}

TEST_F(TrayIcon, ContextMenuHoldsTheItemsInOrderAndReportsTheChoice) {
  ASSERT_NO_FATAL_FAILURE(make());

  MenuVisit seen = open_menu(icon, 0);
  ASSERT_TRUE(seen.found);
  // Plain items: no check marks, separators or disabled entries; "&" shown as itself.
  EXPECT_EQ(seen.texts, (std::vector<std::wstring>{L"Open Kestrova", L"Quit Kestrova", L"Save && quit"}));
  for (UINT state : seen.states) EXPECT_EQ(state & (MF_CHECKED | MF_SEPARATOR | MF_GRAYED | MF_DISABLED), 0u);
  EXPECT_TRUE(record.chosen.empty()) << "closing the menu chooses nothing";
  EXPECT_EQ(record.activations, 0) << "a right click does not show the window";

  seen = open_menu(icon, 2);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(record.chosen, (std::vector<std::string>{"quit"}));
  seen = open_menu(icon, 1);
  EXPECT_EQ(record.chosen, (std::vector<std::string>{"quit", "open"}));
  EXPECT_EQ(record.activations, 0);
}

TEST_F(TrayIcon, MenuOpensAtTheAnchorWindowsGivesNotAtThePointer) {
  ASSERT_NO_FATAL_FAILURE(make());
  ASSERT_TRUE(icon->uses_version4());
  // Opened from the keyboard (Shift+F10 on the icon): the pointer is elsewhere.
  SetCursorPos(5, 5);
  const POINT anchor{300, 400};
  const MenuVisit seen = open_menu(icon, 0, anchor);
  ASSERT_TRUE(seen.found);
  // Bottom-aligned on the anchor, starting or ending at it as the system's menu alignment says.
  EXPECT_TRUE(seen.place.left == anchor.x || seen.place.right == anchor.x)
      << seen.place.left << " " << seen.place.right;
  EXPECT_EQ(seen.place.bottom, anchor.y);
}

TEST_F(TrayIcon, ComesBackWhenTheTaskbarRestarts) {
  ASSERT_NO_FATAL_FAILURE(make());
  // The taskbar loses the icon...
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = icon->window();
  data.uID = kNotifyIconId;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(icon_exists(icon->window()));
  // ...and says it has restarted.
  taskbar_created();
  EXPECT_TRUE(icon_exists(icon->window()));
  send_event(icon, WM_LBUTTONUP);
  EXPECT_EQ(record.activations, 1);
}

// The icon sizes the notification area is given, at the taskbar scale the test sets.
std::vector<int> g_icon_sizes;
UINT g_taskbar_dpi = 96;
UINT WINAPI taskbar_dpi_for_test() { return g_taskbar_dpi; }
BOOL WINAPI area_recording_icons(DWORD message, PNOTIFYICONDATAW data) {
  if ((message == NIM_ADD || message == NIM_MODIFY) && (data->uFlags & NIF_ICON)) {
    ICONINFO info{};
    BITMAP bitmap{};
    if (GetIconInfo(data->hIcon, &info)) {
      GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    g_icon_sizes.push_back(bitmap.bmWidth);
  }
  return Shell_NotifyIconW(message, data);
}

// When the user changes the taskbar's scale, the icon is drawn again at the new size (once), not
// stretched from the old one.
TEST_F(TrayIcon, TheIconIsDrawnAgainWhenTheTaskbarScaleChanges) {
  g_icon_sizes.clear();
  g_taskbar_dpi = 96;
  set_taskbar_dpi_call(taskbar_dpi_for_test);
  set_notify_area_call(area_recording_icons);
  ASSERT_NO_FATAL_FAILURE(make());
  ASSERT_EQ(g_icon_sizes, std::vector<int>{GetSystemMetricsForDpi(SM_CXSMICON, 96)});
  const struct {
    UINT dpi;
    UINT message;
    std::vector<int> sizes;  // told to the area after the message
  } cases[] = {
      {144, WM_DISPLAYCHANGE, {GetSystemMetricsForDpi(SM_CXSMICON, 144)}},
      {144, WM_SETTINGCHANGE, {}},  // the same scale: nothing drawn again
      {192, WM_DPICHANGED, {GetSystemMetricsForDpi(SM_CXSMICON, 192)}},
      {96, WM_SETTINGCHANGE, {GetSystemMetricsForDpi(SM_CXSMICON, 96)}},
  };
  for (const auto& c : cases) {
    g_icon_sizes.clear();
    g_taskbar_dpi = c.dpi;
    SendMessageW(icon->window(), c.message, 0, 0);
    EXPECT_EQ(g_icon_sizes, c.sizes) << c.dpi << " DPI, message " << c.message;
  }
  set_notify_area_call(nullptr);
  set_taskbar_dpi_call(nullptr);
}

// What the notification area is told about the icon's tip.
std::vector<std::wstring> g_tips;
BOOL WINAPI area_recording_tips(DWORD message, PNOTIFYICONDATAW data) {
  if ((message == NIM_ADD || message == NIM_MODIFY) && (data->uFlags & NIF_TIP)) g_tips.push_back(data->szTip);
  return g_area_up ? Shell_NotifyIconW(message, data) : FALSE;
}

// The tip says what the program is doing; one given while the area is away comes with the icon.
TEST_F(TrayIcon, TheTipFollowsTheStateAlsoAcrossATaskbarRestart) {
  g_tips.clear();
  set_notify_area_call(area_recording_tips);
  ASSERT_NO_FATAL_FAILURE(make());
  ASSERT_EQ(g_tips, std::vector<std::wstring>{L"Kestrova"});
  tray->show_state({"Kestrova: watching for bookings for ann@example.com", false});
  tray->show_state({"Kestrova: signed out. Sign in to get booking notifications.", true});
  EXPECT_EQ(g_tips, (std::vector<std::wstring>{L"Kestrova", L"Kestrova: watching for bookings for ann@example.com",
                                               L"Kestrova: signed out. Sign in to get booking notifications."}));
  // A tip longer than the field is cut, not refused.
  tray->show_state({std::string(200, 'x'), false});
  EXPECT_EQ(g_tips.back(), std::wstring(127, L'x'));

  g_area_up = false;
  tray->show_state({"Kestrova: cannot reach the service since 14:02", false});
  g_area_up = true;
  g_tips.clear();
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = icon->window();
  data.uID = kNotifyIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  taskbar_created();
  ASSERT_FALSE(g_tips.empty());
  EXPECT_EQ(g_tips.front(), L"Kestrova: cannot reach the service since 14:02");
  set_notify_area_call(nullptr);
}

TEST_F(TrayIcon, ComesWhenTheNotificationAreaDoes) {
  for (const bool on_broadcast : {true, false}) {
    record = {};
    int unreachable = 0;
    TrayConfig config = tray_config(record);
    config.on_unreachable = [&unreachable] { ++unreachable; };
    config.unreachable_after_ms = 60000;
    {
      AreaDown down;
      // At logon: Explorer has not put up the notification area yet. The program runs on.
      ASSERT_NO_FATAL_FAILURE(make(config));
      EXPECT_FALSE(icon->added());
      // A booking meanwhile waits for the icon.
      EXPECT_EQ(show_notification_balloon(test::app_icon_png(), L"Kestrova", L"Early booking", L"body"), "");
      EXPECT_FALSE(icon->balloon_up());
      test::pump(300);
      EXPECT_FALSE(icon->added());
      g_area_up = true;
      // Explorer tells every top-level window once its taskbar is up; else the next attempt finds it.
      if (on_broadcast) taskbar_created();
      EXPECT_TRUE(test::pump_until([this] { return icon->added(); }, 15000)) << on_broadcast;
      EXPECT_TRUE(icon_exists(icon->window()));
      EXPECT_TRUE(icon->balloon_up());
      EXPECT_EQ(icon->balloon_title(), L"Early booking");
      send_event(icon, WM_LBUTTONUP);
      EXPECT_EQ(record.activations, 1);
    }
    EXPECT_EQ(unreachable, 0) << "the icon came before the deadline";
    tray.reset();  // its hooks hold this round's counter
  }
}

TEST_F(TrayIcon, SaysOnceWhenNoNotificationAreaComes) {
  AreaDown down;
  int unreachable = 0;  // outlives the tray: reset below
  TrayConfig config = tray_config(record);
  config.on_unreachable = [&unreachable] { ++unreachable; };
  config.unreachable_after_ms = 200;
  ASSERT_NO_FATAL_FAILURE(make(config));
  EXPECT_TRUE(test::pump_until([&unreachable] { return unreachable > 0; }, 10000));
  test::pump(2500);  // past the next attempt to add the icon
  EXPECT_EQ(unreachable, 1);
  // It still comes once the area does.
  g_area_up = true;
  taskbar_created();
  EXPECT_TRUE(icon->added());
  EXPECT_EQ(unreachable, 1);
  tray.reset();
}

TEST_F(TrayIcon, LeavesTheAreaWhenTheSessionEnds) {
  for (const BOOL ending : {TRUE, FALSE}) {
    ASSERT_NO_FATAL_FAILURE(make());
    EXPECT_EQ(SendMessageW(icon->window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    SendMessageW(icon->window(), WM_ENDSESSION, ending, ENDSESSION_LOGOFF);
    // A session that goes on (another program refused) keeps the icon.
    EXPECT_EQ(icon_exists(icon->window()), !ending);
    taskbar_created();
    EXPECT_EQ(icon_exists(icon->window()), !ending) << "not added again while the session ends";
    EXPECT_EQ(show_notification_balloon(test::app_icon_png(), L"Kestrova", L"Late", L"body").empty(), !ending);
  }
}

TEST_F(Balloon, OneAtATimeEachInTurnAndAClickOpensTheProgram) {
  ASSERT_NO_FATAL_FAILURE(make());
  const auto png = test::app_icon_png();

  struct Case {
    UINT end;
    int activations;
  } cases[] = {{NIN_BALLOONTIMEOUT, 0}, {NIN_BALLOONHIDE, 0}, {NIN_BALLOONUSERCLICK, 1}};
  for (const auto& c : cases) {
    record.activations = 0;
    // Two bookings within seconds: the second would replace the first, so it waits.
    ASSERT_EQ(show_notification_balloon(png, L"Kestrova", L"First", L"Ada booked Monday"), "");
    ASSERT_EQ(show_notification_balloon(png, L"Kestrova", L"Second", L"Bo booked Tuesday"), "");
    EXPECT_EQ(icon->balloon_title(), L"First") << c.end;
    send_event(icon, NIN_BALLOONSHOW);
    EXPECT_EQ(icon->balloon_title(), L"First") << c.end;
    send_event(icon, c.end);
    EXPECT_EQ(icon->balloon_title(), L"Second") << c.end;
    EXPECT_EQ(record.activations, c.activations) << c.end;
    send_event(icon, c.end);
    EXPECT_FALSE(icon->balloon_up()) << c.end;
    EXPECT_EQ(record.activations, 2 * c.activations) << c.end;
  }
  EXPECT_TRUE(record.chosen.empty());
}

TEST_F(Balloon, WithoutWordFromTheAreaTheNextComesInTime) {
  // Wine says nothing of a balloon shown or gone; neither does Windows for one held back in quiet time.
  ASSERT_NO_FATAL_FAILURE(make());
  const auto png = test::app_icon_png();
  ASSERT_EQ(show_notification_balloon(png, L"Kestrova", L"First", L"one"), "");
  ASSERT_EQ(show_notification_balloon(png, L"Kestrova", L"Second", L"two"), "");
  EXPECT_EQ(icon->balloon_title(), L"First");
  EXPECT_TRUE(test::pump_until([this] { return icon->balloon_title() == L"Second"; }, 30000));
  EXPECT_TRUE(test::pump_until([this] { return !icon->balloon_up(); }, 30000));
}

TEST_F(Balloon, GoesToAnIconOfItsOwnUntilThereIsATray) {
  ASSERT_EQ(balloon_icon(), nullptr);
  const auto png = test::app_icon_png();
  EXPECT_EQ(show_notification_balloon(png, L"Kestrova", L"New booking: Intro call",
                                      L"Ada booked Monday 3/2, 10:00 on your Work calendar."),
            "");
  NotifyIcon* own = balloon_icon();
  ASSERT_NE(own, nullptr);
  const HWND own_window = own->window();
  EXPECT_TRUE(icon_exists(own_window));
  // A second booking waits for the first balloon, and still comes when the tray takes over.
  EXPECT_EQ(show_notification_balloon(png, L"Kestrova", L"New booking: Review", L"Bo booked Tuesday"), "");
  EXPECT_EQ(own->balloon_title(), L"New booking: Intro call");

  ASSERT_NO_FATAL_FAILURE(make());
  EXPECT_EQ(balloon_icon(), icon);
  EXPECT_EQ(icon->balloon_title(), L"New booking: Review");
  EXPECT_FALSE(IsWindow(own_window)) << "one icon is enough once the tray is there";
  EXPECT_FALSE(icon_exists(own_window));

  // Texts longer than the fields, with characters outside the basic plane, and an empty body.
  std::wstring long_title;
  for (int i = 0; i < 100; ++i) long_title += L"\U0001F4C5";
  EXPECT_EQ(show_notification_balloon(png, L"Kestrova", long_title, std::wstring(1000, L'x')), "");
  EXPECT_EQ(show_notification_balloon(png, L"Kestrova", L"<b>New &amp; booking</b>", L""), "");
  tray.reset();
  EXPECT_EQ(balloon_icon(), nullptr);
}

TEST(CutUtf16, NeverLeavesHalfACharacter) {
  const std::wstring pair = L"\U0001F4C5";  // two UTF-16 units
  ASSERT_EQ(pair.size(), 2u);
  struct Case {
    std::wstring text;
    std::size_t max;
    std::wstring expected;
  } cases[] = {
      {L"", 63, L""},
      {L"Kestrova", 63, L"Kestrova"},
      {std::wstring(63, L'a'), 63, std::wstring(63, L'a')},
      {std::wstring(64, L'a'), 63, std::wstring(63, L'a')},
      {std::wstring(62, L'a') + pair, 63, std::wstring(62, L'a')},  // the pair would straddle the cut
      {std::wstring(61, L'a') + pair + L"b", 63, std::wstring(61, L'a') + pair},
      {pair + pair, 3, pair},
      {pair, 1, L""},
      {std::wstring(1, wchar_t(0xD83D)) + L"abc", 1, std::wstring(1, wchar_t(0xD83D))},  // a lone half stays as given
  };
  for (const auto& c : cases) EXPECT_EQ(cut_utf16(c.text, c.max), c.expected) << c.text.size() << " " << c.max;
}

}  // namespace
}  // namespace kv::shell::win
