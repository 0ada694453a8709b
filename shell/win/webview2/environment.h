// What the web view environment is created with: the engine arguments, the user data folder, the
// options object handed to the runtime, and the outcome shown when there is no web view.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/win/webview2/overrides.h"
#include "shell/win/webview2/runtime.h"
#include "shell/win/webview2/webview2.h"

namespace kv::shell::win::wv2 {

// The window configuration brings none of its own, so the engine gets exactly these.
inline constexpr const wchar_t* kEngineArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

// The WebView2 SDK whose published header our declarations follow (webview2.h), and the runtime
// version that SDK release targets. The options name it as the version we are compatible with,
// as every program built with that SDK does; newer runtimes keep it working, older ones are still
// used (the runtime decides, and the minimum we accept is in runtime.h).
inline constexpr const wchar_t* kReferenceSdkVersion = L"1.0.2849.39";
inline constexpr const wchar_t* kTargetCompatibleBrowserVersion = L"130.0.2849.39";

// <local application data>\<identifier>, where the engine keeps local storage between runs;
// nullopt when the identifier cannot be one folder name or the system has no such folder.
std::optional<std::wstring> user_data_folder(std::string_view identifier);

// A new options object (reference count 1) carrying kEngineArguments and
// kTargetCompatibleBrowserVersion; the caller releases it.
ICoreWebView2EnvironmentOptions* new_environment_options();

// The runtime client DLL's own entry, which Microsoft's loader calls: the first argument is always
// true, the second the RuntimeKind; the user data folder is passed on as given (null: the
// engine's own). The runtime calls `handler` later, on this thread, through its message loop.
using CreateEnvironmentInternalFn = HRESULT(STDMETHODCALLTYPE*)(
    bool, int runtimeKind, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
inline constexpr const char* kClientDllEntry = "CreateWebViewEnvironmentWithOptionsInternal";

// The outcome of starting the web view environment.
struct EnvironmentStart {
  HRESULT error = S_OK;                                   // why there is no environment
  std::optional<InstalledRuntime> runtime;                // the runtime found, if any
  CreateEnvironmentInternalFn create_internal = nullptr;  // the client DLL's entry
  // Set by an administrator or the user: used instead of ours.
  std::optional<std::wstring> user_data;
};

// Finds the entry to call: the client DLL of the runtime that the environment variables and
// policies name (read_runtime_overrides, skipped lines to `log`) or that is installed, loaded by
// its absolute path with its dependencies from its own folder and System32. None:
// kRuntimeNotFound without a runtime, else the loading error (HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)
// when the client DLL lacks the entry). Loaded libraries stay loaded for the process's life.
// Microsoft's WebView2Loader.dll is never used, also when a copy lies beside the program: whoever
// could write there would run their code in our process, and the runtime is found here as that
// loader finds it.
EnvironmentStart start_environment(const LogLine& log = log_to_debugger);

// Calls the entry with the engine arguments and `user_data` (the start's own user data folder when
// it has one); `done` runs once, on this thread, with the environment or the error (also when the
// call itself fails, then at once).
void create_environment(const EnvironmentStart& start, const std::wstring& user_data,
                        std::function<void(HRESULT, ICoreWebView2Environment*)> done);

// The line under the "web view missing" message, naming the error code, e.g.
// "WebView2 Runtime not found (error 0x80070002)".
std::string environment_error_detail(const EnvironmentStart& start);

}  // namespace kv::shell::win::wv2
