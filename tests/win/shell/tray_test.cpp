// The tray icon and the notification balloons: which mouse events count, the menu's items and
// choice, the icon coming back when the taskbar restarts, and balloons with or without a tray.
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

void send_event(NotifyIcon* icon, UINT event) {
  SendMessageW(icon->window(), kNotifyIconMessage, MAKEWPARAM(20, 20), MAKELPARAM(event, kNotifyIconId));
}

bool icon_exists(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kNotifyIconId;
  data.uFlags = NIF_TIP;
  lstrcpynW(data.szTip, L"Kestrova", 128);
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST(Tray, OnlyALeftButtonReleaseActivates) {
  TrayRecord record;
  std::string error;
  auto tray = create_tray(tray_config(record), &error);
  ASSERT_TRUE(tray) << error;
  NotifyIcon* icon = tray_notify_icon();
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(icon->uses_version4());
  EXPECT_TRUE(icon_exists(icon->window()));

  for (UINT ignored : {static_cast<UINT>(WM_LBUTTONDOWN), static_cast<UINT>(WM_MOUSEMOVE), static_cast<UINT>(NIN_SELECT),
                       static_cast<UINT>(NIN_KEYSELECT), static_cast<UINT>(WM_MBUTTONDOWN), static_cast<UINT>(WM_MBUTTONUP),
                       static_cast<UINT>(WM_RBUTTONDOWN), static_cast<UINT>(WM_RBUTTONUP),
                       static_cast<UINT>(NIN_POPUPOPEN), static_cast<UINT>(NIN_POPUPCLOSE)})
    send_event(icon, ignored);
  EXPECT_EQ(record.activations, 0);

  send_event(icon, WM_LBUTTONUP);
  EXPECT_EQ(record.activations, 1);
  // A double click: each of its two releases counts, the double click itself adds nothing.
  for (UINT e : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) send_event(icon, e);
  EXPECT_EQ(record.activations, 3);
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

MenuVisit open_menu(NotifyIcon* icon, int pick) {
  MenuVisit visit;
  visit.pick = pick;
  g_visit = &visit;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, visit_menu);
  // Returns once the menu has closed.
  send_event(icon, WM_CONTEXTMENU);
  KillTimer(nullptr, timer);
  g_visit = nullptr;
  return visit;
}

TEST(Tray, ContextMenuHoldsTheItemsInOrderAndReportsTheChoice) {
  TrayRecord record;
  std::string error;
  auto tray = create_tray(tray_config(record), &error);
  ASSERT_TRUE(tray) << error;
  NotifyIcon* icon = tray_notify_icon();
  ASSERT_NE(icon, nullptr);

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

TEST(Tray, ComesBackWhenTheTaskbarRestarts) {
  TrayRecord record;
  std::string error;
  auto tray = create_tray(tray_config(record), &error);
  ASSERT_TRUE(tray) << error;
  NotifyIcon* icon = tray_notify_icon();
  ASSERT_NE(icon, nullptr);
  // The taskbar loses the icon...
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = icon->window();
  data.uID = kNotifyIconId;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(icon_exists(icon->window()));
  // ...and says it has restarted.
  SendMessageW(icon->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(icon_exists(icon->window()));
  send_event(icon, WM_LBUTTONUP);
  EXPECT_EQ(record.activations, 1);
}

TEST(Balloon, GoesToAnIconOfItsOwnUntilThereIsATray) {
  ASSERT_EQ(balloon_icon(), nullptr);
  const auto png = test::app_icon_png();
  EXPECT_EQ(show_notification_balloon(png, L"Kestrova", L"New booking: Intro call",
                                      L"Ada booked Monday 3/2, 10:00 on your Work calendar."),
            "");
  NotifyIcon* own = balloon_icon();
  ASSERT_NE(own, nullptr);
  const HWND own_window = own->window();
  EXPECT_TRUE(icon_exists(own_window));

  TrayRecord record;
  std::string error;
  auto tray = create_tray(tray_config(record), &error);
  ASSERT_TRUE(tray) << error;
  EXPECT_EQ(balloon_icon(), tray_notify_icon());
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
      {std::wstring(62, L'a') + pair, 63, std::wstring(62, L'a')},      // the pair would straddle the cut
      {std::wstring(61, L'a') + pair + L"b", 63, std::wstring(61, L'a') + pair},
      {pair + pair, 3, pair},
      {pair, 1, L""},
      {std::wstring(1, wchar_t(0xD83D)) + L"abc", 1, std::wstring(1, wchar_t(0xD83D))},  // a lone half stays as given
  };
  for (const auto& c : cases) EXPECT_EQ(cut_utf16(c.text, c.max), c.expected) << c.text.size() << " " << c.max;
}

}  // namespace
}  // namespace kv::shell::win
