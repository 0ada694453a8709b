// The private calendar feed must be a calendar that calendar apps can read.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "devservice_process.h"

using nlohmann::json;

namespace {

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}

struct Property {
  std::string name, value;
};

// Reads an iCalendar stream per RFC 5545: CRLF lines of at most 75 octets, unfolded,
// components properly nested. Fails the test on the first breach.
std::vector<std::vector<Property>> readEvents(const std::string& text) {
  std::vector<std::string> logical;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends in CRLF";
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "bare line feed in: " << line;
    EXPECT_LE(line.size(), 75u) << line;
    EXPECT_TRUE(validUtf8(line)) << "fold splits a character: " << line;
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      EXPECT_FALSE(logical.empty());
      if (!logical.empty()) logical.back() += line.substr(1);
    } else {
      logical.push_back(line);
    }
    at = end + 2;
  }
  std::vector<std::string> stack;
  std::vector<std::vector<Property>> events;
  std::map<std::string, std::string> calendar;
  for (auto& line : logical) {
    auto colon = line.find(':');
    EXPECT_NE(colon, std::string::npos) << line;
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    EXPECT_TRUE(std::regex_match(name, std::regex("[A-Z-]+"))) << line;
    if (name == "BEGIN") {
      stack.push_back(value);
      if (value == "VEVENT") events.emplace_back();
    } else if (name == "END") {
      EXPECT_FALSE(stack.empty());
      if (!stack.empty()) {
        EXPECT_EQ(stack.back(), value);
        stack.pop_back();
      }
    } else if (!stack.empty() && stack.back() == "VEVENT") {
      events.back().push_back({name, value});
    } else if (stack.size() == 1) {
      calendar[name] = value;
    }
  }
  EXPECT_TRUE(stack.empty());
  EXPECT_EQ(logical.front(), "BEGIN:VCALENDAR");
  EXPECT_EQ(calendar["VERSION"], "2.0");
  EXPECT_FALSE(calendar["PRODID"].empty());
  return events;
}

std::string prop(const std::vector<Property>& event, const std::string& name) {
  for (auto& p : event)
    if (p.name == name) return p.value;
  return "";
}

}  // namespace

TEST(DevServiceFeed, FeedIsAValidCalendarOfTheBookings) {
  DevService svc;
  std::string token = svc.signIn("ada@example.com")["token"];
  // A long name with the characters TEXT values must escape, and multi-byte letters across the fold.
  std::string invitee = "Zoë Ångström, PhD; \"ops\\team\" " + std::string(40, 'x') + " ÄÖÜ ÄÖÜ ÄÖÜ";
  ASSERT_EQ(svc.send("POST", "/dev/bookings",
                     {{"email", "ada@example.com"},
                      {"inviteeName", invitee},
                      {"startTs", "2030-05-06T07:08:00.000Z"},
                      {"durationMin", 45},
                      {"eventTypeName", "Meeting"}})
                ->status,
            201);
  ASSERT_EQ(svc.send("POST", "/dev/bookings", {{"email", "ada@example.com"}})->status, 201);

  std::string url = jsonOf(svc.get("/api/feed", token))["url"];
  auto res = svc.get(url.substr(url.find("/cal/")));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/calendar", 0), 0u);

  auto events = readEvents(res->body);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(prop(events[0], "DTSTART"), "20300506T070800Z");
  EXPECT_EQ(prop(events[0], "DTEND"), "20300506T075300Z");
  EXPECT_EQ(prop(events[0], "SUMMARY"),
            "Meeting with Zoë Ångström\\, PhD\\; \"ops\\\\team\" " + std::string(40, 'x') + " ÄÖÜ ÄÖÜ ÄÖÜ");
  EXPECT_EQ(prop(events[0], "STATUS"), "CONFIRMED");
  EXPECT_NE(prop(events[0], "UID"), prop(events[1], "UID"));
  for (auto& event : events) EXPECT_TRUE(std::regex_match(prop(event, "DTSTAMP"), std::regex(R"(\d{8}T\d{6}Z)")));

  EXPECT_EQ(svc.get("/cal/0123456789abcdef.ics")->status, 404);
}
