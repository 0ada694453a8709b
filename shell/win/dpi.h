// DPI awareness and per-DPI metrics. The newer calls are looked up at run time so the program
// still starts on systems that lack them.
#pragma once

#include <windows.h>

namespace kv::shell::win {

enum class DpiMode { per_monitor_v2, per_monitor, system, unaware };

struct DpiOutcome {
  DpiMode mode = DpiMode::unaware;
  DWORD v2_error = 0;        // why per-monitor v2 was refused (0: accepted or not offered)
  bool already_set = false;  // the awareness was fixed before we asked (manifest, host)
};

// Makes the process per-monitor DPI aware (version 2) where the system offers it, else
// per-monitor, else system-wide. Call once, before the first window.
DpiOutcome make_process_dpi_aware();

// The process's DPI awareness as the system reports it now.
DpiMode current_dpi_mode();

UINT dpi_for_window(HWND window);
UINT dpi_for_monitor(HMONITOR monitor);
UINT system_dpi();

// Logical (96 DPI) to physical pixels, rounded.
int scale_to_dpi(int logical, UINT dpi);

// The window rectangle for a client rectangle at `dpi`.
bool adjust_window_rect(RECT* rect, DWORD style, DWORD ex_style, UINT dpi);

// The system's message font at `dpi`.
LOGFONTW message_font(UINT dpi);

}  // namespace kv::shell::win
