// Build-time tool: renders the application icon at the sizes of the hicolor icon theme.
// Usage: icon_tool <icon.png> <output folder> <file name> <size>...
// writes <output folder>/<size>x<size>/apps/<file name> for each size.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: icon_tool <icon.png> <output folder> <file name> <size>...\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
  if (source == nullptr) {
    std::fprintf(stderr, "icon_tool: %s: %s\n", argv[1], error->message);
    return 1;
  }
  const int sw = gdk_pixbuf_get_width(source);
  const int sh = gdk_pixbuf_get_height(source);
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > 1024) {
      std::fprintf(stderr, "icon_tool: bad size %s\n", argv[i]);
      return 2;
    }
    // Scaled into a square, keeping the aspect ratio, centred.
    const double scale = static_cast<double>(size) / (sw > sh ? sw : sh);
    const int w = static_cast<int>(sw * scale + 0.5);
    const int h = static_cast<int>(sh * scale + 0.5);
    GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(square, 0);
    gdk_pixbuf_scale(source, square, (size - w) / 2, (size - h) / 2, w, h, (size - w) / 2.0, (size - h) / 2.0, scale,
                     scale, GDK_INTERP_HYPER);
    const std::string dir = std::string(argv[2]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    g_mkdir_with_parents(dir.c_str(), 0755);
    const std::string out = dir + "/" + argv[3];
    if (!gdk_pixbuf_save(square, out.c_str(), "png", &error, nullptr)) {
      std::fprintf(stderr, "icon_tool: %s: %s\n", out.c_str(), error->message);
      return 1;
    }
    g_object_unref(square);
  }
  g_object_unref(source);
  return 0;
}
