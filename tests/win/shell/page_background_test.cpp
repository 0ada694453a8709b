// The colour the web view paints before the page's first frame: the page's own background for the
// scheme Windows gives apps, read from the page's stylesheet so the two cannot drift apart.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "shell/win/page_background.h"

using kv::shell::Theme;
using kv::shell::win::Rgb;

namespace {

const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The first "--mica: #rrggbb" at or after `from` in the page's stylesheet.
std::optional<Rgb> mica_after(const std::string& css, const std::string& from) {
  const std::size_t start = css.find(from);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t at = css.find("--mica: #", start);
  if (at == std::string::npos) return std::nullopt;
  const unsigned long v = std::stoul(css.substr(at + 9, 6), nullptr, 16);
  return Rgb{static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// Sets AppsUseLightTheme (nullopt: removes it; `as_string`: a value of the wrong type).
void set_light_theme(std::optional<DWORD> value, bool as_string = false) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (!value) RegDeleteValueW(key, L"AppsUseLightTheme");
  else if (as_string) RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"0"), 4);
  else RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), sizeof(DWORD));
  RegCloseKey(key);
}

}  // namespace

TEST(PageBackground, IsThePagesOwnBackgroundInEachScheme) {
  std::ifstream file(KV_TEST_STYLE_CSS);
  ASSERT_TRUE(file) << KV_TEST_STYLE_CSS;
  std::stringstream text;
  text << file.rdbuf();
  const std::string css = text.str();
  const auto light = mica_after(css, ":root {");
  const auto dark = mica_after(css, "@media (prefers-color-scheme: dark)");
  ASSERT_TRUE(light && dark);
  EXPECT_EQ(kv::shell::win::page_background(Theme::light), *light);
  EXPECT_EQ(kv::shell::win::page_background(Theme::dark), *dark);
  EXPECT_NE(*light, *dark);
}

TEST(PageBackground, TheSchemeIsTheAppsColourModeOfWindows) {
  struct Case {
    const char* name;
    std::optional<DWORD> value;
    bool as_string;
    Theme theme;
  };
  const Case cases[] = {
      {"dark", 0, false, Theme::dark},
      {"light", 1, false, Theme::light},
      {"not set", std::nullopt, false, Theme::light},
      {"not a number", 0, true, Theme::light},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_light_theme(c.value, c.as_string);
    EXPECT_EQ(kv::shell::win::system_theme(), c.theme);
  }
  set_light_theme(std::nullopt);
}
