// The configuration context: identity, main window, page bundle and permission set.
#pragma once

#include "shell/shell.h"

namespace kv::host {

shell::Context build_context();

// The application icon (PNG), compiled in.
const std::vector<unsigned char>& app_icon_png();

}  // namespace kv::host
