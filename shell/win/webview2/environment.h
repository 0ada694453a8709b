// What the web view environment is created with: the engine arguments, the user data folder, the
// options object handed to the runtime, and the outcome shown when there is no web view.
#pragma once

#include <windows.h>

#include <functional>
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

// The documented entry that creates an environment (the runtime calls `handler` later, on this
// thread, through its message loop).
using CreateEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                                        ICoreWebView2EnvironmentOptions* options,
                                                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The documented entry's name, in the runtime's client DLL or in Microsoft's loader.
inline constexpr const char* kCreateEnvironmentEntry = "CreateCoreWebView2EnvironmentWithOptions";
// Microsoft's redistributable loader, looked for beside the program only.
inline constexpr const wchar_t* kLoaderDll = L"WebView2Loader.dll";

// The outcome of starting the web view environment.
struct EnvironmentStart {
  HRESULT error = S_OK;                    // why there is no environment
  std::optional<InstalledRuntime> runtime; // the runtime found, if any
  CreateEnvironmentFn create = nullptr;    // the entry to call, when error is S_OK
  bool from_loader = false;                // the entry is the loader's
};

// Finds the runtime and the documented entry: first in the runtime's own client DLL (loaded by its
// absolute path, its dependencies from its own folder and System32), then in WebView2Loader.dll
// beside the program. Neither: kRuntimeNotFound without a runtime, else the loading error
// (HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) when the client DLL lacks the entry). Loaded
// libraries stay loaded for the process's life.
EnvironmentStart start_environment();

// Calls the entry with the engine arguments and `user_data`; `done` runs once, on this thread,
// with the environment or the error (also when the call itself fails, then at once).
void create_environment(const EnvironmentStart& start, const std::wstring& user_data,
                        std::function<void(HRESULT, ICoreWebView2Environment*)> done);

// The line under the "web view missing" message, naming the error code, e.g.
// "WebView2 Runtime not found (error 0x80070002)".
std::string environment_error_detail(const EnvironmentStart& start);

}  // namespace kv::shell::win::wv2
