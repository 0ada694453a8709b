// The tray's words for what the booking watcher is doing, and the command the page sets them with.
#include "commands/tray_status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "commands/commands.h"

namespace {

using kv::commands::WatchStatus;

// Times of day are local: the cases are written for UTC.
class TrayStatus : public ::testing::Test {
 protected:
  // Without tzset the C library might go on using the zone it had already read, and the 14:02 and
  // 14:05 expected below would shift with the machine's local time.
  void SetUp() override {
#ifdef _WIN32
    _putenv_s("TZ", "UTC0");
    _tzset();
#else
    setenv("TZ", "UTC", 1);
    tzset();
#endif
  }
};

// 2026-12-15 14:05:00 UTC
constexpr std::time_t kNow = 1797343500;

// An empty account drops the "for ..." part, and signed_out ignores the account even when one is
// given. Only signed_out asks for attention; an unreachable service does not.
TEST_F(TrayStatus, EachStateHasItsOwnWords) {
  const struct {
    WatchStatus status;
    const char* account;
    // Milliseconds, while kNow is in seconds, hence the factor 1000 in the rows. Three minutes
    // before 14:05 shows as 14:02 alone; 24 hours before falls on another day, so the date is put
    // in front. An absent or negative value leaves the time out altogether.
    std::optional<std::int64_t> since_ms;
    const char* tooltip;
    bool attention;
  } cases[] = {
      {WatchStatus::watching, "ada@example.com", {}, "Kestrova: watching for bookings for ada@example.com", false},
      {WatchStatus::watching, "", {}, "Kestrova: watching for bookings", false},
      {WatchStatus::signed_out,
       "ada@example.com",
       {},
       "Kestrova: signed out. Sign in to get booking notifications.",
       true},
      {WatchStatus::unreachable, "", std::int64_t{kNow - 3 * 60} * 1000,
       "Kestrova: cannot reach the service since 14:02", false},
      {WatchStatus::unreachable, "", std::int64_t{kNow - 24 * 3600} * 1000,
       "Kestrova: cannot reach the service since 2026-12-14 14:05", false},
      {WatchStatus::unreachable, "", {}, "Kestrova: cannot reach the service", false},
      {WatchStatus::unreachable, "", -5, "Kestrova: cannot reach the service", false},
  };
  for (const auto& c : cases) {
    const auto state = kv::commands::tray_state(c.status, c.account, c.since_ms, kNow);
    EXPECT_EQ(state.tooltip, c.tooltip);
    EXPECT_EQ(state.needs_attention, c.attention) << c.tooltip;
  }
}

// The address comes from the service: nothing in it may break the line or turn the text around.
TEST_F(TrayStatus, TheAccountIsShownWithoutHiddenCharactersAndCutShort) {
  // Two outcomes differ here. Well-formed but hidden characters (line feed, tab, C1 controls,
  // direction marks) are skipped and the text goes on, so "ann", U+0085, "x" gives "annx".
  // Malformed UTF-8 ends the text at that point, so "ann", FF, "x" gives "ann". The limit of 80
  // counts characters, not bytes: 79 letters and one é are kept, which is 81 bytes, and the second
  // é is dropped.
  const struct {
    std::string account, shown;
  } cases[] = {
      {"ann@example.com", "ann@example.com"},
      {"ann\n@example.com\t", "ann@example.com"},
      {"\xE2\x80\xAE"
       "moc.elpmaxe@nna",
       "moc.elpmaxe@nna"},  // right-to-left override
      {"a\xE2\x81\xA6"
       "b\xE2\x80\x8F"
       "c",
       "abc"},                                                   // isolate, right-to-left mark
      {"\xC3\xA9lise@example.com", "\xC3\xA9lise@example.com"},  // é stays
      {"ann\xC2\x85"
       "x",
       "annx"},  // a C1 control
      {"ann\xE0\x80\x8A"
       "x",
       "ann"},  // an overlong line feed ends it
      {"ann\xFF"
       "x",
       "ann"},  // not UTF-8 ends it
      {std::string(100, 'a'), std::string(80, 'a')},
      {std::string(79, 'a') + "\xC3\xA9\xC3\xA9", std::string(79, 'a') + "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::commands::shown_account(c.account), c.shown) << c.account;
}

TEST_F(TrayStatus, TheCommandChecksItsArgumentsAndShowsTheState) {
  std::vector<kv::shell::TrayState> shown;
  kv::commands::CommandHost host;
  // Stands in for the tray and records each state in call order; it holds a reference to shown,
  // which therefore has to outlive the host's calls.
  host.show_tray_state = [&shown](const kv::shell::TrayState& s) { shown.push_back(s); };

  const struct {
    // account and since may be left out, and a null since counts as absent. A value of the wrong
    // type is refused with the argument's name in the message, whereas an unknown status word gets
    // a message of its own.
    const char* args;
    const char* rejection;  // nullptr: accepted
  } cases[] = {
      {R"({"status":"watching","account":"ann@example.com"})", nullptr},
      {R"({"status":"signed_out"})", nullptr},
      {R"({"status":"unreachable","since":1797343320000})", nullptr},
      {R"({"status":"unreachable","since":null})", nullptr},
      {R"({})",
       "invalid args `status` for command `set_tray_status`: command set_tray_status missing required key status"},
      {R"({"status":"asleep"})", "unknown tray status: asleep"},
      {R"({"status":"watching","account":5})",
       "invalid args `account` for command `set_tray_status`: invalid type: integer `5`, expected a string"},
      {R"({"status":"unreachable","since":"14:02"})",
       "invalid args `since` for command `set_tray_status`: invalid type: string \"14:02\", expected an integer"},
      {R"({"status":"unreachable","since":1.5})",
       "invalid args `since` for command `set_tray_status`: invalid type: floating point `1.5`, expected an integer"},
  };
  std::size_t accepted = 0;
  for (const auto& c : cases) {
    const auto outcome = kv::commands::dispatch(host, "set_tray_status", c.args);
    ASSERT_TRUE(outcome) << c.args;
    EXPECT_EQ(outcome->ok, c.rejection == nullptr) << c.args;
    if (c.rejection) {
      EXPECT_EQ(outcome->value, c.rejection);
    } else {
      ++accepted;
    }
    // Checked after each call, so a refused one that still changed the tray is caught at its own
    // row.
    EXPECT_EQ(shown.size(), accepted) << c.args << ": only accepted calls reach the tray";
  }
  // The four accepted rows come first in the table, so shown[0] to shown[3] match rows 0 to 3. The
  // assertion also guards the indexing below.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].tooltip, "Kestrova: watching for bookings for ann@example.com");
  EXPECT_TRUE(shown[1].needs_attention);
  // Only the start is compared: no current time is passed to dispatch, unlike tray_state above, so
  // the test does not fix how the moment itself is written.
  EXPECT_EQ(shown[2].tooltip.rfind("Kestrova: cannot reach the service since ", 0), 0u) << shown[2].tooltip;
  EXPECT_EQ(shown[3].tooltip, "Kestrova: cannot reach the service");

  // Without a tray the call still succeeds.
  kv::commands::CommandHost no_tray;
  const auto outcome = kv::commands::dispatch(no_tray, "set_tray_status", R"({"status":"signed_out"})");
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->ok);
}

}  // namespace
