// The tray icon's pixels: decoded, and as the StatusNotifierItem wants them.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <string>
#include <vector>

namespace kv::shell::gtk {

// Decodes the tray icon's PNG. Returns a new reference, or nullptr with `error` filled.
GdkPixbuf* decode_tray_png(const std::vector<unsigned char>& png, std::string* error);

// Decodes a PNG and renders it at a few square sizes as a D-Bus value of type a(iiay):
// width, height and ARGB32 pixels in network byte order, not premultiplied.
// Returns a non-floating reference, or nullptr with `error` filled.
GVariant* tray_icon_pixmaps(const std::vector<unsigned char>& png, std::string* error);

}  // namespace kv::shell::gtk
