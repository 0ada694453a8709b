// The colour scheme Windows gives apps, and the page's background in it: the web view paints that
// colour until the page's first frame, so a dark scheme opens without a white flash. The colours
// are the page's own (--mica in page/src/style.css, light and dark).
#pragma once

#include "shell/facility_backend.h"

namespace kv::shell::win {

// The apps' colour mode of the user's personalisation settings (AppsUseLightTheme 0: dark);
// light when it cannot be read.
Theme system_theme();

struct Rgb {
  unsigned char r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The page's background in `theme`.
Rgb page_background(Theme theme);

}  // namespace kv::shell::win
