// Clipboard: the "HTML Format" payload's offsets, and what the clipboard holds after each write,
// read back with the system's own calls. (run.py reads the same writes from the X side.)
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>

#include "shell/win/cf_html.h"
#include "shell/win/facilities.h"
#include "shell/win/utf16.h"

namespace kv::shell::win {
namespace {

// `size` is where the header ends, which must equal `start_html`, since the document follows the
// header directly.
struct Header {
  std::string version;
  std::size_t start_html = 0, end_html = 0, start_fragment = 0, end_fragment = 0;
  std::size_t size = 0;  // bytes up to the first "<"
};

// Reads the header the way a consumer does: "Name:digits" lines, in order.
std::optional<Header> read_header(const std::string& data) {
  Header h;
  std::size_t pos = 0;
  // `names` and `fields` run in parallel. The first slot is null because the version is kept as
  // text, so index 0 must not reach the dereference below.
  const char* names[] = {"Version", "StartHTML", "EndHTML", "StartFragment", "EndFragment"};
  std::size_t* fields[] = {nullptr, &h.start_html, &h.end_html, &h.start_fragment, &h.end_fragment};
  for (int i = 0; i < 5; ++i) {
    const std::size_t eol = data.find("\r\n", pos);
    if (eol == std::string::npos) return std::nullopt;
    const std::string line = data.substr(pos, eol - pos);
    const std::string prefix = std::string(names[i]) + ":";
    if (line.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string value = line.substr(prefix.size());
    if (i == 0) {
      h.version = value;
    } else {
      // Each offset has exactly ten digits, so the header's length does not depend on the numbers
      // in it. Checking for digits first also keeps signs and blanks away from stoul, which would
      // accept them.
      if (value.size() != 10 || value.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
      *fields[i] = std::stoul(value);
    }
    pos = eol + 2;
  }
  h.size = pos;
  return h;
}

// Checks the payload from both sides: the offsets must cut out the exact fragment and document,
// and the markers must sit right against the fragment. An empty fragment has equal start and end
// offsets.
void expect_cf_html(const std::string& data, const std::string& fragment) {
  const auto h = read_header(data);
  ASSERT_TRUE(h) << data;
  EXPECT_EQ(h->version, "0.9");
  EXPECT_EQ(h->start_html, h->size);
  EXPECT_EQ(h->end_html, data.size());
  // The order is asserted before any cutting: with start past end the unsigned subtraction would
  // wrap to a huge length, and substr throws when its start lies past the data.
  ASSERT_LE(h->start_fragment, h->end_fragment);
  ASSERT_LE(h->end_fragment, data.size());
  EXPECT_EQ(data.substr(h->start_fragment, h->end_fragment - h->start_fragment), fragment);
  EXPECT_EQ(data.substr(h->start_html, h->end_html - h->start_html),
            "<html><body><!--StartFragment-->" + fragment + "<!--EndFragment--></body></html>");
  // The start marker is 20 bytes long and the end marker 18. With "<html><body>" taking 12 bytes,
  // the fragment starts 32 bytes after the header.
  EXPECT_EQ(data.substr(h->start_fragment - 20, 20), "<!--StartFragment-->");
  EXPECT_EQ(data.substr(h->end_fragment, 18), "<!--EndFragment-->");
}

// The non-ASCII row separates bytes from characters: "ü" counts as two. The last row holds an end
// marker of its own, so only the offsets, not a search for the marker, find the true end.
const char* const kFragments[] = {
    "",
    "<a href=\"https://example.com/book/x\">Book a call</a>",
    "<b>Grüße</b> – 日本語 😀",
    "<p>line one\r\nline two</p>",
    "text with <!--EndFragment--> inside",
};

TEST(CfHtml, OffsetsTable) {
  for (const char* fragment : kFragments) {
    SCOPED_TRACE(fragment);
    expect_cf_html(cf_html(fragment), fragment);
  }
}

// ---- the system clipboard ----------------------------------------------------------------

std::optional<std::wstring> clipboard_text() {
  // nullopt stands both for a clipboard that could not be opened and for one without text; an
  // empty text comes back as an engaged, empty string.
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::wstring> out;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      // The memory belongs to the clipboard, so the text is copied while the handle is locked and
      // the clipboard is still open.
      out = std::wstring(p);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return out;
}

std::optional<std::string> clipboard_html() {
  // Registering a name that is already known returns its existing id, so this finds the same
  // format that the writer used.
  const UINT format = RegisterClipboardFormatW(L"HTML Format");
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::string> out;
  if (HANDLE h = GetClipboardData(format)) {
    if (auto* p = static_cast<const char*>(GlobalLock(h))) {
      out = std::string(p);  // zero-terminated
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return out;
}

bool has_format(UINT format) {
  if (!OpenClipboard(nullptr)) return false;
  bool found = false;
  // Enumeration starts from 0 and returns 0 at the end. The system also lists formats it can
  // convert to, so leftover CF_TEXT would show up as CF_UNICODETEXT too.
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) found = found || f == format;
  CloseClipboard();
  return found;
}

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvClipboardTestOwner";
    // The class stays registered after the first test, so later calls fail in the same process.
    // The result is ignored because the window can then be created from the existing class.
    RegisterClassExW(&wc);
    // A message-only window is never shown, yet it can own the clipboard.
    owner_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override { DestroyWindow(owner_); }
  HWND owner_ = nullptr;
};

struct TextCase {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

TEST_F(Clipboard, TextTable) {
  // Invalid UTF-8 is replaced, not refused: the single byte FF becomes one U+FFFD and its
  // neighbours stay. That literal is split because "b" would otherwise be read as part of the hex
  // escape.
  const TextCase cases[] = {
      {"ascii", "https://example.com/book/abc/intro", L"https://example.com/book/abc/intro"},
      {"non_ascii", "Grüße – 日本語 😀", L"Gr\u00fc\u00dfe \u2013 \u65e5\u672c\u8a9e \U0001F600"},
      {"lines", "one\r\ntwo", L"one\r\ntwo"},
      {"empty", "", L""},
      {"ill_formed",
       "a\xff"
       "b",
       L"a\ufffdb"},
  };
  // A caller may have no window, so a null owner must store the same texts as a real one.
  for (HWND owner : {owner_, static_cast<HWND>(nullptr)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (owner ? " (own window)" : " (no window)"));
      ASSERT_EQ(clipboard_write_text(owner, c.utf8), std::nullopt);
      EXPECT_EQ(clipboard_text(), std::optional<std::wstring>(c.wide));
    }
  }
}

TEST_F(Clipboard, HtmlWithPlainAlternative) {
  for (const char* fragment : kFragments) {
    SCOPED_TRACE(fragment);
    // The prefix makes the two formats differ, so a writer that put the fragment into both would
    // be caught.
    const std::string alt = std::string("plain: ") + fragment;
    ASSERT_EQ(clipboard_write_html(owner_, fragment, alt), std::nullopt);
    const auto html = clipboard_html();
    ASSERT_TRUE(html);
    expect_cf_html(*html, fragment);
    EXPECT_EQ(clipboard_text(), std::optional<std::wstring>(utf8_to_wide(alt)));
  }
}

TEST_F(Clipboard, HtmlAloneReplacesEarlierText) {
  ASSERT_EQ(clipboard_write_text(owner_, "earlier text"), std::nullopt);
  ASSERT_EQ(clipboard_write_html(owner_, "<i>only html</i>", std::nullopt), std::nullopt);
  const auto html = clipboard_html();
  ASSERT_TRUE(html);
  expect_cf_html(*html, "<i>only html</i>");
  // With no alternative given, the earlier text has to disappear; otherwise a plain-text paste
  // would deliver content unrelated to the HTML.
  EXPECT_FALSE(has_format(CF_UNICODETEXT));
}

TEST_F(Clipboard, TextReplacesEarlierHtml) {
  ASSERT_EQ(clipboard_write_html(owner_, "<i>earlier</i>", std::string("earlier")), std::nullopt);
  ASSERT_EQ(clipboard_write_text(owner_, "now"), std::nullopt);
  // The reverse case: stale HTML left beside the new text would win in programs that prefer the
  // richer format.
  EXPECT_FALSE(has_format(RegisterClipboardFormatW(L"HTML Format")));
  EXPECT_EQ(clipboard_text(), std::optional<std::wstring>(L"now"));
}

// A fragment with an ill-formed byte is stored as well-formed UTF-8, so the offsets still
// count the bytes a reader sees.
TEST_F(Clipboard, HtmlIllFormedUtf8) {
  ASSERT_EQ(clipboard_write_html(owner_,
                                 "<b>a\xff"
                                 "b</b>",
                                 std::nullopt),
            std::nullopt);
  // The bad byte grows from one byte to three (EF BF BD), so the fragment goes from 10 bytes to
  // 12. Offsets taken before the replacement would end two bytes short.
  const auto html = clipboard_html();
  ASSERT_TRUE(html);
  expect_cf_html(*html,
                 "<b>a\xef\xbf\xbd"
                 "b</b>");
}

// The payload is a zero-terminated text: a zero byte from the page would end it before the
// offsets do, so it is stored as U+FFFD and a reader sees the whole document.
TEST_F(Clipboard, HtmlZeroByte) {
  // The explicit lengths are needed because a string built from a literal alone stops at its first
  // zero byte.
  const std::string fragments[] = {std::string("<b>a\0b</b>", 10), std::string("\0", 1),
                                   std::string("<i>x</i>\0\0", 10)};
  const char* const stored[] = {
      "<b>a\xef\xbf\xbd"
      "b</b>",
      "\xef\xbf\xbd", "<i>x</i>\xef\xbf\xbd\xef\xbf\xbd"};
  for (std::size_t i = 0; i < std::size(fragments); ++i) {
    SCOPED_TRACE(i);
    // Looks at the builder's result directly, since clipboard_html() stops reading at a zero byte
    // and could not show one.
    EXPECT_EQ(cf_html(fragments[i]).find('\0'), std::string::npos);
    ASSERT_EQ(clipboard_write_html(owner_, fragments[i], std::nullopt), std::nullopt);
    const auto html = clipboard_html();
    ASSERT_TRUE(html);
    expect_cf_html(*html, stored[i]);
  }
}

}  // namespace
}  // namespace kv::shell::win
