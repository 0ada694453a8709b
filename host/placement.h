// Where show_main_window puts the main window: the bottom right of the primary monitor's work
// area, a fixed margin in. All values in physical pixels.
#pragma once

#include "shell/shell.h"

namespace kv::host {

inline constexpr double kWindowMargin = 12.0;  // logical pixels

// Truncates towards zero into 32 bits; out-of-range values saturate, a non-number gives 0.
int truncate_saturating(double value);

// The margin in physical pixels for a monitor scale factor.
int margin_for_scale(double scale_factor);

// The window's outer top-left corner. Never left of or above the work area.
shell::Point bottom_right_position(const shell::Rect& work_area, shell::Size outer, double scale_factor);

}  // namespace kv::host
