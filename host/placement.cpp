/*
 * Computes where a window's top-left corner goes so that it sits in the bottom right of a work
 * area. The scale factor becomes a whole-pixel margin, the corner is summed in 64 bits, and the
 * result is cut back to 32. Nothing here keeps state or calls the shell, so place() in
 * visibility.cpp can repeat the calculation when the window's size changes.
 */
#include "host/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kv::host {

int truncate_saturating(double value) {
  // This test has to come first: a NaN fails both comparisons below and would reach the cast,
  // which is undefined for it.
  if (std::isnan(value)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (value <= lo) return std::numeric_limits<std::int32_t>::min();
  if (value >= hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<int>(std::trunc(value));
}

// At scale 1.25 the margin is 15; at 1.3 it is 15.6, cut to 15.
int margin_for_scale(double scale_factor) { return truncate_saturating(kWindowMargin * scale_factor); }

namespace {

// Sums in 64 bits and saturates back, so extreme monitor values cannot overflow.
int clamp32(std::int64_t v) {
  return static_cast<int>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

shell::Point bottom_right_position(const shell::Rect& work_area, shell::Size outer, double scale_factor) {
  const std::int64_t m = margin_for_scale(scale_factor);
  const std::int64_t x0 = work_area.position.x;
  const std::int64_t y0 = work_area.position.y;
  // Starting from the 64-bit x0 keeps the whole sum in 64 bits. With x0 = 0, a 1920 wide area, a
  // 400 wide window and m = 12, x is 1508. A 2000 wide window would give -92, so max returns 0 and
  // the window's left edge stays inside the area.
  const std::int64_t x = std::max<std::int64_t>(x0, x0 + work_area.size.width - outer.width - m);
  const std::int64_t y = std::max<std::int64_t>(y0, y0 + work_area.size.height - outer.height - m);
  return {clamp32(x), clamp32(y)};
}

}  // namespace kv::host
