// Challenge check, nonce and the sign-in URL.
#include "commands/signin.h"
#include "url/url.h"

#include <gtest/gtest.h>

#include <set>

namespace {

const std::string kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";  // 43 chars

// Apart from the 42-byte, 44-byte and empty rows, the refused values are exactly 43 bytes long, so
// they fail on their alphabet alone. The é row gets there with 41 + 2 bytes, which shows that
// length is not counted in characters.
TEST(Challenge, ExactlyFortyThreeBase64UrlBytes) {
  struct Case {
    std::string challenge;
    bool ok;
  } cases[] = {
      {kChallenge, true},
      {std::string(43, '_'), true},
      {std::string(43, '-'), true},
      {kChallenge.substr(0, 42), false},
      {kChallenge + "A", false},
      {kChallenge.substr(0, 42) + "=", false},
      {kChallenge.substr(0, 42) + "+", false},
      {kChallenge.substr(0, 42) + "/", false},
      {kChallenge.substr(0, 41) + "\xC3\xA9", false},  // 43 bytes with a non-ASCII letter
      {kChallenge.substr(0, 42) + " ", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::commands::is_valid_challenge(c.challenge), c.ok) << c.challenge;
}

TEST(Nonce, ThirtyTwoLowercaseHexDigitsEachTimeNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto nonce = kv::commands::make_nonce();
    ASSERT_TRUE(nonce);
    EXPECT_EQ(nonce->size(), 32u);
    // Finding no character outside the set also rules out uppercase digits; the length check above
    // is still needed, since an empty string would pass this one.
    EXPECT_EQ(nonce->find_first_not_of("0123456789abcdef"), std::string::npos) << *nonce;
    // insert reports false for a value already in the set, so a repeat among the eight nonces
    // fails.
    EXPECT_TRUE(seen.insert(*nonce).second);
  }
}

// Slashes at the end of the server are dropped before the path is added, so "///" leaves just the
// path, while a base path such as /base is kept. A provider that is absent, empty or in other
// letter case leads to the general page, and its name is left out of the URL.
TEST(SignInUrl, ProviderPageOnlyForExactProviderNames) {
  const std::string cb = "http://127.0.0.1:5123/callback/00ff";
  // cb percent-encoded by hand, so the expected URLs do not depend on the encoder being tested.
  const std::string enc = "http%3A%2F%2F127.0.0.1%3A5123%2Fcallback%2F00ff";
  struct Case {
    std::string server;
    std::optional<std::string> provider;
    std::string url;
  } cases[] = {
      {"https://k.example", "google",
       "https://k.example/auth/signin/start?provider=google&callback=" + enc + "&challenge=" + kChallenge},
      {"https://k.example/", "microsoft",
       "https://k.example/auth/signin/start?provider=microsoft&callback=" + enc + "&challenge=" + kChallenge},
      {"https://k.example///", "Microsoft",
       "https://k.example/auth/signin?callback=" + enc + "&challenge=" + kChallenge},
      {"https://k.example", "Google", "https://k.example/auth/signin?callback=" + enc + "&challenge=" + kChallenge},
      {"https://k.example", "", "https://k.example/auth/signin?callback=" + enc + "&challenge=" + kChallenge},
      {"https://k.example", std::nullopt, "https://k.example/auth/signin?callback=" + enc + "&challenge=" + kChallenge},
      {"http://127.0.0.1:47615/base//", std::nullopt,
       "http://127.0.0.1:47615/base/auth/signin?callback=" + enc + "&challenge=" + kChallenge},
      {"///", "google", "/auth/signin/start?provider=google&callback=" + enc + "&challenge=" + kChallenge},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv::commands::sign_in_url(c.server, c.provider, cb, kChallenge), c.url) << c.server;
  }
}

TEST(SignInUrl, CallbackIsFullyEncodedAndDecodesBack) {
  // 65535 is the highest port number, giving the longest port text a callback can have.
  std::string cb = kv::commands::callback_url(65535, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(cb, "http://127.0.0.1:65535/callback/0123456789abcdef0123456789abcdef");
  auto url = kv::url::parse(kv::commands::sign_in_url("https://k.example/", "google", cb, kChallenge));
  ASSERT_TRUE(url);
  auto pairs = kv::url::form_parse(*url->query);
  ASSERT_EQ(pairs.size(), 3u);
  // Order matters here: provider is pair 0, callback pair 1 and challenge pair 2.
  EXPECT_EQ(pairs[1].first, "callback");
  EXPECT_EQ(pairs[1].second, cb);
  // Neither "google" nor the challenge contains a colon or slash, so one found in the raw query
  // could only come from an unencoded callback.
  EXPECT_EQ(url->query->find(':'), std::string::npos);
  EXPECT_EQ(url->query->find('/'), std::string::npos);
}

}  // namespace
