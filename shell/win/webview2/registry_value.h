// Reading the registry values that lead to the WebView2 runtime. Whatever installers, policies or
// other programs left there is treated as untrusted: wrong types, missing terminators, embedded
// NULs and over-long text all read as "not there".
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace kv::shell::win::wv2 {

// The longest text read: a path that still fits MAX_PATH with its terminator.
inline constexpr size_t kMaxValueChars = MAX_PATH - 1;

// A REG_SZ value of at most kMaxValueChars characters; nullopt when absent, of another type,
// longer, or holding a NUL before its end.
std::optional<std::wstring> read_text_value(HKEY key, const wchar_t* name);

// A yes/no setting written as REG_DWORD 0 or 1, or as the text "0" or "1"; nullopt otherwise.
std::optional<bool> read_flag_value(HKEY key, const wchar_t* name);

// The value `name` of `subkey` below `root`, opened for reading with `view` (0 or a KEY_WOW64_*
// flag); nullopt when the key cannot be opened or read_text_value refuses the value.
std::optional<std::wstring> read_text_value(HKEY root, const wchar_t* subkey, REGSAM view, const wchar_t* name);

}  // namespace kv::shell::win::wv2
