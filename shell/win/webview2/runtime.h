// Finding the installed WebView2 runtime (the Evergreen runtime kept up to date by EdgeUpdate)
// without the SDK's loader library: its client key under EdgeUpdate in HKLM (32-bit view) and HKCU.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace kv::shell::win::wv2 {

// The runtime's client key below SOFTWARE\Microsoft\EdgeUpdate\Clients.
inline constexpr const wchar_t* kRuntimeClientKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct InstalledRuntime {
  std::wstring version;     // "pv", e.g. L"120.0.2210.91"
  std::wstring folder;      // ...\EdgeWebView\Application\<version>
  std::wstring client_dll;  // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
  bool per_user = false;    // found under HKCU
};

// The error when no usable runtime is installed, as the loader reports it.
inline constexpr HRESULT kRuntimeNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// True for a version as EdgeUpdate writes it: four dot-separated decimal numbers, not 0.0.0.0
// (which EdgeUpdate leaves behind after an uninstall).
bool is_installed_version(std::wstring_view pv);

// The installed runtime with the highest version whose client DLL exists; nullopt when there is
// none (then kRuntimeNotFound is the error to show).
std::optional<InstalledRuntime> find_installed_runtime();

}  // namespace kv::shell::win::wv2
