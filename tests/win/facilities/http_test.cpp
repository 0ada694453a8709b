// WinHTTP client against the loopback server of http_server.py (port in KV_TEST_HTTP_PORT).
// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/win/facilities.h"
#include "tests/win/facilities/test_env.h"

namespace kv::shell::win {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The tests talk to a real local server through one origin, and use its echo and its request log
// to learn what truly went over the wire.
class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto port = test::env("KV_TEST_HTTP_PORT");
    // A skip in SetUp also keeps the test body from running, so the bodies can rely on `origin_`
    // being set.
    if (!port) GTEST_SKIP() << "KV_TEST_HTTP_PORT is not set (run through run.py)";
    origin_ = "http://127.0.0.1:" + *port;
  }

  HttpResponse fetch(const std::string& method, const std::string& path, Headers headers = {},
                     std::optional<std::string> body = std::nullopt, HttpLimits limits = {}) {
    // The request is built afresh for each call because http_perform empties its header values and
    // body. Tests that set a cap or look at the request afterwards build their own.
    HttpRequest request{method, origin_ + path, std::move(headers), std::move(body)};
    return http_perform(request, limits);
  }

  // Request paths the server has seen.
  std::vector<std::string> seen() {
    // The log is read through the same client that is under test, so a broken GET shows up here as
    // well.
    const auto r = fetch("GET", "/log");
    EXPECT_TRUE(r.ok) << r.error;
    return nlohmann::json::parse(r.body).get<std::vector<std::string>>();
  }

  std::string origin_;
};

// Header values the server received under `name`, in order.
std::vector<std::string> header_values(const nlohmann::json& echo, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& pair : echo["headers"]) {
    // Header names are compared without regard to case, as HTTP treats them. Values keep their
    // order, which the repeated-header case depends on.
    if (_stricmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) out.push_back(pair[1]);
  }
  return out;
}

// Two digits make one byte, so "c3bc" gives the two bytes of "ü". Hex lets the JSON echo carry
// bytes that need not be valid text.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// A body of nullopt means that none is given, while an empty string is a body of length zero; both
// arrive as no bytes.
struct EchoCase {
  const char* name;
  const char* method;
  const char* path;
  Headers headers;
  std::optional<std::string> body;
};

TEST_F(Http, RequestsReachTheServerAsSent) {
  const std::string json_body = "{\"enabled\":true,\"name\":\"Grüße 😀\"}";
  // The query rows hold escapes such as %3A and %20, and the echoed path must equal the text that
  // was sent, so decoding or escaping a second time would fail.
  const EchoCase cases[] = {
      {"get",
       "GET",
       "/echo/api/identities",
       {{"Authorization", "Bearer tok-123"}, {"X-Kestrova-Client", "windows/0.2.2"}},
       std::nullopt},
      {"get_query", "GET", "/echo/api/bookings?since=2024-05-01T10%3A00%3A00Z&x=a%20b", {}, std::nullopt},
      {"post_json",
       "POST",
       "/echo/auth/signin/exchange",
       {{"Content-Type", "application/json"}, {"X-Kestrova-Client", "windows/0.2.2"}},
       json_body},
      {"put_json",
       "PUT",
       "/echo/api/blockers/server",
       {{"Content-Type", "application/json"}},
       std::string("{\"enabled\":false}")},
      {"delete", "DELETE", "/echo/api/x", {{"Authorization", "Bearer tok"}}, std::nullopt},
      {"patch_empty_body", "PATCH", "/echo/p", {}, std::string()},
      {"repeated_header", "GET", "/echo/r", {{"X-Dup", "one"}, {"X-Dup", "two"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = fetch(c.method, c.path, c.headers, c.body);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    const auto echo = nlohmann::json::parse(r.body);
    EXPECT_EQ(echo["method"], c.method);
    EXPECT_EQ(echo["path"], c.path);
    // Headers of the same name arrive in order; each sent pair is there.
    std::map<std::string, std::vector<std::string>> sent;
    // Values are grouped by name because a repeated header has to be compared as a whole list:
    // X-Dup must give "one", then "two".
    for (const auto& [name, value] : c.headers) sent[name].push_back(value);
    for (const auto& [name, values] : sent) EXPECT_EQ(header_values(echo, name), values) << name;
    // The body arrives byte for byte.
    const std::string bytes = from_hex(echo["body_hex"]);
    EXPECT_EQ(bytes, c.body.value_or(""));
    // Without a body the client must not add a content type on its own account.
    if (!c.body) {
      EXPECT_TRUE(header_values(echo, "Content-Type").empty());
    }
  }
}

TEST_F(Http, GetCarriesNoBody) {
  // A body given with GET is dropped rather than refused: the request succeeds and the server
  // receives nothing.
  const auto r = fetch("GET", "/echo/g", {}, std::string("should not be sent"));
  ASSERT_TRUE(r.ok) << r.error;
  const auto echo = nlohmann::json::parse(r.body);
  EXPECT_EQ(echo["body_hex"], "");
}

TEST_F(Http, HeadHasNoBody) {
  const auto r = fetch("HEAD", "/echo/h");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
}

TEST_F(Http, StatusesComeBackAsTheyAre) {
  struct Case {
    long status;
    const char* body;
  };
  // Redirects and error statuses are ordinary answers here: `ok` says that the exchange finished,
  // not that the status was a good one.
  const Case cases[] = {{301, "status 301"}, {302, "status 302"}, {303, "status 303"},
                        {307, "status 307"}, {308, "status 308"}, {204, ""},
                        {401, "status 401"}, {404, "status 404"}, {500, "status 500"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto r = fetch("GET", "/status/" + std::to_string(c.status));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  // No redirect was followed: the server never saw the Location target.
  for (const auto& path : seen()) EXPECT_EQ(path.find("followed"), std::string::npos) << path;
}

TEST_F(Http, BodyLimit) {
  // The chunked rows use a one-megabyte limit, so that counting while reading is tested without
  // sending the full default amount.
  const std::size_t small = 1024 * 1024;
  struct Case {
    std::string path;
    std::size_t limit;
    bool ok;
  };
  const Case cases[] = {
      {"/bytes/" + std::to_string(kHttpMaxResponseBody), kHttpMaxResponseBody, true},
      {"/bytes/" + std::to_string(kHttpMaxResponseBody + 1), kHttpMaxResponseBody, false},  // declared length
      {"/chunked/" + std::to_string(small), small, true},
      {"/chunked/" + std::to_string(small + 1), small, false},  // counted while reading
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpLimits limits;
    limits.max_body = c.limit;
    const auto r = fetch("GET", c.path, {}, std::nullopt, limits);
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
      // The limit is inclusive: a body of exactly `limit` bytes arrives whole, and one byte more
      // fails.
      EXPECT_EQ(r.body.size(), c.limit);
    } else {
      // An oversized answer yields no partial body, so a caller cannot mistake a cut-off text for
      // a complete one.
      EXPECT_TRUE(r.body.empty());
      EXPECT_EQ(r.error, "The response body is larger than " + std::to_string(c.limit) + " bytes");
      EXPECT_EQ(r.failure, HttpFailure::too_large);
    }
  }
  // The default is 32 MiB, written as a plain number so that a change to the constant does not
  // pass unnoticed.
  EXPECT_EQ(HttpLimits{}.max_body, 33554432u);
}

// The page's own cap on one request: a body one byte over it fails, by its declared length or as
// read, and one at it arrives whole; the smaller of the request's cap and the limits' counts.
TEST_F(Http, EachRequestsOwnCap) {
  struct Case {
    const char* name;
    std::string path;
    std::size_t cap, limit;
    bool ok;
  };
  const std::size_t cap = 4096;
  // `cap` goes into the request and `limit` into the limits. The last two rows make each the
  // smaller in turn: 4096 bytes fail against a limit of 4095, and 4097 bytes fail against a cap of
  // 4096 although the limit is 8192.
  const Case cases[] = {
      {"declared, at the cap", "/bytes/4096", cap, kHttpMaxResponseBody, true},
      {"declared, one over", "/bytes/4097", cap, kHttpMaxResponseBody, false},
      {"chunked, at the cap", "/chunked/4096", cap, kHttpMaxResponseBody, true},
      {"chunked, one over", "/chunked/4097", cap, kHttpMaxResponseBody, false},
      {"one byte allowed", "/bytes/1", 1, kHttpMaxResponseBody, true},
      {"one byte allowed, two sent", "/chunked/2", 1, kHttpMaxResponseBody, false},
      {"the limits' cap is smaller", "/bytes/4096", kHttpMaxResponseBody, 4095, false},
      {"the request's cap is smaller", "/chunked/4097", cap, 8192, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request{"GET", origin_ + c.path, {}, std::nullopt};
    request.max_body = c.cap;
    HttpLimits limits;
    limits.max_body = c.limit;
    const auto r = http_perform(request, limits);
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
      // The expected length is the number after the last slash, so "/bytes/4096" must give 4096
      // times "x". This checks the content as well as the size.
      EXPECT_EQ(r.body, std::string(std::stoul(c.path.substr(c.path.rfind('/') + 1)), 'x'));
    } else {
      EXPECT_TRUE(r.body.empty());
      EXPECT_EQ(r.failure, HttpFailure::too_large);
      // The message names the bound that applied, which is the smaller of the two.
      EXPECT_EQ(r.error, "The response body is larger than " + std::to_string(std::min(c.cap, c.limit)) + " bytes");
    }
  }
  EXPECT_EQ(HttpRequest{}.max_body, kHttpMaxResponseBody);
}

TEST_F(Http, CompressedAnswersArriveDecodedOrNotAtAll) {
  // WinHTTP asks for gzip only where it can decode it; either way the body reads plainly.
  const auto r = fetch("GET", "/gzip");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "compressed hello");
}

// The whole exchange ends at the total limit, also while the server still sends a byte now
// and then: the server sees the client leave before its ten-second drip is over.
TEST_F(Http, TotalTimeLimit) {
  HttpLimits limits;
  limits.total_timeout_ms = 1500;
  const auto r = fetch("GET", "/slow", {{"Authorization", "Bearer secret-token-xyz"}}, std::nullopt, limits);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
  EXPECT_EQ(r.failure, HttpFailure::timed_out);
  // The request carries a token just for this check: error texts may be shown or logged, so they
  // must not repeat header values.
  EXPECT_EQ(r.error.find("secret-token-xyz"), std::string::npos);
  EXPECT_TRUE(r.body.empty());
  std::string outcome;
  // The server notices the departure only some time after the client gives up, so its log is
  // polled. 150 rounds with a pause of 100 ms allow at least 15 seconds, longer than the drip
  // lasts.
  for (int i = 0; i < 150 && outcome.empty(); ++i) {
    for (const auto& path : seen()) {
      // The colon matters: it picks the outcome entry and not the path of the request itself.
      if (path.rfind("/slow:", 0) == 0) outcome = path;
    }
    if (outcome.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(outcome, "/slow:client-left");
}

// A server that sends interim (1xx) answers without end: the exchange still ends at the total
// limit, as a timeout, and the client leaves.
TEST_F(Http, EndlessInterimAnswersEndAtTheLimit) {
  HttpLimits limits;
  // The limit has to cover the wait for the final status too, since a timeout restarted by each
  // interim answer would never run out.
  limits.total_timeout_ms = 1500;
  const auto r = fetch("GET", "/interim", {}, std::nullopt, limits);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure, HttpFailure::timed_out) << r.error;
  std::string outcome;
  for (int i = 0; i < 150 && outcome.empty(); ++i) {
    for (const auto& path : seen()) {
      if (path.rfind("/interim:", 0) == 0) outcome = path;
    }
    if (outcome.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(outcome, "/interim:client-left");
}

// Gets a port on which nothing listens: the system picks a number, which is read back before the
// socket closes. A connection to it is then refused at once instead of running into a timeout.
int closed_port() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address was zeroed, so the port is 0 here, which asks the system to choose a free one.
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int size = sizeof addr;
  // Only after binding does the socket have a real port number. It comes in network byte order,
  // hence ntohs below.
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &size);
  closesocket(s);
  return ntohs(addr.sin_port);
}

TEST_F(Http, ConnectionRefused) {
  HttpRequest request{"POST",
                      "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/x",
                      {{"Authorization", "Bearer secret-token-xyz"}},
                      std::string("{\"secret\":\"body-xyz\"}")};
  const auto r = http_perform(request);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("connection with the server could not be established"), std::string::npos) << r.error;
  // The failure kind lets callers tell an unreachable server from a timeout or an oversized body
  // without matching the message text.
  EXPECT_EQ(r.failure, HttpFailure::no_connection);
  // Neither the header value nor the request body may turn up in the error.
  EXPECT_EQ(r.error.find("secret-token-xyz"), std::string::npos);
  EXPECT_EQ(r.error.find("body-xyz"), std::string::npos);
}

// Header text outside ASCII would be re-encoded on the way out; it is refused, unsent.
TEST_F(Http, NonAsciiHeaderIsRefused) {
  const auto r = fetch("GET", "/echo/never-non-ascii-header", {{"X-Name", "caf\xc3\xa9"}});
  EXPECT_FALSE(r.ok);
  // The message names the header but leaves out its value, which could be a secret.
  EXPECT_EQ(r.error, "The header X-Name holds characters outside ASCII");
  for (const auto& path : seen()) EXPECT_EQ(path.find("never"), std::string::npos) << path;
}

TEST_F(Http, RequestSecretsAreWipedAfterUse) {
  // The request is kept in a variable because http_perform changes it in place, and the test needs
  // to see what is left.
  HttpRequest request{"POST",
                      origin_ + "/echo/w",
                      {{"Authorization", "Bearer secret-token-xyz"}},
                      std::string("{\"code\":\"secret\"}")};
  const auto r = http_perform(request);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(request.body);
  // The body stays engaged but empty, and headers keep their names while losing their values. A
  // request can therefore not be sent a second time as it is.
  EXPECT_TRUE(request.body->empty());
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0].first, "Authorization");
  EXPECT_TRUE(request.headers[0].second.empty());
}

// URLs that WinHTTP and the portable parser read differently never lead to traffic.
TEST_F(Http, ParsersMustAgree) {
  // The port is whatever follows the last colon of the origin, which is why the origin must not
  // end in a path.
  const std::string port = origin_.substr(origin_.rfind(':') + 1);
  const std::string disagree[] = {
      "http://127.0.0.1:" + port + "\\@localhost/never-backslash",  // WinHTTP: user "127.0.0.1", host localhost
      "http://%31%32%37.0.0.1:" + port + "/never-percent-host",     // portable: 127.0.0.1
      "http://2130706433:" + port + "/never-decimal-host",          // portable: 127.0.0.1
      "http://127.0.0.\t1:" + port + "/never-tab",                  // portable drops the tab
      "http://127.0.0.1:0/never-port-zero",                         // WinHTTP: port 0 means default
      "http://user@127.0.0.1:" + port + "/never-userinfo",
      "ftp://127.0.0.1:" + port + "/never-ftp",
      "not a url",
  };
  for (const auto& url : disagree) {
    SCOPED_TRACE(url);
    // The check is made twice: once through the function that callers can ask beforehand, and once
    // through http_perform, which must refuse with the same text even when nobody asked.
    EXPECT_EQ(http_url_refusal(url), "url not allowed on the configured scope: " + url);
    HttpRequest request{"GET", url, {}, std::nullopt};
    const auto r = http_perform(request);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "url not allowed on the configured scope: " + url);
  }
  // The paths above all contain "never", so one look through the server's log covers every URL
  // that could have reached it.
  for (const auto& path : seen()) EXPECT_EQ(path.find("never"), std::string::npos) << path;

  // These are only checked, not fetched, so the hosts need not exist. Upper-case hosts, fragments,
  // an explicit default port and other ports are all accepted.
  const std::string agree[] = {
      origin_ + "/api/identities",
      "http://LOCALHOST:" + port + "/x",
      "https://app.kestrova.example/api/feed?x=1#top",
      "https://app.kestrova.example:8443/",
      "http://127.0.0.1:80/",
  };
  for (const auto& url : agree) EXPECT_EQ(http_url_refusal(url), std::nullopt) << url;
}

// http_fetch: the exchange runs off the calling thread; the answer comes back through `post`.
TEST_F(Http, FetchAnswersThroughPost) {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  // Plays the part of the main loop: it may be called from another thread, so it only queues the
  // function under the lock and leaves running it to the test.
  PostToMain post = [&](std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(fn));
    wake.notify_one();
  };
  const auto main_thread = std::this_thread::get_id();
  std::optional<HttpResponse> got;
  std::thread::id answered_on;
  http_fetch(
      {"GET", origin_ + "/echo/fetch", {}, std::nullopt},
      [&](HttpResponse r) {
    got = std::move(r);
    answered_on = std::this_thread::get_id();
      },
      post);
  std::unique_lock<std::mutex> lock(mutex);
  // The condition is tested before waiting, so an answer that was posted earlier is not missed.
  // The time limit turns a lost answer into a failure instead of a hang.
  ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(30), [&] { return !queue.empty(); }));
  auto fn = std::move(queue.front());
  queue.pop_front();
  // The lock is released before the function runs, because a callback that posted again would
  // otherwise block on the same mutex.
  lock.unlock();
  EXPECT_FALSE(got);  // nothing delivered behind the post's back
  fn();
  ASSERT_TRUE(got);
  // The callback runs on the thread that executes the posted function, here the test's own, and
  // not on the one that did the exchange.
  EXPECT_EQ(answered_on, main_thread);
  ASSERT_TRUE(got->ok) << got->error;
  EXPECT_EQ(nlohmann::json::parse(got->body)["path"], "/echo/fetch");
}

}  // namespace
}  // namespace kv::shell::win
