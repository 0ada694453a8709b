// UTF-8 <-> UTF-16 for every Win32 call of the shell: well-formed text round-trips, anything
// ill-formed becomes U+FFFD instead of failing or being dropped.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/win/utf16.h"

namespace kv::shell::win {
namespace {

struct RoundTrip {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

TEST(Wide, WellFormedRoundTrips) {
  const RoundTrip cases[] = {
      {"empty", "", L""},
      {"ascii", "Kestrova --autostart", L"Kestrova --autostart"},
      {"two_bytes", "Grüße", L"Gr\u00fc\u00dfe"},
      {"three_bytes", "日本語 – ☃", L"\u65e5\u672c\u8a9e \u2013 \u2603"},
      {"four_bytes", "😀𝄞", L"\xD83D\xDE00\xD834\xDD1E"},
      {"embedded_zero", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"edges", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
       L"\x7f\x80\x7ff\x800\xffff\xD800\xDC00\xDBFF\xDFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_wide(c.utf8), c.wide) << c.name;
    EXPECT_EQ(wide_to_utf8(c.wide), c.utf8) << c.name;
  }
}

TEST(Wide, IllFormedUtf8BecomesReplacement) {
  const std::pair<std::string, std::wstring> cases[] = {
      {"a\xff"
       "b",
       L"a\xfffd"
       L"b"},
      {"\xc3", L"\xfffd"},  // cut short at the end
      {"\xe6\x97"
       "x",
       L"\xfffd"
       L"x"},                                             // cut short before an ASCII byte
      {"\xc0\xaf", L"\xfffd\xfffd"},                      // overlong
      {"\xed\xa0\x80", L"\xfffd\xfffd\xfffd"},            // an encoded surrogate
      {"\xf4\x90\x80\x80", L"\xfffd\xfffd\xfffd\xfffd"},  // above U+10FFFF
  };
  for (const auto& [utf8, wide] : cases) EXPECT_EQ(utf8_to_wide(utf8), wide);
}

TEST(Wide, UnpairedSurrogatesBecomeReplacement) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"a\xD800"
       L"b",
       "a\xef\xbf\xbd"
       "b"},
      {L"\xDC00", "\xef\xbf\xbd"},
      {L"\xD83D", "\xef\xbf\xbd"},
      {L"\xDE00\xD83D", "\xef\xbf\xbd\xef\xbf\xbd"},  // the wrong order
  };
  for (const auto& [wide, utf8] : cases) EXPECT_EQ(wide_to_utf8(wide), utf8);
}

// For names that must be exact: ill-formed text is refused, not repaired.
TEST(Wide, WidenRefusesWhatItWouldHaveToRepair) {
  const std::pair<std::string, std::optional<std::wstring>> cases[] = {
      {"", std::wstring()},
      {"user.io.kestrova", std::wstring(L"user.io.kestrova")},
      {"Zoë 😀", std::wstring(L"Zo\u00eb \xD83D\xDE00")},
      {"a\xff", std::nullopt},
      {"\xc3", std::nullopt},              // cut short at the end
      {"\xed\xa0\x80", std::nullopt},      // an encoded surrogate
      {"\xf4\x90\x80\x80", std::nullopt},  // above U+10FFFF
  };
  for (const auto& [utf8, wide] : cases) EXPECT_EQ(widen(utf8), wide) << utf8;
}

}  // namespace
}  // namespace kv::shell::win
