// What the web view environment is created with: the engine arguments, the user data folder, the
// options object handed to the runtime, and the outcome shown when there is no web view.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/win/webview2/runtime.h"
#include "shell/win/webview2/webview2.h"

namespace kv::shell::win::wv2 {

// The window configuration brings none of its own, so the engine gets exactly these.
inline constexpr const wchar_t* kEngineArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

// <local application data>\<identifier>, where the engine keeps local storage between runs;
// nullopt when the identifier cannot be one folder name or the system has no such folder.
std::optional<std::wstring> user_data_folder(std::string_view identifier);

// A new options object (reference count 1) carrying kEngineArguments; the caller releases it.
ICoreWebView2EnvironmentOptions* new_environment_options();

// The outcome of starting the web view environment.
struct EnvironmentStart {
  HRESULT error = S_OK;                    // why there is no environment
  std::optional<InstalledRuntime> runtime; // the runtime found, if any
};

// Finds the runtime and creates the environment from it. Creating it needs the export of the
// runtime's client DLL that Microsoft's loader calls; that export is not part of Microsoft's
// published documentation, so it is not called here: with a runtime found, the outcome is
// E_NOTIMPL.
EnvironmentStart start_environment();

// The line under the "web view missing" message, naming the error code, e.g.
// "WebView2 Runtime not found (error 0x80070002)".
std::string environment_error_detail(const EnvironmentStart& start);

}  // namespace kv::shell::win::wv2
