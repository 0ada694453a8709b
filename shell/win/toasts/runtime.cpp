/*
 * Calls the Windows Runtime through functions looked up by name in combase.dll. Both lookups by
 * class name take the same path: clear the out pointer, wrap the name in an HString, return its
 * error if that failed, and otherwise pass the name on. Failures travel as HRESULTs, which
 * hresult_text turns into log text.
 */
#include "shell/win/toasts/runtime.h"

#include <roapi.h>
#include <winstring.h>

#include <cstdio>

#include "shell/win/error_text.h"
#include "shell/win/system_library.h"

namespace kv::shell::win::rt {
namespace {

const SystemFunction<decltype(&::WindowsCreateString)> create_string{L"combase.dll", "WindowsCreateString", E_NOTIMPL};
const SystemFunction<decltype(&::WindowsDeleteString)> delete_string{L"combase.dll", "WindowsDeleteString", E_NOTIMPL};
const SystemFunction<decltype(&::RoGetActivationFactory)> get_factory{L"combase.dll", "RoGetActivationFactory",
                                                                      E_NOTIMPL};
const SystemFunction<decltype(&::RoActivateInstance)> activate{L"combase.dll", "RoActivateInstance", E_NOTIMPL};

}  // namespace

HString::HString(std::wstring_view text) {
  // An empty text succeeds with a null HSTRING, so success is judged by error(), not by get().
  error_ = create_string(text.data(), static_cast<UINT32>(text.size()), &value_);
  if (FAILED(error_)) value_ = nullptr;
}

HString::~HString() {
  if (value_) delete_string(value_);
}

HRESULT activation_factory(const wchar_t* class_name, REFIID iid, void** out) {
  *out = nullptr;
  const HString name(class_name);
  if (FAILED(name.error())) return name.error();
  return get_factory(name.get(), iid, out);
}

HRESULT activate_instance(const wchar_t* class_name, IInspectable** out) {
  *out = nullptr;
  const HString name(class_name);
  if (FAILED(name.error())) return name.error();
  return activate(name.get(), out);
}

std::string hresult_text(HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
  const std::string words = system_error_text(static_cast<DWORD>(code));
  // The generic "Windows error code" text would only repeat the number, so it counts as no words.
  const bool has_words = !words.empty() && words.rfind("Windows error code", 0) != 0;
  return "error " + std::string(hex) + (has_words ? ": " + words : "");
}

}  // namespace kv::shell::win::rt
