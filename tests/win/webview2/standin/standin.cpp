// A stand-in for the WebView2 runtime's client DLL, for the tests only (never installed). Like the
// runtime's client DLL it exports only the entry Microsoft's loader calls; built with
// KV_STANDIN_LOADER it stands in for that loader instead and exports only the documented entry.
// It implements our declared interfaces just enough to
// drive the web view host as the runtime would: completions arrive later through this thread's
// message loop; resource requests, web messages, navigations, new-window requests, context menus,
// script dialogs and the engine's processes failing are raised when the test asks (the kvstub_*
// functions), and
// what the host did in answer is recorded. Like the runtime it answers for the later versions of
// its interfaces (ICoreWebView2_11, Settings3 and 5, Controller2), unless told to act as a runtime
// older than those.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/win/webview2/standin/stub_bases.h"

namespace kv::standin {
namespace {

bool g_old_runtime = false;  // answers only for the first version of each interface

// The IUnknown part of every object here: `Interface` first, then the later versions it has.
template <class Base, class Interface, class... Later>
class Com : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_of<Interface>())) {
      *object = static_cast<Interface*>(this);
    } else if (!g_old_runtime) {
      [[maybe_unused]] const bool found =
          ((IsEqualIID(riid, iid_of<Later>()) ? (*object = static_cast<Later*>(this), true) : false) || ...);
    }
    if (!*object) return E_NOINTERFACE;
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~Com() = default;

 private:
  std::atomic<ULONG> references_{1};
};

HRESULT co_string(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

template <class T>
void hold(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// Completions are delivered later, from the message loop, as the runtime does.
const UINT kRun = WM_APP + 17;
HWND queue_window() {
  static HWND window = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == kRun) {
        auto* fn = reinterpret_cast<std::function<void()>*>(l);
        (*fn)();
        delete fn;
        return 0;
      }
      return DefWindowProcW(h, m, w, l);
    };
    // This copy's own class: a test may load several copies from different folders.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&queue_window)), &wc.hInstance);
    wc.lpszClassName = L"KestrovaWebView2StandIn";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }();
  return window;
}
void later(std::function<void()> fn) {
  PostMessageW(queue_window(), kRun, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(fn))));
}

struct Settings;
struct WebView;

// Everything the tests read back.
struct Record {
  std::wstring browser_folder, user_data, arguments, target_version;
  int environments = 0, controllers = 0;  // creations asked for
  int navigations = 0, reloads = 0;       // Navigate and Reload calls
  int controller_failures = 0;            // the next this many controller creations fail with next_controller_error
  HRESULT next_controller_error = S_OK;
  int environment_failures = 0;  // the next this many environment creations fail with next_environment_error
  HRESULT next_environment_error = S_OK;
  int request_fault = 0;  // 1: the request cannot be had, 2: its URI cannot be read
  bool browser_folder_given = false;
  int first_argument = -1, kind = -1;  // what the client DLL's entry was called with (-1: not called)
  HRESULT environment_error = S_OK, controller_error = S_OK;
  HWND parent = nullptr;
  RECT bounds{};
  int moved = 0, focused = 0;  // NotifyParentWindowPositionChanged and MoveFocus calls
  BOOL visible = FALSE;
  int memory_target = -1;               // never set
  std::map<std::string, int> settings;  // unset: absent
  std::vector<std::wstring> scripts, filters, posted;
  std::wstring navigated, source;
  int devtools_opened = 0;
  bool closed = false;
  WebView* view = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* on_resource = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* on_message = nullptr;
  ICoreWebView2NavigationStartingEventHandler* on_navigation = nullptr;
  ICoreWebView2NavigationStartingEventHandler* on_frame_navigation = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* on_new_window = nullptr;
  ICoreWebView2ProcessFailedEventHandler* on_process_failed = nullptr;
  ICoreWebView2ContextMenuRequestedEventHandler* on_context_menu = nullptr;
  ICoreWebView2ScriptDialogOpeningEventHandler* on_script_dialog = nullptr;
  // The last environment's NewBrowserVersionAvailable handler, and that environment.
  ICoreWebView2NewBrowserVersionAvailableEventHandler* on_new_version = nullptr;
  ICoreWebView2Environment* new_version_sender = nullptr;
};
Record& record() {
  static Record r;
  return r;
}

struct Settings final
    : Com<StubICoreWebView2Settings5, ICoreWebView2Settings, ICoreWebView2Settings3, ICoreWebView2Settings5> {
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override { return set("accelerators", v); }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL v) override { return set("pinchzoom", v); }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return set("script", v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return set("webmessage", v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set("devtools", v); }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return set("hostobjects", v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override { return set("contextmenus", v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override { return set("dialogs", v); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return set("statusbar", v); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return set("zoom", v); }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL v) override { return set("errorpage", v); }
  HRESULT set(const char* name, BOOL v) {
    record().settings[name] = v ? 1 : 0;
    return S_OK;
  }
};

struct Request final : Com<StubICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequest> {
  std::wstring uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    if (record().request_fault == 2) return E_OUTOFMEMORY;
    return co_string(uri, out);
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return co_string(L"GET", out); }
};

struct Response final : Com<StubICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponse> {
  IStream* content = nullptr;
  int status = 0;
  std::wstring reason, headers;
  ~Response() override { hold(content, static_cast<IStream*>(nullptr)); }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    if (!out) return E_POINTER;
    *out = content;
    if (content) content->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override { return out ? (*out = status, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override { return co_string(reason, out); }
};

struct ResourceArgs final
    : Com<StubICoreWebView2WebResourceRequestedEventArgs, ICoreWebView2WebResourceRequestedEventArgs> {
  Request* request = nullptr;
  ICoreWebView2WebResourceResponse* response = nullptr;
  ~ResourceArgs() override {
    hold(request, static_cast<Request*>(nullptr));
    hold(response, static_cast<ICoreWebView2WebResourceResponse*>(nullptr));
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    if (!out) return E_POINTER;
    if (record().request_fault == 1) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    *out = request;
    request->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    hold(response, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    return out ? (*out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, S_OK) : E_POINTER;
  }
};

struct MessageArgs final : Com<StubICoreWebView2WebMessageReceivedEventArgs, ICoreWebView2WebMessageReceivedEventArgs> {
  std::wstring source, text;
  bool is_string = true;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return co_string(source, out); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override { return co_string(L"\"\"", out); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (!is_string) return E_INVALIDARG;
    return co_string(text, out);
  }
};

struct NavigationArgs final
    : Com<StubICoreWebView2NavigationStartingEventArgs, ICoreWebView2NavigationStartingEventArgs> {
  std::wstring uri;
  BOOL cancel = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_string(uri, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return out ? (*out = TRUE, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return out ? (*out = cancel, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
};

struct NewWindowArgs final
    : Com<StubICoreWebView2NewWindowRequestedEventArgs, ICoreWebView2NewWindowRequestedEventArgs> {
  std::wstring uri;
  BOOL user = FALSE, handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_string(uri, out); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return out ? (*out = handled, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return out ? (*out = user, S_OK) : E_POINTER; }
};

struct ProcessFailedArgs final : Com<StubICoreWebView2ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs> {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    return out ? (*out = kind, S_OK) : E_POINTER;
  }
};

struct MenuTarget final : Com<StubICoreWebView2ContextMenuTarget, ICoreWebView2ContextMenuTarget> {
  BOOL editable = FALSE;
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* out) override { return out ? (*out = editable, S_OK) : E_POINTER; }
};

struct MenuArgs final
    : Com<StubICoreWebView2ContextMenuRequestedEventArgs, ICoreWebView2ContextMenuRequestedEventArgs> {
  MenuTarget* target = nullptr;  // null: the target cannot be read
  BOOL handled = FALSE;
  ~MenuArgs() override { hold(target, static_cast<MenuTarget*>(nullptr)); }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** out) override {
    if (!out) return E_POINTER;
    *out = target;
    if (!target) return E_FAIL;
    target->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return out ? (*out = handled, S_OK) : E_POINTER; }
};

// A dialog a page's script opens: what the host answered.
struct DialogArgs final
    : Com<StubICoreWebView2ScriptDialogOpeningEventArgs, ICoreWebView2ScriptDialogOpeningEventArgs> {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
  std::wstring message, default_text, result_text;
  bool accepted = false, result_set = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    return co_string(L"https://app.kestrova.example/frame", out);
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* out) override {
    return out ? (*out = kind, S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* out) override { return co_string(message, out); }
  HRESULT STDMETHODCALLTYPE Accept() override {
    accepted = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* out) override { return co_string(default_text, out); }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* out) override { return co_string(result_text, out); }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR value) override {
    result_set = true;
    result_text = value ? value : L"";
    return S_OK;
  }
};

// After its browser process ended the runtime moves a view to the closed state, where calls fail
// with ERROR_INVALID_STATE.
const HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

struct WebView final : Com<StubICoreWebView2_19, ICoreWebView2, ICoreWebView2_11, ICoreWebView2_19> {
  Settings* settings = new Settings();
  bool browser_gone = false;
  ~WebView() override { settings->Release(); }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (!out) return E_POINTER;
    *out = settings;
    settings->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return co_string(record().source, out); }
  HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(MemoryUsageTargetLevel level) override {
    record().memory_target = level;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (browser_gone) return kClosed;
    ++record().navigations;
    record().navigated = uri ? uri : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    hold(record().on_navigation, h);
    if (token) token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken* token) override {
    hold(record().on_frame_navigation, h);
    if (token) token->value = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    record().scripts.push_back(script ? script : L"");
    if (handler) {
      handler->AddRef();
      later([handler] {
        handler->Invoke(S_OK, L"script-1");
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (browser_gone) return kClosed;
    record().posted.push_back(text ? text : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    hold(record().on_message, h);
    if (token) token->value = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    hold(record().on_new_window, h);
    if (token) token->value = 4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* token) override {
    hold(record().on_resource, h);
    if (token) token->value = 5;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    record().filters.push_back(uri ? uri : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    ++record().devtools_opened;
    return S_OK;
  }
  // As the runtime: the current document again, starting with its NavigationStarting (raised by
  // the test, kvstub_navigate).
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (browser_gone) return kClosed;
    ++record().reloads;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    hold(record().on_process_failed, h);
    if (token) token->value = 6;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* h,
                                                     EventRegistrationToken* token) override {
    hold(record().on_context_menu, h);
    if (token) token->value = 7;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                    EventRegistrationToken* token) override {
    hold(record().on_script_dialog, h);
    if (token) token->value = 8;
    return S_OK;
  }
};

struct Controller final : Com<StubICoreWebView2Controller2, ICoreWebView2Controller, ICoreWebView2Controller2> {
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    record().settings["background"] = color.R << 16 | color.G << 8 | color.B;
    record().settings["background_alpha"] = color.A;
    return S_OK;
  }
  WebView* view = new WebView();
  ~Controller() override { view->Release(); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    record().visible = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record().bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override {
    ++record().focused;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    ++record().moved;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record().closed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (!out) return E_POINTER;
    *out = view;
    view->AddRef();
    return S_OK;
  }
};

struct Environment final : Com<StubICoreWebView2Environment, ICoreWebView2Environment> {
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                                           EventRegistrationToken* token) override {
    if (!handler || !token) return E_POINTER;
    hold(record().on_new_version, handler);
    hold(record().new_version_sender, static_cast<ICoreWebView2Environment*>(this));
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    record().parent = parent;
    ++record().controllers;
    handler->AddRef();
    later([handler] {
      Record& r = record();
      HRESULT error = r.controller_error;
      if (r.controller_failures > 0) {
        --r.controller_failures;
        error = r.next_controller_error;
      }
      Controller* controller = FAILED(error) ? nullptr : new Controller();
      if (controller) record().view = controller->view;
      handler->Invoke(error, controller);
      if (controller) controller->Release();
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    if (!out) return E_POINTER;
    auto* response = new Response();
    hold(response->content, content);
    response->status = status;
    response->reason = reason ? reason : L"";
    response->headers = headers ? headers : L"";
    *out = response;
    return S_OK;
  }
};

std::wstring text_buffer;
std::string bytes_buffer;

bool matches_filter(const std::wstring& uri) {
  for (const std::wstring& filter : record().filters) {
    const std::size_t star = filter.find(L'*');
    if (star == std::wstring::npos ? uri == filter : uri.compare(0, star, filter, 0, star) == 0) return true;
  }
  return false;
}

// Records the call and completes it later, from the message loop.
HRESULT start_environment(PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  Record& r = record();
  r.user_data = user_data ? user_data : L"";
  ++r.environments;
  LPWSTR version = nullptr;
  if (options && SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&version)) && version)
    r.target_version = version;
  CoTaskMemFree(version);
  LPWSTR arguments = nullptr;
  if (options && SUCCEEDED(options->get_AdditionalBrowserArguments(&arguments)) && arguments) r.arguments = arguments;
  CoTaskMemFree(arguments);
  handler->AddRef();
  HRESULT error = r.environment_error;
  if (r.environment_failures > 0) {
    --r.environment_failures;
    error = r.next_environment_error;
  }
  later([handler, error] {
    Environment* environment = FAILED(error) ? nullptr : new Environment();
    handler->Invoke(error, environment);
    if (environment) environment->Release();
    handler->Release();
  });
  return S_OK;
}

}  // namespace
}  // namespace kv::standin

using namespace kv::standin;

extern "C" {

#ifdef KV_STANDIN_LOADER
// Microsoft's loader's documented entry.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  Record& r = record();
  r.browser_folder_given = browser_folder != nullptr;
  r.browser_folder = browser_folder ? browser_folder : L"";
  return start_environment(user_data, options, handler);
}
#else
// The client DLL's entry as its loader calls it: true, the runtime kind (0 installed, 1 a
// fixed-version folder), the user data folder, the options, the completion handler.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool first, int kind, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  Record& r = record();
  r.first_argument = first ? 1 : 0;
  r.kind = kind;
  return start_environment(user_data, options, handler);
}
#endif

// Errors the next environment or controller creation reports.
__declspec(dllexport) void kvstub_fail(HRESULT environment, HRESULT controller) {
  record().environment_error = environment;
  record().controller_error = controller;
}

// The next `times` controller creations fail with `error`; the one after succeeds.
__declspec(dllexport) void kvstub_fail_controllers(HRESULT error, int times) {
  record().next_controller_error = error;
  record().controller_failures = times;
}

// The next `times` environment creations fail with `error`; the one after succeeds.
__declspec(dllexport) void kvstub_fail_environments(HRESULT error, int times) {
  record().next_environment_error = error;
  record().environment_failures = times;
}

// Acts as a runtime from before ICoreWebView2_11, Settings3 and Controller2 (TRUE) or a current
// one: the later versions are refused to QueryInterface.
__declspec(dllexport) void kvstub_old_runtime(BOOL old) { g_old_runtime = old != FALSE; }

// Requests from now on: 0 readable, 1 the request cannot be had, 2 its URI cannot be read.
__declspec(dllexport) void kvstub_request_fault(int fault) { record().request_fault = fault; }

// The engine reports that one of its processes failed (COREWEBVIEW2_PROCESS_FAILED_KIND); the
// handler's result, or E_FAIL when none is registered.
__declspec(dllexport) HRESULT kvstub_process_failed(int kind) {
  Record& r = record();
  if (!r.on_process_failed) return E_FAIL;
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED && r.view) r.view->browser_gone = true;
  auto* args = new ProcessFailedArgs();
  args->kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind);
  const HRESULT invoked = r.on_process_failed->Invoke(r.view, args);
  args->Release();
  return invoked;
}

// EdgeUpdate has installed a newer runtime: the last environment's handler is told, as the runtime
// tells it. The handler's result, or E_FAIL when none is registered.
__declspec(dllexport) HRESULT kvstub_new_browser_version() {
  Record& r = record();
  if (!r.on_new_version) return E_FAIL;
  return r.on_new_version->Invoke(r.new_version_sender, nullptr);
}

// The user asks for a context menu on an editable field or elsewhere (a target that cannot be read
// when `readable` is FALSE): 1 when the host handled it (the engine shows no menu), 0 when the
// engine's menu shows, -1 when no handler is registered.
__declspec(dllexport) int kvstub_context_menu(BOOL editable, BOOL readable) {
  Record& r = record();
  if (!r.on_context_menu) return -1;
  auto* args = new MenuArgs();
  if (readable) {
    args->target = new MenuTarget();
    args->target->editable = editable;
  }
  r.on_context_menu->Invoke(r.view, args);
  const int handled = args->handled ? 1 : 0;
  args->Release();
  return handled;
}

// A page's script opens a dialog (COREWEBVIEW2_SCRIPT_DIALOG_KIND) while the engine's own dialogs
// are off, as the runtime raises it: -1 when no handler is registered; else 1 when the host
// accepted it (OK, or the prompt's text), 0 when it left it cancelled, and 2 when the handler
// failed. `result` (may be null) gets the prompt's answer text the host set, if it set one.
__declspec(dllexport) int kvstub_script_dialog(int kind, const wchar_t* message, const wchar_t* default_text,
                                               const wchar_t** result) {
  Record& r = record();
  if (!r.on_script_dialog) return -1;
  auto* args = new DialogArgs();
  args->kind = static_cast<COREWEBVIEW2_SCRIPT_DIALOG_KIND>(kind);
  args->message = message ? message : L"";
  args->default_text = default_text ? default_text : L"";
  const HRESULT invoked = r.on_script_dialog->Invoke(r.view, args);
  const int answer = FAILED(invoked) ? 2 : args->accepted ? 1 : 0;
  if (result) {
    text_buffer = args->result_text;
    *result = args->result_set ? text_buffer.c_str() : nullptr;
  }
  args->Release();
  return answer;
}

// Forgets the web view and what was recorded (the failures to report stay).
__declspec(dllexport) void kvstub_reset() {
  Record& r = record();
  const HRESULT e = r.environment_error, c = r.controller_error;
  hold(r.on_resource, static_cast<ICoreWebView2WebResourceRequestedEventHandler*>(nullptr));
  hold(r.on_message, static_cast<ICoreWebView2WebMessageReceivedEventHandler*>(nullptr));
  hold(r.on_navigation, static_cast<ICoreWebView2NavigationStartingEventHandler*>(nullptr));
  hold(r.on_frame_navigation, static_cast<ICoreWebView2NavigationStartingEventHandler*>(nullptr));
  hold(r.on_new_window, static_cast<ICoreWebView2NewWindowRequestedEventHandler*>(nullptr));
  hold(r.on_process_failed, static_cast<ICoreWebView2ProcessFailedEventHandler*>(nullptr));
  hold(r.on_context_menu, static_cast<ICoreWebView2ContextMenuRequestedEventHandler*>(nullptr));
  hold(r.on_script_dialog, static_cast<ICoreWebView2ScriptDialogOpeningEventHandler*>(nullptr));
  hold(r.on_new_version, static_cast<ICoreWebView2NewBrowserVersionAvailableEventHandler*>(nullptr));
  hold(r.new_version_sender, static_cast<ICoreWebView2Environment*>(nullptr));
  g_old_runtime = false;
  r = Record{};
  r.environment_error = e;
  r.controller_error = c;
}

// A recorded text: "browser_folder", "user_data", "arguments", "target_version", "navigated",
// "source", or the
// index-th of "script", "filter", "posted". Null when there is none.
__declspec(dllexport) const wchar_t* kvstub_text(const char* what, int index) {
  Record& r = record();
  const std::string name = what;
  const std::vector<std::wstring>* list = name == "script"   ? &r.scripts
                                          : name == "filter" ? &r.filters
                                          : name == "posted" ? &r.posted
                                                             : nullptr;
  if (list) {
    if (index < 0 || index >= static_cast<int>(list->size())) return nullptr;
    text_buffer = (*list)[static_cast<size_t>(index)];
  } else if (name == "browser_folder") {
    if (!r.browser_folder_given) return nullptr;
    text_buffer = r.browser_folder;
  } else if (name == "user_data") {
    text_buffer = r.user_data;
  } else if (name == "arguments") {
    text_buffer = r.arguments;
  } else if (name == "target_version") {
    text_buffer = r.target_version;
  } else if (name == "navigated") {
    text_buffer = r.navigated;
  } else if (name == "source") {
    text_buffer = r.source;
  } else {
    return nullptr;
  }
  return text_buffer.c_str();
}

// A count ("script", "filter", "posted", "devtools_opened", "environments" and "controllers"
// asked for, "navigations", "reloads"), a setting (0 or 1, -1 when never set; "background" as 0xRRGGBB and "background_alpha"),
// the state of the controller ("visible", "closed", "created", "width", "height", "moved",
// "focused"), the view's memory target ("memory_target": 0 normal, 1 low), or what the
// client DLL's entry got ("first_argument" 0 or 1, "kind"; -1 when it was not called).
__declspec(dllexport) int kvstub_number(const char* what) {
  Record& r = record();
  const std::string name = what;
  if (name == "script") return static_cast<int>(r.scripts.size());
  if (name == "filter") return static_cast<int>(r.filters.size());
  if (name == "posted") return static_cast<int>(r.posted.size());
  if (name == "devtools_opened") return r.devtools_opened;
  if (name == "environments") return r.environments;
  if (name == "controllers") return r.controllers;
  if (name == "reloads") return r.reloads;
  if (name == "navigations") return r.navigations;
  if (name == "first_argument") return r.first_argument;
  if (name == "kind") return r.kind;
  if (name == "visible") return r.visible ? 1 : 0;
  if (name == "memory_target") return r.memory_target;
  if (name == "moved") return r.moved;
  if (name == "focused") return r.focused;
  if (name == "closed") return r.closed ? 1 : 0;
  if (name == "created") return r.view ? 1 : 0;
  if (name == "width") return r.bounds.right - r.bounds.left;
  if (name == "height") return r.bounds.bottom - r.bounds.top;
  const auto setting = r.settings.find(name);
  return setting == r.settings.end() ? -1 : setting->second;
}

// The page's top document is now `uri` (as after a committed navigation).
__declspec(dllexport) void kvstub_set_source(const wchar_t* uri) { record().source = uri ? uri : L""; }

// Requests `uri` as the engine would: through the host's handler when a filter matches. S_OK with
// the response's status, headers and body; S_FALSE when no handler answered (the request would go
// to the network).
__declspec(dllexport) HRESULT
    kvstub_request(const wchar_t* uri, int* status, const wchar_t** headers, const char** body, int* body_size) {
  Record& r = record();
  if (!r.on_resource || !matches_filter(uri)) return S_FALSE;
  auto* args = new ResourceArgs();
  args->request = new Request();
  args->request->uri = uri;
  const HRESULT invoked = r.on_resource->Invoke(r.view, args);
  HRESULT result = S_FALSE;
  if (args->response) {
    auto* response = static_cast<Response*>(args->response);
    *status = response->status;
    text_buffer = response->headers;
    *headers = text_buffer.c_str();
    bytes_buffer.clear();
    if (response->content) {
      LARGE_INTEGER zero{};
      response->content->Seek(zero, STREAM_SEEK_SET, nullptr);
      char chunk[4096];
      ULONG read = 0;
      while (SUCCEEDED(response->content->Read(chunk, sizeof chunk, &read)) && read > 0)
        bytes_buffer.append(chunk, read);
    }
    *body = bytes_buffer.data();
    *body_size = static_cast<int>(bytes_buffer.size());
    result = S_OK;
  }
  args->Release();
  return FAILED(invoked) ? invoked : result;
}

// A web message from the document at `source`: a string, or (is_string false) some other JSON
// value. Returns the handler's result.
__declspec(dllexport) HRESULT kvstub_message(const wchar_t* source, const wchar_t* text, BOOL is_string) {
  Record& r = record();
  if (!r.on_message) return E_FAIL;
  auto* args = new MessageArgs();
  args->source = source;
  args->text = text;
  args->is_string = is_string != FALSE;
  const HRESULT invoked = r.on_message->Invoke(r.view, args);
  args->Release();
  return invoked;
}

// A navigation of the top document (top) or of a frame to `uri`; TRUE when the host cancelled
// it. A top navigation that goes ahead becomes the source.
__declspec(dllexport) BOOL kvstub_navigate(const wchar_t* uri, BOOL top) {
  Record& r = record();
  ICoreWebView2NavigationStartingEventHandler* handler = top ? r.on_navigation : r.on_frame_navigation;
  if (!handler) return FALSE;
  auto* args = new NavigationArgs();
  args->uri = uri;
  handler->Invoke(r.view, args);
  const BOOL cancelled = args->cancel;
  args->Release();
  if (top && !cancelled) r.source = uri;
  return cancelled;
}

// A request for a new window for `uri`; TRUE when the host handled it (no window opens).
__declspec(dllexport) BOOL kvstub_new_window(const wchar_t* uri, BOOL user_initiated) {
  Record& r = record();
  if (!r.on_new_window) return FALSE;
  auto* args = new NewWindowArgs();
  args->uri = uri;
  args->user = user_initiated;
  r.on_new_window->Invoke(r.view, args);
  const BOOL handled = args->handled;
  args->Release();
  return handled;
}

}  // extern "C"
