// Short readable texts for system error codes. They name the failure only: no input of ours
// (URLs, headers, paths) is ever inserted into them.
#pragma once

#include <string>

namespace kv::shell::win {

// The system's message for a Win32, HRESULT or Winsock error code, in UTF-8, without its
// trailing line break and full stop; "Windows error code <n>" when the system has no text for it.
// One wording of system errors for every part of the backend.
std::string system_error_text(unsigned long code);

// A WinHTTP error code (12xxx) in the words of winhttp.dll, or ours where the system has none.
std::string winhttp_error_text(unsigned long code);

}  // namespace kv::shell::win
