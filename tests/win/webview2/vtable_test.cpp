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

// Turns a pointer to a virtual member into its slot index by reading the pointer's own bytes, so
// no object is created and no method is called. With 8-byte pointers, a first word of 25 gives (25
// - 1) / 8 = 3, the first slot after IUnknown's three.
template <class Member>
std::ptrdiff_t slot(Member member) {
  // The decoding below holds only for the two-word layout. An ABI with member pointers of another
  // size stops the build here instead of producing wrong slot numbers.
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
  // The first word holds the vtable offset plus one; the second is the adjustment to `this`, which
  // plays no part in the slot.
  std::ptrdiff_t raw[2];
  // The language has no cast from a member pointer to an integer, so the bytes are copied.
  std::memcpy(raw, &member, sizeof raw);
  // A non-virtual member would have its function address here, normally an even number, so the
  // remainder would not be 1. The check doesn't stop the test: a number is still returned and the
  // caller's comparison runs as well.
  EXPECT_EQ(raw[0] % static_cast<std::ptrdiff_t>(sizeof(void*)), 1) << "not a virtual member";
  return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

}  // namespace

// A pinned number also covers the count of methods ahead of it: one extra declaration before
// Navigate would move it from 5 to 6, and everything after it too. When the program starts calling
// another method, pin that one here as well.
TEST(WebView2Vtables, CoreWebView2) {
  using I = wv2::ICoreWebView2;
  EXPECT_EQ(slot(&I::get_Settings), 3);
  EXPECT_EQ(slot(&I::Navigate), 5);
  EXPECT_EQ(slot(&I::add_NavigationStarting), 7);
  EXPECT_EQ(slot(&I::remove_NavigationStarting), 8);
  EXPECT_EQ(slot(&I::add_ScriptDialogOpening), 21);
  EXPECT_EQ(slot(&I::remove_ScriptDialogOpening), 22);
  EXPECT_EQ(slot(&I::add_ProcessFailed), 25);
  EXPECT_EQ(slot(&I::remove_ProcessFailed), 26);
  EXPECT_EQ(slot(&I::AddScriptToExecuteOnDocumentCreated), 27);
  EXPECT_EQ(slot(&I::Reload), 31);
  EXPECT_EQ(slot(&I::PostWebMessageAsJson), 32);
  EXPECT_EQ(slot(&I::add_WebMessageReceived), 34);
  EXPECT_EQ(slot(&I::remove_WebMessageReceived), 35);
  EXPECT_EQ(slot(&I::add_NewWindowRequested), 44);
  EXPECT_EQ(slot(&I::remove_NewWindowRequested), 45);
  EXPECT_EQ(slot(&I::add_WebResourceRequested), 55);
  EXPECT_EQ(slot(&I::remove_WebResourceRequested), 56);
  EXPECT_EQ(slot(&I::AddWebResourceRequestedFilter), 57);
  // The interface's last method: 58 methods after IUnknown's three fill slots 3 to 60, so
  // ICoreWebView2_2 has to start at 61.
  EXPECT_EQ(slot(&I::remove_WindowCloseRequested), 60);
}

// The later versions follow on in the published order; ICoreWebView2_11 starts after 96 methods of
// the versions before it (ICoreWebView2 to ICoreWebView2_10).
TEST(WebView2Vtables, LaterVersionsOfTheView) {
  // Each version derives from the one before, so its slots continue the numbering and a mistake in
  // an early version shifts all the later ones.
  EXPECT_EQ(slot(&wv2::ICoreWebView2_2::add_WebResourceResponseReceived), 61);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_2::get_Environment), 67);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_3::TrySuspend), 68);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_4::add_FrameCreated), 73);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_5::add_ClientCertificateRequested), 77);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_6::OpenTaskManagerWindow), 79);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_7::PrintToPdf), 80);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_8::add_IsMutedChanged), 81);
  // This and the next line pin both ends of ICoreWebView2_9: 88 to 96, nine methods.
  EXPECT_EQ(slot(&wv2::ICoreWebView2_9::add_IsDefaultDownloadDialogOpenChanged), 88);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_9::put_DefaultDownloadDialogMargin), 96);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_10::remove_BasicAuthenticationRequested), 98);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_11::CallDevToolsProtocolMethodForSession), 99);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_11::add_ContextMenuRequested), 100);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_11::remove_ContextMenuRequested), 101);
  // ICoreWebView2_12 to _18 add 17 more; the memory target follows them.
  EXPECT_EQ(slot(&wv2::ICoreWebView2_18::remove_LaunchingExternalUriScheme), 118);
  // Follows directly on slot 118, the last of ICoreWebView2_18.
  EXPECT_EQ(slot(&wv2::ICoreWebView2_19::get_MemoryUsageTargetLevel), 119);
  EXPECT_EQ(slot(&wv2::ICoreWebView2_19::put_MemoryUsageTargetLevel), 120);
}

// These interfaces extend their first versions, whose last slots are pinned in the next test:
// settings end at 20 and the controller at 25.
TEST(WebView2Vtables, LaterSettingsControllerAndTheirEvents) {
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings2::put_UserAgent), 22);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings3::get_AreBrowserAcceleratorKeysEnabled), 23);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled), 24);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings4::put_IsGeneralAutofillEnabled), 28);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings5::put_IsPinchZoomEnabled), 30);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller2::get_DefaultBackgroundColor), 26);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller2::put_DefaultBackgroundColor), 27);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ContextMenuRequestedEventArgs::get_ContextMenuTarget), 4);
  // The setter comes before the getter in this interface, unlike in the settings; get_Handled
  // takes slot 9, between this and GetDeferral.
  EXPECT_EQ(slot(&wv2::ICoreWebView2ContextMenuRequestedEventArgs::put_Handled), 8);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ContextMenuRequestedEventArgs::GetDeferral), 10);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ContextMenuTarget::get_IsEditable), 4);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ContextMenuTarget::get_SelectionText), 15);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ScriptDialogOpeningEventArgs::get_Kind), 4);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ScriptDialogOpeningEventArgs::Accept), 6);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ScriptDialogOpeningEventArgs::put_ResultText), 9);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ScriptDialogOpeningEventArgs::GetDeferral), 10);
  // The colour is passed to put_DefaultBackgroundColor by value, so padding or wider fields would
  // change what the runtime receives. This fails at compile time.
  static_assert(sizeof(wv2::COREWEBVIEW2_COLOR) == 4);
}

TEST(WebView2Vtables, EnvironmentControllerSettings) {
  EXPECT_EQ(slot(&wv2::ICoreWebView2Environment::CreateCoreWebView2Controller), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Environment::CreateWebResourceResponse), 4);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Environment::remove_NewBrowserVersionAvailable), 7);
  EXPECT_EQ(slot(&wv2::ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments), 3);
  // Four properties with a getter and a setter each fill slots 3 to 10, so this last setter
  // confirms the whole interface's count.
  EXPECT_EQ(slot(&wv2::ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller::put_IsVisible), 4);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller::put_Bounds), 6);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller::MoveFocus), 12);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller::Close), 24);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Controller::get_CoreWebView2), 25);
  // Getters and setters alternate from slot 3, which puts the setter of the n-th property at 2 +
  // 2n: developer tools are fifth, so 12. One slot lower is the getter, which would take the BOOL
  // passed in for an address to write to.
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings::put_IsWebMessageEnabled), 6);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings::put_AreDevToolsEnabled), 12);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings::put_AreDefaultContextMenusEnabled), 14);
  EXPECT_EQ(slot(&wv2::ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled), 20);
}

TEST(WebView2Vtables, RequestsMessagesNavigation) {
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceRequest::get_Uri), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceRequest::get_Method), 5);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceRequest::get_Headers), 9);
  // An even-odd pattern differs here from the settings because the headers at slot 5 have a getter
  // but no setter.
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
  // Here too the setter precedes its getter, which has slot 7.
  EXPECT_EQ(slot(&wv2::ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated), 8);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures), 10);
}

// The runtime calls these on objects the program supplies, so a wrong slot would send its callback
// to another function. A virtual destructor declared ahead of Invoke would take two slots in this
// ABI and push Invoke to 5.
TEST(WebView2Vtables, HandlersInvokeAfterIUnknown) {
  EXPECT_EQ(slot(&wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebResourceRequestedEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2WebMessageReceivedEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NavigationStartingEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NewWindowRequestedEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ProcessFailedEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2NewBrowserVersionAvailableEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ContextMenuRequestedEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&wv2::ICoreWebView2ScriptDialogOpeningEventHandler::Invoke), 3);
}
