#include "shell/win/system_library.h"

namespace kv::shell::win {

HMODULE system_library(const wchar_t* name) {
  // LoadLibraryEx counts each load; the library stays loaded for good either way.
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* system_function(const wchar_t* library, const char* function) {
  HMODULE module = system_library(library);
  if (!module) return nullptr;
  void* address = reinterpret_cast<void*>(GetProcAddress(module, function));
  if (!address) {
    const DWORD error = GetLastError();
    FreeLibrary(module);
    SetLastError(error);
  }
  return address;
}

}  // namespace kv::shell::win
