// The desktop window shell: one event loop, windows hosting a web view, a command router between
// the page and native code, events back to the page, and a fixed set of facilities. It knows
// nothing of the application it hosts; the host configures it through the types below.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions.h"

namespace kv::shell {

inline constexpr const char* kShellVersion = "1.0.0";

struct Identity {
  std::string name;  // product name
  std::string version;
  std::string identifier;  // reverse-DNS id: application id, data directory, autostart entry
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string entry = "index.html";  // document loaded from the private origin
  int width = 800;                   // logical pixels, client area
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorated = true;
  std::vector<unsigned char> icon_png;  // window icon; empty for none
  // The page sets the window's size and place once it has loaded: the first showing waits for that
  // (a few seconds at most), so the window appears with its settled geometry. Both backends
  // honour it (see Window::when_placed).
  bool page_places_window = false;
};

// One answer of the private origin.
struct Resource {
  std::string content_type;
  std::string bytes;
};
// Maps a request path (starting with "/", no query) to a resource; nullopt answers "not found".
using ResourceSource = std::function<std::optional<Resource>(std::string_view path)>;

// Everything that is fixed before the application is built. Both backends honour every field of
// it and of WindowConfig; none may ignore one silently: a field a backend cannot honour is named
// here with the reason.
struct Context {
  Identity identity;
  WindowConfig window;
  ResourceSource resources;
  PermissionSet permissions;
};

// Facilities the application can switch on; they initialise in the order they are listed.
enum class Facility { single_instance, autostart, notification, clipboard, http, opener };

struct Point {
  int x = 0;
  int y = 0;
};
struct Size {
  int width = 0;
  int height = 0;
};
struct Rect {
  Point position;
  Size size;
};
struct Monitor {
  std::string name;
  Rect bounds;     // physical pixels
  Rect work_area;  // physical pixels
  double scale_factor = 1.0;
};
// The outer size of a window; `exact` is false while the window manager's frame is still unknown
// (never shown yet), then the frame is left out.
struct OuterSize {
  Size size;
  bool exact = true;
};

// A window of the shell. Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual bool is_visible() const = 0;
  virtual std::optional<OuterSize> outer_size() const = 0;
  virtual void set_outer_position(Point physical) = 0;
  // Runs `fn` once, on the main thread, as soon as the frame of the shown window is known.
  virtual void when_frame_known(std::function<void()> fn) = 0;
  // Runs `fn` once the page has finished placing a window it places (WindowConfig's
  // page_places_window), right before that window is first mapped: a window asked to show while
  // its page is still fitting it is mapped only after `fn` has run, so `fn` can place it where it
  // belongs. Runs `fn` at once for any other window, and once the window has been shown.
  virtual void when_placed(std::function<void()> fn) = 0;
};

class App;

// The answer to one page call, for the application's commands and the facilities alike.
struct CommandOutcome {
  bool ok = false;
  std::string value;  // ok: JSON text; else the rejection text
};
// The application's own commands; nullopt when `name` is not one of them.
using CommandHandler =
    std::function<std::optional<CommandOutcome>(App&, const std::string& name, const std::string& args_json)>;

enum class WindowEvent { close_requested };

struct AppDescription {
  std::vector<Facility> facilities;              // registration order
  std::function<void(App&)> on_second_instance;  // single instance: another launch handed over
  std::vector<std::string> autostart_args;       // launch at login: arguments of the login entry
  CommandHandler commands;
  // Runs once when the loop is ready and the windows exist; false (with `error`) aborts start-up.
  std::function<bool(App&, std::string* error)> on_setup;
  // Every window event; returning true refuses the default action (e.g. keeps a window open).
  std::function<bool(App&, Window&, WindowEvent)> on_window_event;
  // Runs on the main thread when the loop has ended, before the windows are destroyed.
  std::function<void(App&)> on_exit;
  // The user clicked one of the program's notifications (main thread).
  std::function<void(App&)> on_notification_click;
  // Windows: the CLSID ("{...}") of the COM class through which a click on a toast reaches the
  // program after it ended; empty, notifications are balloons only.
  std::string toast_activator;
};

// The running application. post, emit and exit may be called from any thread.
class App {
 public:
  virtual ~App() = default;
  virtual void post(std::function<void()> fn) = 0;  // runs fn on the main thread, in order
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  virtual void exit(int code) = 0;
  virtual Window* window(std::string_view label) = 0;          // main thread only
  virtual std::optional<Monitor> primary_monitor() const = 0;  // main thread only
  // Opens a URL with the desktop's default handler; the failure text, or nullopt.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;
  virtual const Context& context() const = 0;
};

struct RunResult {
  int exit_code = 0;
  std::optional<std::string> error;  // building or starting the application failed
};

// Builds the application, runs its event loop on the calling thread until exit is asked for.
// `argv` is the process's command line; the shell does not interpret it.
RunResult run(AppDescription description, Context context, const std::vector<std::string>& argv);

// Runs `fn` on a new thread whose stack is `stack_bytes` large and waits for it. The failure text
// when the thread cannot be created.
std::optional<std::string> run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn);

}  // namespace kv::shell
