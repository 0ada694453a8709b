// The Windows Runtime's entry points (combase.dll), found at first use: a system without them
// (or a copy of Wine without the toast classes) shows balloons instead.
#pragma once

#include <windows.h>
#include <hstring.h>
#include <inspectable.h>

#include <string>
#include <string_view>

namespace kv::shell::win::rt {

// An owned HSTRING.
class HString {
 public:
  explicit HString(std::wstring_view text);
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString();
  HSTRING get() const { return value_; }
  HRESULT error() const { return error_; }

 private:
  HSTRING value_ = nullptr;
  HRESULT error_ = S_OK;
};

// The activation factory of the runtime class `class_name`, as interface `iid`.
HRESULT activation_factory(const wchar_t* class_name, REFIID iid, void** out);

// A new default instance of the runtime class `class_name`.
HRESULT activate_instance(const wchar_t* class_name, IInspectable** out);

// "error 0x80040154" with the system's words for it where it has them.
std::string hresult_text(HRESULT code);

}  // namespace kv::shell::win::rt
