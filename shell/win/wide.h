// UTF-8 <-> UTF-16 for the Win32 calls. Ill-formed input never fails: it becomes U+FFFD, so a
// text from the page always reaches the system as something readable.
#pragma once

#include <string>
#include <string_view>

namespace kv::shell::win {

// UTF-8 to UTF-16; each ill-formed UTF-8 sequence becomes U+FFFD.
std::wstring utf8_to_wide(std::string_view utf8);

// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string wide_to_utf8(std::wstring_view wide);

}  // namespace kv::shell::win
