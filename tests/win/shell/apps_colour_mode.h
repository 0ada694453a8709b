// The apps' colour mode of the user's personalisation settings, set by a test and put back as it
// was at the end.
#pragma once

#include <windows.h>

#include <optional>

namespace kv::shell::win::test {

class AppsColourMode {
 public:
  AppsColourMode() {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
        ERROR_SUCCESS)
      saved_ = value;
  }
  ~AppsColourMode() { set(saved_); }
  void set(std::optional<DWORD> value) {
    if (!value) {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
      return;
    }
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &*value, sizeof(DWORD));
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  std::optional<DWORD> saved_;
};

}  // namespace kv::shell::win::test
