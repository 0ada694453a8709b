// The application icon at a given size: the executable's icon group 32512 when it has one,
// else the PNG picture the host configured.
#pragma once

#include <windows.h>

#include <vector>

namespace kv::shell::win {

inline constexpr WORD kAppIconResource = 32512;

// An owned icon handle; destroyed with the object.
class IconHandle {
 public:
  IconHandle() = default;
  explicit IconHandle(HICON icon) : icon_(icon) {}
  IconHandle(IconHandle&& other) noexcept : icon_(other.release()) {}
  IconHandle& operator=(IconHandle&& other) noexcept;
  IconHandle(const IconHandle&) = delete;
  IconHandle& operator=(const IconHandle&) = delete;
  ~IconHandle();

  HICON get() const { return icon_; }
  HICON release();
  explicit operator bool() const { return icon_ != nullptr; }

 private:
  HICON icon_ = nullptr;
};

// `size` in physical pixels. Empty when neither source yields an icon.
IconHandle load_app_icon(const std::vector<unsigned char>& png, int size);

}  // namespace kv::shell::win
