/*
 * Turns PNG bytes into a pixbuf, or into a D-Bus list of square ARGB pictures. For the list the
 * image is decoded once and given an alpha channel, then drawn centred at each entry of kSizes and
 * reordered from RGBA to ARGB. Decoding failures are reported through `error`, which must point to
 * a string, while a size that cannot be allocated is just left out.
 */
#include "shell/gtk/tray_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace kv::shell::gtk {
namespace {

// Panels pick the closest size; these cover the usual panel heights at scale 1 and 2.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};

// Scales into a size x size square, keeping the aspect ratio and centring the picture.
GdkPixbuf* render_square(GdkPixbuf* source, int size) {
  const int sw = gdk_pixbuf_get_width(source);
  const int sh = gdk_pixbuf_get_height(source);
  // The longer side fills the square: 100x50 at size 24 gives scale 0.24, a 24x12 picture and 6
  // empty rows above and below.
  const double scale = static_cast<double>(size) / std::max(sw, sh);
  const int w = std::max(1, static_cast<int>(sw * scale + 0.5));
  // At least one pixel: 1000x10 at 16 would otherwise round to a height of 0.
  const int h = std::max(1, static_cast<int>(sh * scale + 0.5));
  GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  if (square == nullptr) return nullptr;
  // A new pixbuf's memory is uninitialised; this makes the margins transparent.
  gdk_pixbuf_fill(square, 0x00000000);
  gdk_pixbuf_scale(source, square, (size - w) / 2, (size - h) / 2, w, h, (size - w) / 2.0, (size - h) / 2.0, scale,
                   scale, GDK_INTERP_BILINEAR);
  return square;
}

// Needs four channels per pixel, which render_square provides. Rows are stepped by the stride,
// since it may exceed 4 * w.
GVariant* to_argb(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<guchar> argb(static_cast<size_t>(w) * h * 4);
  size_t out = 0;
  for (int y = 0; y < h; ++y) {
    const guchar* row = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      const guchar* p = row + x * 4;  // RGBA
      argb[out++] = p[3];
      argb[out++] = p[0];
      argb[out++] = p[1];
      argb[out++] = p[2];
    }
  }
  // Copies the pixels, so `argb` may go out of scope.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  return g_variant_new("(ii@ay)", w, h, bytes);
}

}  // namespace

GdkPixbuf* decode_tray_png(const std::vector<unsigned char>& png, std::string* error) {
  GError* gerror = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &gerror);
  GdkPixbuf* result = nullptr;
  if (loader != nullptr && gdk_pixbuf_loader_write(loader, png.data(), png.size(), &gerror) &&
      gdk_pixbuf_loader_close(loader, &gerror)) {
    result = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf, so a reference of our own must be taken before the loader is
    // released.
    if (result != nullptr) g_object_ref(result);
  }
  if (result == nullptr) {
    *error = std::string("the tray icon is not a readable PNG: ") + (gerror != nullptr ? gerror->message : "no image");
  }
  // A failed write closes the loader itself, so every path above leaves it closed.
  if (loader != nullptr) g_object_unref(loader);
  g_clear_error(&gerror);
  return result;
}

GVariant* tray_icon_pixmaps(const std::vector<unsigned char>& png, std::string* error) {
  if (png.empty()) {
    *error = "the tray icon is empty";
    return nullptr;
  }
  GdkPixbuf* decoded = decode_tray_png(png, error);
  if (decoded == nullptr) return nullptr;
  // Makes a new pixbuf even if alpha was already there, so `decoded` can go at once. FALSE means
  // no colour is turned transparent.
  GdkPixbuf* source = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(decoded);
  if (source == nullptr) {
    *error = "the tray icon is not a readable PNG: no image";
    return nullptr;
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (int size : kSizes) {
    GdkPixbuf* square = render_square(source, size);
    if (square == nullptr) continue;
    g_variant_builder_add_value(&builder, to_argb(square));
    g_object_unref(square);
  }
  g_object_unref(source);
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

}  // namespace kv::shell::gtk
