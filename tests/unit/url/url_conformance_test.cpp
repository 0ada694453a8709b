// The URL parser against the web-platform-tests URL cases (special schemes only).
#include "url/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

using kv::url::ParseStatus;

// The parser keeps a missing query apart from an empty one, but the expected "search" is "" for
// both; the same goes for the fragment below.
std::string search_of(const kv::url::Url& u) { return u.query && !u.query->empty() ? "?" + *u.query : ""; }
std::string hash_of(const kv::url::Url& u) { return u.fragment && !u.fragment->empty() ? "#" + *u.fragment : ""; }

bool special_prefix(const std::string& s) {
  // Without a colon, find gives npos and the whole string is taken as the scheme.
  std::string scheme = s.substr(0, s.find(':'));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return kv::url::is_special_scheme(scheme);
}

TEST(UrlConformance, SpecialSchemeCasesOfUrlTestData) {
  std::filesystem::path file = std::filesystem::path(KESTROVA_TESTDATA_DIR) / "url" / "urltestdata.json";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "URL test data not found at " << file;
  std::ifstream in(file);
  auto cases = nlohmann::json::parse(in);
  int checked = 0, left_out = 0;
  for (const auto& c : cases) {
    // The data array mixes plain strings, used as section comments, with the case objects.
    if (!c.is_object()) continue;
    std::string input = c["input"];
    const auto& base_value = c["base"];
    if (!base_value.is_null() && !special_prefix(base_value.get<std::string>())) continue;
    bool failure = c.value("failure", false);
    // "protocol" carries its colon, so "https:" is cut to "https". Failure cases are let through
    // before that field is read, since they have no parsed result to describe.
    if (!failure && !kv::url::is_special_scheme(
                        c["protocol"].get<std::string>().substr(0, c["protocol"].get<std::string>().size() - 1))) {
      continue;
    }
    std::optional<kv::url::Url> base;
    if (!base_value.is_null()) {
      ParseStatus bs;
      base = kv::url::parse(base_value.get<std::string>(), nullptr, bs);
      // Cases dropped for their base are not added to `left_out`.
      if (bs == ParseStatus::unsupported) continue;
      ASSERT_TRUE(base) << "base " << base_value;
    }
    ParseStatus status;
    auto url = kv::url::parse(input, base ? &*base : nullptr, status);
    if (status == ParseStatus::unsupported) {
      ++left_out;  // needs IDNA tables (non-ASCII or Punycode hosts), or a non-special scheme
      continue;
    }
    ++checked;
    SCOPED_TRACE("input " + nlohmann::json(input).dump() + " base " + base_value.dump());
    if (failure) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      continue;
    }
    // A failed ASSERT leaves the whole test, so later cases would not run; the EXPECTs below let
    // the loop go on.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), c["href"]);
    EXPECT_EQ(url->scheme + ":", c["protocol"]);
    EXPECT_EQ(url->username, c["username"]);
    EXPECT_EQ(url->password, c["password"]);
    // A null host or port is compared as "".
    EXPECT_EQ(url->host.value_or(""), c["hostname"]);
    EXPECT_EQ(url->port ? std::to_string(*url->port) : "", c["port"]);
    EXPECT_EQ(url->path, c["pathname"]);
    EXPECT_EQ(search_of(*url), c["search"]);
    EXPECT_EQ(hash_of(*url), c["hash"]);
    // Not every case states an origin.
    if (c.contains("origin")) {
      EXPECT_EQ(url->origin(), c["origin"]);
    }
  }
  std::cout << "checked " << checked << " cases; left out " << left_out << " that need IDNA or a non-special scheme\n";
}

// The receiver builds its request URL as "http://127.0.0.1" + target; these are the shapes it sees.
TEST(UrlParse, RequestTargets) {
  struct Case {
    std::string target;
    std::optional<std::string> path;  // nullopt: parse fails
    std::optional<std::string> query;
  } cases[] = {
      {"/callback/abc?code=1", "/callback/abc", "code=1"},
      {"/callback/./abc", "/callback/abc", std::nullopt},
      {"/x/../callback/abc?", "/callback/abc", ""},
      {"/callback/%61bc", "/callback/%61bc", std::nullopt},
      {"/callback/abc/", "/callback/abc/", std::nullopt},
      {"", "/", std::nullopt},
      {"//evil.example/callback", "//evil.example/callback", std::nullopt},
      {"@", std::nullopt, std::nullopt},
      {":99999/", std::nullopt, std::nullopt},
      {"/a b?c d#e", "/a%20b", "c%20d"},
  };
  for (const auto& c : cases) {
    auto url = kv::url::parse("http://127.0.0.1" + c.target);
    SCOPED_TRACE(c.target);
    // Must be an ASSERT: once both sides agree, the check on `url` also covers dereferencing
    // `c.path`.
    ASSERT_EQ(url.has_value(), c.path.has_value());
    if (!url) continue;
    EXPECT_EQ(url->path, *c.path);
    // Compares the optionals themselves, so a bare "?" (empty query) differs from no query at all.
    EXPECT_EQ(url->query, c.query);
  }
}

}  // namespace
