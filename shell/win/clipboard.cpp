// Writing the clipboard: plain text as CF_UNICODETEXT, HTML as "HTML Format" (with the plain
// alternative beside it when there is one). Nothing here reads the clipboard.
#include <windows.h>

#include <cstring>

#include "shell/win/cf_html.h"
#include "shell/win/error_text.h"
#include "shell/win/facilities.h"
#include "shell/win/utf16.h"
#include "shell/win/window_class.h"

namespace kv::shell::win {

namespace {

// A message-only window of this thread, for callers without a window of their own: the
// clipboard needs an owner, or the system drops what is put on it.
HWND fallback_owner() {
  static thread_local HWND window = nullptr;
  if (window && IsWindow(window)) return window;
  static const wchar_t* kClass = L"KvClipboardOwner";
  register_window_class(kClass, DefWindowProcW, ClassLook::hidden);  // a failure shows as no window
  window = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  return window;
}

// Global memory holding `size` bytes of `data`, or nullptr.
HGLOBAL global_copy(const void* data, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) return nullptr;
  void* target = GlobalLock(memory);
  if (!target) {
    GlobalFree(memory);
    return nullptr;
  }
  std::memcpy(target, data, size);
  GlobalUnlock(memory);
  return memory;
}

struct Item {
  UINT format;
  const void* data;
  std::size_t size;  // including the terminating zero
};

std::optional<std::string> write(HWND owner, const std::vector<Item>& items) {
  if (!owner) owner = fallback_owner();
  if (!owner) return "Could not create the clipboard window: " + system_error_text(GetLastError());
  // Another program may hold the clipboard for a moment (clipboard managers, remote desktops).
  bool opened = false;
  for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
    opened = OpenClipboard(owner) != FALSE;
    if (!opened) Sleep(20);
  }
  if (!opened) return "Could not open the clipboard: " + system_error_text(GetLastError());
  std::optional<std::string> error;
  if (!EmptyClipboard()) error = "Could not empty the clipboard: " + system_error_text(GetLastError());
  for (const auto& item : items) {
    if (error) break;
    HGLOBAL memory = global_copy(item.data, item.size);
    if (!memory) {
      error = "Not enough memory for the clipboard";
    } else if (!SetClipboardData(item.format, memory)) {
      error = "Could not set the clipboard data: " + system_error_text(GetLastError());
      GlobalFree(memory);  // still ours when the clipboard refused it
    }
  }
  CloseClipboard();
  return error;
}

}  // namespace

std::optional<std::string> clipboard_write_text(HWND owner, const std::string& text) {
  const std::wstring wide = utf8_to_wide(text);
  return write(owner, {{CF_UNICODETEXT, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t)}});
}

std::optional<std::string> clipboard_write_html(HWND owner, const std::string& html,
                                                const std::optional<std::string>& alt_text) {
  const UINT html_format = RegisterClipboardFormatW(L"HTML Format");
  if (!html_format) return "Could not register the HTML clipboard format: " + system_error_text(GetLastError());
  // The offsets count bytes of well-formed UTF-8, so the fragment is made well formed first.
  const std::string payload = cf_html(wide_to_utf8(utf8_to_wide(html)));
  std::vector<Item> items{{html_format, payload.c_str(), payload.size() + 1}};
  std::wstring wide;
  if (alt_text) {
    wide = utf8_to_wide(*alt_text);
    items.push_back({CF_UNICODETEXT, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t)});
  }
  return write(owner, items);
}

}  // namespace kv::shell::win
