// Helpers for the shell's in-process tests under Wine: pumping this thread's messages, the
// application icon, a name no other test process uses.
#pragma once

#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace kv::shell::win::test {

// Handles this thread's messages for `ms` milliseconds, or until `done` says so.
inline bool pump_until(const std::function<bool()>& done, int ms = 2000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done && done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(10);
  }
}

inline void pump(int ms) { pump_until(nullptr, ms); }

inline std::vector<unsigned char> app_icon_png() {
  std::ifstream file(KV_TEST_ICON_PNG, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// An identifier of this test process alone, so parallel runs in one prefix never meet.
inline std::string unique_identifier(const char* what) {
  return std::string("test.kestrova.") + what + "-" + std::to_string(GetCurrentProcessId());
}

}  // namespace kv::shell::win::test
