// Watches the screen for a top-level window with a given title and reports, on CLOCK_MONOTONIC in
// milliseconds: when it was mapped, its first repaint showing content (not one flat colour), and
// the last repaint that changed what it shows before that stayed the same for `quiet` ms (the
// settled view; a repaint of the same pixels changes nothing a user sees), besides the last
// repaint of all. The same method for every program the start-up benchmark compares. With
// "frames", it also reads the window after every repaint from mapping on and lists each distinct
// frame it saw (and, given a path prefix, writes each as <prefix>-<hash>.ppm).
//
//   kestrova_paintwatch <title> <timeout ms> <quiet ms> [frames [prefix]]    prints one JSON line
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The title as _NET_WM_NAME (UTF-8) has it, else WM_NAME.
bool titled(Display* d, Window w, const char* title) {
  Atom type;
  int format;
  unsigned long n = 0, rest = 0;
  unsigned char* data = nullptr;
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &rest, &data) == Success && data) {
    const bool match = std::string(reinterpret_cast<char*>(data), n) == title;
    XFree(data);
    return match;
  }
  char* name = nullptr;
  bool match = XFetchName(d, w, &name) && name && std::strcmp(name, title) == 0;
  if (name) XFree(name);
  return match;
}

// A viewable client window with the title, among the root's children and their children.
Window find_window(Display* d, const char* title) {
  Window root_ret, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    if (titled(d, kids[i], title)) found = kids[i];
    Window r2, p2, *inner = nullptr;
    unsigned m = 0;
    if (!found && XQueryTree(d, kids[i], &r2, &p2, &inner, &m))
      for (unsigned j = 0; j < m && !found; ++j)
        if (titled(d, inner[j], title)) found = inner[j];
    if (inner) XFree(inner);
  }
  if (kids) XFree(kids);
  return found;
}

struct Rect {
  int x, y, w, h;
};

bool rect_of(Display* d, Window w, Rect* r) {
  XWindowAttributes a;
  Window child;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &r->x, &r->y, &child)) return false;
  r->w = a.width;
  r->h = a.height;
  return true;
}

// What the window's area on screen shows: whether more than one colour (content), and a hash of
// its pixels (to tell frames apart).
struct Frame {
  bool content = false;
  std::uint64_t hash = 0;
};

// Writes the window's area as a binary PPM (for looking at a frame a test did not expect).
void save_frame(XImage* img, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", img->width, img->height);
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      const unsigned long px = XGetPixel(img, x, y);
      const unsigned char rgb[3] = {static_cast<unsigned char>((px & img->red_mask) >> 16),
                                    static_cast<unsigned char>((px & img->green_mask) >> 8),
                                    static_cast<unsigned char>(px & img->blue_mask)};
      std::fwrite(rgb, 1, 3, f);
    }
  std::fclose(f);
}

Frame read_frame(Display* d, const Rect& r, const std::string& save_as = {}) {
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
  const int x1 = std::min(sw, r.x + r.w), y1 = std::min(sh, r.y + r.h);
  if (x1 <= x0 || y1 <= y0) return {};
  XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
  if (!img) return {};
  Frame f;
  f.hash = 1469598103934665603ull;  // FNV-1a over every pixel
  const unsigned long first = XGetPixel(img, 0, 0);
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      const unsigned long px = XGetPixel(img, x, y);
      f.content = f.content || px != first;
      f.hash = (f.hash ^ px) * 1099511628211ull;
    }
  if (!save_as.empty()) save_frame(img, save_as + "-" + std::to_string(f.hash) + ".ppm");
  XDestroyImage(img);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <title> <timeout ms> <quiet ms>\n", argv[0]);
    return 2;
  }
  const char* title = argv[1];
  const double timeout = std::atof(argv[2]), quiet = std::atof(argv[3]);
  const bool record_frames = argc > 4 && std::strcmp(argv[4], "frames") == 0;
  const std::string save_prefix = record_frames && argc > 5 ? argv[5] : "";
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XSetErrorHandler(ignore_errors);
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error)) return 1;
  Damage damage = XDamageCreate(d, DefaultRootWindow(d), XDamageReportRawRectangles);
  std::printf("ready\n");
  std::fflush(stdout);
  const double start = now_ms();
  double mapped = -1, content = -1, last_paint = -1, last_change = -1, last_check = 0;
  bool unread = false;      // a repaint whose pixels have not been read yet
  std::uint64_t shown = 0;  // the hash of what the window showed at the last read
  Window w = 0;
  Rect r{};
  std::set<std::tuple<int, int, int, int>> geometries;
  std::vector<Frame> frames;
  while (now_ms() - start < timeout) {
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 5);
    bool painted = false;
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != damage_event + XDamageNotify || !w) continue;
      const auto* de = reinterpret_cast<XDamageNotifyEvent*>(&e);
      const XRectangle& a = de->area;
      if (a.x < r.x + r.w && a.x + a.width > r.x && a.y < r.y + r.h && a.y + a.height > r.y) painted = true;
    }
    XDamageSubtract(d, damage, None, None);
    const double t = now_ms();
    if (!w) {
      if ((w = find_window(d, title)) && rect_of(d, w, &r)) mapped = t;
      else w = 0;
      continue;
    }
    if (rect_of(d, w, &r)) geometries.insert({r.x, r.y, r.w, r.h});
    if (painted) last_paint = t, unread = true;
    if (unread && (record_frames || t - last_check >= 15)) {
      last_check = t;
      unread = false;
      const Frame f = read_frame(d, r, save_prefix);
      if (f.content && content < 0) content = t;
      if (f.hash != shown) {
        shown = f.hash;
        last_change = t;
        if (record_frames) frames.push_back(f);
      }
    }
    if (content >= 0 && !unread && t - last_change >= quiet) break;
  }
  // On a busy machine the window can be mapped and painted before this process finds it, and
  // then nothing repaints it: what it shows now is the one frame seen since it was found.
  if (w && last_paint < 0) {
    const Frame f = read_frame(d, r, save_prefix);
    if (f.content) content = now_ms();
    if (record_frames) frames.push_back(f);
  }
  // The frames seen after mapping, each as whether it had content, and its hash.
  std::string seen;
  for (const Frame& f : frames)
    seen += std::string(seen.empty() ? "" : ", ") + "[" + (f.content ? "true" : "false") + ", \"" +
            std::to_string(f.hash) + "\"]";
  std::printf(
      "{\"mapped\": %.1f, \"content\": %.1f, \"settled\": %.1f, \"last_repaint\": %.1f, \"geometries\": %zu, "
      "\"frames\": [%s]}\n",
      mapped, content, last_change, last_paint, geometries.size(), seen.c_str());
  XCloseDisplay(d);
  return 0;
}
