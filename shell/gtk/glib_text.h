// GLib hands out strings the caller must free: this takes one into a std::string.
#pragma once

#include <glib.h>

#include <string>

namespace kv::shell::gtk {

// Copies `s` (nullptr reads as empty) and frees it.
inline std::string take(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

}  // namespace kv::shell::gtk
