// The IUnknown part of the COM objects we hand to Windows (the web view's handlers, the toasts'
// handler, the toast activator and its class factory).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <initializer_list>
#include <vector>

namespace kv::shell::win {

// An object of ours implementing `Interface`: it answers IUnknown and the IIDs it is made with
// (its interface's, and IAgileObject's for a handler Windows may call on any thread), and is
// deleted with its last reference. Created with one reference.
template <class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || answers(riid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit ComObject(std::initializer_list<IID> iids) : iids_(iids) {}
  // After the interface's own methods in the table, so its layout stays the one COM reads.
  virtual ~ComObject() = default;

 private:
  bool answers(REFIID riid) const {
    for (const IID& iid : iids_) {
      if (IsEqualIID(riid, iid)) return true;
    }
    return false;
  }

  const std::vector<IID> iids_;
  std::atomic<ULONG> references_{1};
};

}  // namespace kv::shell::win
