// Each method we call sits in the vtable slot the published reference gives it (counted there:
// IUnknown's three first, then the interface's methods in order). The slot comes from the
// compiler's pointer to the virtual member (MinGW-w64 uses the Itanium ABI: 1 + byte offset into
// the vtable), so a method added, dropped or moved in webview2.h fails here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "shell/win/webview2/webview2.h"

namespace wv2 = kv::shell::win::wv2;

namespace {

template <class Member>
std::ptrdiff_t slot(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw[2];
  std::memcpy(raw, &member, sizeof raw);
  EXPECT_EQ(raw[0] % static_cast<std::ptrdiff_t>(sizeof(void*)), 1) << "not a virtual member";
  return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

}  // namespace

TEST(WebView2Vtables, CoreWebView2) {
  using I = wv2::ICoreWebView2;
  EXPECT_EQ(slot(&I::get_Settings), 3);
  EXPECT_EQ(slot(&I::Navigate), 5);
  EXPECT_EQ(slot(&I::add_NavigationStarting), 7);
  EXPECT_EQ(slot(&I::remove_NavigationStarting), 8);
  EXPECT_EQ(slot(&I::AddScriptToExecuteOnDocumentCreated), 27);
  EXPECT_EQ(slot(&I::PostWebMessageAsJson), 32);
  EXPECT_EQ(slot(&I::add_WebMessageReceived), 34);
  EXPECT_EQ(slot(&I::remove_WebMessageReceived), 35);
  EXPECT_EQ(slot(&I::add_NewWindowRequested), 44);
  EXPECT_EQ(slot(&I::remove_NewWindowRequested), 45);
  EXPECT_EQ(slot(&I::add_WebResourceRequested), 55);
  EXPECT_EQ(slot(&I::remove_WebResourceRequested), 56);
  EXPECT_EQ(slot(&I::AddWebResourceRequestedFilter), 57);
  EXPECT_EQ(slot(&I::remove_WindowCloseRequested), 60);
}

TEST(WebView2Vtables, EnvironmentControllerSettings) {
  EXPECT_EQ(slot(&wv2::ICoreWebView2Environment::CreateCoreWebView2Controller), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Environment::CreateWebResourceResponse), 4);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Environment::remove_NewBrowserVersionAvailable), 7);
  EXPECT_EQ(slot(&wv2::ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller::put_IsVisible), 4);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller::put_Bounds), 6);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller::MoveFocus), 12);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller::Close), 24);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller::get_CoreWebView2), 25);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings::put_IsWebMessageEnabled), 6);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings::put_AreDevToolsEnabled), 12);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings::put_AreDefaultContextMenusEnabled), 14);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled), 20);
}

TEST(WebView2Vtables, RequestsMessagesNavigation) {
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceRequest::get_Uri), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceRequest::get_Method), 5);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceRequest::get_Headers), 9);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceResponse::put_StatusCode), 7);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceResponse::put_ReasonPhrase), 9);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceRequestedEventArgs::get_Request), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceRequestedEventArgs::put_Response), 5);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext), 7);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebMessageReceivedEventArgs::get_Source), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson), 4);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NavigationStartingEventArgs::get_Uri), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NavigationStartingEventArgs::get_NavigationId), 9);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NewWindowRequestedEventArgs::get_Uri), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated), 8);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures), 10);
}

TEST(WebView2Vtables, HandlersInvokeAfterIUnknown) {
  EXPECT_EQ(slot(&wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceRequestedEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebMessageReceivedEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NavigationStartingEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NewWindowRequestedEventHandler::Invoke), 3);
}
