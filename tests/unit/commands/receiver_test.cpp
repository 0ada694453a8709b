// The sign-in receiver with real sockets and a real HTTP client.
#include "commands/signin.h"
#include "commands/signin_receiver.h"
#include "receiver_client.h"
#include "shell/services/loopback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <set>
#include <thread>

namespace {

using kvtest::Callback;
using kvtest::RecordingHost;

const std::string kChallenge(43, 'C');

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
const std::string kPageStart =
    "<!doctype html><meta charset=utf-8><title>Kestrova</title><body style=\"font:16px 'Segoe "
    "UI',system-ui;padding:40px;color:#0f172a\">";
const std::string kSignedInBody =
    kPageStart +
    "<h2 style=\"color:#11657E\">Signed in to Kestrova</h2><p>You can close this tab and go back to the "
    "app.</p></body>";
const std::string kNotRecognisedBody =
    kPageStart + "<h2>Sign-in link not recognised</h2><p>Start again from the Kestrova app.</p></body>";

std::string full_answer(const std::string& body) {
  return kHead + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class Receiver : public ::testing::Test {
 protected:
  Callback start(const std::string& provider_json = "\"microsoft\"") {
    auto outcome = kv::commands::dispatch(rec.host(), "start_sign_in",
                                          R"({"server":"https://k.example/","provider":)" + provider_json +
                                              R"(,"challenge":")" + kChallenge + "\"}");
    EXPECT_TRUE(outcome && outcome->ok) << (outcome ? outcome->value : "not handled");
    EXPECT_EQ(outcome->value, "null");
    return kvtest::callback_of(rec.opened().back());
  }

  RecordingHost rec;
};

TEST_F(Receiver, AnswersArePagesWithTheirExactLength) {
  EXPECT_EQ(kv::commands::receiver_answer(true), full_answer(kSignedInBody));
  EXPECT_EQ(kv::commands::receiver_answer(false), full_answer(kNotRecognisedBody));
  std::string head, body;
  EXPECT_TRUE(kvtest::split_answer(kv::commands::receiver_answer(true), head, body));
}

// The first line as it arrives in pieces: cut at the first line feed, bounded by the limit with
// the line feed counted, and checked as UTF-8 once whole (a character may span two pieces).
TEST(FirstLineReader, PiecesLimitsAndEncoding) {
  using State = kv::commands::FirstLineReader::State;
  const std::size_t limit = kv::commands::kMaxFirstLine;
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t piece;
    bool ends;  // the peer ends the stream after the bytes
    State state;
    std::string line;
  } cases[] = {
      {"one piece", "GET /x HTTP/1.1\r\nHost: a\r\n", 1000, false, State::line, "GET /x HTTP/1.1\r\n"},
      {"byte by byte", "GET /x\nrest", 1, false, State::line, "GET /x\n"},
      {"still waiting", "GET /x", 2, false, State::reading, ""},
      {"ended without a line feed", "GET /x", 3, true, State::line, "GET /x"},
      {"ended at once", "", 1, true, State::line, ""},
      {"line feed as the last byte allowed", std::string(limit - 1, 'a') + "\n", 4096, false, State::line,
       std::string(limit - 1, 'a') + "\n"},
      {"one byte too long", std::string(limit, 'a') + "\n", 4096, false, State::dropped, ""},
      {"too long, then ended", std::string(limit, 'a'), 8192, true, State::dropped, ""},
      {"a character split across pieces", "GET /\xC3\xA9\n", 6, false, State::line, "GET /\xC3\xA9\n"},
      {"not UTF-8", "GET /\xC3(\n", 100, false, State::dropped, ""},
      {"cut inside a character by the end", "GET /\xE2\x82", 100, true, State::dropped, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kv::commands::FirstLineReader reader;
    State state = State::reading;
    for (std::size_t at = 0; at < c.bytes.size() && state == State::reading; at += c.piece) {
      state = reader.add(std::string_view(c.bytes).substr(at, c.piece));
    }
    if (c.ends) state = reader.end_of_stream();
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(reader.state(), c.state);
    if (c.state == State::line) {
      EXPECT_EQ(reader.line(), c.line);
    }
  }
}

TEST_F(Receiver, RequestLinesAnsweredDroppedOrAccepted) {
  Callback cb = start();
  ASSERT_NE(cb.port, 0);
  ASSERT_EQ(cb.path.size(), std::string("/callback/").size() + 32);
  const std::string other = "/callback/" + std::string(32, '0');
  enum Outcome { not_recognised, dropped };
  struct Case {
    std::string request;
    Outcome outcome;
  } cases[] = {
      {"GET\r\n", not_recognised},
      {"", not_recognised},
      {"GET " + cb.path + "/?code=x HTTP/1.1\r\n", not_recognised},
      {"GET " + other + "?code=x HTTP/1.1\r\n", not_recognised},
      {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", not_recognised},
      {"GET " + cb.path + " HTTP/1.1\r\n", not_recognised},
      {"GET " + cb.path + "?state=1&codes=2 HTTP/1.1\r\n", not_recognised},
      {"GET " + cb.path.substr(0, 20) + "?code=x HTTP/1.1\r\n", not_recognised},
      {"GET //[::1/x?code=1 HTTP/1.1\r\n", not_recognised},             // target that is no URL
      {"GET " + cb.path + "?code=\xFF HTTP/1.1\r\n", dropped},          // not UTF-8
      {"GET " + cb.path + "?code=" + std::string(9000, 'a'), dropped},  // over the line limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 80));
    std::string answer = kvtest::exchange(cb.port, c.request);
    if (c.outcome == dropped) {
      EXPECT_EQ(answer, "");
    } else {
      EXPECT_EQ(answer, full_answer(kNotRecognisedBody));
    }
  }
  EXPECT_TRUE(rec.events().empty());

  // The receiver is still there for the right request.
  EXPECT_EQ(kvtest::exchange(cb.port, "GET " + cb.path + "?code=late HTTP/1.1\r\n\r\n"), full_answer(kSignedInBody));
  auto events = rec.wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "sign-in-code");
  EXPECT_EQ(events[0].payload, "\"late\"");
  EXPECT_EQ(rec.wait_shows(1), 1);
  EXPECT_TRUE(kvtest::refuses(cb.port));
  EXPECT_EQ(rec.events().size(), 1u);
}

TEST_F(Receiver, CodeValuesAsTheFormParserReadsThem) {
  struct Case {
    std::string query_and_more, payload;
  } cases[] = {
      {"?state=s&code=abc&x=y HTTP/1.1\r\n", "\"abc\""},
      {"?code=a+b%21 HTTP/1.1\r\n", "\"a b!\""},
      {"?code=first&code=second HTTP/1.1\r\n", "\"first\""},
      {"?code= HTTP/1.1\r\n", "\"\""},
      {"?code=%22%5C%0A HTTP/1.1\r\n", "\"\\\"\\\\\\n\""},
      {"?code=%C3%A9%FF\tHTTP/1.1\n", "\"\xC3\xA9\xEF\xBF\xBD\""},
      {"?code=no-line-feed-then-close", "\"no-line-feed-then-close\""},
  };
  std::size_t expected_events = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query_and_more);
    Callback cb = start();
    EXPECT_EQ(kvtest::exchange(cb.port, "GET " + cb.path + c.query_and_more), full_answer(kSignedInBody));
    auto events = rec.wait_events(++expected_events);
    ASSERT_EQ(events.size(), expected_events);
    EXPECT_EQ(events.back().name, "sign-in-code");
    EXPECT_EQ(events.back().payload, c.payload);
  }
}

TEST_F(Receiver, DotSegmentsAndOddWhiteSpaceInTheTarget) {
  Callback cb = start();
  // U+3000 IDEOGRAPHIC SPACE separates pieces just like a blank.
  std::string line = "GET\xE3\x80\x80/x/../" + cb.path.substr(1) + "/./?code=n\xE3\x80\x80HTTP/1.1\r\n";
  EXPECT_EQ(kvtest::exchange(cb.port, line), full_answer(kNotRecognisedBody));  // trailing "/"
  line = "GET\xE3\x80\x80/x/%2e%2E/" + cb.path.substr(1) + "?code=n\xE3\x80\x80HTTP/1.1\r\n";
  EXPECT_EQ(kvtest::exchange(cb.port, line), full_answer(kSignedInBody));
  auto events = rec.wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "\"n\"");
}

TEST_F(Receiver, CurlFollowingTheCallback) {
#ifdef _WIN32
  // Under Wine the host's curl is a Linux program that no Windows process owns, so the receiver
  // cannot tell its user and does not answer it; tests/win/services/receiver_peer_test.cpp shows
  // that, with a Windows client of ours following the callback instead.
  if (const char* host_curl = std::getenv("KESTROVA_CURL"); host_curl && *host_curl) {
    GTEST_SKIP() << "the host's curl has no Windows owner";
  }
#endif
  Callback cb = start("null");
  ASSERT_EQ(rec.opened().back().find("https://k.example/auth/signin?callback="), 0u);
  auto run = kvtest::curl({"-sS", "--max-time", "30", cb.url + "?code=from%20curl&state=1"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, kSignedInBody);
  auto events = rec.wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "\"from curl\"");
}

TEST_F(Receiver, SlowPeerIsDroppedAndTheReceiverGoesOn) {
  Callback cb = start();
  std::string slow_answer;
  std::thread slow([&] { slow_answer = kvtest::exchange(cb.port, "GET " + cb.path + "?code=slow", true); });
  slow.join();  // returns once the receiver gives up on the line
  EXPECT_EQ(slow_answer, "");
  EXPECT_TRUE(rec.events().empty());
  EXPECT_EQ(kvtest::exchange(cb.port, "GET " + cb.path + "?code=ok HTTP/1.1\r\n"), full_answer(kSignedInBody));
  auto events = rec.wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "\"ok\"");
}

// Peers that connect and say nothing are read side by side with the browser, each against its
// own deadline: the callback is answered at once, not after the others' time runs out. Beyond
// the receiver's open connections the rest wait their turn in the backlog.
TEST_F(Receiver, SilentPeersDoNotHoldUpTheCallback) {
  struct Case {
    int silent;
    std::chrono::seconds within;
  } cases[] = {{60, std::chrono::seconds(5)},
               // These wait for the first ones' 5 s; the bound only says they are not forgotten.
               {static_cast<int>(kv::commands::kMaxOpenConnections) + 40, std::chrono::seconds(30)}};
  std::size_t expected_events = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.silent);
    Callback cb = start();
    std::deque<kvtest::SilentPeer> silent;
    for (int i = 0; i < c.silent; ++i) ASSERT_TRUE(silent.emplace_back(cb.port).connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the receiver take them

    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(kvtest::exchange(cb.port, "GET " + cb.path + "?code=quick HTTP/1.1\r\n"), full_answer(kSignedInBody));
    auto events = rec.wait_events(++expected_events);
    auto took = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(events.size(), expected_events);
    EXPECT_EQ(events.back().name, "sign-in-code");
    EXPECT_EQ(events.back().payload, "\"quick\"");
    EXPECT_LT(took, c.within);
    // The silent ones never get an answer; they are closed once the receiver is done.
    for (auto& peer : silent) EXPECT_EQ(peer.read_to_end(), "");
  }
}

TEST_F(Receiver, TwoCallsTwoPortsTwoNonces) {
  Callback a = start("\"google\"");
  Callback b = start("\"google\"");
  EXPECT_NE(a.port, b.port);
  EXPECT_NE(a.path, b.path);
  // Each receiver knows only its own nonce.
  EXPECT_EQ(kvtest::exchange(a.port, "GET " + b.path + "?code=b HTTP/1.1\r\n"), full_answer(kNotRecognisedBody));
  EXPECT_EQ(kvtest::exchange(b.port, "GET " + b.path + "?code=b HTTP/1.1\r\n"), full_answer(kSignedInBody));
  EXPECT_EQ(kvtest::exchange(a.port, "GET " + a.path + "?code=a HTTP/1.1\r\n"), full_answer(kSignedInBody));
  auto events = rec.wait_events(2);
  ASSERT_EQ(events.size(), 2u);
  // Each receiver sends its event from its own thread once its answer is out, so the two may
  // arrive in either order.
  std::multiset<std::string> payloads{events[0].payload, events[1].payload};
  EXPECT_EQ(payloads, (std::multiset<std::string>{"\"a\"", "\"b\""}));
  EXPECT_EQ(rec.wait_shows(2), 2);
}

TEST_F(Receiver, LifetimeEndsInSignInFailed) {
  std::string error;
  auto listener = kv::shell::open_loopback_listener(error);
  ASSERT_TRUE(listener) << error;
  std::uint16_t port = listener->port();
  auto receiver = kv::commands::prepare_receiver(std::move(listener), std::string(32, 'a'),
                                                 {rec.host().emit, rec.host().show_main_window},
                                                 std::chrono::milliseconds(300), error);
  ASSERT_TRUE(receiver) << error;
  receiver->go();
  auto events = rec.wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "sign-in-failed");
  EXPECT_EQ(events[0].payload, "null");
  EXPECT_EQ(rec.shows(), 0);
  EXPECT_TRUE(kvtest::refuses(port));
}

TEST_F(Receiver, SlowPeerCannotHoldTheReceiverPastItsLifetime) {
  std::string error;
  auto listener = kv::shell::open_loopback_listener(error);
  ASSERT_TRUE(listener) << error;
  std::uint16_t port = listener->port();
  auto receiver = kv::commands::prepare_receiver(std::move(listener), std::string(32, 'a'),
                                                 {rec.host().emit, rec.host().show_main_window},
                                                 std::chrono::milliseconds(500), error);
  ASSERT_TRUE(receiver);
  receiver->go();
  EXPECT_EQ(kvtest::exchange(port, "GET /callback/", true), "");  // never sends a line feed
  auto events = rec.wait_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "sign-in-failed");
}

TEST_F(Receiver, OpenerFailureRejectsAndNothingFollows) {
  rec.fail_opener("Failed to open the browser");
  auto outcome = kv::commands::dispatch(rec.host(), "start_sign_in",
                                        R"({"server":"https://k.example","challenge":")" + kChallenge + "\"}");
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->value, "Failed to open the browser");
  Callback cb = kvtest::callback_of(rec.opened().back());
  // The abandoned receiver closes its listener without a word.
  for (int i = 0; i < 100 && !kvtest::refuses(cb.port); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(kvtest::refuses(cb.port));
  EXPECT_TRUE(rec.events().empty());
}

TEST_F(Receiver, BadChallengeOpensNothing) {
  for (const std::string& challenge : {std::string(42, 'a'), std::string(44, 'a'), std::string(42, 'a') + "="}) {
    auto outcome = kv::commands::dispatch(rec.host(), "start_sign_in",
                                          R"({"server":"s","challenge":")" + challenge + "\"}");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->value, "bad sign-in challenge");
  }
  EXPECT_TRUE(rec.opened().empty());
  EXPECT_TRUE(rec.events().empty());
}

}  // namespace
