// The program's toast activator: the COM class a click on one of its toasts reaches once the toast
// has outlived the program (or its Activated handler). Windows starts the registered program with
// "-Embedding" and calls Activate on the class it serves; while the program runs, COM calls the
// running one. Registered for the current user only, no elevation.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::shell::win {

// The argument COM starts a local server with.
bool started_by_com(const std::vector<std::string>& argv);

// Writes `exe` (quoted) as the local server of `clsid` ("{...}") for the current user:
// HKCU\Software\Classes\CLSID\{clsid}\LocalServer32. The failure text, or nullopt.
std::optional<std::string> register_activator(const std::wstring& clsid, const std::wstring& exe);

class ToastActivator {
 public:
  // Serves `clsid` from this process until it goes; `on_activate` runs on the thread COM calls on
  // (the main thread, which started COM single-threaded).
  static std::unique_ptr<ToastActivator> serve(const std::wstring& clsid, std::function<void()> on_activate,
                                               std::string* error);
  ToastActivator(const ToastActivator&) = delete;
  ToastActivator& operator=(const ToastActivator&) = delete;
  ~ToastActivator();

  // The class factory this process serves, for tests that call it in-process.
  IClassFactory* factory() const { return factory_; }

 private:
  ToastActivator() = default;
  IClassFactory* factory_ = nullptr;
  DWORD cookie_ = 0;
};

}  // namespace kv::shell::win
