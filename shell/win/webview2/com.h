// Small COM helpers for the web view: an owning interface pointer, and handler objects whose Invoke
// calls a function (the runtime's completion and event handlers).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <string>
#include <utility>

#include "shell/win/com_object.h"
#include "shell/win/webview2/webview2.h"

namespace kv::shell::win::wv2 {

// Holds one reference; releases it when it goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Adopts a reference the caller already holds.
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { reset(); }
  // A new reference to an object someone else holds.
  static Ref share(T* p) {
    if (p) p->AddRef();
    return Ref(p);
  }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held first.
  T** put() {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

// A handler of interface `Interface` whose Invoke(Args...) calls `fn`. Created with one reference.
template <class Interface, class... Args>
class Handler final : public ComObject<Interface> {
 public:
  using Fn = std::function<HRESULT(Args...)>;
  static Interface* make(Fn fn) { return new Handler(std::move(fn)); }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  explicit Handler(Fn fn) : ComObject<Interface>({iid_of<Interface>()}), fn_(std::move(fn)) {}
  Fn fn_;
};

using EnvironmentCompleted =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using WebResourceRequested =
    Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using WebMessageReceived =
    Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting =
    Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested =
    Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed =
    Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using NewBrowserVersionAvailable =
    Handler<ICoreWebView2NewBrowserVersionAvailableEventHandler, ICoreWebView2Environment*, IUnknown*>;
using ContextMenuRequested =
    Handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs*>;
using ScriptDialogOpening =
    Handler<ICoreWebView2ScriptDialogOpeningEventHandler, ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs*>;

// The interface `I` of `object`, when it has it: null on a runtime older than `I` (the caller
// goes on without what `I` adds).
template <class I, class From>
Ref<I> query(From* object) {
  I* found = nullptr;
  if (!object || FAILED(object->QueryInterface(iid_of<I>(), reinterpret_cast<void**>(&found)))) return Ref<I>();
  return Ref<I>(found);
}

// A string the runtime allocated (CoTaskMemAlloc), taken and freed; empty for null.
inline std::wstring take_co_string(LPWSTR text) {
  std::wstring result = text ? text : L"";
  CoTaskMemFree(text);
  return result;
}

}  // namespace kv::shell::win::wv2
