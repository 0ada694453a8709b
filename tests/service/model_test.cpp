// The stand-in service's clock arithmetic, its whole-number reader and its state file reader:
// crafted numbers are refused, never converted, wrapped or overflowed.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "service/clock.h"
#include "service/ical.h"
#include "service/model_json.h"
#include "state_fixture.h"

namespace {

using nlohmann::json;

TEST(DevServiceClock, EveryInt64HasItsDate) {
  // Floor division at both ends of int64_t (the dates as java.time prints them).
  const struct {
    int64_t ms;
    const char* iso;
  } cases[] = {
      {INT64_MIN, "-292275055-05-16T16:47:04.192Z"},
      {INT64_MAX, "292278994-08-17T07:12:55.807Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-86400000, "1969-12-31T00:00:00.000Z"},
      {-86400001, "1969-12-30T23:59:59.999Z"},
      {kMinTimeMs, "0000-01-01T00:00:00.000Z"},
      {kMaxTimeMs, "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(isoMs(c.ms), c.iso) << c.ms;
}

TEST(DevServiceClock, ParsesOnlyKeptTimes) {
  const struct {
    const char* text;
    std::optional<int64_t> ms;
  } cases[] = {
      {"0000-01-01T00:00:00.000Z", kMinTimeMs},
      {"9999-12-31T23:59:59.999Z", kMaxTimeMs},
      {"9999-12-31T23:59:59.9999999999999999999999Z", kMaxTimeMs},
      {"1970-01-01T01:00+01:00", 0},
      // An offset would carry the first and the last day past the range.
      {"0000-01-01T00:00+00:01", std::nullopt},
      {"9999-12-31T23:59:59.999-00:01", std::nullopt},
      {"9999-12-31T23:59-23:59", std::nullopt},
      {"2026-02-29T00:00Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIso(c.text), c.ms) << c.text;
}

TEST(DevServiceClock, AddMinutesNeverOverflows) {
  const struct {
    int64_t ms, minutes;
    std::optional<int64_t> sum;
  } cases[] = {
      {0, 30, 1800000},
      {kMaxTimeMs - 60000, 1, kMaxTimeMs},
      {kMaxTimeMs, 1, std::nullopt},
      {kMinTimeMs, -1, std::nullopt},
      {INT64_MAX, 1, std::nullopt},
      {INT64_MIN, -1, std::nullopt},
      {0, INT64_MAX, std::nullopt},              // the product overflows
      {0, INT64_MAX / 60000 + 1, std::nullopt},  // just past where it does
      {0, INT64_MIN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(addMinutes(c.ms, c.minutes), c.sum) << c.ms << " + " << c.minutes;
}

TEST(DevServiceNumbers, OnlyWholeNumbersInRange) {
  const struct {
    const char* text;
    int64_t min, max;
    std::optional<int64_t> value;
  } cases[] = {
      {"30", 5, 480, 30},
      {"5", 5, 480, 5},
      {"480", 5, 480, 480},
      {"4", 5, 480, std::nullopt},
      {"481", 5, 480, std::nullopt},
      {"-1", 0, INT_MAX, std::nullopt},
      {"4294967296", 5, 480, std::nullopt},  // 2^32: as an int, 0
      {"4294967326", 5, 480, std::nullopt},  // 2^32 + 30: as an int, 30
      {"2147483648", 0, INT_MAX, std::nullopt},
      {"1e300", 5, 480, std::nullopt},
      {"-1e300", INT64_MIN, INT64_MAX, std::nullopt},
      {"1.5", 0, 480, std::nullopt},
      {"30.0", 5, 480, std::nullopt},
      {"3e1", 5, 480, std::nullopt},
      {"\"30\"", 5, 480, std::nullopt},
      {"true", 0, 480, std::nullopt},
      {"null", 0, 480, std::nullopt},
      {"9223372036854775807", INT64_MIN, INT64_MAX, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, INT64_MIN},
      {"9223372036854775808", INT64_MIN, INT64_MAX, std::nullopt},   // 2^63: as int64_t, INT64_MIN
      {"18446744073709551615", INT64_MIN, INT64_MAX, std::nullopt},  // as int64_t, -1
      {"18446744073709551616", INT64_MIN, INT64_MAX, std::nullopt},  // past uint64_t: a float
      {"-9223372036854775809", INT64_MIN, INT64_MAX, std::nullopt},
      {"1", -10, -1, std::nullopt},
      {"-5", -10, -1, -5},
  };
  for (const auto& c : cases) EXPECT_EQ(wholeNumber(json::parse(c.text), c.min, c.max), c.value) << c.text;
}

TEST(DevServiceStateReader, ReadsTheSavedShape) {
  Data data;
  loadData(json::parse(stateWith("disconnectedAtMs", "1800000000000")), data);
  ASSERT_EQ(data.accounts.size(), 1u);
  const Account& a = *data.accounts[0];
  EXPECT_EQ(a.tokens, std::vector<std::string>{"ada-token"});
  EXPECT_EQ(a.consentCount, 2);
  ASSERT_EQ(a.identities.size(), 2u);
  EXPECT_EQ(a.identities[0].eventTypes.at(0).durationMin, 30);
  EXPECT_EQ(a.identities[1].oauthState, "consent-state");
  EXPECT_EQ(a.identities[0].disconnectedAtMs, 1800000000000);
  ASSERT_EQ(a.bookings.size(), 1u);
  EXPECT_EQ(a.bookings[0].createdAtMs, 1700000000000);
  EXPECT_EQ(a.bookings[0].startMs, 1900000000000);
  EXPECT_EQ(a.bookings[0].durationMin, 45);
  EXPECT_EQ(data.lastCreatedMs, 1700000000000);

  // What the service writes, it reads back the same.
  Data again;
  loadData(saveData(data), again);
  EXPECT_EQ(saveData(again), saveData(data));

  // The widest values still kept: a booking that ends on the last millisecond.
  Data edge;
  loadData(json::parse(stateWith("startMs", std::to_string(kMaxTimeMs - 45 * 60000))), edge);
  EXPECT_NE(writeCalendar(*edge.accounts[0]).find("DTEND:99991231T235959Z"), std::string::npos);
}

TEST(DevServiceStateReader, RefusesNumbersOutOfTheirFieldsRange) {
  const struct {
    const char* field;
    const char* value;
    const char* message;  // names the field
  } cases[] = {
      {"eventDuration", "4294967296", "accounts[0].identities[0].eventTypes[0].durationMin must be a whole number"},
      {"eventDuration", "1e300", "eventTypes[0].durationMin"},
      {"eventDuration", "-1", "eventTypes[0].durationMin"},
      {"eventDuration", "1.5", "eventTypes[0].durationMin"},
      {"eventDuration", "30.0", "eventTypes[0].durationMin"},
      {"eventDuration", "0", "eventTypes[0].durationMin"},
      {"eventDuration", "\"30\"", "eventTypes[0].durationMin"},
      {"bookingDuration", "4294967341", "accounts[0].bookings[0].durationMin"},  // 2^32 + 45
      {"bookingDuration", "9223372036854775807", "bookings[0].durationMin"},
      {"bookingDuration", "481", "bookings[0].durationMin"},
      {"createdAtMs", "1e300", "accounts[0].bookings[0].createdAtMs must be a time"},
      {"createdAtMs", "9223372036854775807", "bookings[0].createdAtMs"},
      {"createdAtMs", "-9223372036854775808", "bookings[0].createdAtMs"},
      {"createdAtMs", "9223372036854775808", "bookings[0].createdAtMs"},
      {"createdAtMs", "1700000000000.5", "bookings[0].createdAtMs"},
      {"createdAtMs", "253402300800000", "bookings[0].createdAtMs"},  // 10000-01-01
      {"startMs", "-62167219200001", "bookings[0].startMs"},          // before 0000-01-01
      {"startMs", "253402300799999", "bookings[0].startMs plus durationMin ends after 9999-12-31"},
      {"startMs", "null", "bookings[0].startMs"},
      {"disconnectedAtMs", "1e300", "identities[0].disconnectedAtMs"},
      {"disconnectedAtMs", "-1.5", "identities[0].disconnectedAtMs"},
      {"disconnectedAtMs", "\"2026-01-01\"", "identities[0].disconnectedAtMs"},
      {"consentCount", "2147483648", "accounts[0].consentCount must be a whole number from 0 to 2147483647"},
      {"consentCount", "-1", "accounts[0].consentCount"},
      {"consentCount", "1e10", "accounts[0].consentCount"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value);
    Data data;
    data.signInAccount("kept@example.com", "google");
    data.lastCreatedMs = 42;
    try {
      loadData(json::parse(stateWith(c.field, c.value)), data);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Nothing of the refused file is kept.
    ASSERT_EQ(data.accounts.size(), 1u);
    EXPECT_EQ(data.accounts[0]->email, "kept@example.com");
    EXPECT_EQ(data.lastCreatedMs, 42);
  }
}

TEST(DevServiceStateReader, RefusesOtherShapes) {
  const char* cases[] = {
      R"([])",
      R"({})",
      R"({"accounts":{}})",
      R"({"accounts":"ada"})",
      R"({"accounts":[42]})",
      R"({"accounts":[{"email":"a@b","tokens":"t","blockingEnabled":false,"feedName":"f","identities":[],"bookings":[]}]})",
      R"({"accounts":[{"email":"a@b","tokens":[1],"blockingEnabled":false,"feedName":"f","identities":[],"bookings":[]}]})",
      R"({"accounts":[{"email":"a@b","tokens":[],"blockingEnabled":0,"feedName":"f","identities":[],"bookings":[]}]})",
      R"({"accounts":[{"email":"a@b","tokens":[],"blockingEnabled":false,"feedName":"f","identities":{},"bookings":[]}]})",
      R"({"accounts":[{"email":"a@b","tokens":[],"blockingEnabled":false,"feedName":"f","identities":[],"bookings":[7]}]})",
  };
  for (const char* text : cases) {
    Data data;
    EXPECT_ANY_THROW(loadData(json::parse(text), data)) << text;
    EXPECT_TRUE(data.accounts.empty()) << text;
  }
}

}  // namespace
