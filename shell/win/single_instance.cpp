#include "shell/win/single_instance.h"

#include <shellapi.h>

#include "shell/services/process_args.h"
#include "shell/win/error_text.h"
#include "shell/win/utf16.h"
#include "shell/win/window_class.h"

namespace kv::shell::win {

namespace {

// A running instance that stopped answering must not hold the new launch forever.
constexpr UINT kHandOverTimeoutMs = 10000;

std::wstring current_directory() {
  std::wstring dir(MAX_PATH, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data());
  if (n > dir.size()) {
    dir.resize(n);
    n = GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data());
  }
  dir.resize(n <= dir.size() ? n : 0);
  return dir;
}

// Sends our command line to the window of the running instance; true when it took it.
bool hand_over_to(HWND target) {
  DWORD pid = 0;
  GetWindowThreadProcessId(target, &pid);
  // Lets the running instance bring its window to the foreground, which we may and it may not.
  if (pid) AllowSetForegroundWindow(pid);
  HandOver ours{current_directory(), {}};
  for (const auto& arg : process_arguments(0, nullptr)) ours.arguments.push_back(utf8_to_wide(arg));
  const std::wstring text = hand_over_text(ours);
  COPYDATASTRUCT data{};
  data.dwData = kHandOverTag;
  data.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(text.data());
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL | SMTO_ABORTIFHUNG,
                             kHandOverTimeoutMs, &result) != 0;
}

void allow_copy_data(HWND window) {
  // Windows 7 and later; looked up so an older user32 still starts the program.
  using Filter = BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
  static const auto filter = reinterpret_cast<Filter>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx")));
  if (filter) filter(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
}

}  // namespace

SingleInstanceNames single_instance_names(const std::string& identifier) {
  const std::wstring id = utf8_to_wide(identifier);
  return {L"Local\\" + id + L"-sim", id + L"-sic", id + L"-siw"};
}

std::optional<HandOver> read_hand_over(const COPYDATASTRUCT* data) {
  if (!data) return std::nullopt;
  return read_hand_over_data(data->dwData, data->lpData, data->cbData);
}

std::unique_ptr<SingleInstance> SingleInstance::start(const std::string& identifier, std::function<void()> on_hand_over,
                                                      Outcome* outcome, std::string* error) {
  const SingleInstanceNames names = single_instance_names(identifier);
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->on_hand_over_ = std::move(on_hand_over);
  self->class_name_ = names.window_class;

  // Owned by us for the life of the process when we are first.
  self->mutex_ = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  const bool existed = self->mutex_ && GetLastError() == ERROR_ALREADY_EXISTS;
  *outcome = Outcome::first;
  if (existed) {
    if (HWND running = FindWindowW(names.window_class.c_str(), names.window_title.c_str())) {
      hand_over_to(running);
      *outcome = Outcome::handed_over;
      return self;
    }
    // The other instance has not put up its window yet (or is ending): run as one more.
    *outcome = Outcome::no_window;
  }

  if (const DWORD code = register_window_class(names.window_class.c_str(), window_proc, ClassLook::hidden)) {
    *error = "cannot register the hand-over window class: " + system_error_text(code);
    return nullptr;
  }
  // Zero-size, transparent, layered tool window: never drawn, never activated, no taskbar button.
  self->window_ = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                  names.window_class.c_str(), names.window_title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), self.get());
  if (!self->window_) {
    *error = "cannot create the hand-over window: " + system_error_text(GetLastError());
    return nullptr;
  }
  // Run elevated, the window would not get WM_COPYDATA from an unelevated launch. Only that
  // message is let through, and only to this window; what it carries is checked as before.
  allow_copy_data(self->window_);
  return self;
}

SingleInstance::~SingleInstance() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
  }
  if (mutex_) {
    ReleaseMutex(mutex_);  // fails harmlessly when another instance owns it
    CloseHandle(mutex_);
  }
}

LRESULT CALLBACK SingleInstance::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return forward_to_owner(hwnd, msg, wparam, lparam, &SingleInstance::handle);
}

LRESULT SingleInstance::handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COPYDATA) {
    // Anything but a well-formed hand-over is dropped unread.
    if (!read_hand_over(reinterpret_cast<const COPYDATASTRUCT*>(lparam))) return FALSE;
    if (on_hand_over_) on_hand_over_();
    return TRUE;
  }
  if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace kv::shell::win
