// Watches the screen for a top-level window with a given title and reports, on CLOCK_MONOTONIC in
// milliseconds: when it was mapped, its first repaint showing content (not one flat colour), and
// its last repaint before the screen over it stayed still for `quiet` ms (the settled view). The
// same method for every program the start-up benchmark compares.
//
//   kestrova_paintwatch <title> <timeout ms> <quiet ms>    prints one JSON line
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <tuple>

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

struct Rect { int x, y, w, h; };

bool rect_of(Display* d, Window w, Rect* r) {
  XWindowAttributes a;
  Window child;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &r->x, &r->y, &child)) return false;
  r->w = a.width;
  r->h = a.height;
  return true;
}

// Whether the window's area on screen shows more than one colour.
bool has_content(Display* d, const Rect& r) {
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
  const int x1 = std::min(sw, r.x + r.w), y1 = std::min(sh, r.y + r.h);
  if (x1 <= x0 || y1 <= y0) return false;
  XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
  if (!img) return false;
  const unsigned long first = XGetPixel(img, 0, 0);
  bool varied = false;
  for (int y = 0; y < img->height && !varied; y += 2)
    for (int x = 0; x < img->width && !varied; x += 2) varied = XGetPixel(img, x, y) != first;
  XDestroyImage(img);
  return varied;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <title> <timeout ms> <quiet ms>\n", argv[0]);
    return 2;
  }
  const char* title = argv[1];
  const double timeout = std::atof(argv[2]), quiet = std::atof(argv[3]);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XSetErrorHandler(ignore_errors);
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error)) return 1;
  Damage damage = XDamageCreate(d, DefaultRootWindow(d), XDamageReportRawRectangles);
  std::printf("ready\n");
  std::fflush(stdout);
  const double start = now_ms();
  double mapped = -1, content = -1, last_paint = -1, last_check = 0;
  Window w = 0;
  Rect r{};
  std::set<std::tuple<int, int, int, int>> geometries;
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
    if (painted) {
      last_paint = t;
      if (content < 0 && t - last_check >= 15) {
        last_check = t;
        if (has_content(d, r)) content = t;
      }
    }
    if (content >= 0 && t - last_paint >= quiet) break;
  }
  std::printf("{\"mapped\": %.1f, \"content\": %.1f, \"settled\": %.1f, \"geometries\": %zu}\n", mapped, content,
              last_paint, geometries.size());
  XCloseDisplay(d);
  return 0;
}
