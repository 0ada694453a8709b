// The clipboard's "HTML Format" payload: a header of byte offsets into the UTF-8 data, then the
// fragment inside a minimal document between the StartFragment/EndFragment comments. Portable.
#pragma once

#include <string>
#include <string_view>

namespace kv::shell::win {

std::string cf_html(std::string_view fragment_utf8);

}  // namespace kv::shell::win
