// Short readable texts for system error codes. They name the failure only: no input of ours
// (URLs, headers, paths) is ever inserted into them.
#pragma once

#include <string>

#include "shell/win/win_text.h"  // system_error_text: one wording of system errors for every backend part

namespace kv::shell::win {

// A WinHTTP error code (12xxx) in the words of winhttp.dll, or ours where the system has none.
std::string winhttp_error_text(unsigned long code);

}  // namespace kv::shell::win
