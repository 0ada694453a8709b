// Booking notifications as Windows toasts under the program's AppUserModelID, one toast per call
// (none carries a tag, so none replaces another), each heard for its Activated event.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/win/toasts/winrt.h"
#include "shell/win/webview2/com.h"

namespace kv::shell::win {

class ToastSender {
 public:
  // Ready to show toasts as `app_id`, or null with the reason: the runtime's toast classes are
  // missing, or the notifier cannot be made. `on_activated` runs on whichever thread Windows
  // delivers the click on.
  static std::unique_ptr<ToastSender> create(const std::wstring& app_id, std::function<void()> on_activated,
                                             std::string* why_not);
  ToastSender(const ToastSender&) = delete;
  ToastSender& operator=(const ToastSender&) = delete;
  ~ToastSender();

  // Shows one toast; the failure text, or empty.
  std::string show(std::wstring_view title, std::wstring_view body);

 private:
  ToastSender() = default;
  struct Shown {
    wv2::Ref<rt::IToastNotification> toast;
    rt::EventRegistrationToken token;
  };
  wv2::Ref<rt::IToastNotifier> notifier_;
  wv2::Ref<rt::IToastNotificationFactory> factory_;
  wv2::Ref<rt::IToastActivatedHandler> on_activated_;
  // The latest toasts, kept so their clicks are still heard; the oldest let go first.
  std::deque<Shown> shown_;
};

}  // namespace kv::shell::win
