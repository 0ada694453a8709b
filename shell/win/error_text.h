// Short readable texts for system error codes. They name the failure only: no input of ours
// (URLs, headers, paths) is ever inserted into them.
#pragma once

#include <string>

namespace kv::shell::win {

// A Win32 error code (GetLastError, LSTATUS) as the system words it, e.g. "Access is denied".
std::string system_error_text(unsigned long code);

// A WinHTTP error code (12xxx) in the words of winhttp.dll, or ours where the system has none.
std::string winhttp_error_text(unsigned long code);

}  // namespace kv::shell::win
