// Finding the installed WebView2 runtime (the Evergreen runtime kept up to date by EdgeUpdate)
// without the SDK's loader library, the way that loader finds it: per release channel, the
// folder EdgeUpdate records under ClientState in HKLM's 32-bit view, then in HKCU.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kv::shell::win::wv2 {

// EdgeUpdate's key per installed product; the value "EBWebView" names the runtime's version folder.
inline constexpr const wchar_t* kClientStateKey = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
inline constexpr const wchar_t* kVersionFolderValue = L"EBWebView";

// The release channels' product ids, most stable first.
inline constexpr std::array<const wchar_t*, 4> kReleaseChannels = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};

// The stable runtime's client key (version value "pv"): older installs may have only this.
inline constexpr const wchar_t* kRuntimeClientKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The oldest runtime whose client DLL has the environment entry we call.
inline constexpr std::array<unsigned long, 4> kMinimumVersion = {86, 0, 616, 0};

// How the client DLL is told what it belongs to (the entry's second argument).
enum class RuntimeKind : int { installed = 0, fixed_version = 1 };

// Which release channel is looked at first: administrators and testers may prefer the newest.
enum class ChannelOrder { stable_first, canary_first };

struct InstalledRuntime {
  std::wstring version;     // e.g. L"120.0.2210.91"; empty when a fixed-version folder does not say
  std::wstring folder;      // the version folder (or the fixed-version runtime's folder)
  std::wstring client_dll;  // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
  bool per_user = false;    // found under HKCU
  RuntimeKind kind = RuntimeKind::installed;
};

// The error when no usable runtime is installed, as the loader reports it.
inline constexpr HRESULT kRuntimeNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// True for a version as EdgeUpdate writes it: four dot-separated decimal numbers, not 0.0.0.0
// (which EdgeUpdate leaves behind after an uninstall).
bool is_installed_version(std::wstring_view pv);

// True for an installed version not older than kMinimumVersion.
bool is_supported_version(std::wstring_view pv);

// The installed runtime: the first channel in `order` whose ClientState key (HKLM, then HKCU)
// names a supported version folder holding the client DLL; failing that, the stable runtime's
// client key ("pv", the newer of HKLM and HKCU). nullopt when there is none (then
// kRuntimeNotFound is the error to show).
std::optional<InstalledRuntime> find_installed_runtime(ChannelOrder order = ChannelOrder::stable_first);

// A fixed-version runtime in `folder` (an absolute path whose client DLL exists); nullopt otherwise.
std::optional<InstalledRuntime> fixed_version_runtime(const std::wstring& folder);

}  // namespace kv::shell::win::wv2
