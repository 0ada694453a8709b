// Our declarations of the WebView2 COM interfaces this program calls, written from Microsoft's
// published WebView2 reference (the SDK named kReferenceSdkVersion in environment.h). The runtime
// calls through these vtables, so every interface lists all of its methods in the published order,
// also the ones we never call (those keep their published names; parameter types we never use are
// left opaque). IIDs: iids.cpp, for the interfaces we ask for or implement.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace kv::shell::win::wv2 {

// Identifies one event subscription: an add_ method writes it through its pointer and the matching
// remove_ method takes it by value. Keep one for each subscription that is to be ended, and hand
// it back to the object and event that issued it; the number has no meaning elsewhere.
struct EventRegistrationToken {
  std::int64_t value;
};

// Declares just the value that matches every kind of resource. The fixed int base keeps the
// argument four bytes wide, as the filter methods' callee expects, so more enumerators can be
// added without changing those signatures.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
};

// Which of the engine's processes ended or hangs.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
  // The runtime writes these numbers through get_ProcessFailedKind, so they are part of the binary
  // contract and must not be renumbered. Losing the browser process takes the controller and its
  // view along, and both have to be created anew; after an exited render process the view object
  // remains and can be reloaded.
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  // A kind with its own number, not a catch-all. Because the enum has a fixed int base, a number
  // without an enumerator here is still a valid value of the type, so a switch over it needs a
  // default branch.
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// What a page's script asked for: alert, confirm, prompt, or leaving with unsaved input.
enum COREWEBVIEW2_SCRIPT_DIALOG_KIND : int {
  // The kind decides which other members of the dialog's args matter: an alert carries just its
  // message, a confirm adds the choice made by Accept, and a prompt also uses the default and
  // result texts.
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT = 0,
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM = 1,
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT = 2,
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD = 3,
};

// Passed by value: four bytes, alpha first.
struct COREWEBVIEW2_COLOR {
  // Field order is memory layout. {0xFF, 0x10, 0x20, 0x30} read as a little-endian 32-bit number
  // is 0x302010FF, so a COLORREF, which has red in its lowest byte, cannot be copied over this
  // struct; assign the four fields one by one.
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// Parameter types of methods we never call: only their pointers appear.
struct ICoreWebView2HttpRequestHeaders;
// While a type stays incomplete, its pointer can be received and passed on, but nothing can be
// called on it, Release included, and it does not convert to IUnknown*. Define the interface with
// its full vtable before calling a getter that hands one out, or the reference cannot be given
// back without a cast.
struct ICoreWebView2HttpResponseHeaders;
// GetDeferral on the event args returns one of these so that a handler can answer after Invoke has
// returned. With the type incomplete, the completing call cannot be made through this header, so a
// handler written against it has to settle its answer inside Invoke.
struct ICoreWebView2Deferral;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2FrameInfo;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2CookieManager;
struct ICoreWebView2PrintSettings;
struct ICoreWebView2ContextMenuItemCollection;
using OpaqueHandler = IUnknown;  // event handler interfaces of events we never subscribe to

// Declared ahead because the interfaces refer to each other in a circle: the view takes handlers,
// a handler's Invoke takes the view and its args, and some args give out a view again. Pointers to
// incomplete types are enough until the definitions below.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ContextMenuRequestedEventArgs;
struct ICoreWebView2ScriptDialogOpeningEventArgs;

// Receives the environment, the first object in the chain that leads on to controller, view and
// settings. The host implements it and the runtime calls it, so check errorCode before using the
// pointer. As a COM in-parameter the pointer is borrowed for the call; AddRef it to keep the
// environment.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* createdEnvironment) = 0;
};

// Second step of the chain, handed to CreateCoreWebView2Controller. Creation is asynchronous, so
// the parent window may be gone by the time Invoke runs. On success take a reference to the
// controller before returning, then fetch the view from it with get_CoreWebView2.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* createdController) = 0;
};

// Tells that a start-up script is registered. The id text belongs to the caller and may end with
// the call, so copy it if the script is to be withdrawn later through
// RemoveScriptToExecuteOnDocumentCreated.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

// Called for requests that match a filter; subscribing without AddWebResourceRequestedFilter
// brings none. To answer, a handler goes from args->get_Request to the URI, builds a response with
// the environment's CreateWebResourceResponse and hands it to args->put_Response.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// Entry point for the page's calls. The text taken from args is UTF-16, while split_web_message
// works on char, so it has to be converted first; the converted string must stay alive as long as
// the split call's message is used.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// Serves both add_NavigationStarting and add_FrameNavigationStarting. One object can be registered
// for both events, but each registration yields its own token and needs its own removal.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// Called when a page wants another window, for example through window.open. The outcome is read
// from args after Invoke, so a handler that does nothing leaves the engine to open its default
// popup.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// Called when an engine process exits or stops responding. What has to be rebuilt depends on the
// kind in args, so read that before using sender any further.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// Called before a context menu is shown. It can only be registered through ICoreWebView2_11, so on
// a runtime without that interface the host has to manage with the settings' default menu switch.
struct ICoreWebView2ContextMenuRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContextMenuRequestedEventArgs* args) = 0;
};

// Lets the host show its own dialog in place of the engine's. The answer travels back through
// args, with Accept and, for a prompt, put_ResultText.
struct ICoreWebView2ScriptDialogOpeningEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args) = 0;
};

struct ICoreWebView2Environment;
// Differs from the other event handlers in its sender: the event belongs to the environment, not
// to a view. It carries no typed args, hence the plain IUnknown pointer.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender, IUnknown* args) = 0;
};

// Start-up choices that the runtime reads back while it creates the environment. Here the roles
// are turned round: when the host implements this interface, the runtime is the caller of the
// getters, so the COM rules for out-parameters bind the host.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // An implementation must allocate the returned text with CoTaskMemAlloc, since the caller
  // releases it with CoTaskMemFree. Returning a pointer into a std::wstring would make the caller
  // free memory that the COM allocator does not own.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  // The version the host needs at least; creating the environment fails if the runtime found is
  // older. Raising it therefore shuts out machines that have not been updated.
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  // BOOL is a four-byte integer. An implementation that stored a one-byte bool through this
  // pointer would leave the other three bytes as they were, and the caller could read a stray
  // non-zero value as TRUE.
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Slots 0 to 2 of the vtable are QueryInterface, AddRef and Release, so the first method here is
// slot 3 and the last is slot 7. Calls go by slot number, not by name: inserting, dropping or
// reordering a line, or adding a virtual destructor, would make later calls land on the wrong
// function.
struct ICoreWebView2Environment : IUnknown {
  // Returns before the controller exists; the HRESULT only tells whether the request was accepted.
  // The result or a later failure arrives in the handler's Invoke, which needs the calling thread
  // to keep pumping window messages.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // The response is made by the environment, so a resource handler needs access to that object as
  // well as to its args. The headers go in as one string with line breaks between them, for
  // instance "Content-Type: text/html\r\nCache-Control: no-store". The caller owns the reference
  // written to response and releases it after put_Response.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  // Signals that a newer runtime has been installed while this one runs. The present environment
  // stays on its old version; moving to the new one means closing the views, releasing the
  // environment and creating another.
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// Ties one view to a parent window and handles what concerns the window: place, visibility, focus
// and closing. Page content is handled by the view that get_CoreWebView2 returns. Its own methods
// take slots 3 to 25, and ICoreWebView2Controller2 goes on at slot 26.
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  // Hiding the parent does not by itself set this flag, so the host passes on minimising and
  // hiding. The same moment suits ICoreWebView2_19's memory target.
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle lies in the parent's client area and is passed by value. The view does not
  // follow the parent's size, so the host sets it again on every resize; until it is given a
  // non-empty rectangle nothing is visible.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  // OpaqueHandler is merely IUnknown, so the compiler accepts any COM object here. To use such an
  // event, first declare its real handler interface with Invoke in slot 3, because that is the
  // slot the runtime will call.
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(OpaqueHandler* eventHandler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(OpaqueHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(OpaqueHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(OpaqueHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(OpaqueHandler* eventHandler,
                                                              EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  // Moves the view to another window. The bounds then refer to the new parent's client area and
  // usually have to be set again.
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  // Call this when the parent window moves: the view cannot see that by itself, and things it
  // places in screen coordinates, such as drop-down lists, would appear at the old spot.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the view down; its methods fail afterwards. Call it before the parent window is
  // destroyed and drop the view and settings pointers together with the controller, since a
  // pointer kept longer leads only to failed calls.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Returns a counted reference, which the caller releases. Later versions of the view come from
  // QueryInterface on this pointer.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// The first version of the view: 58 methods in slots 3 to 60. Set-up has an order. Settings, event
// handlers, resource filters and start-up scripts go in first and Navigate comes last, or the
// first page can load without them.
struct ICoreWebView2 : IUnknown {
  // Hands out the live settings object, not a copy, so its put_ methods act on this view. Many
  // changes apply from the next navigation on, which is another reason to make them before the
  // first Navigate.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Success means only that the navigation was accepted. Loading goes on afterwards and may still
  // be stopped by a NavigationStarting handler.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(OpaqueHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(OpaqueHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(OpaqueHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(OpaqueHandler* eventHandler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Covers frames inside the page; add_NavigationStarting reports the top-level document alone. A
  // rule on which addresses may load needs both subscriptions if it is to hold for embedded frames
  // too.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(OpaqueHandler* eventHandler,
                                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(OpaqueHandler* eventHandler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // The script runs in each new document before the page's own scripts, but not in a document
  // already loaded. Registration is asynchronous, so navigate after the completion handler has
  // reported success if the first page depends on the script.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, OpaqueHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int imageFormat, IStream* imageStream, OpaqueHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  // Delivers the text to the page unchanged, which the "<n>\n<answer JSON>" form needs.
  // PostWebMessageAsJson would refuse "12\n{}", since a number followed by an object is not one
  // JSON value. The strings built in web_message.cpp are char strings and must be widened to
  // UTF-16 first.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  // Delivers messages only while IsWebMessageEnabled is on in the settings.
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                                               OpaqueHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(OpaqueHandler* eventHandler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(OpaqueHandler* eventHandler,
                                                                         EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
  // Works together with AddWebResourceRequestedFilter: the handler says what to do, the filter
  // says for which addresses. Neither has an effect without the other.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // The address may hold wildcards: * stands for a run of characters, ? for one. Keep the pattern
  // narrow, since each matching request waits for the handler.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  // Takes away a filter only when both address and context are the same as when it was added, so
  // keep the exact pattern text.
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(OpaqueHandler* eventHandler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// The later versions of the view, each adding to the one before; only ICoreWebView2_11's
// ContextMenuRequested is called (runtimes from 1.0.1185 on), the rest keep the slots.
struct ICoreWebView2_2 : ICoreWebView2 {
  // Single inheritance continues the base's vtable: ICoreWebView2 ends at slot 60, so this method
  // is slot 61. Later versions count on from there, which is why a version the host does not call
  // still has to be complete.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(OpaqueHandler* eventHandler,
                                                                    EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(OpaqueHandler* eventHandler,
                                                         EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** cookieManager) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};

struct ICoreWebView2_3 : ICoreWebView2_2 {
  virtual HRESULT STDMETHODCALLTYPE TrySuspend(OpaqueHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR hostName, LPCWSTR folderPath,
                                                                      int accessKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) = 0;
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(OpaqueHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(OpaqueHandler* eventHandler,
                                                         EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_5 : ICoreWebView2_4 {
  virtual HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(OpaqueHandler* eventHandler,
                                                                   EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_6 : ICoreWebView2_5 {
  virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() = 0;
};

struct ICoreWebView2_7 : ICoreWebView2_6 {
  virtual HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR ResultFilePath, ICoreWebView2PrintSettings* printSettings,
                                               OpaqueHandler* handler) = 0;
};

struct ICoreWebView2_8 : ICoreWebView2_7 {
  virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged(OpaqueHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(OpaqueHandler* eventHandler,
                                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) = 0;
};

struct ICoreWebView2_9 : ICoreWebView2_8 {
  virtual HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(OpaqueHandler* handler,
                                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(int value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT value) = 0;
};

struct ICoreWebView2_10 : ICoreWebView2_9 {
  virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(OpaqueHandler* eventHandler,
                                                                     EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_11 : ICoreWebView2_10 {
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR sessionId, LPCWSTR methodName, LPCWSTR parametersAsJson, OpaqueHandler* handler) = 0;
  // Slot 100, after the unused session call in slot 99. Get the interface with QueryInterface and
  // check the result: a pointer cast from an older version would have no entry there on a runtime
  // that lacks it.
  virtual HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(
      ICoreWebView2ContextMenuRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) = 0;
};

// _12 to _18 only keep the slots before ICoreWebView2_19's memory target (runtimes from 1.0.1774
// on), which is set while the window is hidden.
struct ICoreWebView2_12 : ICoreWebView2_11 {
  // Slot 102. From here to the end of ICoreWebView2_18 come 17 methods, so that version ends at
  // slot 118; a missing line among them would shift the memory target calls.
  virtual HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(OpaqueHandler* eventHandler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* value) = 0;
};

struct ICoreWebView2_13 : ICoreWebView2_12 {
  virtual HRESULT STDMETHODCALLTYPE get_Profile(IUnknown** value) = 0;
};

struct ICoreWebView2_14 : ICoreWebView2_13 {
  virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(OpaqueHandler* eventHandler,
                                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(OpaqueHandler* handler) = 0;
};

struct ICoreWebView2_15 : ICoreWebView2_14 {
  virtual HRESULT STDMETHODCALLTYPE add_FaviconChanged(OpaqueHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFavicon(int format, OpaqueHandler* completedHandler) = 0;
};

struct ICoreWebView2_16 : ICoreWebView2_15 {
  virtual HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings* printSettings, OpaqueHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowPrintUI(int printDialogKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintToPdfStream(ICoreWebView2PrintSettings* printSettings,
                                                     OpaqueHandler* handler) = 0;
};

struct ICoreWebView2_17 : ICoreWebView2_16 {
  virtual HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(IUnknown* sharedBuffer, int access,
                                                             LPCWSTR additionalDataAsJson) = 0;
};

struct ICoreWebView2_18 : ICoreWebView2_17 {
  virtual HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(OpaqueHandler* eventHandler,
                                                                   EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken token) = 0;
};

// COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL
enum MemoryUsageTargetLevel : int { kMemoryTargetNormal = 0, kMemoryTargetLow = 1 };

struct ICoreWebView2_19 : ICoreWebView2_18 {
  // Slot 119, with the setter in slot 120. The enum's int base matches the four bytes the runtime
  // writes here.
  virtual HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(MemoryUsageTargetLevel* level) = 0;
  // A hint to the engine that does not pause scripts. Whoever lowers it on hiding must put it back
  // to normal when the window is shown, because the level does not change back by itself.
  virtual HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(MemoryUsageTargetLevel level) = 0;
};

// Switches for one view, reached through get_Settings. Nine getter and setter pairs fill slots 3
// to 20, and the later versions add theirs behind them. BOOL values are passed by value to the
// setters and written through the pointer by the getters.
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
  // Must be on for the bridge: with it off, the page's messages do not raise WebMessageReceived
  // and the host's posted messages fail.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

// Has no entry in the IID list at the end, so it cannot be asked for through iid_of. Its methods
// are reached through ICoreWebView2Settings3 or later, which inherit them.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* userAgent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR userAgent) = 0;
};

// The browser's own keys (reload, print, find, zoom, back, the developer tools' keys); editing and
// movement keys stay.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) = 0;
};

// Also without an IID entry; a host that holds ICoreWebView2Settings5 can call these two pairs by
// inheritance. On a runtime that offers Settings3 but not Settings5 they are out of reach.
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;
};

// Ends the chain at slot 30. The pinch switch is separate from IsZoomControlEnabled, which covers
// Ctrl with the keys or the mouse wheel, so keeping a page at a fixed scale takes both.
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL enabled) = 0;
};

// Asked for with QueryInterface on the controller, not on the view; a runtime without it returns
// an error and the page background stays at its default.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* backgroundColor) = 0;
  // The colour seen before a page has painted and behind pages without a background of their own.
  // Alpha must be 0 or 255, as in {255, 32, 32, 32}; a value in between is refused.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR backgroundColor) = 0;
};

// Holds just the first version's member. The runtime may add details in later versions of the
// args, which would need their own declarations and IIDs.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;
};

// Describes what was under the pointer when the menu was asked for. The Has getters say whether
// the text getter that follows has something to give, so ask them first and treat the text as
// optional.
struct ICoreWebView2ContextMenuTarget : IUnknown {
  // Plain int, since the enumeration is not declared here.
  virtual HRESULT STDMETHODCALLTYPE get_Kind(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* value) = 0;
  // As with the other LPWSTR getters, the caller owns the returned text and frees it with
  // CoTaskMemFree, on early exits too.
  virtual HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR* value) = 0;
};

// Offers two ways to act: choose a command from the engine's menu by its id, or mark the event
// handled and show a menu of the host's own. What was clicked comes from get_ContextMenuTarget,
// whose reference the caller releases.
struct ICoreWebView2ContextMenuRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Location(POINT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) = 0;
  // TRUE keeps the engine's menu from appearing. Left at FALSE, the default menu opens after the
  // handler returns, even if the host has shown one of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// Raised only while the engine's own dialogs are off (put_AreDefaultScriptDialogsEnabled(FALSE)); the
// page's script waits until the handler returns (or its deferral completes). Without Accept the
// dialog counts as cancelled: confirm gives false, prompt null.
struct ICoreWebView2ScriptDialogOpeningEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) = 0;
  // Stands for OK. There is no method for the opposite, so a handler declines by returning without
  // this call; for BEFOREUNLOAD, accepting lets the page be left.
  virtual HRESULT STDMETHODCALLTYPE Accept() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* defaultText) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* resultText) = 0;
  // Matters for a prompt alone and takes effect together with Accept. Set it before the handler
  // returns, as the script receives its answer then.
  virtual HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR resultText) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// The request as the page made it. It comes from the event args with a counted reference, so
// release it once the address, method and body have been read.
struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  // The body is a stream, and requests without one, such as a plain GET, give a null pointer along
  // with success. Test the pointer as well as the HRESULT.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Created through the environment and filled in there, so the setters are needed only for changes
// made afterwards. The content stream holds its own read position; one that has been written to
// must be rewound before it is handed over.
struct ICoreWebView2WebResourceResponse : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // Supplies the answer in place of the network. If no response is set, the request goes on as if
  // there were no handler, so an address that exists only inside the host needs an answer for the
  // not-found case too.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

// Offers the same message in two forms, with the address of the sending document beside it. That
// address is the way to tell which page is calling, as the message text does not say.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
  // Fails when the page posted something other than a string, for example an object. Check the
  // HRESULT before using the pointer; calls in the "<n>\n<bridge message>" form are posted as
  // strings and pass.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

// Describes a navigation that has not started yet, so the handler can still stop it. The address
// arrives as text to be freed by the caller.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  // A server redirect raises the event again with the new address and the same navigation id.
  // Checking just the first address would miss where the page finally leads.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // Takes effect when the handler returns. The page shown before stays in place after TRUE.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// Decides the fate of a requested window: leave it to the engine, supply a view with
// put_NewWindow, or take it over with put_Handled.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
  // TRUE without a view from put_NewWindow means that no window opens, which lets the host send
  // the address elsewhere, such as to the system browser.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;
};

// The IIDs (values in iids.cpp) and the interface each belongs to.
template <class Interface>
const IID& iid_of();

// Declares the IID constant and ties it to its interface at compile time, so the IID and the
// pointer type in a QueryInterface helper cannot drift apart. The names live in this namespace and
// do not clash with global ones of the same name.
#define KV_WV2_INTERFACE(name) \
  extern const IID IID_##name; \
  template <> \
  inline const IID& iid_of<name>() { \
    return IID_##name; \
  }
// An interface missing from this list still compiles in iid_of<T>(), because the general template
// is declared, but it fails at link time for want of a definition. To add one, put its line here
// and its value in iids.cpp.
KV_WV2_INTERFACE(ICoreWebView2Environment)
KV_WV2_INTERFACE(ICoreWebView2EnvironmentOptions)
KV_WV2_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
KV_WV2_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
KV_WV2_INTERFACE(ICoreWebView2Controller)
KV_WV2_INTERFACE(ICoreWebView2)
KV_WV2_INTERFACE(ICoreWebView2Settings)
KV_WV2_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
KV_WV2_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler)
KV_WV2_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs)
KV_WV2_INTERFACE(ICoreWebView2WebResourceRequest)
KV_WV2_INTERFACE(ICoreWebView2WebResourceResponse)
KV_WV2_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler)
KV_WV2_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs)
KV_WV2_INTERFACE(ICoreWebView2NavigationStartingEventHandler)
KV_WV2_INTERFACE(ICoreWebView2NavigationStartingEventArgs)
KV_WV2_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler)
KV_WV2_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs)
KV_WV2_INTERFACE(ICoreWebView2_11)
KV_WV2_INTERFACE(ICoreWebView2_19)
KV_WV2_INTERFACE(ICoreWebView2Settings3)
KV_WV2_INTERFACE(ICoreWebView2Settings5)
KV_WV2_INTERFACE(ICoreWebView2Controller2)
KV_WV2_INTERFACE(ICoreWebView2ProcessFailedEventHandler)
KV_WV2_INTERFACE(ICoreWebView2NewBrowserVersionAvailableEventHandler)
KV_WV2_INTERFACE(ICoreWebView2ProcessFailedEventArgs)
KV_WV2_INTERFACE(ICoreWebView2ContextMenuRequestedEventHandler)
KV_WV2_INTERFACE(ICoreWebView2ContextMenuRequestedEventArgs)
KV_WV2_INTERFACE(ICoreWebView2ContextMenuTarget)
KV_WV2_INTERFACE(ICoreWebView2ScriptDialogOpeningEventHandler)
KV_WV2_INTERFACE(ICoreWebView2ScriptDialogOpeningEventArgs)
#undef KV_WV2_INTERFACE

}  // namespace kv::shell::win::wv2
