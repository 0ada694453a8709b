// The WebView2 IID table: every row well-formed and unique, and every declared interface bound to
// the row of its own name.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "shell/win/webview2/iids.h"
#include "shell/win/webview2/webview2.h"

namespace wv2 = kv::shell::win::wv2;

namespace {

// Checks the IID table from both sides: the rows for their form and uniqueness, and the declared
// C++ interfaces for being bound to the right row. This helper sets the strict form, 36 characters
// with dashes at 8, 13, 18 and 23 and lower-case hex digits elsewhere, which is narrower than what
// parse_iid accepts. The uniqueness test compares plain text and so depends on that one spelling.
// The last test goes from interface to row and then back, so neither can be added alone.
bool lower_hex_guid_text(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

TEST(WebView2Iids, EveryRowIsANamedLowerCaseGuid) {
  for (const wv2::IidRow& row : wv2::iid_table()) {
    SCOPED_TRACE(row.name);
    // 13 is the length of "ICoreWebView2", so only the prefix is compared.
    EXPECT_EQ(std::strncmp(row.name, "ICoreWebView2", 13), 0);
    EXPECT_TRUE(lower_hex_guid_text(row.text)) << row.text;
    EXPECT_TRUE(wv2::parse_iid(row.text).has_value());
  }
}

TEST(WebView2Iids, NoNameAndNoIidTwice) {
  std::set<std::string> names, iids;
  for (const wv2::IidRow& row : wv2::iid_table()) {
    // insert() reports false in second when the entry was already there, so the message names the
    // later of the two rows.
    EXPECT_TRUE(names.insert(row.name).second) << "name twice: " << row.name;
    EXPECT_TRUE(iids.insert(row.text).second) << "IID twice: " << row.text << " (" << row.name << ")";
  }
}

// Spot checks of rows against the published reference, as the runtime compares them byte by byte:
// a swapped digit would read as an older runtime and silently lose what the interface adds.
TEST(WebView2Iids, LaterInterfacesMatchTheReference) {
  // Holds the first and the last part of a GUID. The parts in between are not compared here.
  struct Case {
    IID iid;
    unsigned long data1;
    unsigned char last;
  };
  const Case cases[] = {
      {wv2::iid_of<wv2::ICoreWebView2_11>(), 0x0be78e56ul, 0xdb},
      {wv2::iid_of<wv2::ICoreWebView2_19>(), 0x6921f954ul, 0x68},
      {wv2::iid_of<wv2::ICoreWebView2Settings3>(), 0xfdb5ab74ul, 0xba},
      {wv2::iid_of<wv2::ICoreWebView2Settings5>(), 0x183e7052ul, 0x39},
      {wv2::iid_of<wv2::ICoreWebView2Controller2>(), 0xc979903eul, 0xab},
      {wv2::iid_of<wv2::ICoreWebView2ProcessFailedEventHandler>(), 0x79e0aea4ul, 0xf1},
      {wv2::iid_of<wv2::ICoreWebView2NewBrowserVersionAvailableEventHandler>(), 0xf9a2976eul, 0x14},
      {wv2::iid_of<wv2::ICoreWebView2ProcessFailedEventArgs>(), 0x8155a9a4ul, 0xca},
      {wv2::iid_of<wv2::ICoreWebView2ContextMenuRequestedEventHandler>(), 0x04d3fe1dul, 0x3c},
      {wv2::iid_of<wv2::ICoreWebView2ContextMenuRequestedEventArgs>(), 0xa1d309eeul, 0x03},
      {wv2::iid_of<wv2::ICoreWebView2ContextMenuTarget>(), 0xb8611d99ul, 0x72},
      {wv2::iid_of<wv2::ICoreWebView2ScriptDialogOpeningEventHandler>(), 0xef381bf9ul, 0xfb},
      {wv2::iid_of<wv2::ICoreWebView2ScriptDialogOpeningEventArgs>(), 0x7390bb70ul, 0xd6},
  };
  for (const Case& c : cases) {
    // The trace shows data1 as a decimal number, so convert it before looking for it in the table.
    SCOPED_TRACE(c.data1);
    EXPECT_EQ(c.iid.Data1, c.data1);
    // Data4[7] is the last byte, the final two digits of the text: for an IID ending in 775e it
    // would be 0x5e.
    EXPECT_EQ(c.iid.Data4[7], c.last);
  }
}

// Upper-case and mixed-case digits are accepted, as the first group and "4d94" show. The first
// three groups become numbers, while the last two fill Data4 byte by byte in the order written.
TEST(WebView2Iids, ParsesTheTextualFormOnly) {
  const auto iid = wv2::parse_iid("76ECEACB-0462-4d94-ac83-423a6793775e");
  ASSERT_TRUE(iid.has_value());
  EXPECT_EQ(iid->Data1, 0x76eceacbul);
  EXPECT_EQ(iid->Data2, 0x0462);
  EXPECT_EQ(iid->Data3, 0x4d94);
  const unsigned char tail[8] = {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e};
  EXPECT_EQ(std::memcmp(iid->Data4, tail, 8), 0);
  // Each text breaks one rule: empty, no dashes, braces around it, 35 characters, 37 characters,
  // an underscore for a dash, a "g" among the digits, and a space inside the last group.
  for (const char* bad : {"", "76eceacb04624d94ac83423a6793775e", "{76eceacb-0462-4d94-ac83-423a6793775e}",
                          "76eceacb-0462-4d94-ac83-423a6793775", "76eceacb-0462-4d94-ac83-423a6793775e0",
                          "76eceacb_0462-4d94-ac83-423a6793775e", "76eceacb-0462-4d94-ac8g-423a6793775e",
                          "76eceacb-0462-4d94-ac83-423a6793 75e"}) {
    EXPECT_FALSE(wv2::parse_iid(bad).has_value()) << bad;
  }
}

// Each declared interface answers with the IID of the row named like it, and no row is left
// without its interface.
TEST(WebView2Iids, EachDeclaredInterfaceHasItsRow) {
  std::set<std::string> declared;
// The text and the type both come from the one macro argument, so they cannot drift apart. The
// ASSERT ends the test at the first interface without a row, before the empty optional would be
// dereferenced.
#define KV_CHECK(name) \
  do { \
    declared.insert(#name); \
    const auto row = wv2::iid_named(#name); \
    ASSERT_TRUE(row.has_value()) << #name " has no row"; \
    EXPECT_TRUE(IsEqualIID(*row, wv2::iid_of<wv2::name>())) << #name " is bound to another row"; \
  } while (0)
  KV_CHECK(ICoreWebView2Environment);
  KV_CHECK(ICoreWebView2EnvironmentOptions);
  KV_CHECK(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
  KV_CHECK(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
  KV_CHECK(ICoreWebView2Controller);
  KV_CHECK(ICoreWebView2);
  KV_CHECK(ICoreWebView2Settings);
  KV_CHECK(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler);
  KV_CHECK(ICoreWebView2WebResourceRequestedEventHandler);
  KV_CHECK(ICoreWebView2WebResourceRequestedEventArgs);
  KV_CHECK(ICoreWebView2WebResourceRequest);
  KV_CHECK(ICoreWebView2WebResourceResponse);
  KV_CHECK(ICoreWebView2WebMessageReceivedEventHandler);
  KV_CHECK(ICoreWebView2WebMessageReceivedEventArgs);
  KV_CHECK(ICoreWebView2NavigationStartingEventHandler);
  KV_CHECK(ICoreWebView2NavigationStartingEventArgs);
  KV_CHECK(ICoreWebView2NewWindowRequestedEventHandler);
  KV_CHECK(ICoreWebView2NewWindowRequestedEventArgs);
  KV_CHECK(ICoreWebView2_11);
  KV_CHECK(ICoreWebView2_19);
  KV_CHECK(ICoreWebView2Settings3);
  KV_CHECK(ICoreWebView2Settings5);
  KV_CHECK(ICoreWebView2Controller2);
  KV_CHECK(ICoreWebView2ProcessFailedEventHandler);
  KV_CHECK(ICoreWebView2NewBrowserVersionAvailableEventHandler);
  KV_CHECK(ICoreWebView2ProcessFailedEventArgs);
  KV_CHECK(ICoreWebView2ContextMenuRequestedEventHandler);
  KV_CHECK(ICoreWebView2ContextMenuRequestedEventArgs);
  KV_CHECK(ICoreWebView2ContextMenuTarget);
  KV_CHECK(ICoreWebView2ScriptDialogOpeningEventHandler);
  KV_CHECK(ICoreWebView2ScriptDialogOpeningEventArgs);
#undef KV_CHECK
  // The way back: a row whose interface is not in the list above fails here, so a new row needs
  // its own KV_CHECK line.
  for (const wv2::IidRow& row : wv2::iid_table()) EXPECT_TRUE(declared.count(row.name)) << row.name;
  // An unknown name gives an empty result and not some default IID.
  EXPECT_FALSE(wv2::iid_named("ICoreWebView2Nonexistent").has_value());
}
