/*
 * Lets COM call back into the program when a toast is clicked. The registry entry tells COM which
 * program to start for the class id, and the running process registers a class factory under that
 * id. COM asks the factory for an activation object, whose call ends in the one shared callback.
 * Destroying the activator withdraws the registration.
 */
#include "shell/win/toasts/activator.h"

#include <objbase.h>

#include "shell/win/com_object.h"
#include "shell/win/error_text.h"
#include "shell/win/toasts/iids.h"
#include "shell/win/toasts/runtime.h"
#include "shell/win/toasts/winrt.h"

namespace kv::shell::win {
namespace {

using Callback = std::shared_ptr<const std::function<void()>>;

// Every activation opens the program; the toast's arguments and inputs are not read.
class Activation final : public ComObject<rt::INotificationActivationCallback> {
 public:
  explicit Activation(Callback fn) : ComObject({rt::iid_of("INotificationActivationCallback")}), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Activate(LPCWSTR, LPCWSTR, const rt::NotificationUserInputData*, ULONG) override {
    if (*fn_) (*fn_)();
    return S_OK;
  }

 private:
  Callback fn_;
};

// Each object made shares ownership of the callback, so one that COM still holds stays usable
// after this factory is gone.
class Factory final : public ComObject<IClassFactory> {
 public:
  explicit Factory(Callback fn) : ComObject({IID_IClassFactory}), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* activation = new Activation(fn_);
    const HRESULT hr = activation->QueryInterface(riid, object);
    // QueryInterface took the caller's reference, so this gives up only our own; after a refused
    // riid nothing holds the object any more.
    activation->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  Callback fn_;
};

}  // namespace

bool started_by_com(const std::vector<std::string>& argv) {
  for (size_t i = 1; i < argv.size(); ++i)
    if (argv[i] == "-Embedding" || argv[i] == "/Embedding") return true;
  return false;
}

std::optional<std::string> register_activator(const std::wstring& clsid, const std::wstring& exe) {
  const std::wstring key = L"Software\\Classes\\CLSID\\" + clsid + L"\\LocalServer32";
  const std::wstring command = L"\"" + exe + L"\"";
  // The size is in bytes and counts the terminating null: C:\a.exe is 8 characters, 10 with the
  // quotes, 11 with the null, so 22 bytes.
  const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ, command.c_str(),
                                         static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return "the toast activator cannot be registered: " + system_error_text(status);
  return std::nullopt;
}

std::unique_ptr<ToastActivator> ToastActivator::serve(const std::wstring& clsid, std::function<void()> on_activate,
                                                      std::string* error) {
  CLSID id{};
  if (FAILED(CLSIDFromString(clsid.c_str(), &id))) {
    *error = "the toast activator's class id is not a GUID";
    return nullptr;
  }
  std::unique_ptr<ToastActivator> activator(new ToastActivator());
  activator->factory_ = new Factory(std::make_shared<const std::function<void()>>(std::move(on_activate)));
  const HRESULT hr = CoRegisterClassObject(id, activator->factory_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                           &activator->cookie_);
  // The activator already owns the factory here, so returning releases it; the cookie is still 0,
  // and the destructor skips the revoke.
  if (FAILED(hr)) {
    *error = "the toast activator cannot be served (" + rt::hresult_text(hr) + ")";
    return nullptr;
  }
  return activator;
}

ToastActivator::~ToastActivator() {
  // Revoking comes first, so that COM stops handing out the factory before our own reference goes.
  if (cookie_) CoRevokeClassObject(cookie_);
  if (factory_) factory_->Release();
}

}  // namespace kv::shell::win
