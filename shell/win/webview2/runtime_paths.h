// Paths that lead to a WebView2 runtime, checked before anything is loaded from them: they come
// from the registry and the environment, so only plain absolute paths pass.
#pragma once

#include <string>
#include <string_view>

namespace kv::shell::win::wv2 {

// A drive path ("C:\...") or a UNC path ("\\server\share\..."): no device paths ("\\?\", "\\.\"),
// no "." or ".." names, none of the characters Windows refuses in names, short enough that the
// client DLL's path below it still fits MAX_PATH.
bool is_absolute_folder(std::wstring_view path);

// The folder without separators at its end.
std::wstring without_trailing_separators(std::wstring_view path);

// The last name in a folder path ("C:\a\120.0.1.2" gives "120.0.1.2").
std::wstring last_path_name(std::wstring_view path);

// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll, the client DLL for our x64 program.
std::wstring client_dll_in(std::wstring_view folder);

bool is_file(const std::wstring& path);
bool is_directory(const std::wstring& path);

}  // namespace kv::shell::win::wv2
