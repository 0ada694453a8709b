// A stand-in for the Windows toast API (tests only, never installed), registered in a test's Wine
// prefix as Windows registers its runtime classes (the DllPath value under HKLM's
// Software/Microsoft/WindowsRuntime/ActivatableClassId/<class>): ToastNotificationManager, ToastNotification and
// Windows.Data.Xml.Dom.XmlDocument. It behaves as the reference documents them, as far as the
// program uses them, and writes down what it is asked to the file KV_TOAST_LOG names:
//   notifier <AppUserModelID>     a notifier made for that id
//   show <xml>                    a toast shown
//   activated                     a toast's Activated handler called
// KV_TOAST_CLICK_AFTER_MS clicks each shown toast after that long, on a thread of its own (Windows
// calls Activated on a worker thread); KV_TOAST_SHOW_FAILS makes Show fail with that HRESULT.
#include <windows.h>
#include <activation.h>
#include <winstring.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shell/win/toasts/iids.h"
#include "shell/win/toasts/winrt.h"

namespace rt = kv::shell::win::rt;

namespace {

// Read from the process's environment block each time: a test changes it between cases.
std::string env(const char* name) {
  // A value has to fit in 1023 characters plus the terminator. For a longer one the call returns
  // the size it needs, which is not below 1024, so the test below turns it into an empty string,
  // the same result as for an unset variable.
  char value[1024];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

std::string utf8(const std::wstring& w) {
  // WideCharToMultiByte fails when given a length of zero, so empty text returns before it.
  if (w.empty()) return {};
  // The first call only measures. Since the length is passed explicitly, n counts no terminator
  // and the second call fills the string exactly: L"é" is one unit here and gives n = 2.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring text_of(HSTRING s) {
  UINT32 length = 0;
  // A null HSTRING is the empty string in WinRT, so it comes out as empty text rather than an
  // error.
  const wchar_t* raw = WindowsGetStringRawBuffer(s, &length);
  return std::wstring(raw ? raw : L"", length);
}

void record(const std::string& line) {
  const std::string path = env("KV_TOAST_LOG");
  if (path.empty()) return;
  // Opened for appending and closed again for each line, so a line is in the file once this
  // returns and no FILE is shared with the threads that deliver clicks. Binary mode keeps the line
  // end a single byte.
  if (FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Well-formed as an XML document must be for LoadXml: tags nest and close, attribute values are
// quoted, and '&' starts one of the five predefined entities.
bool well_formed(const std::wstring& xml) {
  // Names of the elements still open, innermost last.
  std::vector<std::wstring> open;
  size_t i = 0;
  auto entity_ok = [&](size_t at) {
    // compare() shortens its range at the end of the text, so a cut-off entity such as "&am"
    // simply compares unequal.
    for (const wchar_t* e : {L"&amp;", L"&lt;", L"&gt;", L"&quot;", L"&apos;"})
      if (xml.compare(at, wcslen(e), e) == 0) return true;
    return false;
  };
  while (i < xml.size()) {
    const wchar_t c = xml[i];
    if (c == L'&') {
      if (!entity_ok(i)) return false;
      // Only the '&' is stepped over; the rest of the entity, such as "amp;", then passes as
      // ordinary text.
      ++i;
      continue;
    }
    if (c == L'>') return false;
    if (c != L'<') {
      ++i;
      continue;
    }
    const bool closing = i + 1 < xml.size() && xml[i + 1] == L'/';
    // Skips "</" or "<", so that j stands on the first letter of the name.
    size_t j = i + (closing ? 2 : 1);
    size_t name_start = j;
    while (j < xml.size() && iswalnum(xml[j])) ++j;
    const std::wstring name = xml.substr(name_start, j - name_start);
    // A name is letters and digits only, so "<?xml" and "<!--" end up here with an empty name and
    // are refused.
    if (name.empty()) return false;
    bool self_closing = false;
    // Walks the attributes up to the closing '>'. Outside double quotes only letters, digits,
    // spaces, '=' and '/' pass, so a value in single quotes is refused.
    while (j < xml.size() && xml[j] != L'>') {
      if (xml[j] == L'"') {
        const size_t end = xml.find(L'"', j + 1);
        if (end == std::wstring::npos) return false;
        for (size_t k = j + 1; k < end; ++k)
          if (xml[k] == L'<' || (xml[k] == L'&' && !entity_ok(k))) return false;
        // Jumps past the whole quoted value, so a '>' or '/' within it, as in a URL, neither ends
        // the tag nor marks it as self-closing.
        j = end + 1;
        continue;
      }
      if (xml[j] == L'/') self_closing = true;
      else if (!iswalnum(xml[j]) && xml[j] != L' ' && xml[j] != L'=') return false;
      ++j;
    }
    // The text ran out before the tag's '>'.
    if (j >= xml.size()) return false;
    if (closing) {
      // A closing tag must match the innermost open one: in "<a><b></a>" the last open name is
      // "b", so "a" is refused.
      if (open.empty() || open.back() != name) return false;
      open.pop_back();
    } else if (!self_closing) {
      open.push_back(name);
    }
    i = j + 1;
  }
  return open.empty();
}

// IUnknown and IInspectable for an object answering to the given IIDs.
template <class Primary>
class Object : public Primary {
 public:
  explicit Object(std::vector<IID> iids) : iids_(std::move(iids)) {}
  // Release deletes through this class, so the destructor must be virtual for a derived one, such
  // as Toast's with its handler, to run.
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Both base interfaces get the same pointer whichever way they are asked for, as COM requires
    // for comparing object identity.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, rt::iid_of("IInspectable"))) {
      *out = static_cast<Primary*>(this);
    } else {
      for (const IID& iid : iids_)
        if (IsEqualIID(riid, iid)) *out = interface_for(iid);
    }
    if (!*out) return E_NOINTERFACE;
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the member is gone after the delete. The count is
    // atomic since a click's thread releases its toast while other threads may hold references.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    *name = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    *level = BaseTrust;
    return S_OK;
  }

 protected:
  // Enough for an object with one interface; a class with a second one must override this to
  // return the pointer belonging to the IID asked for.
  virtual void* interface_for(const IID&) { return static_cast<Primary*>(this); }

 private:
  std::vector<IID> iids_;
  // Starts at one: whoever creates the object owns that reference and must release it or hand it
  // on.
  std::atomic<ULONG> references_{1};
};

// A caller may hold this object through either interface, so the IUnknown and IInspectable methods
// are all forwarded to Object, leaving one reference count and one list of IIDs for both.
class XmlDocument final : public Object<rt::IXmlDocumentIO>, public rt::IXmlDocument {
 public:
  XmlDocument() : Object({rt::iid_of("IXmlDocumentIO"), rt::iid_of("IXmlDocument")}) {}
  // IXmlDocument shares the object's identity.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    return Object::QueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Object::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Object::Release(); }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* c, IID** i) override { return Object::GetIids(c, i); }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* n) override { return Object::GetRuntimeClassName(n); }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* l) override { return Object::GetTrustLevel(l); }

  HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
    const std::wstring text = text_of(xml);
    // A refused text leaves the one loaded before in place.
    if (!well_formed(text)) return static_cast<HRESULT>(0xC00CE556);  // WC_E_SYNTAX-like: not well formed
    xml_ = text;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable*) override { return LoadXml(xml); }
  HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable*, IInspectable**) override { return E_NOTIMPL; }
  // Public because ToastFactory copies it straight out of the document.
  std::wstring xml_;

 protected:
  void* interface_for(const IID& iid) override {
    // The two bases sit at different addresses within the object. Returning the other one's
    // pointer would make the caller call through the wrong method table.
    if (IsEqualIID(iid, rt::iid_of("IXmlDocument"))) return static_cast<rt::IXmlDocument*>(this);
    return static_cast<rt::IXmlDocumentIO*>(this);
  }
};

class Toast final : public Object<rt::IToastNotification> {
 public:
  // The toast keeps its own copy of the text, so loading the document again later does not change
  // it.
  explicit Toast(std::wstring xml) : Object({rt::iid_of("IToastNotification")}), xml_(std::move(xml)) {}
  ~Toast() override {
    if (handler_) handler_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Content(rt::IXmlDocument** value) override {
    *value = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown*, rt::EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_Dismissed(rt::EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Activated(rt::IToastActivatedHandler* handler,
                                          rt::EventRegistrationToken* token) override {
    // One handler at a time: a second is refused until the first is removed, which is why a fixed
    // token of 1 is enough.
    if (!handler || handler_) return E_INVALIDARG;
    // The toast holds its own reference to the handler, given back in remove_Activated or, failing
    // that, in the destructor.
    handler->AddRef();
    handler_ = handler;
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_Activated(rt::EventRegistrationToken token) override {
    if (token.value != 1 || !handler_) return E_INVALIDARG;
    handler_->Release();
    // Cleared so that the destructor does not release the handler a second time and a new one can
    // be added.
    handler_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_Failed(IUnknown*, rt::EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_Failed(rt::EventRegistrationToken) override { return E_NOTIMPL; }

  // A click, as the notification platform delivers it: on a worker thread.
  void click() {
    // Without a handler nothing is logged either, so an "activated" line means that one was about
    // to be called.
    if (!handler_) return;
    record("activated");
    // The handler gets no event arguments and must cope with null there.
    handler_->Invoke(this, nullptr);
  }
  std::wstring xml_;

 private:
  rt::IToastActivatedHandler* handler_ = nullptr;
};

class Notifier final : public Object<rt::IToastNotifier> {
 public:
  Notifier() : Object({rt::iid_of("IToastNotifier")}) {}
  HRESULT STDMETHODCALLTYPE Show(rt::IToastNotification* notification) override {
    const std::string fails = env("KV_TOAST_SHOW_FAILS");
    // Base 0 accepts hexadecimal as well as decimal: "0x80004005" and "2147500037" give the same
    // HRESULT. Returning here comes before the log, so a failed Show leaves no "show" line and no
    // click.
    if (!fails.empty()) return static_cast<HRESULT>(std::strtoul(fails.c_str(), nullptr, 0));
    // The cast is unchecked: the notification must be one that ToastFactory made.
    auto* toast = static_cast<Toast*>(notification);
    record("show " + utf8(toast->xml_));
    const std::string after = env("KV_TOAST_CLICK_AFTER_MS");
    if (!after.empty()) {
      // The program may drop its toast as soon as Show returns, so the thread holds a reference of
      // its own until the click is done.
      toast->AddRef();
      std::thread([toast, ms = std::strtoul(after.c_str(), nullptr, 10)] {
        Sleep(ms);
        toast->click();
        toast->Release();
      }).detach();
    }
    return S_OK;
  }
  // Does not cancel a click already scheduled by Show.
  HRESULT STDMETHODCALLTYPE Hide(rt::IToastNotification*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Setting(int* value) override {
    *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable**) override { return E_NOTIMPL; }
};

class ManagerStatics final : public Object<rt::IToastNotificationManagerStatics> {
 public:
  ManagerStatics() : Object({rt::iid_of("IToastNotificationManagerStatics")}) {}
  HRESULT STDMETHODCALLTYPE CreateToastNotifier(rt::IToastNotifier** result) override {
    *result = nullptr;
    return E_NOTIMPL;  // a desktop program without package identity must name itself
  }
  HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, rt::IToastNotifier** result) override {
    *result = nullptr;
    // A null HSTRING has length zero too, so a missing id is refused like an empty one.
    if (WindowsGetStringLen(id) == 0) return E_INVALIDARG;
    // The notifier does not keep the id; this line is its only trace. The new object's first
    // reference passes to the caller.
    record("notifier " + utf8(text_of(id)));
    *result = new Notifier();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTemplateContent(int, rt::IXmlDocument**) override { return E_NOTIMPL; }
};

class ToastFactory final : public Object<rt::IToastNotificationFactory> {
 public:
  ToastFactory() : Object({rt::iid_of("IToastNotificationFactory")}) {}
  HRESULT STDMETHODCALLTYPE CreateToastNotification(rt::IXmlDocument* content,
                                                    rt::IToastNotification** value) override {
    *value = nullptr;
    // Content has to be this DLL's own XmlDocument, as the cast below is unchecked.
    if (!content) return E_INVALIDARG;
    *value = new Toast(static_cast<XmlDocument*>(content)->xml_);
    return S_OK;
  }
};

// Each class's activation factory: IActivationFactory, and the class's statics or factory
// interface beside it.
class Factory final : public Object<IActivationFactory> {
 public:
  explicit Factory(std::wstring name) : Object({rt::iid_of("IActivationFactory")}), name_(std::move(name)) {
    // The factory owns the first reference to statics_, which stays null for the XML document
    // class.
    if (name_ == rt::kToastManagerClass) statics_ = new ManagerStatics();
    if (name_ == rt::kToastNotificationClass) statics_ = new ToastFactory();
  }
  ~Factory() override {
    if (statics_) statics_->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Any interface other than these three is looked up on statics_. That object counts its own
    // references, so a caller can release the factory and go on using the statics.
    if (statics_ && !IsEqualIID(riid, rt::iid_of("IActivationFactory")) && !IsEqualIID(riid, IID_IUnknown) &&
        !IsEqualIID(riid, rt::iid_of("IInspectable")))
      return statics_->QueryInterface(riid, out);
    return Object::QueryInterface(riid, out);
  }
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    *instance = nullptr;
    // The XML document is the one class created without arguments; toasts come from ToastFactory
    // and notifiers from ManagerStatics.
    if (name_ != rt::kXmlDocumentClass) return E_NOTIMPL;
    *instance = static_cast<rt::IXmlDocumentIO*>(new XmlDocument());
    return S_OK;
  }

 private:
  std::wstring name_;
  IInspectable* statics_ = nullptr;
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetActivationFactory(HSTRING class_id, IActivationFactory** factory) {
  const std::wstring name = text_of(class_id);
  *factory = nullptr;
  // Checked before a factory is made, as Factory itself accepts any name. A class added there must
  // be added here as well.
  if (name != rt::kToastManagerClass && name != rt::kToastNotificationClass && name != rt::kXmlDocumentClass)
    return CLASS_E_CLASSNOTAVAILABLE;
  *factory = new Factory(name);
  return S_OK;
}
