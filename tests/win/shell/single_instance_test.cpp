// The single-instance lock and the hand-over window, in one process: a second start finds the
// first one's window, hands over and is told to end; bad hand-over messages are dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/win/single_instance.h"
#include "test_support.h"

namespace kv::shell::win {
namespace {

// Checks the hand-over protocol from its pure parts up to real windows: first the derived names
// and the message text, then the parser, then whole instances that start, hand over and end. The
// parser tests and the message tests build their input with the same two helpers, one for the
// UTF-16 bytes and one for the message structure. The structure only points at the bytes, so each
// buffer has to outlive the call that reads it. Instances use a fresh identifier per test, which
// keeps their locks and windows apart.
COPYDATASTRUCT copy_data(ULONG_PTR tag, const void* data, DWORD bytes) {
  COPYDATASTRUCT cds{};
  cds.dwData = tag;
  cds.lpData = const_cast<void*>(data);
  cds.cbData = bytes;
  return cds;
}

TEST(HandOverNames, ComeFromTheIdentifierWithTheirSuffixes) {
  const SingleInstanceNames names = single_instance_names("io.kestrova.windows");
  EXPECT_EQ(names.mutex, L"Local\\io.kestrova.windows-sim");
  EXPECT_EQ(names.window_class, L"io.kestrova.windows-sic");
  EXPECT_EQ(names.window_title, L"io.kestrova.windows-siw");
}

TEST(HandOverText, IsTheDirectoryThenEachArgumentAfterABar) {
  // The directory comes first and has no bar before it, so an empty argument list gives the
  // directory alone, with no trailing bar.
  EXPECT_EQ(hand_over_text({L"C:\\Users\\ada", {L"C:\\Kestrova\\kestrova.exe", L"--autostart"}}),
            L"C:\\Users\\ada|C:\\Kestrova\\kestrova.exe|--autostart");
  EXPECT_EQ(hand_over_text({L"C:\\", {}}), L"C:\\");
}

// The null pointer is a separate flag so that a case can claim a length without having data:
// cbData then still comes from the bytes while lpData is null.
struct ReadCase {
  const char* name;
  ULONG_PTR tag;
  std::vector<unsigned char> bytes;
  bool null_pointer;
  bool accepted;
};

// Takes the characters without the terminating zero, two bytes each on Windows: the 24 characters
// of "C:\|C:\k.exe|--autostart" give 48 bytes. A test that wants a trailing zero has to append it
// to the text itself.
std::vector<unsigned char> utf16_bytes(const std::wstring& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()),
          reinterpret_cast<const unsigned char*>(text.data() + text.size())};
}

TEST(ReadHandOver, TakesOnlyWellFormedMessagesOfOurTag) {
  const auto good = utf16_bytes(L"C:\\|C:\\k.exe|--autostart");
  auto with_nul = utf16_bytes(std::wstring(L"C:\\|C:\\k.exe") + L'\0');
  // The limit is inclusive: exactly this many bytes must still be read. There is no bar in this
  // data, and none is needed for a message to be accepted.
  std::vector<unsigned char> at_limit(kMaxHandOverBytes, 'a');
  // Two bytes more, not one, leave the length as even or odd as the limit itself, so the refusal
  // is down to size and not to half a character.
  std::vector<unsigned char> over_limit(kMaxHandOverBytes + 2, 'a');
  const ReadCase cases[] = {
      {"well formed", kHandOverTag, good, false, true},
      {"trailing zero", kHandOverTag, with_nul, false, true},
      {"at the limit", kHandOverTag, at_limit, false, true},
      {"another tag", 1543, good, false, false},
      {"tag zero", 0, good, false, false},
      {"no data", kHandOverTag, {}, true, false},
      {"length without data", kHandOverTag, good, true, false},
      {"odd length", kHandOverTag, {'C', 0, ':'}, false, false},
      {"one byte", kHandOverTag, {'C'}, false, false},
      {"over the limit", kHandOverTag, over_limit, false, false},
  };
  for (const auto& c : cases) {
    const COPYDATASTRUCT cds = copy_data(c.tag, c.null_pointer ? nullptr : c.bytes.data(),
                                         static_cast<DWORD>(c.bytes.size()));
    EXPECT_EQ(read_hand_over(&cds).has_value(), c.accepted) << c.name;
  }
  EXPECT_FALSE(read_hand_over(nullptr).has_value());
}

TEST(ReadHandOver, SplitsDirectoryAndArguments) {
  // Ends in a bar and then a zero to tell the two apart: the zero is dropped, while the bar still
  // opens a last, empty argument. The result is three arguments, not two. The non-ASCII letter
  // checks that the directory survives as UTF-16.
  const auto bytes = utf16_bytes(std::wstring(L"C:\\Users\\Zoë|C:\\k.exe|--autostart|") + L'\0');
  const COPYDATASTRUCT cds = copy_data(kHandOverTag, bytes.data(), static_cast<DWORD>(bytes.size()));
  const auto hand_over = read_hand_over(&cds);
  ASSERT_TRUE(hand_over);
  EXPECT_EQ(hand_over->working_directory, L"C:\\Users\\Zoë");
  EXPECT_EQ(hand_over->arguments, (std::vector<std::wstring>{L"C:\\k.exe", L"--autostart", L""}));
}

TEST(SingleInstance, FirstStartOwnsTheWindowASecondHandsOver) {
  const std::string id = test::unique_identifier("single");
  int handed = 0;
  SingleInstance::Outcome first_outcome{};
  std::string error;
  auto first = SingleInstance::start(
      id, [&] { ++handed; }, &first_outcome, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(first_outcome, SingleInstance::Outcome::first);

  // The hand-over window: found by class and title, zero-size, layered, transparent, a tool
  // window that is never activated, and not shown.
  const SingleInstanceNames names = single_instance_names(id);
  const HWND window = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
  // Stops the test on a mismatch, since every check below reads this handle.
  ASSERT_EQ(window, first->window());
  RECT r{};
  GetWindowRect(window, &r);
  EXPECT_EQ(r.right - r.left, 0);
  EXPECT_EQ(r.bottom - r.top, 0);
  const LONG ex = GetWindowLongW(window, GWL_EXSTYLE);
  for (LONG flag : std::initializer_list<LONG>{WS_EX_LAYERED, WS_EX_TRANSPARENT, WS_EX_TOOLWINDOW, WS_EX_NOACTIVATE})
    EXPECT_EQ(ex & flag, flag) << std::hex << flag;
  // This style would force a button on the taskbar for the window.
  EXPECT_EQ(ex & WS_EX_APPWINDOW, 0);
  EXPECT_FALSE(IsWindowVisible(window));

  // A second start in this session (here: this process) finds it and hands over.
  SingleInstance::Outcome second_outcome{};
  auto second = SingleInstance::start(
      id, [] { FAIL() << "the second instance got a hand-over"; }, &second_outcome, &error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(second_outcome, SingleInstance::Outcome::handed_over);
  // No messages are pumped in this test, so the callback must have run by the time the second
  // start returned.
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(second->window(), nullptr);
  second.reset();
  // The first instance's lock and window outlive the second's end.
  EXPECT_EQ(FindWindowW(names.window_class.c_str(), names.window_title.c_str()), window);

  first.reset();
  EXPECT_EQ(FindWindowW(names.window_class.c_str(), names.window_title.c_str()), nullptr);
}

TEST(SingleInstance, LockWithoutWindowRunsAsAnotherInstance) {
  const std::string id = test::unique_identifier("nowindow");
  const SingleInstanceNames names = single_instance_names(id);
  // Takes the lock under the name the instance will want, but makes no window. The start below
  // finds the lock held and nobody to hand over to; it must still succeed and have a window of its
  // own.
  HANDLE held = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  ASSERT_NE(held, nullptr);
  SingleInstance::Outcome outcome{};
  std::string error;
  auto instance = SingleInstance::start(
      id, [] {}, &outcome, &error);
  ASSERT_TRUE(instance) << error;
  EXPECT_EQ(outcome, SingleInstance::Outcome::no_window);
  EXPECT_NE(instance->window(), nullptr);
  instance.reset();
  CloseHandle(held);
}

TEST(SingleInstance, BadHandOverMessagesAreDroppedUnanswered) {
  const std::string id = test::unique_identifier("bad");
  int handed = 0;
  SingleInstance::Outcome outcome{};
  std::string error;
  auto instance = SingleInstance::start(
      id, [&] { ++handed; }, &outcome, &error);
  ASSERT_TRUE(instance) << error;
  const HWND window = instance->window();

  const auto good = utf16_bytes(L"C:\\|C:\\k.exe");
  const unsigned char odd[] = {'C', 0, ':'};
  std::vector<unsigned char> over(kMaxHandOverBytes + 2, 'a');
  // One message for each reason to refuse: a foreign tag, no data, an odd length and too many
  // bytes.
  COPYDATASTRUCT bad[] = {
      copy_data(7, good.data(), static_cast<DWORD>(good.size())),
      copy_data(kHandOverTag, nullptr, 0),
      copy_data(kHandOverTag, odd, sizeof odd),
      copy_data(kHandOverTag, over.data(), static_cast<DWORD>(over.size())),
  };
  for (auto& cds : bad) {
    // The window belongs to this thread, so SendMessageW calls its procedure directly and the
    // answer is there without a message loop.
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), FALSE);
  }
  // A zero lParam is a null structure pointer, which the window procedure must survive too.
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, 0), FALSE);
  EXPECT_EQ(handed, 0);

  // Sent last, to the same window, it shows that the refused messages left the instance working
  // and that the count of zero above was not due to a dead callback.
  COPYDATASTRUCT well_formed = copy_data(kHandOverTag, good.data(), static_cast<DWORD>(good.size()));
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&well_formed)), TRUE);
  EXPECT_EQ(handed, 1);
}

}  // namespace
}  // namespace kv::shell::win
