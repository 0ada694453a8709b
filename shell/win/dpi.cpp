/*
 * Sets and reads the process's DPI awareness and supplies DPI-dependent sizes, frames and fonts.
 * Newer system functions are looked up by name at run time, so the program still starts on a
 * Windows without them, and their callers fall back to older calls. make_process_dpi_aware belongs
 * before the first window, while the awareness can still be changed. The window and monitor
 * queries end in system_dpi when nothing more exact answers.
 */
#include "shell/win/dpi.h"

namespace kv::shell::win {

namespace {

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, spelled out for headers that predate it.
const HANDLE kPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
constexpr int kProcessSystemAware = 1;      // PROCESS_SYSTEM_DPI_AWARE
constexpr int kProcessPerMonitorAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
constexpr int kEffectiveDpi = 0;            // MDT_EFFECTIVE_DPI

// user32.dll must already be loaded, since GetModuleHandleW loads nothing. Null means this Windows
// lacks the function, so callers test for it.
template <typename Fn>
Fn user32_fn(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// shcore.dll exists from Windows 8.1 on; loaded once and kept.
template <typename Fn>
Fn shcore_fn(const char* name) {
  // Searching System32 only keeps a like-named DLL in the program's folder from being picked up.
  static HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!shcore) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shcore, name)));
}

DpiMode from_process_awareness(int value) {
  if (value == kProcessPerMonitorAware) return DpiMode::per_monitor;
  if (value == kProcessSystemAware) return DpiMode::system;
  return DpiMode::unaware;
}

}  // namespace

// Asks from the newest interface to the oldest, since only the first can tell per-monitor V2 from
// plain per-monitor. Contexts are compared by a system call because equal ones need not have the
// same handle value.
DpiMode current_dpi_mode() {
  using GetContext = HANDLE(WINAPI*)();
  using AreEqual = BOOL(WINAPI*)(HANDLE, HANDLE);
  auto get_context = user32_fn<GetContext>("GetThreadDpiAwarenessContext");
  auto are_equal = user32_fn<AreEqual>("AreDpiAwarenessContextsEqual");
  if (get_context && are_equal && are_equal(get_context(), kPerMonitorV2)) return DpiMode::per_monitor_v2;
  using GetAwareness = HRESULT(WINAPI*)(HANDLE, int*);
  if (auto get = shcore_fn<GetAwareness>("GetProcessDpiAwareness")) {
    int value = 0;
    if (SUCCEEDED(get(nullptr, &value))) return from_process_awareness(value);
  }
  using IsAware = BOOL(WINAPI*)();
  if (auto is_aware = user32_fn<IsAware>("IsProcessDPIAware"); is_aware && is_aware()) return DpiMode::system;
  return DpiMode::unaware;
}

DpiOutcome make_process_dpi_aware() {
  DpiOutcome outcome;
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (auto set_context = user32_fn<SetContext>("SetProcessDpiAwarenessContext")) {
    if (set_context(kPerMonitorV2)) {
      outcome.mode = DpiMode::per_monitor_v2;
      return outcome;
    }
    outcome.v2_error = GetLastError();
    // Access denied means the awareness was fixed earlier, so the mode in force is reported. Any
    // other error goes on to the older calls, and v2_error keeps it even if one of them succeeds.
    if (outcome.v2_error == ERROR_ACCESS_DENIED) {
      outcome.already_set = true;
      outcome.mode = current_dpi_mode();
      return outcome;
    }
  }
  using SetAwareness = HRESULT(WINAPI*)(int);
  if (auto set_awareness = shcore_fn<SetAwareness>("SetProcessDpiAwareness")) {
    const HRESULT hr = set_awareness(kProcessPerMonitorAware);
    if (SUCCEEDED(hr)) {
      outcome.mode = DpiMode::per_monitor;
      return outcome;
    }
    // E_ACCESSDENIED: fixed already (by a manifest or an earlier call); keep what is there.
    if (hr == E_ACCESSDENIED) {
      outcome.already_set = true;
      outcome.mode = current_dpi_mode();
      return outcome;
    }
  }
  using SetAware = BOOL(WINAPI*)();
  if (auto set_aware = user32_fn<SetAware>("SetProcessDPIAware"); set_aware && set_aware()) {
    outcome.mode = DpiMode::system;
    return outcome;
  }
  outcome.mode = current_dpi_mode();
  return outcome;
}

UINT system_dpi() {
  using GetSystemDpi = UINT(WINAPI*)();
  if (auto get = user32_fn<GetSystemDpi>("GetDpiForSystem")) return get();
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT dpi_for_window(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  if (auto get = user32_fn<GetDpi>("GetDpiForWindow")) {
    // Zero means the window handle is invalid; the nearest monitor's DPI then stands in.
    if (const UINT dpi = get(window)) return dpi;
  }
  return dpi_for_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

UINT dpi_for_monitor(HMONITOR monitor) {
  using GetDpi = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  if (auto get = shcore_fn<GetDpi>("GetDpiForMonitor"); get && monitor) {
    UINT x = 0, y = 0;
    // The effective DPI is the same on both axes, so x is enough.
    if (SUCCEEDED(get(monitor, kEffectiveDpi, &x, &y)) && x > 0) return x;
  }
  return system_dpi();
}

// 96 DPI is 100% scaling, so 100 at 144 DPI gives 150. MulDiv rounds to the nearest integer and
// keeps the product in 64 bits.
int scale_to_dpi(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

// Grows a client rectangle in place to the outer one, for a window without a menu. The fallback
// ignores dpi.
bool adjust_window_rect(RECT* rect, DWORD style, DWORD ex_style, UINT dpi) {
  using Adjust = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  if (auto adjust = user32_fn<Adjust>("AdjustWindowRectExForDpi")) return adjust(rect, style, FALSE, ex_style, dpi);
  return AdjustWindowRectEx(rect, style, FALSE, ex_style);
}

// The system's message font, sized for the given DPI. On the second path a height of -12 at a
// system DPI of 96 becomes -18 at 144.
LOGFONTW message_font(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  using ForDpi = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
  if (auto for_dpi = user32_fn<ForDpi>("SystemParametersInfoForDpi");
      for_dpi && for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
    return metrics.lfMessageFont;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    // Given at the system DPI; bring it to this one.
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                            static_cast<int>(system_dpi()));
    return metrics.lfMessageFont;
  }
  LOGFONTW fallback{};
  // Nine points at 72 to the inch: 96 DPI gives -12. The minus sign asks for character height, not
  // cell height.
  fallback.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
  fallback.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(fallback.lfFaceName, L"Segoe UI", LF_FACESIZE);
  return fallback;
}

}  // namespace kv::shell::win
