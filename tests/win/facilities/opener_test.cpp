// URL opener and reveal. The driver (run.py) makes a recording script the desktop's default
// handler of http, https, mailto and tel links; Wine's winebrowser hands ShellExecuteW's URLs to
// it. KV_TEST_OPENER_LOG is the file it appends each URL to.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/win/facilities.h"
#include "shell/win/utf16.h"
#include "tests/win/facilities/test_env.h"

namespace kv::shell::win {
namespace {

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  const auto text = test::read_file(path);
  if (!text) return out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text->find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text->substr(start, nl - start));
  return out;
}

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto log = test::env("KV_TEST_OPENER_LOG");
    if (!log) GTEST_SKIP() << "KV_TEST_OPENER_LOG is not set (run through run.py)";
    log_ = test::wine_path(*log);
  }
  // Waits until the handler has recorded `count` URLs (or a while has passed).
  std::vector<std::string> wait_for(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto got = lines(log_);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      got = lines(log_);
    }
    return got;
  }
  std::string log_;
};

// Registers the tel: scheme with the handler that http: links have (the prefix is private).
void register_tel() {
  wchar_t command[1024];
  DWORD size = sizeof command;
  ASSERT_EQ(
      RegGetValueW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", nullptr, RRF_RT_REG_SZ, nullptr, command, &size),
      ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"tel", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
  RegCloseKey(key);
  ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, L"tel\\shell\\open\\command", nullptr, REG_SZ, command, size),
            ERROR_SUCCESS);
}

TEST_F(Opener, UrlsReachTheDefaultHandler) {
  struct Case {
    std::string url;
    std::string arrives;
  };
  const Case cases[] = {
      {"https://example.com/p?q=1#frag", "https://example.com/p?q=1#frag"},
      {"http://127.0.0.1:47615/book/abc/intro", "http://127.0.0.1:47615/book/abc/intro"},
      {"mailto:someone@example.com?subject=Hello%20there", "mailto:someone@example.com?subject=Hello%20there"},
      // Characters that could end the handler's quoted argument arrive encoded.
      {"https://example.com/a b\"c", "https://example.com/a%20b%22c"},
      {"mailto:a@example.com?subject=\"quoted\" words", "mailto:a@example.com?subject=%22quoted%22%20words"},
      {"HTTPS://Example.COM/x", "https://example.com/x"},
      {"https://example.com/\xc3\xa4", "https://example.com/%C3%A4"},
  };
  std::vector<std::string> want;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_EQ(open_url(c.url), std::nullopt);
    want.push_back(c.arrives);
    EXPECT_EQ(wait_for(want.size()), want);
  }

  // tel: has no handler in a fresh Wine prefix: the system's answer comes back.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"tel");
  EXPECT_EQ(open_url("tel:+4912345"), "No application is associated with this kind of link");
  register_tel();
  EXPECT_EQ(open_url("tel:+4912345"), std::nullopt);
  want.push_back("tel:+4912345");
  EXPECT_EQ(wait_for(want.size()), want);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"tel");

  const std::string refused[] = {
      "file:///C:/windows/win.ini",
      "javascript:alert(1)",
      "C:\\windows\\notepad.exe",
      "notepad.exe",
      "ftp://example.com/",
      "data:text/html,hi",
      "",
      "https:example.com",
      "vbscript:msgbox",
      "ms-settings:privacy",
      "\\\\server\\share\\x",
      "http://exa\nmple.com/",
      "search-ms:query=x",
      "https://",
      "about:blank",
  };
  for (const auto& url : refused) EXPECT_EQ(open_url(url), "Not allowed to open url " + url) << url;
  // Nothing more reaches the handler.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(lines(log_), want);
}

TEST(Reveal, RefusesWhatIsNotALocalAbsolutePath) {
  const std::string refused[] = {
      "",
      "relative\\file.txt",
      "..\\up.txt",
      "\\\\server\\share\\x.txt",
      "//server/share/x.txt",
      "\\\\?\\C:\\windows\\win.ini",
      "file:///C:/windows/win.ini",
      "https://example.com/",
      "C:",
      "C:win.ini",
      "C:\\windows\\win.ini:stream",
      "C:\\win\ndows",
      "\\windows\\win.ini",
  };
  for (const auto& path : refused) {
    std::optional<std::optional<std::string>> got;
    reveal_item(path, [&](std::optional<std::string> error) { got = error; });
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(*got, "Not allowed to reveal path " + path) << path;
  }
}

// Visible top-level windows of the file manager (Wine's and Windows' window classes).
std::vector<HWND> folder_windows(const std::wstring& title) {
  struct Search {
    std::wstring title;
    std::vector<HWND> found;
  } search{title, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        wchar_t cls[64] = {0}, text[256] = {0};
        GetClassNameW(window, cls, 64);
        GetWindowTextW(window, text, 256);
        const std::wstring name(cls);
        if (IsWindowVisible(window) && (name == L"ExplorerWClass" || name == L"CabinetWClass") &&
            _wcsicmp(text, search->title.c_str()) == 0)
          search->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(Reveal, ExistingAndMissingItems) {
  std::optional<std::optional<std::string>> got;
  reveal_item("C:\\no\\such\\item.txt", [&](std::optional<std::string> error) { got = error; });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "No such file or folder: C:\\no\\such\\item.txt");

  // A folder window left from before would hide whether this call opened one.
  for (HWND window : folder_windows(L"windows")) PostMessageW(window, WM_CLOSE, 0, 0);
  for (int i = 0; i < 100 && !folder_windows(L"windows").empty(); ++i) Sleep(100);
  got.reset();
  reveal_item("C:/windows/win.ini", [&](std::optional<std::string> error) { got = error; });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::nullopt);
  // The file manager shows the item's folder; closed again, so nothing outlives the test.
  std::vector<HWND> shown;
  for (int i = 0; i < 200 && shown.empty(); ++i) {
    shown = folder_windows(L"windows");
    if (shown.empty()) Sleep(100);
  }
  EXPECT_FALSE(shown.empty());
  for (HWND window : shown) PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace
}  // namespace kv::shell::win
