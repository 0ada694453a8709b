// Functions of the system libraries that are not among the loader's known DLLs (bcrypt, iphlpapi,
// winhttp), found at first use in System32 only. Imported, such a library is looked for at start in
// the program's own folder first, where anyone who can write there could put a DLL of that name.
// The program does not link their import libraries, so a call that does not go through here does
// not link.
#pragma once

#include <windows.h>

#include <atomic>

namespace kv::shell::win {

// The library `name` from System32, loaded at the first call and kept for the process's life; null
// when it cannot be loaded (GetLastError says why).
HMODULE system_library(const wchar_t* name);

// The address of `function` in that library; null when there is none (GetLastError says why).
void* system_function(const wchar_t* library, const char* function);

// One function of a system library, called like the function itself and typed by its declaration
// in the system's header:
//   inline const SystemFunction<decltype(&::WinHttpOpen)> WinHttpOpen{L"winhttp.dll", "WinHttpOpen", nullptr};
// When the library or the function cannot be had, a call returns `failed` with the last error set.
template <class Fn>
class SystemFunction;

template <class R, class... Args>
class SystemFunction<R (*)(Args...)> {
 public:
  constexpr SystemFunction(const wchar_t* library, const char* name, R failed)
      : library_(library), name_(name), failed_(failed) {}
  SystemFunction(const SystemFunction&) = delete;
  SystemFunction& operator=(const SystemFunction&) = delete;

  R operator()(Args... args) const {
    const auto fn = reinterpret_cast<R (*)(Args...)>(address());
    return fn ? fn(args...) : failed_;
  }

  // Whether the function can be had (loads its library).
  bool available() const { return address() != nullptr; }

 private:
  void* address() const {
    void* fn = address_.load(std::memory_order_acquire);
    if (!fn && (fn = system_function(library_, name_))) address_.store(fn, std::memory_order_release);
    return fn;
  }
  const wchar_t* library_;
  const char* name_;
  R failed_;
  mutable std::atomic<void*> address_{nullptr};
};

}  // namespace kv::shell::win
