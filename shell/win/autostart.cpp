// Launch at login through the current user's Run key, with the approval value the system's
// start-up settings keep beside it.
#include <windows.h>

#include "shell/win/autostart_rules.h"
#include "shell/win/error_text.h"
#include "shell/win/facilities.h"
#include "shell/win/utf16.h"

namespace kv::shell::win {

namespace {

// Owns one registry handle and closes it on every return path. Copying is deleted because two
// owners would close the same handle twice.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // For the open and create calls to fill in. It does not close a handle already held, so a Key is
  // opened once.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::optional<std::string> failure(const char* what, LSTATUS status) {
  return std::string(what) + ": " + system_error_text(static_cast<unsigned long>(status));
}

// The value's type and bytes; nullopt when the key or the value is absent or unreadable.
struct RawValue {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> bytes;
};

// Asks for the size first, then for the data. Callers can't tell an absent value from an
// unreadable one: both are nullopt.
std::optional<RawValue> read_value(HKEY root, const std::wstring& path, const std::wstring& name) {
  Key key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) return std::nullopt;
  // Another process can enlarge the value between the two queries; four tries bound the loop if it
  // keeps changing.
  for (int attempt = 0; attempt < 4; ++attempt) {
    RawValue value;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, nullptr, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    value.bytes.resize(size);
    status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, value.bytes.data(), &size);
    if (status == ERROR_MORE_DATA) continue;  // changed in between: ask again
    if (status != ERROR_SUCCESS) return std::nullopt;
    // The value may also have shrunk, so the length follows what the second query delivered.
    value.bytes.resize(size);
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::wstring executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer's length means the path was cut off; a smaller one is the
    // length without the terminating zero. The buffer doubles from 260 characters to 520 and so
    // on, up to 33280, the last size tried.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};  // longer than any path the system allows
    path.resize(path.size() * 2);
  }
}

// Returns nullopt on success, else a message. Both keys are created when absent and values of this
// name are overwritten, so calling it again refreshes a changed program path or changed arguments.
std::optional<std::string> autostart_enable(const std::string& name, const std::vector<std::string>& args,
                                            const AutostartKeys& keys) {
  const std::wstring program = executable_path();
  if (program.empty()) return failure("Could not read the program's path", static_cast<LSTATUS>(GetLastError()));
  const std::wstring value_name = utf8_to_wide(name);
  const std::wstring data = utf8_to_wide(run_value_text(wide_to_utf8(program), args));

  // The approval goes first: should writing the Run value fail, the state still reads as before.
  Key approved;
  LSTATUS status = RegCreateKeyExW(keys.root, keys.approved.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                   approved.out(), nullptr);
  if (status != ERROR_SUCCESS) return failure("Could not open the start-up approval key", status);
  const std::vector<std::uint8_t> approval = startup_approval_enabled();
  status = RegSetValueExW(approved.get(), value_name.c_str(), 0, REG_BINARY, approval.data(),
                          static_cast<DWORD>(approval.size()));
  if (status != ERROR_SUCCESS) return failure("Could not write the start-up approval", status);

  Key run;
  status = RegCreateKeyExW(keys.root, keys.run.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, run.out(), nullptr);
  if (status != ERROR_SUCCESS) return failure("Could not open the Run key", status);
  // REG_SZ data is measured in bytes and includes its terminating zero: 10 characters give 22
  // bytes.
  status = RegSetValueExW(run.get(), value_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return failure("Could not write the Run value", status);
  return std::nullopt;
}

// Removes the Run value only. The approval value stays, but without a Run value the entry reads as
// off. A missing key or value counts as success, so disabling twice is no error.
std::optional<std::string> autostart_disable(const std::string& name, const AutostartKeys& keys) {
  Key run;
  LSTATUS status = RegOpenKeyExW(keys.root, keys.run.c_str(), 0, KEY_SET_VALUE, run.out());
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) return failure("Could not open the Run key", status);
  status = RegDeleteValueW(run.get(), utf8_to_wide(name).c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  return failure("Could not delete the Run value", status);
}

bool autostart_is_enabled(const std::string& name, const AutostartKeys& keys) {
  const std::wstring value_name = utf8_to_wide(name);
  const auto run = read_value(keys.root, keys.run, value_name);
  RunValue kind = RunValue::absent;
  // A value of a non-string type is kept apart from an absent one, though autostart_reads_on
  // answers false for both.
  if (run) kind = (run->type == REG_SZ || run->type == REG_EXPAND_SZ) ? RunValue::string : RunValue::other;
  std::optional<std::vector<std::uint8_t>> approval;
  // An unreadable approval counts as absent, which leaves the decision to the Run value.
  if (auto value = read_value(keys.root, keys.approved, value_name)) approval = std::move(value->bytes);
  return autostart_reads_on(kind, approval);
}

}  // namespace kv::shell::win
