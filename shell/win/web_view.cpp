#include "shell/win/web_view.h"

#include <shlwapi.h>

#include <cstring>
#include <utility>

#include "shell/bridge_script.h"
#include "shell/permissions.h"
#include "shell/private_origin.h"
#include "shell/win/webview2/web_message.h"
#include "shell/win/utf16.h"
#include "shell/wipe.h"

namespace kv::shell::win {

using namespace wv2;

// The host's callbacks reach it only while it lives: the runtime may still hold our handlers, and
// answers may come after the window's content was replaced.
struct WebView::Alive {
  WebView* host = nullptr;
  // Counts the top document's loads: an answer meant for an earlier document is dropped.
  unsigned long long document = 0;
};

namespace {

void wipe_wide(wchar_t* text) {
  if (text) SecureZeroMemory(text, std::wcslen(text) * sizeof(wchar_t));
}

}  // namespace

bool at_private_origin(std::string_view uri) {
  const std::string_view origin = kPrivateOrigin;
  if (uri.substr(0, origin.size()) != origin) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
         uri[origin.size()] == '#';
}

WebView::WebView(HWND parent, WebViewSetup setup, WebViewHooks hooks)
    : parent_(parent), setup_(std::move(setup)), hooks_(std::move(hooks)), alive_(std::make_shared<Alive>()) {
  alive_->host = this;
}

std::unique_ptr<WebView> WebView::create(HWND parent, ICoreWebView2Environment* environment, WebViewSetup setup,
                                         WebViewHooks hooks) {
  std::unique_ptr<WebView> host(new WebView(parent, std::move(setup), std::move(hooks)));
  host->environment_ = Ref<ICoreWebView2Environment>::share(environment);
  if (!environment) {
    host->fail(E_POINTER);
    return host;
  }
  std::weak_ptr<Alive> alive = host->alive_;
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done =
      ControllerCompleted::make([alive](HRESULT error, ICoreWebView2Controller* controller) {
        auto a = alive.lock();
        return a && a->host ? a->host->controller_created(error, controller) : S_OK;
      });
  const HRESULT called = environment->CreateCoreWebView2Controller(parent, done);
  done->Release();
  if (FAILED(called)) host->fail(called);
  return host;
}

WebView::~WebView() {
  alive_->host = nullptr;
  if (controller_) controller_->Close();
}

void WebView::fail(HRESULT error) {
  if (failed_) return;
  failed_ = true;
  if (hooks_.failed) hooks_.failed(FAILED(error) ? error : E_UNEXPECTED);
}

HRESULT WebView::controller_created(HRESULT error, ICoreWebView2Controller* controller) {
  if (controller_ || failed_) return S_OK;
  if (FAILED(error) || !controller) {
    fail(FAILED(error) ? error : E_UNEXPECTED);
    return S_OK;
  }
  controller_ = Ref<ICoreWebView2Controller>::share(controller);
  const HRESULT attached = attach();
  if (FAILED(attached)) fail(attached);
  return S_OK;
}

HRESULT WebView::attach() {
  HRESULT hr = controller_->get_CoreWebView2(webview_.put());
  if (FAILED(hr)) return hr;
  if (!webview_) return E_UNEXPECTED;

  if (FAILED(hr = apply_settings())) return hr;

  std::weak_ptr<Alive> alive = alive_;
  EventRegistrationToken token{};
  ICoreWebView2WebResourceRequestedEventHandler* resource =
      WebResourceRequested::make([alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        auto a = alive.lock();
        return a && a->host ? a->host->on_resource(args) : S_OK;
      });
  hr = webview_->add_WebResourceRequested(resource, &token);
  resource->Release();
  if (FAILED(hr)) return hr;
  if (FAILED(hr = webview_->AddWebResourceRequestedFilter((utf8_to_wide(kPrivateOrigin) + L"/*").c_str(),
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)))
    return hr;

  ICoreWebView2WebMessageReceivedEventHandler* message =
      WebMessageReceived::make([alive](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto a = alive.lock();
        return a && a->host ? a->host->on_message(args) : S_OK;
      });
  hr = webview_->add_WebMessageReceived(message, &token);
  message->Release();
  if (FAILED(hr)) return hr;

  for (const bool top : {true, false}) {
    ICoreWebView2NavigationStartingEventHandler* navigation =
        NavigationStarting::make([alive, top](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          auto a = alive.lock();
          return a && a->host ? a->host->on_navigation(args, top) : S_OK;
        });
    hr = top ? webview_->add_NavigationStarting(navigation, &token)
             : webview_->add_FrameNavigationStarting(navigation, &token);
    navigation->Release();
    if (FAILED(hr)) return hr;
  }

  ICoreWebView2NewWindowRequestedEventHandler* window =
      NewWindowRequested::make([alive](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        auto a = alive.lock();
        return a && a->host ? a->host->on_new_window(args) : S_OK;
      });
  hr = webview_->add_NewWindowRequested(window, &token);
  window->Release();
  if (FAILED(hr)) return hr;

  ICoreWebView2ProcessFailedEventHandler* process =
      ProcessFailed::make([alive](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        auto a = alive.lock();
        return a && a->host ? a->host->on_process_failed(args) : S_OK;
      });
  hr = webview_->add_ProcessFailed(process, &token);
  process->Release();
  if (FAILED(hr)) return hr;

  // Until the page's first frame the view shows the page's own background, not white.
  apply_background();

  // A hidden or minimized window's page does not paint; the page takes the keyboard at once
  // when its window is already in front.
  visibility_changed(IsWindowVisible(parent_) && !IsIconic(parent_));
  RECT client{};
  GetClientRect(parent_, &client);
  layout(client);
  if (GetForegroundWindow() == parent_) focus();

  // The bridge goes in before any document script; the page is loaded once the runtime has it.
  // Every document, framed ones too, also gets a `print` that does nothing: no setting of the
  // runtime refuses the print dialog a script asks for.
  const BridgeNames names{"", setup_.dispatch, setup_.dispatch + "-call", setup_.dispatch + "-reply"};
  std::string script = print_refusal_script() + top_document_script(names, setup_.key, setup_.label, kPrivateOrigin);
  std::wstring wide_script = utf8_to_wide(script);
  wipe_string(script);
  ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* added =
      ScriptAdded::make([alive](HRESULT error, LPCWSTR) {
        auto a = alive.lock();
        if (!a || !a->host) return S_OK;
        WebView* host = a->host;
        const HRESULT navigated = FAILED(error) ? error : host->load_entry();
        if (FAILED(navigated)) host->fail(navigated);
        return S_OK;
      });
  hr = webview_->AddScriptToExecuteOnDocumentCreated(wide_script.c_str(), added);
  added->Release();
  SecureZeroMemory(wide_script.data(), wide_script.size() * sizeof(wchar_t));
  return hr;
}

// Scripts and web messages on, as the bridge needs; no host objects; the developer tools only when
// the page asks for them (toggle_devtools, which the page's permissions guard); none of a
// browser's zoom (keys, wheel, pinch), status bar or own keys (reload, print, find, back), which a
// desktop window does not have; no script dialogs. The settings of newer runtimes are left as
// they are on older ones.
HRESULT WebView::apply_settings() {
  Ref<ICoreWebView2Settings> settings;
  HRESULT hr = webview_->get_Settings(settings.put());
  if (FAILED(hr) || !settings) return FAILED(hr) ? hr : E_UNEXPECTED;
  if (FAILED(hr = settings->put_IsScriptEnabled(TRUE))) return hr;
  if (FAILED(hr = settings->put_IsWebMessageEnabled(TRUE))) return hr;
  if (FAILED(hr = settings->put_AreHostObjectsAllowed(FALSE))) return hr;
  if (FAILED(hr = settings->put_AreDevToolsEnabled(FALSE))) return hr;
  if (FAILED(hr = settings->put_IsZoomControlEnabled(FALSE))) return hr;
  if (FAILED(hr = settings->put_IsStatusBarEnabled(FALSE))) return hr;
  if (auto settings3 = query<ICoreWebView2Settings3>(settings.get()))
    settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  if (auto settings5 = query<ICoreWebView2Settings5>(settings.get())) settings5->put_IsPinchZoomEnabled(FALSE);
  if (FAILED(hr = refuse_script_dialogs(settings.get()))) return hr;
  return limit_context_menu(settings.get());
}

// Our page opens no alert, confirm or prompt; a framed page's would show over our window with our
// origin as its title, and a prompt would hand what the user typed to that page. With the engine's
// own dialogs off, each one is raised to us and waits for our handler: left unaccepted, it is
// answered as cancelled (an alert returns, a confirm gives false, a prompt null, a page asking to
// be stayed on stays) and nothing is shown.
HRESULT WebView::refuse_script_dialogs(ICoreWebView2Settings* settings) {
  const HRESULT off = settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  if (FAILED(off)) return off;
  ICoreWebView2ScriptDialogOpeningEventHandler* handler =
      ScriptDialogOpening::make([](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs*) { return S_OK; });
  EventRegistrationToken token{};
  const HRESULT added = webview_->add_ScriptDialogOpening(handler, &token);
  handler->Release();
  return added;
}

namespace {

// The engine's menu only in an editable field, where it cuts, copies and pastes; anywhere else
// none (no back, reload, save as, print or inspect), also when the target cannot be read.
HRESULT context_menu_requested(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  if (!args) return E_POINTER;
  Ref<ICoreWebView2ContextMenuTarget> target;
  BOOL editable = FALSE;
  if (FAILED(args->get_ContextMenuTarget(target.put())) || !target || FAILED(target->get_IsEditable(&editable)))
    editable = FALSE;
  return editable ? S_OK : args->put_Handled(TRUE);
}

}  // namespace

// Runtimes without ContextMenuRequested get no menu at all: losing paste from the menu in a field
// is better than a browser's menu everywhere (the keyboard still cuts, copies and pastes).
HRESULT WebView::limit_context_menu(ICoreWebView2Settings* settings) {
  if (auto view11 = query<ICoreWebView2_11>(webview_.get())) {
    ICoreWebView2ContextMenuRequestedEventHandler* handler = ContextMenuRequested::make(
        [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) { return context_menu_requested(args); });
    EventRegistrationToken token{};
    const HRESULT added = view11->add_ContextMenuRequested(handler, &token);
    handler->Release();
    if (SUCCEEDED(added)) return S_OK;
  }
  return settings->put_AreDefaultContextMenusEnabled(FALSE);
}

HRESULT WebView::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  if (!args || browser_gone_ || failed_) return S_OK;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // Every view of this environment went with it: only a new environment brings the page back.
      browser_gone_ = true;
      if (hooks_.browser_gone) hooks_.browser_gone();
      else fail(kEngineKeptFailing);
      return S_OK;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // Reported again every few seconds while the renderer hangs: one reload per hung document.
      if (reloaded_document_ == alive_->document) return S_OK;
      [[fallthrough]];
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The page starts again, reading the session and routing as at start; a page that keeps
      // taking its renderer down is not loaded for ever.
      if (!reloads_.take()) {
        fail(kEngineKeptFailing);
        return S_OK;
      }
      reloaded_document_ = alive_->document;
      reload_page();
      return S_OK;
    default:
      // A frame's renderer (the frame shows its own error page), the GPU or a helper process:
      // the page itself still runs.
      return S_OK;
  }
}

void WebView::reload_page() {
  if (!webview_) return;
  // Our own reload passes the top document's guard once, for the document it reloads only, as our
  // first load does: a frame that still runs (its own renderer) cannot slip in a URL of its own.
  LPWSTR raw = nullptr;
  const std::string source = SUCCEEDED(webview_->get_Source(&raw)) ? wide_to_utf8(take_co_string(raw)) : std::string();
  if (at_private_origin(source)) {
    pending_load_ = source;
    if (SUCCEEDED(webview_->Reload())) return;
    pending_load_.clear();
  }
  const HRESULT loaded = load_entry();
  if (FAILED(loaded)) fail(loaded);
}

namespace {

HRESULT respond(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                const wchar_t* reason, const std::string& content_type, const std::string& bytes) {
  Ref<IStream> content(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  if (!content) return E_OUTOFMEMORY;
  const std::wstring headers = L"Content-Type: " + utf8_to_wide(content_type);
  Ref<ICoreWebView2WebResourceResponse> response;
  const HRESULT hr = environment->CreateWebResourceResponse(content.get(), status, reason, headers.c_str(),
                                                            response.put());
  if (FAILED(hr) || !response) return FAILED(hr) ? hr : E_UNEXPECTED;
  return args->put_Response(response.get());
}

}  // namespace

HRESULT WebView::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!args) return E_POINTER;
  // Read from the text itself, as on every platform: the bundle's lookup answers every path.
  std::optional<std::string> path;
  Ref<ICoreWebView2WebResourceRequest> request;
  LPWSTR raw_uri = nullptr;
  if (SUCCEEDED(args->get_Request(request.put())) && request && SUCCEEDED(request->get_Uri(&raw_uri)))
    path = private_origin_path(wide_to_utf8(take_co_string(raw_uri)), kPrivateScheme, kPrivateHost);
  // A request we cannot read is still answered here: unanswered it would go to the network, where
  // whatever listens on the loopback could answer for our origin.
  if (!path) return respond(environment_.get(), args, 400, L"Bad Request", "text/plain", std::string());
  std::optional<Resource> resource;
  if (setup_.resources) resource = setup_.resources(*path);
  if (!resource) return respond(environment_.get(), args, 404, L"Not Found", "text/plain", std::string());
  return respond(environment_.get(), args, 200, L"OK", resource->content_type, resource->bytes);
}

HRESULT WebView::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (!args) return E_POINTER;
  // Only the top document at the private origin may call; anything else gets no answer at all.
  LPWSTR raw_source = nullptr;
  if (FAILED(args->get_Source(&raw_source))) return S_OK;
  if (!at_private_origin(wide_to_utf8(take_co_string(raw_source)))) return S_OK;
  LPWSTR raw = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw)) || !raw) {
    CoTaskMemFree(raw);
    return S_OK;
  }
  const std::size_t units = std::wcslen(raw);
  std::string text = units <= kMaxBridgeMessage + 16 ? wide_to_utf8(raw) : std::string();
  const bool too_large = units > kMaxBridgeMessage + 16;
  // The runtime's copy and ours may carry the key or a session: wiped once read.
  if (too_large) {
    const wchar_t* cut = std::wcschr(raw, L'\n');
    if (cut && cut - raw <= 15) text = wide_to_utf8(std::wstring_view(raw, static_cast<std::size_t>(cut - raw) + 1));
  }
  wipe_wide(raw);
  CoTaskMemFree(raw);
  const auto call = split_web_message(text);
  if (!call) {
    wipe_string(text);
    return S_OK;
  }
  const std::string id = call->id;
  if (too_large) {
    post_string(web_message_reply(id, bridge_answer(false, "message too large")));
    return S_OK;
  }
  auto read = read_bridge_message(call->message, setup_.key);
  wipe_string(text);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    post_string(web_message_reply(id, bridge_answer(false, *refusal)));
    return S_OK;
  }
  std::weak_ptr<Alive> alive = alive_;
  const unsigned long long document = alive_->document;
  auto answered = std::make_shared<bool>(false);
  Answer answer = [alive, document, id, answered](bool ok, const std::string& value_or_error) {
    if (*answered) return;
    *answered = true;
    auto a = alive.lock();
    if (!a || !a->host || a->document != document) return;
    std::string reply = web_message_reply(id, bridge_answer(ok, value_or_error));
    a->host->post_string(reply);
    wipe_string(reply);  // the answer may carry the session
  };
  if (hooks_.route) hooks_.route(std::move(std::get<BridgeCall>(read)), std::move(answer));
  else answer(false, "host bridge unavailable");
  return S_OK;
}

HRESULT WebView::load_entry() {
  if (!webview_) return E_UNEXPECTED;
  pending_load_ = std::string(kPrivateOrigin) + "/" + setup_.entry;
  const HRESULT hr = webview_->Navigate(utf8_to_wide(pending_load_).c_str());
  if (FAILED(hr)) pending_load_.clear();
  return hr;
}

HRESULT WebView::on_navigation(ICoreWebView2NavigationStartingEventArgs* args, bool top) {
  if (!args) return E_POINTER;
  LPWSTR raw = nullptr;
  const std::string uri = SUCCEEDED(args->get_Uri(&raw)) ? wide_to_utf8(take_co_string(raw)) : std::string();
  // The top document never leaves the private origin, whatever starts the navigation (a framed
  // page's script, a link, a drop), and only we load it: a frame pointing the top document at a
  // page of the private origin would reload the application at a URL of its choosing. No frame
  // holds a document of the private origin, which would be same-origin with the page.
  bool allowed = top == at_private_origin(uri);
  // Only the document we asked for passes, once; anything else leaves our own load waiting.
  if (top && allowed) {
    if (!pending_load_.empty() && pending_load_ == uri) pending_load_.clear();
    else allowed = false;
  }
  if (!allowed) return args->put_Cancel(TRUE);
  if (top) ++alive_->document;
  return S_OK;
}

HRESULT WebView::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (!args) return E_POINTER;
  // Never a new window. A link the user opened that way goes to the default handler, within the
  // opener's scope; a script's own pop-up goes nowhere.
  const HRESULT handled = args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  const std::string uri = SUCCEEDED(args->get_Uri(&raw)) ? wide_to_utf8(take_co_string(raw)) : std::string();
  BOOL user = FALSE;
  if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
  if (user && opener_allows(uri) && hooks_.open_url) hooks_.open_url(uri);
  return handled;
}

void WebView::post_string(const std::string& text) {
  if (!webview_) return;
  // Only ever to our own page.
  LPWSTR raw = nullptr;
  if (FAILED(webview_->get_Source(&raw)) || !at_private_origin(wide_to_utf8(take_co_string(raw)))) return;
  std::wstring wide = utf8_to_wide(text);
  webview_->PostWebMessageAsString(wide.c_str());
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
}

void WebView::layout(const RECT& client) {
  if (controller_) controller_->put_Bounds(client);
}

void WebView::parent_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView::apply_background() {
  if (auto controller2 = query<ICoreWebView2Controller2>(controller_.get()))
    controller2->put_DefaultBackgroundColor({255, setup_.background.r, setup_.background.g, setup_.background.b});
}

// The page follows the colour mode itself (prefers-color-scheme); what the view paints where the
// page has not drawn yet (a resize, a reload) follows with it.
void WebView::theme_changed(Theme theme) {
  setup_.background = page_background(theme);
  apply_background();
}

// A hidden page keeps running (it watches for bookings) but lets the engine give back what it
// can, on runtimes that have the memory target.
void WebView::visibility_changed(bool visible) {
  if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
  if (!webview_) return;
  if (auto webview19 = query<ICoreWebView2_19>(webview_.get()))
    webview19->put_MemoryUsageTargetLevel(visible ? kMemoryTargetNormal : kMemoryTargetLow);
  if (!visible && hooks_.hidden) hooks_.hidden();
}

void WebView::dpi_changed(UINT) {
  if (!controller_) return;
  controller_->NotifyParentWindowPositionChanged();
  RECT client{};
  GetClientRect(parent_, &client);
  layout(client);
}

void WebView::focus() {
  if (controller_) controller_->MoveFocus(0);  // COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
}

void WebView::emit(const std::string& event, const std::string& payload_json) {
  post_string(web_message_event(event, payload_json));
}

// The runtime offers opening its developer tools, not closing them: a second toggle leaves them.
void WebView::toggle_devtools() {
  if (!webview_) return;
  Ref<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) settings->put_AreDevToolsEnabled(TRUE);
  webview_->OpenDevToolsWindow();
}

}  // namespace kv::shell::win
