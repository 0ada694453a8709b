// The bearer-token API as the program uses it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "devservice_process.h"

using nlohmann::json;

// Three tokens end in different states: one stays live, one is ended by its own sign-out, one by
// the dev control for its account. Six bad headers then go to three endpoints each, 18 requests
// that must all get 401 with a JSON error.
TEST(DevServiceApi, RefusesMissingUnknownAndRevokedTokens) {
  DevService svc;
  std::string kept = svc.signIn("ada@example.com")["token"];
  // A second sign-in to the same account gives a token of its own, so ending it must leave the
  // first one working; the last check of the test relies on that.
  std::string signedOut = svc.signIn("ada@example.com")["token"];
  ASSERT_EQ(svc.send("POST", "/api/signout", json::object(), signedOut)->status, 200);
  std::string other = svc.signIn("bob@example.com")["token"];
  ASSERT_EQ(svc.send("POST", "/dev/revoke", {{"email", "bob@example.com"}})->status, 200);

  struct Case {
    const char* what;
    httplib::Headers headers;
  } cases[] = {
      {"no header", {}},
      {"empty bearer", {{"Authorization", "Bearer "}}},
      {"unknown token", {{"Authorization", "Bearer nope"}}},
      {"other scheme", {{"Authorization", "Basic " + kept}}},
      {"signed out", {{"Authorization", "Bearer " + signedOut}}},
      {"revoked by the dev control", {{"Authorization", "Bearer " + other}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* path : {"/api/identities", "/api/feed", "/api/bookings?since=2020-01-01T00:00:00.000Z"}) {
      // Goes to the client directly because get() can only build a well-formed bearer header, and
      // these cases need empty, wrong-scheme and absent ones.
      auto res = svc.http().Get(path, c.headers);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 401) << path;
      EXPECT_TRUE(jsonOf(res)["error"].is_string()) << path;
    }
  }
  // The control for the loop above: with a live token the same endpoint answers, so the 401s came
  // from the headers. It also shows that signing out one session leaves the account's other
  // session alone.
  EXPECT_EQ(svc.get("/api/identities", kept)->status, 200);
}

// Follows one identity through its whole setup, once per provider: create it, open the address the
// service returns, post the consent form, then read the identity back. Both passes use the same
// account, so the second one finds the first one's identity in the list.
TEST(DevServiceApi, NewIdentityGetsItsRealEmailThroughTheConsentPage) {
  DevService svc;
  std::string token = svc.signIn("ada@example.com")["token"];
  struct Case {
    std::string provider;
    std::string email;
  } cases[] = {{"microsoft", "ada@contoso.example"}, {"google", "ada.work@example.com"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.provider);
    auto created = svc.send("POST", "/api/identities", {{"label", "New calendar"}, {"timezone", "Europe/Berlin"}},
                            token);
    ASSERT_TRUE(created);
    // Integer division keeps only the status class, so 200 and 201 both pass.
    ASSERT_EQ(created->status / 100, 2) << created->body;
    json answer = jsonOf(created);
    std::string slug = answer["identity"]["slug"];
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with". Until consent is given the identity carries a placeholder address.
    EXPECT_EQ(answer["identity"]["email"].get<std::string>().rfind("pending-", 0), 0u);
    EXPECT_EQ(answer["identity"]["label"], "New calendar");
    std::string url = answer["oauthStartUrl"];
    std::string start = svc.origin() + "/api/gmail/oauth/start?";
    ASSERT_EQ(url.rfind(start, 0), 0u) << url;
    EXPECT_EQ(queryValue(url, "identity"), slug);

    // What the program does with the address before it opens the browser.
    std::string path = url.substr(svc.origin().size());
    // Only the leading path is swapped, so the query with its state and identity survives for the
    // other provider. Appending with & works because the address was just checked to contain the
    // question mark.
    if (c.provider == "microsoft")
      path.replace(0, std::string("/api/gmail/oauth/start").size(), "/api/microsoft/oauth/start");
    else path += "&p=google";
    // No bearer token is passed, as a browser opening the link would have none. The form below
    // names no identity either; its state value is what leads back to the one created above.
    auto page = svc.get(path);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("name=\"email\""), std::string::npos);

    // queryValue returns the state decoded, so it has to be encoded again before it goes into a
    // form body.
    std::string form = "state=" + kv::url::form_urlencode(queryValue(url, "state")) + "&provider=" + c.provider +
                       "&email=" + kv::url::form_urlencode(c.email);
    auto consented = svc.http().Post("/api/oauth/consent", form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(consented);
    EXPECT_EQ(consented->status, 200);

    // Looks the identity up by slug, since the list may hold others and their order is not relied
    // on. If none matches, found stays null and the is_object check stops the test before its
    // fields are read.
    json found, identities = jsonOf(svc.get("/api/identities", token))["identities"];
    for (auto& identity : identities)
      if (identity["slug"] == slug) found = identity;
    ASSERT_TRUE(found.is_object());
    EXPECT_EQ(found["email"], c.email);
    EXPECT_EQ(found["provider"], c.provider);
    EXPECT_EQ(found["timezone"], "Europe/Berlin");

    // The consent link is good once.
    EXPECT_EQ(svc.get(path)->status, 400);
  }
}

// Creates three bookings one after the other and uses their creation stamps as markers. A client
// can pass the last stamp it saw as the next marker without getting that booking twice.
TEST(DevServiceApi, BookingsAreListedStrictlyAfterTheMarker) {
  DevService svc;
  std::string token = svc.signIn("ada@example.com")["token"];
  std::vector<std::string> created;
  for (const char* invitee : {"First", "Second", "Third"}) {
    auto res = svc.send("POST", "/dev/bookings", {{"email", "ada@example.com"}, {"inviteeName", invitee}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 201) << res->body;
    created.push_back(jsonOf(res)["booking"]["createdAt"]);
  }
  // The stamps have a fixed width and are in UTC, so comparing them as text is the same as
  // comparing them in time. The two less-than checks below depend on this form and also require
  // that no two bookings share a stamp.
  const std::regex pageForm(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  for (auto& stamp : created) EXPECT_TRUE(std::regex_match(stamp, pageForm)) << stamp;
  EXPECT_LT(created[0], created[1]);
  EXPECT_LT(created[1], created[2]);

  // The marker equals the first booking's own stamp, so a list that included the marker would have
  // three entries instead of two. The stamp is encoded because it holds colons.
  json later = jsonOf(svc.get("/api/bookings?since=" + kv::url::form_urlencode(created[0]), token))["bookings"];
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0]["inviteeName"], "Second");
  EXPECT_EQ(later[1]["inviteeName"], "Third");
  for (auto& b : later) {
    // The bookings were posted with just an email and an invitee name, so these values are the
    // ones the service fills in.
    EXPECT_EQ(b["status"], "confirmed");
    EXPECT_EQ(b["identityLabel"], "Google");
    EXPECT_EQ(b["eventTypeName"], "Intro call");
    EXPECT_TRUE(b["startTs"].is_string());
  }
  // With the newest stamp as marker nothing is left, and the answer is an empty list rather than
  // an error.
  EXPECT_TRUE(jsonOf(svc.get("/api/bookings?since=" + kv::url::form_urlencode(created[2]), token))["bookings"].empty());

  // Another account's bookings never show.
  std::string other = svc.signIn("bob@example.com")["token"];
  // The marker lies long before all three bookings, so an empty list here comes from the account
  // and not from the time.
  EXPECT_TRUE(jsonOf(svc.get("/api/bookings?since=2000-01-01T00:00:00.000Z", other))["bookings"].empty());
  // A marker that is not a time is refused; an empty list would look to the client like "nothing
  // new".
  EXPECT_EQ(svc.get("/api/bookings?since=yesterday", token)->status, 400);
}

TEST(DevServiceApi, BlockingAndFeedBelongToTheAccount) {
  DevService svc;
  std::string token = svc.signIn("ada@example.com")["token"];
  // A new account starts with blocking off, which makes the later true proof that the PUT took
  // effect.
  EXPECT_EQ(jsonOf(svc.get("/api/blockers/server", token))["enabled"], false);
  ASSERT_EQ(svc.send("PUT", "/api/blockers/server", {{"enabled", true}}, token)->status, 200);
  EXPECT_EQ(jsonOf(svc.get("/api/blockers/server", token))["enabled"], true);

  std::string url = jsonOf(svc.get("/api/feed", token))["url"];
  // regex_match must cover the whole address, so nothing may follow .ics and the part before it
  // must be lowercase hex. The dots are escaped to match only dots.
  EXPECT_TRUE(std::regex_match(
      url, std::regex("http://127\\.0\\.0\\.1:" + std::to_string(svc.port()) + "/cal/[0-9a-f]+\\.ics")))
      << url;
  std::string other = svc.signIn("bob@example.com")["token"];
  EXPECT_NE(jsonOf(svc.get("/api/feed", other))["url"], url);
}

TEST(DevServiceApi, BadRequestsGetJsonErrors) {
  DevService svc;
  // Signing in also creates the account the booking cases name. Without it they would get the 404
  // of the unknown-account case instead of the 400 for the bad field.
  std::string token = svc.signIn("ada@example.com")["token"];
  httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  // The durations probe number handling. 4294967326 is 2^32 + 30 and would turn into a valid 30 if
  // cut to 32 bits; 49999999999999999995 does not fit 64 bits, so the JSON parser makes it a
  // floating-point number; 30.0 is refused too, although its value is whole. For the times,
  // 9999-12-31T23:59 is in range but a booking of a minute or more ends past it, and
  // 0000-01-01T00:00+01:00 is 23:00 UTC on the day before the range begins.
  struct Case {
    std::string method, path, body;
    int status;
  } cases[] = {
      {"GET", "/api/nothing-here", "", 404},
      {"GET", "/no/such/page", "", 404},
      {"PUT", "/api/blockers/server", "{\"enabled\":", 400},
      {"PUT", "/api/blockers/server", "{}", 400},
      {"PUT", "/api/blockers/server", "{\"enabled\":\"yes\"}", 400},
      {"POST", "/api/identities", "{}", 400},
      {"POST", "/api/identities", "{\"label\":42}", 400},
      {"POST", "/api/identities", "not json", 400},
      {"POST", "/api/event-types", "{\"name\":\"Chat\",\"durationMin\":0}", 400},
      {"POST", "/dev/bookings", "{\"email\":\"nobody@example.com\"}", 404},
      {"POST", "/dev/bookings", "{\"email\":\"ada@example.com\",\"startTs\":\"soon\"}", 400},
      {"POST", "/dev/bookings", "{\"email\":\"ada@example.com\",\"durationMin\":5e19}", 400},
      {"POST", "/dev/bookings", "{\"email\":\"ada@example.com\",\"durationMin\":49999999999999999995}", 400},
      {"POST", "/dev/bookings", "{\"email\":\"ada@example.com\",\"durationMin\":-30}", 400},
      {"POST", "/dev/bookings", "{\"email\":\"ada@example.com\",\"durationMin\":30.5}", 400},
      {"POST", "/dev/bookings", "{\"email\":\"ada@example.com\",\"durationMin\":481}", 400},
      {"POST", "/dev/bookings", "{\"email\":\"ada@example.com\",\"durationMin\":4294967326}", 400},
      {"POST", "/dev/bookings", "{\"email\":\"ada@example.com\",\"durationMin\":1e300}", 400},
      {"POST", "/dev/bookings", "{\"email\":\"ada@example.com\",\"durationMin\":30.0}", 400},
      {"POST", "/api/event-types", "{\"name\":\"Chat\",\"durationMin\":4294967326}", 400},
      {"POST", "/api/event-types", "{\"name\":\"Chat\",\"durationMin\":-9223372036854775808}", 400},
      // Times the service keeps run from 0000-01-01 to 9999-12-31, a booking's end included.
      {"POST", "/dev/bookings", "{\"email\":\"ada@example.com\",\"startTs\":\"9999-12-31T23:59:00.000Z\"}", 400},
      {"POST", "/dev/bookings", "{\"email\":\"ada@example.com\",\"startTs\":\"0000-01-01T00:00+01:00\"}", 400},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    // A valid token goes with every case, so a 401 cannot hide the status under test.
    auto res = c.method == "GET"   ? svc.http().Get(c.path, auth)
               : c.method == "PUT" ? svc.http().Put(c.path, auth, c.body, "application/json")
                                   : svc.http().Post(c.path, auth, c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // Compared exactly, so even a charset suffix would fail. This holds for the unknown page
    // outside /api/ as well.
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_TRUE(jsonOf(res)["error"].is_string()) << res->body;
  }
}

TEST(DevServiceApi, RequestLogShowsWhatTheClientSent) {
  DevService svc;
  std::string token = svc.signIn("ada@example.com")["token"];
  // Drops the sign-in requests from the log. Neither this call nor the later reading of the log
  // may show up in it, or the count of two would be off.
  ASSERT_EQ(svc.send("POST", "/dev/requests/clear", json::object())->status, 200);
  httplib::Headers headers = {{"Authorization", "Bearer " + token}, {"X-Kestrova-Client", "windows/0.2.2"}};
  ASSERT_EQ(svc.http().Put("/api/blockers/server", headers, "{\"enabled\":true}", "application/json")->status, 200);
  ASSERT_EQ(svc.http().Get("/api/bookings?since=2020-01-01T00%3A00%3A00.000Z", headers)->status, 200);

  json log = jsonOf(svc.get("/dev/requests"))["requests"];
  ASSERT_EQ(log.size(), 2u) << log.dump();
  EXPECT_EQ(log[0]["method"], "PUT");
  EXPECT_EQ(log[0]["path"], "/api/blockers/server");
  EXPECT_EQ(log[0]["body"], "{\"enabled\":true}");
  // The token itself never appears; its fingerprint shows which one was sent.
  EXPECT_EQ(log[0]["headers"]["Authorization"], "Bearer sha256:" + sha256Base64url(token));
  // Searches the whole log as text, which covers paths, bodies and all headers, not just the one
  // replaced by a fingerprint.
  EXPECT_EQ(log.dump().find(token), std::string::npos);
  EXPECT_EQ(log[0]["headers"]["X-Kestrova-Client"], "windows/0.2.2");
  EXPECT_EQ(log[0]["headers"]["Content-Type"], "application/json");
  // The path is logged as it was sent, with %3A not decoded to a colon.
  EXPECT_EQ(log[1]["path"], "/api/bookings?since=2020-01-01T00%3A00%3A00.000Z");
  EXPECT_FALSE(log[1]["headers"].contains("Content-Type"));
}

// The dev controls change accounts, so a page of another origin must not reach them: browsers
// send forms and plain-text posts anywhere without asking, and name the page in Origin.
TEST(DevServiceApi, DevControlsTakeOnlyJsonFromThisService) {
  DevService svc;
  std::string token = svc.signIn("ada@example.com")["token"];
  const std::string revoke = "{\"email\":\"ada@example.com\"}";
  const std::string own = svc.origin();
  const std::string ownByName = "http://localhost:" + std::to_string(svc.port());
  // Where both the origin and the type are wrong the origin decides: text/plain alone gives 415,
  // but from a foreign page 403. "application/jsonp" catches a check that only compares the
  // beginning of the type, and "null" is what browsers send for an opaque origin. The same host on
  // port() + 1 is still a different origin.
  struct Case {
    const char* what;
    std::string method, path, contentType, origin;
    int status;
  } cases[] = {
      {"plain text", "POST", "/dev/revoke", "text/plain", "", 415},
      {"plain text from a page", "POST", "/dev/revoke", "text/plain;charset=UTF-8", "http://evil.example", 403},
      {"form", "POST", "/dev/revoke", "application/x-www-form-urlencoded", "", 415},
      {"multipart", "POST", "/dev/bookings", "multipart/form-data; boundary=x", "", 415},
      {"no type", "POST", "/dev/revoke", "", "", 415},
      {"json look-alike", "POST", "/dev/revoke", "application/jsonp", "", 415},
      {"json from another page", "POST", "/dev/revoke", "application/json", "http://127.0.0.1:9", 403},
      {"json from an opaque origin", "POST", "/dev/bookings", "application/json", "null", 403},
      {"json from the same host, another port", "POST", "/dev/session", "application/json",
       "http://127.0.0.1:" + std::to_string(svc.port() + 1), 403},
      {"reading from another page", "GET", "/dev/requests", "", "http://evil.example", 403},
      {"clearing the log from another page", "DELETE", "/dev/requests", "application/json", "https://evil.example",
       403},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Headers headers;
    if (!c.origin.empty()) headers.emplace("Origin", c.origin);
    // This client sends the dev secret by default, so the refusals come from the type and origin
    // checks and not from a missing secret. An empty origin in the table means that no Origin
    // header is sent at all.
    httplib::Result res = c.method == "GET"      ? svc.http().Get(c.path, headers)
                          : c.method == "DELETE" ? svc.http().Delete(c.path, headers, revoke, c.contentType)
                                                 : svc.http().Post(c.path, headers, revoke, c.contentType);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_TRUE(jsonOf(res)["error"].is_string()) << res->body;
  }
  EXPECT_EQ(svc.get("/api/identities", token)->status, 200);  // nothing was revoked
  json state = jsonOf(svc.get("/dev/state"));
  // Looks past the status codes for side effects: still one account, and none of the refused
  // booking posts left a booking.
  ASSERT_EQ(state["accounts"].size(), 1u);
  EXPECT_EQ(state["accounts"][0]["bookings"].size(), 0u);

  // Our own pages (by either loopback name) and clients that are no page at all still may.
  for (const std::string& origin : {own, ownByName}) {
    // Also shows that a charset parameter after application/json is accepted.
    auto res = svc.http().Post("/dev/probe-report", {{"Origin", origin}}, "{\"page\":\"/app/\"}",
                               "application/json; charset=utf-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << origin;
  }
  // The same body that was refused above now works with the right type and no Origin, so the token
  // that was good a moment ago gets 401.
  EXPECT_EQ(svc.http().Post("/dev/revoke", revoke, "application/json")->status, 200);
  EXPECT_EQ(svc.get("/api/identities", token)->status, 401);
}

TEST(DevServiceApi, StateFileKeepsAccountsAcrossRestarts) {
  // In a folder of this user's alone: the service refuses one others may write to, like /tmp.
  std::string folder = ::testing::TempDir() + "devservice-state-" + std::to_string(getpid());
  // A folder left by an earlier run with the same process id would make the mkdir below fail.
  std::filesystem::remove_all(folder);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::string path = folder + "/state.json";
  std::string token, feed;
  {
    // The inner block matters: its end runs the destructor, which waits for the first service to
    // exit before the second one opens the same file.
    DevService svc({"--state", path});
    token = svc.signIn("ada@example.com")["token"];
    ASSERT_EQ(svc.send("PUT", "/api/blockers/server", {{"enabled", true}}, token)->status, 200);
    ASSERT_EQ(svc.send("POST", "/dev/bookings", {{"email", "ada@example.com"}})->status, 201);
    feed = jsonOf(svc.get("/api/feed", token))["url"];
  }
  DevService again({"--state", path});
  // Uses the token from the first run without signing in again, so this checks that tokens are
  // kept as well as settings.
  EXPECT_EQ(jsonOf(again.get("/api/blockers/server", token))["enabled"], true);
  EXPECT_EQ(jsonOf(again.get("/api/bookings?since=2000-01-01T00:00:00.000Z", token))["bookings"].size(), 1u);
  // The saved address names the first service's port, and the second may listen on another, so
  // only the part from /cal/ on is reused. It is fetched without a token.
  std::string feedPath = feed.substr(feed.find("/cal/"));
  EXPECT_EQ(again.get(feedPath)->status, 200);
  std::filesystem::remove_all(folder);
}
