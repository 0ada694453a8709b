/*
 * Tries the running executable's own icon first and the host's PNG bytes second, and hands the
 * result back in a move-only owner that destroys it. Moves go through release(), which empties the
 * source so that one icon never has two owners.
 */
#include "shell/win/app_icon.h"

#include <utility>

namespace kv::shell::win {

IconHandle& IconHandle::operator=(IconHandle&& other) noexcept {
  // Without this check a self-move would destroy the icon it is about to keep.
  if (this != &other) {
    if (icon_) DestroyIcon(icon_);
    icon_ = other.release();
  }
  return *this;
}

IconHandle::~IconHandle() {
  if (icon_) DestroyIcon(icon_);
}

HICON IconHandle::release() { return std::exchange(icon_, nullptr); }

namespace {

bool looks_like_png(const std::vector<unsigned char>& bytes) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < sizeof kSignature) return false;
  for (std::size_t i = 0; i < sizeof kSignature; ++i)
    if (bytes[i] != kSignature[i]) return false;
  return true;
}

}  // namespace

IconHandle load_app_icon(const std::vector<unsigned char>& png, int size) {
  HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON,
                                             size, size, LR_DEFAULTCOLOR));
  if (icon) return IconHandle(icon);
  // An icon image may be a whole PNG file; the system scales it to the asked size.
  if (!looks_like_png(png) || png.size() > 16u * 1024u * 1024u) return {};
  icon = CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()), TRUE, 0x00030000, size,
                                  size, LR_DEFAULTCOLOR);
  return IconHandle(icon);
}

}  // namespace kv::shell::win
