// Browser sign-in with a proof key, through the real pages and the exchange.
#include <gtest/gtest.h>

#include "devservice_process.h"

using nlohmann::json;

namespace {

const std::string kCallback = "http://127.0.0.1:5123/callback/0123456789abcdef0123456789abcdef";

// Fills in the sign-in page as a user would and returns the code from the redirect.
std::string codeFor(DevService& svc, const std::string& challenge = kChallenge) {
  std::string form = "callback=" + kv::url::form_urlencode(kCallback) + "&challenge=" + challenge +
                     "&provider=google&email=" + kv::url::form_urlencode("ada@example.com");
  auto res = svc.http().Post("/auth/signin/submit", form, "application/x-www-form-urlencoded");
  if (!res || res->status != 303) return "";
  return queryValue(res->get_header_value("Location"), "code");
}

httplib::Result exchange(DevService& svc, const std::string& code, const std::string& verifier) {
  return svc.send("POST", "/auth/signin/exchange", {{"code", code}, {"verifier", verifier}});
}

void expectJsonError(const httplib::Result& res, int status) {
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, status) << res->body;
  json body = jsonOf(res);
  ASSERT_TRUE(body.is_object()) << res->body;
  EXPECT_TRUE(body["error"].is_string()) << res->body;
}

}  // namespace

TEST(DevServiceSignIn, ProviderPageSignsInAndCreatesTheAccountWithItsCalendar) {
  DevService svc;
  auto page = svc.get("/auth/signin/start?provider=microsoft&callback=" +
                      kv::url::form_urlencode(kCallback + "?keep=1") + "&challenge=" + kChallenge);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("name=\"email\""), std::string::npos);
  EXPECT_NE(page->body.find("value=\"microsoft\""), std::string::npos);

  std::string form = "callback=" + kv::url::form_urlencode(kCallback + "?keep=1") + "&challenge=" + kChallenge +
                     "&provider=microsoft&email=" + kv::url::form_urlencode("grace@example.com");
  auto submitted = svc.http().Post("/auth/signin/submit", form, "application/x-www-form-urlencoded");
  ASSERT_TRUE(submitted);
  ASSERT_EQ(submitted->status, 303);
  std::string location = submitted->get_header_value("Location");
  EXPECT_EQ(location.rfind(kCallback + "?keep=1&code=", 0), 0u) << location;

  auto session = exchange(svc, queryValue(location, "code"), kVerifier);
  ASSERT_TRUE(session);
  ASSERT_EQ(session->status, 200) << session->body;
  json s = jsonOf(session);
  EXPECT_EQ(s["email"], "grace@example.com");
  ASSERT_TRUE(s["token"].is_string());
  EXPECT_EQ(session->body.find("\"token\""), 1u) << "token comes first";

  json identities = jsonOf(svc.get("/api/identities", s["token"]))["identities"];
  ASSERT_EQ(identities.size(), 1u);
  EXPECT_EQ(identities[0]["email"], "grace@example.com");
  EXPECT_EQ(identities[0]["provider"], "microsoft");
  EXPECT_EQ(identities[0]["eventTypes"].size(), 2u);
  EXPECT_TRUE(identities[0]["tokenErrorMessage"].is_null());
  EXPECT_TRUE(identities[0]["disconnectedAt"].is_null());
}

TEST(DevServiceSignIn, PageWithoutProviderDefaultsToGoogle) {
  DevService svc;
  auto page = svc.get("/auth/signin?callback=" + kv::url::form_urlencode(kCallback) + "&challenge=" + kChallenge);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<select id=\"provider\""), std::string::npos);
  // A form sent without a provider choice signs in with Google.
  std::string form = "callback=" + kv::url::form_urlencode(kCallback) + "&challenge=" + kChallenge +
                     "&email=lin%40example.com";
  auto submitted = svc.http().Post("/auth/signin/submit", form, "application/x-www-form-urlencoded");
  ASSERT_TRUE(submitted);
  ASSERT_EQ(submitted->status, 303);
  json s = jsonOf(exchange(svc, queryValue(submitted->get_header_value("Location"), "code"), kVerifier));
  json identities = jsonOf(svc.get("/api/identities", s["token"]))["identities"];
  ASSERT_EQ(identities.size(), 1u);
  EXPECT_EQ(identities[0]["provider"], "google");
}

TEST(DevServiceSignIn, ExchangeRefusesWrongVerifierReusedAndUnknownCodes) {
  DevService svc;
  std::string used = codeFor(svc);
  ASSERT_FALSE(used.empty());
  ASSERT_EQ(exchange(svc, used, kVerifier)->status, 200);

  std::string wrongVerifier = codeFor(svc);
  std::string burnt = codeFor(svc);
  ASSERT_EQ(exchange(svc, burnt, kVerifier + "x")->status, 400);

  struct Case {
    const char* what;
    std::string code, verifier;
  } cases[] = {
      {"wrong verifier", wrongVerifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXj"},
      {"reused code", used, kVerifier},
      {"code burnt by a failed attempt", burnt, kVerifier},
      {"unknown code", "no-such-code", kVerifier},
      {"empty code", "", kVerifier},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectJsonError(exchange(svc, c.code, c.verifier), 400);
  }
}

TEST(DevServiceSignIn, ExchangeRefusesAStaleCode) {
  DevService svc({"--code-lifetime-ms", "0"});
  std::string code = codeFor(svc);
  ASSERT_FALSE(code.empty());
  auto res = exchange(svc, code, kVerifier);
  expectJsonError(res, 400);
  EXPECT_NE(res->body.find("expired"), std::string::npos) << res->body;
}

TEST(DevServiceSignIn, ExchangeRefusesMalformedRequests) {
  DevService svc;
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"not JSON", "{\"code\":"},
      {"not an object", "[\"code\"]"},
      {"no verifier", "{\"code\":\"abc\"}"},
      {"code of the wrong type", "{\"code\":5,\"verifier\":\"" + kVerifier + "\"}"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectJsonError(svc.http().Post("/auth/signin/exchange", c.body, "application/json"), 400);
  }
}

TEST(DevServiceSignIn, OnlyLoopbackCallbacksAreRedirectedTo) {
  DevService svc;
  struct Case {
    std::string callback;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:5123/callback/abc", true},
      {"http://localhost:5123/callback/abc", true},
      {"https://127.0.0.1:5123/callback/abc", false},
      {"http://example.com/callback", false},
      {"http://127.0.0.1.example.com/callback", false},
      {"http://127.0.0.1:5123@example.com/callback", false},
      {"http://localhost:5123\\@example.com/", false},
      {"javascript:alert(1)//http://127.0.0.1:1/", false},
      {"//127.0.0.1:5123/callback", false},
      {"", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.callback);
    std::string query = "callback=" + kv::url::form_urlencode(c.callback) + "&challenge=" + kChallenge;
    auto page = svc.get("/auth/signin/start?provider=google&" + query);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.accepted ? 200 : 400);
    auto submitted = svc.http().Post("/auth/signin/submit", query + "&email=ada%40example.com",
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(submitted);
    EXPECT_EQ(submitted->status, c.accepted ? 303 : 400);
    EXPECT_EQ(submitted->has_header("Location"), c.accepted);
  }
}

TEST(DevServiceSignIn, RefusesBadChallengeProviderAndEmail) {
  DevService svc;
  std::string cb = kv::url::form_urlencode(kCallback);
  EXPECT_EQ(svc.get("/auth/signin?callback=" + cb + "&challenge=" + kChallenge.substr(1))->status, 400);
  EXPECT_EQ(svc.get("/auth/signin?callback=" + cb + "&challenge=" + kChallenge.substr(1) + "=")->status, 400);
  EXPECT_EQ(svc.get("/auth/signin/start?provider=yahoo&callback=" + cb + "&challenge=" + kChallenge)->status, 400);
  // A bad e-mail shows the form again, escaped, and issues no code.
  auto res = svc.http().Post("/auth/signin/submit",
                             "callback=" + cb + "&challenge=" + kChallenge + "&email=%3Cscript%3Ex",
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_FALSE(res->has_header("Location"));
  EXPECT_EQ(res->body.find("<script>"), std::string::npos);
  EXPECT_NE(res->body.find("&lt;script&gt;x"), std::string::npos);
}

TEST(DevServiceSignIn, AutoConsentCompletesSignInAndConsentAtOnce) {
  DevService svc({"--auto-consent", "robot@example.com"});
  auto page = svc.get("/auth/signin/start?provider=microsoft&callback=" + kv::url::form_urlencode(kCallback) +
                      "&challenge=" + kChallenge);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 303);
  json s = jsonOf(exchange(svc, queryValue(page->get_header_value("Location"), "code"), kVerifier));
  EXPECT_EQ(s["email"], "robot@example.com");
  std::string token = s["token"];
  EXPECT_EQ(jsonOf(svc.get("/api/identities", token))["identities"][0]["provider"], "microsoft");

  // A further calendar connects as soon as its consent page is opened, under a derived address.
  json created = jsonOf(svc.send("POST", "/api/identities", {{"label", "New calendar"}}, token));
  std::string url = created["oauthStartUrl"];
  auto consent = svc.get(url.substr(svc.origin().size()) + "&p=google");
  ASSERT_TRUE(consent);
  EXPECT_EQ(consent->status, 200);
  json identities = jsonOf(svc.get("/api/identities", token))["identities"];
  ASSERT_EQ(identities.size(), 2u);
  EXPECT_EQ(identities[1]["slug"], created["identity"]["slug"]);
  EXPECT_EQ(identities[1]["email"], "2+robot@example.com");
  EXPECT_EQ(identities[1]["provider"], "google");
}
