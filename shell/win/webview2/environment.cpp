/*
 * Starts the web view environment in two steps and words the failure when there is none.
 * start_environment settles which runtime to use, loads its client DLL and keeps the entry it
 * finds in an EnvironmentStart; create_environment then calls that entry with an options object
 * and a completion handler, and reports through `done`. A failure of the first step travels in the
 * EnvironmentStart, so the second can be called regardless and passes that error on.
 * environment_error_detail reads the same structure to tell a missing runtime from one that would
 * not start.
 */
#include "shell/win/webview2/environment.h"

#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "shell/win/webview2/com.h"

namespace kv::shell::win::wv2 {
namespace {

// A copy the caller frees with CoTaskMemFree, as the interface's string getters require.
HRESULT co_task_copy(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  // Counts the terminating null: three characters need 4 * sizeof(wchar_t) bytes. Empty text
  // therefore still gives an allocated, empty string rather than null.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// Hands the runtime its settings through COM getters. Text is copied both ways, so no caller's
// buffer is kept and each string given out is the receiver's to free.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions() : ComObject({iid_of<ICoreWebView2EnvironmentOptions>()}) {}
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return co_task_copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Null clears the arguments to empty text; it does not bring kEngineArguments back.
    arguments_ = value ? value : L"";
    return S_OK;
  }
  // None set reads as null, as the SDK's own options give it: the runtime then takes the system's.
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    if (!value) return E_POINTER;
    if (!language_) {
      *value = nullptr;
      return S_OK;
    }
    return co_task_copy(*language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    // Null and empty text stay distinct: null goes back to "none set", while L"" is stored and
    // read back as an empty string.
    if (value) {
      language_ = std::wstring(value);
    } else {
      language_.reset();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_task_copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  std::wstring arguments_ = kEngineArguments;
  std::optional<std::wstring> language_;  // none: the system's
  std::wstring target_version_ = kTargetCompatibleBrowserVersion;
  BOOL single_sign_on_ = FALSE;
};

// One folder name: no separators, no "." or "..", none of the characters Windows refuses.
bool is_folder_name(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  // Windows drops trailing dots and spaces from a name, so "app." would end up as the folder
  // "app".
  if (name.back() == '.' || name.back() == ' ') return false;
  for (unsigned char c : name) {
    // The control character test must come first: strchr also matches the terminator of its list,
    // and a zero byte is caught before it gets there. Bytes of 0x80 and above pass, so UTF-8 names
    // are accepted.
    if (c < 0x20 || std::strchr("<>:\"/\\|?*", c)) return false;
  }
  return true;
}

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. As the length is passed in, no terminator is counted and `n` is
  // the exact size of the result; zero means failure and yields empty text.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// The version is digits and dots only (is_installed_version), so ASCII.
std::string ascii(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

std::optional<std::wstring> user_data_folder(std::string_view identifier) {
  if (!is_folder_name(identifier)) return std::nullopt;
  PWSTR base = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base))) {
    // The shell requires this pointer to be freed on failure too; freeing null does nothing.
    CoTaskMemFree(base);
    return std::nullopt;
  }
  std::wstring folder = std::wstring(base) + L"\\" + to_wide(identifier);
  CoTaskMemFree(base);
  return folder;
}

ICoreWebView2EnvironmentOptions* new_environment_options() { return new EnvironmentOptions(); }

namespace {

HRESULT last_error() {
  const DWORD code = GetLastError();
  // HRESULT_FROM_WIN32(0) would be S_OK, and a failure would then read as success.
  return code ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

// The entry in the runtime's client DLL; the error when it is not there.
HRESULT client_entry(const InstalledRuntime& runtime, CreateEnvironmentInternalFn* out) {
  HMODULE module = LoadLibraryExW(runtime.client_dll.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return last_error();
  *out =
      reinterpret_cast<CreateEnvironmentInternalFn>(reinterpret_cast<void*>(GetProcAddress(module, kClientDllEntry)));
  if (*out) return S_OK;
  // Read before FreeLibrary, which may overwrite the thread's last error.
  const HRESULT error = last_error();
  FreeLibrary(module);
  return error;
}

}  // namespace

EnvironmentStart start_environment(const LogLine& log) {
  EnvironmentStart start;
  RuntimeOverrides overrides = read_runtime_overrides(program_file_name(), log);
  // A fixed runtime named by the overrides wins; installed ones are searched, in the channel
  // order, only without it.
  start.runtime = overrides.fixed_runtime ? std::move(overrides.fixed_runtime)
                                          : find_installed_runtime(overrides.channels);
  if (!start.runtime) {
    start.error = kRuntimeNotFound;
    return start;
  }
  start.error = client_entry(*start.runtime, &start.create_internal);
  if (SUCCEEDED(start.error)) start.user_data = std::move(overrides.user_data);
  return start;
}

void create_environment(const EnvironmentStart& start, const std::wstring& user_data,
                        std::function<void(HRESULT, ICoreWebView2Environment*)> done) {
  // Reports at once, before create_environment returns. E_UNEXPECTED covers a start with neither
  // an entry nor an error, such as a default-constructed one.
  if (!start.create_internal) {
    done(FAILED(start.error) ? start.error : E_UNEXPECTED, nullptr);
    return;
  }
  // The handler may run more than once only by a runtime's fault; `done` runs once all the same.
  auto pending = std::make_shared<std::function<void(HRESULT, ICoreWebView2Environment*)>>(std::move(done));
  auto finish = [pending](HRESULT error, ICoreWebView2Environment* environment) {
    if (!*pending) return;
    // Emptied before the call, so a second completion arriving while `fn` runs finds nothing to
    // do. The handler and this function share `pending` and thus the one chance to report.
    auto fn = std::move(*pending);
    *pending = nullptr;
    fn(error, environment);
  };
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler =
      EnvironmentCompleted::make([finish](HRESULT error, ICoreWebView2Environment* environment) {
        // Success without an environment becomes an error, and a failure always passes null, so
        // `done` can rely on the error code alone.
        finish(SUCCEEDED(error) && !environment ? E_UNEXPECTED : error, SUCCEEDED(error) ? environment : nullptr);
        return S_OK;
      });
  ICoreWebView2EnvironmentOptions* options = new_environment_options();
  const std::wstring& folder = start.user_data ? *start.user_data : user_data;
  const int kind = static_cast<int>(start.runtime ? start.runtime->kind : RuntimeKind::installed);
  const HRESULT called = start.create_internal(true, kind, folder.empty() ? nullptr : folder.c_str(), options, handler);
  // Gives up our own references only; the runtime holds its own on what it still needs.
  options->Release();
  handler->Release();
  // If the handler already ran during the call, `pending` is empty and this does nothing.
  if (FAILED(called)) finish(called, nullptr);
}

std::string environment_error_detail(const EnvironmentStart& start) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(start.error));
  if (!start.runtime) return std::string("WebView2 Runtime not found (error ") + code + ")";
  const std::string version = start.runtime->version.empty() ? "" : " " + ascii(start.runtime->version);
  return "WebView2 Runtime" + version + " could not be started (error " + code + ")";
}

}  // namespace kv::shell::win::wv2
