// What the framed pages promise before any script runs: who may frame them and what
// they are told about the app.
#include <gtest/gtest.h>

#include "devservice_process.h"

using nlohmann::json;

namespace {

json configOf(const std::string& html) {
  const std::string open = "<script id=\"kv-config\" type=\"application/json\">";
  auto start = html.find(open);
  if (start == std::string::npos) return json::value_t::discarded;
  start += open.size();
  return json::parse(html.substr(start, html.find("</script>", start) - start), nullptr, false);
}

}  // namespace

TEST(DevServiceFramedPages, OnlyTheAppAndTheServiceMayFrameThem) {
  DevService svc;
  for (const char* path : {"/app/", "/support/chat"}) {
    SCOPED_TRACE(path);
    auto res = svc.get(path);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("X-Frame-Options"));
    std::string csp = res->get_header_value("Content-Security-Policy");
    EXPECT_NE(csp.find("frame-ancestors 'self' kestrova://app"), std::string::npos) << csp;
    json config = configOf(res->body);
    EXPECT_EQ(config["appOrigin"], "kestrova://app");
    EXPECT_EQ(config["probe"], false);
  }
  // Sign-in and booking pages are never framed.
  auto signin = svc.get("/auth/signin?callback=http%3A%2F%2F127.0.0.1%3A1%2Fcb&challenge=" + kChallenge);
  EXPECT_EQ(signin->get_header_value("X-Frame-Options"), "DENY");
}

TEST(DevServiceFramedPages, AppOriginAndProbeModeReachThePages) {
  DevService svc({"--app-origin", "http://127.0.0.1:9", "--probe-bridge"});
  auto res = svc.get("/app/");
  ASSERT_TRUE(res);
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("frame-ancestors 'self' http://127.0.0.1:9"),
            std::string::npos);
  json config = configOf(res->body);
  EXPECT_EQ(config["appOrigin"], "http://127.0.0.1:9");
  EXPECT_EQ(config["probe"], true);

  ASSERT_EQ(svc.send("POST", "/dev/probe-report", {{"page", "/app/"}, {"attempts", json::array()}})->status, 200);
  json reports = jsonOf(svc.get("/dev/probe-report"))["reports"];
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["page"], "/app/");
}

TEST(DevServiceFramedPages, ScriptsAreServedFromTheServiceOrigin) {
  DevService svc;
  for (const char* path : {"/static/kv-frame.js", "/static/kv-app.js", "/static/kv-chat.js"}) {
    SCOPED_TRACE(path);
    auto res = svc.get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/javascript", 0), 0u);
  }
}

TEST(DevServiceFramedPages, ForeignHostNamesAreRefused) {
  DevService svc;
  auto res = svc.http().Get("/dev/state", {{"Host", "attacker.example"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
}
