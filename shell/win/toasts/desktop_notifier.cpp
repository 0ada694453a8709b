/*
 * Shows a notification as a toast where it can and as a balloon otherwise. Construction sets the
 * process's app id and checks that the Start menu shortcut leads to this very program; only then
 * does it register and serve the click activator. The first notification creates the toast sender.
 * A reason stored in no_toasts_ rules toasts out from then on.
 */
#include "shell/win/toasts/desktop_notifier.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>

#include "shell/win/utf16.h"
#include "shell/win/webview2/com.h"

namespace kv::shell::win {
namespace {

std::wstring full_path(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
  // A result of at least the buffer size is the length needed, not a finished path; the input is
  // then used as it came.
  if (length == 0 || length >= std::size(buffer)) return path;
  return std::wstring(buffer, length);
}

// Compares the full paths as text, ignoring case; the files themselves are not opened.
bool same_file_name(const std::wstring& a, const std::wstring& b) {
  const std::wstring x = full_path(a), y = full_path(b);
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

// COM must already be started on this thread, or CoCreateInstance fails and the shortcut counts as
// missing.
std::optional<std::wstring> start_menu_target(const std::wstring& product_name) {
  PWSTR programs = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_DEFAULT, nullptr, &programs))) return std::nullopt;
  const std::wstring link_path = std::wstring(programs) + L"\\" + product_name + L".lnk";
  CoTaskMemFree(programs);
  if (GetFileAttributesW(link_path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  wv2::Ref<IShellLinkW> link;
  wv2::Ref<IPersistFile> file;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(link.put()))) ||
      FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put()))) ||
      FAILED(file->Load(link_path.c_str(), STGM_READ)))
    return std::nullopt;
  wchar_t target[MAX_PATH * 2] = {};
  // GetPath returns S_FALSE, a success code, when the link holds no file path, so SUCCEEDED would
  // not do here.
  if (link->GetPath(target, static_cast<int>(std::size(target)), nullptr, 0) != S_OK) return std::nullopt;
  return std::wstring(target);
}

std::wstring own_program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated path returns the full buffer size, so only a shorter length is complete; the
    // buffer grows from 260 characters to 520, then 1040.
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

DesktopNotifier::DesktopNotifier(NotifierSetup setup) : setup_(std::move(setup)) {
  // Windows groups the windows and the notifications of this process under this id.
  SetCurrentProcessExplicitAppUserModelID(setup_.app_id.c_str());
  if (setup_.activator_clsid.empty()) {
    no_toasts_ = "no toast activator is set";
    return;
  }
  // Windows shows a program's toasts, and opens it from them, through its Start menu shortcut. A
  // copy the shortcut does not start (run from a folder) must not take the installed copy's clicks.
  const std::wstring self = own_program_path();
  const auto target = start_menu_target(setup_.product_name);
  if (!target || !same_file_name(*target, self)) {
    no_toasts_ = target ? "the Start menu shortcut starts another copy (" + wide_to_utf8(*target) + ")"
                        : "no Start menu shortcut starts this copy";
    return;
  }
  // A failure to register or to serve is only logged: no_toasts_ stays unset, so notify still
  // tries a toast.
  if (auto failure = register_activator(setup_.activator_clsid, self)) log_fallback(*failure);
  std::string error;
  activator_ = ToastActivator::serve(setup_.activator_clsid, setup_.on_click, &error);
  if (!activator_) log_fallback(error);
}

std::string DesktopNotifier::notify(const std::wstring& title, const std::wstring& body) {
  // The toast classes are looked up at the first notification, not at start: they take memory.
  if (!no_toasts_ && !sender_) {
    std::string why;
    sender_ = ToastSender::create(setup_.app_id, setup_.on_click, &why);
    // This reason is kept, so later calls go straight to the balloon. A failed show below is not
    // kept, and the next notification tries a toast again.
    if (!sender_) no_toasts_ = why;
  }
  if (sender_) {
    const std::string failure = sender_->show(title, body);
    if (failure.empty()) return {};
    log_fallback(failure);
  } else {
    log_fallback(*no_toasts_);
  }
  return setup_.balloon(title, body);
}

void DesktopNotifier::log_fallback(const std::string& why) {
  // Only a repeat of the last reason is dropped: reasons A, A, B, A write three lines.
  if (why == last_logged_) return;
  last_logged_ = why;
  std::fprintf(stderr, "notifications: a balloon instead of a toast: %s\n", why.c_str());
  std::fflush(stderr);
}

}  // namespace kv::shell::win
