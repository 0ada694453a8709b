// Text helpers for the Windows backend's wide-character calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv::shell::win {

// UTF-8 to UTF-16 for a wide-character call; nullopt when `utf8` is not well-formed.
std::optional<std::wstring> widen(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD (for texts we only show).
std::string narrow(std::wstring_view wide);

// The system's message for a Win32 or Winsock error code, in UTF-8, without its trailing line
// break and full stop; "Windows error code <n>" when the system has no text for it.
std::string system_error_text(unsigned long code);

}  // namespace kv::shell::win
