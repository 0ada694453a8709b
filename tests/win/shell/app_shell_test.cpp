// The whole shell in one process: start-up order, page calls reaching the Windows backend
// through the portable router, posting and exiting from other threads, closing, the end of the
// session, and clean-up.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/tray.h"
#include "shell/win/main_window.h"
#include "shell/win/notify_icon.h"
#include "shell/win/single_instance.h"
#include "shell/win/app_shell.h"
#include "test_support.h"

namespace kv::shell::win {
namespace {

// Runs a complete WinShell inside the test process: each test fills an AppDescription with
// callbacks, builds the shell on a context from here, calls run_loop and then checks its result.
// The callbacks record into locals of the test, which outlive the loop. A loop that has started
// must be ended, by exit or by the end of the session, or run_loop would not return. The names of
// the single instance derive from the identifier, hence a separate label for each test.
Context test_context(const char* what) {
  Context c;
  c.identity = {"Kestrova", "0.2.2", test::unique_identifier(what)};
  c.window.label = "main";
  c.window.title = "Kestrova";
  c.window.width = 460;
  c.window.height = 660;
  c.window.min_width = 360;
  c.window.min_height = 480;
  c.window.icon_png = test::app_icon_png();
  // The routing test relies on window|outer_size and clipboard|write_text being absent from this
  // list.
  c.permissions.granted = {"window|title",    "window|inner_size",   "window|scale_factor",
                           "window|set_size", "notification|notify", "app|name"};
  return c;
}

// One reply to a page call: JSON text when ok, otherwise the error message.
struct Answered {
  bool ok;
  std::string value;
};

Answered call(WinShell& shell, const std::string& cmd, const std::string& args_json = "{}") {
  BridgeCall c;
  c.cmd = cmd;
  c.args = nlohmann::json::parse(args_json);
  c.args_json = args_json;
  // Stays as it is if route returns without having answered. The callback holds a reference to
  // this local, so calls made here must be answered before route returns.
  Answered out{false, "<no answer>"};
  shell.route(std::move(c), [&out](bool ok, const std::string& value) { out = {ok, value}; });
  return out;
}

TEST(WinShell, PageCallsReachTheBackendThroughTheRouter) {
  std::vector<std::pair<std::string, Answered>> answers;
  // The set-up callback is written before the shell exists, so it reaches the shell through this
  // pointer, which is filled in before run_loop.
  WinShell* self = nullptr;
  AppDescription d;
  d.facilities = {Facility::single_instance, Facility::notification};
  d.on_setup = [&](App& app, std::string*) {
    // The order matters: the checks below go by index, and inner_size is asked before and after
    // set_size.
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, std::string>>{
             {"window|title", "{}"},
             {"window|inner_size", "{}"},
             {"window|scale_factor", "{}"},
             {"window|set_size", R"({"width":400,"height":500})"},
             {"window|inner_size", "{}"},
             {"app|name", "{}"},
             {"notification|notify", R"({"title":"New booking: Intro call","body":"Ada booked"})"},
             {"window|outer_size", "{}"},
             {"clipboard|write_text", R"({"text":"x"})"},
             {"no_such_command", "{}"},
         })
      answers.emplace_back(cmd, call(*self, cmd, args));
    // Leaving during set-up must still carry the code 5 through to the result.
    app.exit(5);
    return true;
  };
  WinShell shell(std::move(d), test_context("route"), {"kestrova.exe"});
  self = &shell;
  const RunResult result = shell.run_loop();
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.exit_code, 5);
  // Stops here on a wrong count, as the checks below index up to 9.
  ASSERT_EQ(answers.size(), 10u);
  const auto expect = [&](std::size_t i, bool ok, const std::string& value) {
    EXPECT_EQ(answers[i].second.ok, ok) << answers[i].first << ": " << answers[i].second.value;
    EXPECT_EQ(answers[i].second.value, value) << answers[i].first;
  };
  // Values are JSON text, so a string arrives with its quotes.
  expect(0, true, "\"Kestrova\"");
  expect(1, true, R"({"height":660,"width":460})");
  expect(2, true, "1.0");
  expect(3, true, "null");
  expect(4, true, R"({"height":500,"width":400})");
  expect(5, true, "\"Kestrova\"");
  expect(6, true, "null");  // a balloon; no tray here, so on an icon of its own
  EXPECT_FALSE(answers[7].second.ok) << "not granted";
  EXPECT_FALSE(answers[8].second.ok) << "not granted";
  expect(9, false, "Command no_such_command not found");
  // Everything the shell made is gone with it.
  EXPECT_EQ(balloon_icon(), nullptr);
  // The shell object is still alive here, so these checks show that run_loop itself cleaned up,
  // not the destructor.
  const SingleInstanceNames names = single_instance_names(shell.context().identity.identifier);
  EXPECT_EQ(FindWindowW(names.window_class.c_str(), names.window_title.c_str()), nullptr);
  EXPECT_EQ(shell.main_window(), nullptr);
}

TEST(WinShell, RunsPostedWorkAndExitsFromOtherThreads) {
  std::vector<int> order;
  bool exited = false;
  HWND window = nullptr;
  AppDescription d;
  d.on_setup = [&](App& app, std::string*) {
    window = static_cast<WinShell&>(app).main_window()->hwnd();
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window)) << "created hidden";
    EXPECT_NE(app.window("main"), nullptr);
    EXPECT_EQ(app.window("other"), nullptr);
    // Only the posting happens on this thread. The posted functions run on the loop's thread, so
    // order needs no lock.
    std::thread([&app, &order] {
      for (int i = 0; i < 100; ++i) app.post([&order, i] { order.push_back(i); });
      // Queued behind the hundred functions, so they have all run before the exit is requested,
      // and that request comes from yet another thread.
      app.post([&app] { std::thread([&app] { app.exit(0); }).detach(); });
    }).detach();
    return true;
  };
  d.on_exit = [&](App& app) {
    exited = true;
    EXPECT_NE(app.window("main"), nullptr) << "windows are destroyed after the exit handler";
  };
  WinShell shell(std::move(d), test_context("post"), {"kestrova.exe"});
  const RunResult result = shell.run_loop();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(exited);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(IsWindow(window)) << "the window is destroyed at exit";
}

TEST(WinShell, AFailingSetUpAbortsStartUp) {
  AppDescription d;
  // Returning false ends the run without any call to exit; the text written here must reach the
  // result unchanged.
  d.on_setup = [](App&, std::string* error) {
    *error = "the tray icon could not be created";
    return false;
  };
  WinShell shell(std::move(d), test_context("setup"), {"kestrova.exe"});
  const RunResult result = shell.run_loop();
  ASSERT_TRUE(result.error);
  EXPECT_EQ(*result.error, "the tray icon could not be created");
  EXPECT_NE(result.exit_code, 0);
}

TEST(WinShell, ACloseTheHostDoesNotRefuseDestroysTheWindow) {
  int events = 0;
  AppDescription d;
  d.on_window_event = [&](App&, Window& w, WindowEvent e) {
    ++events;
    EXPECT_EQ(e, WindowEvent::close_requested);
    EXPECT_EQ(w.label(), "main");
    // False lets the close go ahead.
    return false;
  };
  d.on_setup = [](App& app, std::string*) {
    PostMessageW(static_cast<WinShell&>(app).main_window()->hwnd(), WM_CLOSE, 0, 0);
    // The close message is already queued when the first function is posted. Posting the exit from
    // within that function puts it behind the close, which is therefore handled first.
    app.post([&app] { app.post([&app] { app.exit(0); }); });
    return true;
  };
  WinShell shell(std::move(d), test_context("close"), {"kestrova.exe"});
  EXPECT_EQ(shell.run_loop().exit_code, 0);
  // Exiting afterwards must not raise a second close request.
  EXPECT_EQ(events, 1);
}

// A timer callback gets no pointer of the caller's, so the app is passed through this global. It
// is null outside the session test, which turns a late tick into a no-op.
App* g_session_app = nullptr;
void CALLBACK end_a_hung_loop(HWND, UINT, UINT_PTR, DWORD) {
  if (g_session_app) g_session_app->exit(7);
}

// Signing out: Windows asks each top-level window, then tells each that the session ends, and may
// end the process after that. The icon leaves the area at once and the program ends with 0.
TEST(WinShell, TheEndOfTheSessionRemovesTheIconAndEndsWithZero) {
  // Held by the test, because the tray has to outlive the set-up callback that creates it.
  std::unique_ptr<Tray> tray;
  HWND icon_window = nullptr;
  bool exited = false;
  AppDescription d;
  d.facilities = {Facility::single_instance, Facility::notification};
  d.on_setup = [&](App& app, std::string* error) {
    TrayConfig config;
    config.id = "main";
    config.tooltip = "Kestrova";
    config.icon_png = test::app_icon_png();
    config.menu = {{"quit", "Quit Kestrova"}};
    tray = create_tray(config, error);
    if (!tray) return false;
    icon_window = tray_notify_icon()->window();
    g_session_app = &app;
    // The timer belongs to no window; the thread's message loop calls it after 20 seconds.
    SetTimer(nullptr, 0, 20000, end_a_hung_loop);  // did not end: 7, not 0
    const HWND main = static_cast<WinShell&>(app).main_window()->hwnd();
    // The windows belong to this thread, so SendMessageW runs their procedures directly and each
    // answer is complete on return. Both windows are asked before either is told that the session
    // ends.
    app.post([main, icon_window = icon_window] {
      for (HWND w : {main, icon_window}) EXPECT_EQ(SendMessageW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
      for (HWND w : {icon_window, main}) SendMessageW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    });
    return true;
  };
  d.on_exit = [&](App&) {
    g_session_app = nullptr;
    exited = true;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = icon_window;
    data.uID = kNotifyIconId;
    data.uFlags = NIF_TIP;
    // NIM_MODIFY fails for an icon that is not in the area. It is tried before the tray is reset,
    // so the removal is not the work of the tray's destructor.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data)) << "the icon is still in the area";
    tray.reset();
  };
  WinShell shell(std::move(d), test_context("session"), {"kestrova.exe", "--autostart"});
  const RunResult result = shell.run_loop();
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(exited);
}

TEST(WinShell, ASecondStartHandsOverAndEndsWithZero) {
  const Context context = test_context("handover");
  int handed = 0;
  SingleInstance::Outcome outcome{};
  std::string error;
  // The running instance, here in this process.
  auto running = SingleInstance::start(
      context.identity.identifier, [&] { ++handed; }, &outcome, &error);
  ASSERT_TRUE(running) << error;
  bool set_up = false;
  AppDescription d;
  d.facilities = {Facility::single_instance};
  // The assignment both records that set-up ran and returns true.
  d.on_setup = [&](App&, std::string*) { return set_up = true; };
  // The same context means the same identifier, which is how this launch finds the running
  // instance.
  WinShell shell(std::move(d), context, {"kestrova.exe"});
  const RunResult result = shell.run_loop();
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(set_up) << "no window, tray or loop for a launch that handed over";
  EXPECT_EQ(handed, 1);
}

}  // namespace
}  // namespace kv::shell::win
