/*
 * Shows toasts through the Windows Runtime. create() makes the notifier, the toast factory and one
 * click handler up front; show() then builds an XML document for each toast, turns it into a
 * notification, subscribes the handler and shows it. Toasts whose clicks are heard stay in shown_
 * with their tokens, so that they can be unsubscribed later. shown_ has no lock, although the
 * click callback may run on another thread.
 */
#include "shell/win/toasts/toast_sender.h"

#include "shell/win/com_object.h"
#include "shell/win/toasts/iids.h"
#include "shell/win/toasts/runtime.h"
#include "shell/win/toasts/toast_xml.h"

namespace kv::shell::win {
namespace {

// The toasts still in the notification centre past this many are opened through the activator.
constexpr size_t kToastsHeard = 32;

// The Activated handler. Agile: Windows may call it on any thread, and calls it directly.
class ActivatedHandler final : public ComObject<rt::IToastActivatedHandler> {
 public:
  // IAgileObject is a marker without methods, so listing its IID is enough; no second base class
  // is needed.
  explicit ActivatedHandler(std::function<void()> fn)
      : ComObject({rt::iid_of("IToastActivatedHandler"), rt::iid_of("IAgileObject")}), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(rt::IToastNotification*, IInspectable*) override {
    if (fn_) fn_();
    return S_OK;
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

std::unique_ptr<ToastSender> ToastSender::create(const std::wstring& app_id, std::function<void()> on_activated,
                                                 std::string* why_not) {
  // An early return destroys this half-built sender; its shown_ is still empty, so the destructor
  // has nothing to unsubscribe.
  std::unique_ptr<ToastSender> sender(new ToastSender());
  wv2::Ref<rt::IToastNotificationManagerStatics> manager;
  HRESULT hr = rt::activation_factory(rt::kToastManagerClass, rt::iid_of("IToastNotificationManagerStatics"),
                                      reinterpret_cast<void**>(manager.put()));
  if (FAILED(hr)) {
    *why_not = "the toast notification manager cannot be had (" + rt::hresult_text(hr) + ")";
    return nullptr;
  }
  const rt::HString id(app_id);
  hr = FAILED(id.error()) ? id.error() : manager->CreateToastNotifierWithId(id.get(), sender->notifier_.put());
  // Success without a notifier is refused too, because show() uses notifier_ unchecked.
  if (FAILED(hr) || !sender->notifier_) {
    *why_not = "no toast notifier for this program (" + rt::hresult_text(hr) + ")";
    return nullptr;
  }
  hr = rt::activation_factory(rt::kToastNotificationClass, rt::iid_of("IToastNotificationFactory"),
                              reinterpret_cast<void**>(sender->factory_.put()));
  if (FAILED(hr)) {
    *why_not = "toasts cannot be made (" + rt::hresult_text(hr) + ")";
    return nullptr;
  }
  // One handler serves every toast; the token of each registration tells them apart.
  sender->on_activated_ = wv2::Ref<rt::IToastActivatedHandler>(new ActivatedHandler(std::move(on_activated)));
  return sender;
}

ToastSender::~ToastSender() {
  // A toast can stay in the notification centre after the sender is gone, so the handler is
  // detached from each one still held.
  for (Shown& shown : shown_) shown.toast->remove_Activated(shown.token);
}

std::string ToastSender::show(std::wstring_view title, std::wstring_view body) {
  wv2::Ref<IInspectable> instance;
  HRESULT hr = rt::activate_instance(rt::kXmlDocumentClass, instance.put());
  if (FAILED(hr)) return "no XML document for the toast (" + rt::hresult_text(hr) + ")";
  wv2::Ref<rt::IXmlDocumentIO> loader;
  wv2::Ref<rt::IXmlDocument> document;
  // Two interfaces of one object: the text is loaded through the first, the toast is made from the
  // second.
  hr = instance->QueryInterface(rt::iid_of("IXmlDocumentIO"), reinterpret_cast<void**>(loader.put()));
  if (SUCCEEDED(hr))
    hr = instance->QueryInterface(rt::iid_of("IXmlDocument"), reinterpret_cast<void**>(document.put()));
  if (FAILED(hr)) return "the XML document is not one a toast takes (" + rt::hresult_text(hr) + ")";
  const rt::HString xml(toast_xml(title, body));
  hr = FAILED(xml.error()) ? xml.error() : loader->LoadXml(xml.get());
  if (FAILED(hr)) return "the toast's XML was refused (" + rt::hresult_text(hr) + ")";

  Shown shown{};
  hr = factory_->CreateToastNotification(document.get(), shown.toast.put());
  if (FAILED(hr) || !shown.toast) return "the toast cannot be made (" + rt::hresult_text(hr) + ")";
  // Subscribed before Show, so that an immediate click is not missed. If subscribing fails the
  // toast is still shown, but not kept.
  const bool heard = SUCCEEDED(shown.toast->add_Activated(on_activated_.get(), &shown.token));
  hr = notifier_->Show(shown.toast.get());
  if (FAILED(hr)) {
    // This toast never enters shown_, so the destructor could not remove its registration.
    if (heard) shown.toast->remove_Activated(shown.token);
    return "Windows did not show the toast (" + rt::hresult_text(hr) + ")";
  }
  if (!heard) return {};
  // With 32 toasts held, the next one first unsubscribes and drops the oldest, so the count stays
  // at 32.
  if (shown_.size() >= kToastsHeard) {
    shown_.front().toast->remove_Activated(shown_.front().token);
    shown_.pop_front();
  }
  shown_.push_back(std::move(shown));
  return {};
}

}  // namespace kv::shell::win
