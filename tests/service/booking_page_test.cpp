// The public booking page an invitee fills in.
#include <gtest/gtest.h>

#include "devservice_process.h"

using nlohmann::json;

// Plays both sides: the invitee loads and posts the page without a token, then the account's owner
// finds the booking through the API.
TEST(DevServiceBookingPage, BookingThroughThePageCreatesAConfirmedBooking) {
  DevService svc;
  std::string token = svc.signIn("ada@example.com")["token"];
  json identity = jsonOf(svc.get("/api/identities", token))["identities"][0];
  std::string path = "/book/" + identity["publicToken"].get<std::string>() + "/intro";

  auto page = svc.get(path);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  for (const char* field : {"name=\"name\"", "name=\"email\"", "name=\"start\""})
    EXPECT_NE(page->body.find(field), std::string::npos) << field;
  // Book the first offered time.
  auto option = page->body.find("<option value=\"");
  ASSERT_NE(option, std::string::npos);
  // 15 is the length of the searched text up to and including its opening quote, so the value runs
  // from option + 15 to the next quote.
  std::string start = page->body.substr(option + 15, page->body.find('"', option + 15) - option - 15);

  std::string form = "name=" + kv::url::form_urlencode("Bob Builder") +
                     "&email=" + kv::url::form_urlencode("bob@example.com") +
                     "&start=" + kv::url::form_urlencode(start);
  auto booked = svc.http().Post(path, form, "application/x-www-form-urlencoded");
  ASSERT_TRUE(booked);
  EXPECT_EQ(booked->status, 200);

  json bookings = jsonOf(svc.get("/api/bookings?since=2000-01-01T00:00:00.000Z", token))["bookings"];
  ASSERT_EQ(bookings.size(), 1u);
  EXPECT_EQ(bookings[0]["status"], "confirmed");
  EXPECT_EQ(bookings[0]["eventTypeName"], "Intro call");
  EXPECT_EQ(bookings[0]["inviteeName"], "Bob Builder");
  EXPECT_EQ(bookings[0]["identityLabel"], identity["label"]);
  // The offered time must come back unchanged, so the page and the API have to write times in the
  // same form.
  EXPECT_EQ(bookings[0]["startTs"], start);
}

// Each bad request has one thing wrong: the posted form with a valid time goes to an unknown link
// and gets 404, the one with a bad time goes to a real link and gets 400.
TEST(DevServiceBookingPage, UnknownLinksAndBadFormsBookNothing) {
  DevService svc;
  std::string token = svc.signIn("ada@example.com")["token"];
  std::string publicToken = jsonOf(svc.get("/api/identities", token))["identities"][0]["publicToken"];
  EXPECT_EQ(svc.get("/book/" + publicToken + "/no-such-type")->status, 404);
  EXPECT_EQ(svc.get("/book/ffffffffffffffffffff/intro")->status, 404);
  EXPECT_EQ(svc.http()
                .Post("/book/ffffffffffffffffffff/intro", "name=x&email=x%40example.com&start=2030-01-01T09:00:00.000Z",
                      "application/x-www-form-urlencoded")
                ->status,
            404);
  auto noTime = svc.http().Post("/book/" + publicToken + "/intro", "name=x&email=x%40example.com&start=later",
                                "application/x-www-form-urlencoded");
  EXPECT_EQ(noTime->status, 400);
  // Checks that the refused forms left nothing behind, whatever their status said.
  EXPECT_TRUE(jsonOf(svc.get("/api/bookings?since=2000-01-01T00:00:00.000Z", token))["bookings"].empty());
}

TEST(DevServiceBookingPage, TextsFromUsersAreEscaped) {
  DevService svc;
  std::string token = svc.signIn("ada@example.com")["token"];
  // The name is accepted as it is, with 201; the escaping is expected when the page is built.
  auto added = svc.send("POST", "/api/event-types", {{"name", "<img src=x onerror=alert(1)>"}, {"durationMin", 20}},
                        token);
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 201) << added->body;
  json answer = jsonOf(added);
  // The slug is taken from the answer, as the service chooses it for this name.
  std::string path = "/book/" + answer["identity"]["publicToken"].get<std::string>() + "/" +
                     answer["eventType"]["slug"].get<std::string>();
  auto page = svc.get(path);
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->body.find("<img"), std::string::npos);
  // Together with the check above this shows that the name is displayed in escaped form and not
  // just left out.
  EXPECT_NE(page->body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}
