/*
 * Turns the system's display data into Monitor values; both lookups go through describe_monitor,
 * so a display that cannot be queried yields no value.
 */
#include "shell/win/monitors.h"

#include "shell/win/dpi.h"
#include "shell/win/utf16.h"

namespace kv::shell::win {

// Edges become origin and size: left -1920 and right 0 give x -1920 and width 1920.
Rect to_rect(const RECT& r) { return Rect{{r.left, r.top}, {r.right - r.left, r.bottom - r.top}}; }

std::optional<Monitor> describe_monitor(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  Monitor m;
  m.name = wide_to_utf8(info.szDevice);
  m.bounds = to_rect(info.rcMonitor);
  m.work_area = to_rect(info.rcWork);
  // 144 DPI gives 1.5.
  m.scale_factor = static_cast<double>(dpi_for_monitor(monitor)) / 96.0;
  return m;
}

std::optional<Monitor> primary_monitor() {
  return describe_monitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::vector<Monitor> all_monitors() {
  std::vector<Monitor> out;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        // A display that cannot be described is skipped, and the enumeration goes on.
        if (auto m = describe_monitor(monitor)) reinterpret_cast<std::vector<Monitor>*>(data)->push_back(*m);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

}  // namespace kv::shell::win
