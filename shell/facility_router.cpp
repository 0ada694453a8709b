/*
 * Turns a page call into one settled answer: route sends names that are not facility operations to
 * the host's handler and passes the rest through check_operation to route_facility. That method
 * picks a helper by the part of the name before the bar, and for several facilities also requires
 * the host to have switched them on. The helpers read arguments through ArgReader and return an
 * outcome, where an empty optional means the operation is unknown to them and ends as a "not
 * allowed" refusal. HTTP fetches and item reveals settle later instead, from a callback holding
 * its own copy of the answer. Every copy shares one flag, so only the first settlement reaches the
 * page.
 */
#include "shell/facility_router.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "shell/json_text.h"
#include "shell/wipe.h"

namespace kv::shell {

namespace {

using nlohmann::json;

// Values may carry text the page or a server sent: never fail on bad UTF-8, replace it.
std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// The text of a successful outcome is already JSON, so a string result arrives quoted and
// value(nullptr) gives the same "null" as null_value.
CommandOutcome value(const json& v) { return {true, dump(v)}; }
CommandOutcome null_value() { return {true, "null"}; }
CommandOutcome refuse(std::string text) { return {false, std::move(text)}; }
// Backends report failure as a text and success as nullopt. Presence alone decides, so even an
// empty failure text becomes a refusal.
CommandOutcome settled(const std::optional<std::string>& failure) { return failure ? refuse(*failure) : null_value(); }
std::string not_allowed(std::string_view op) { return std::string(op) + " not allowed"; }

// Whatever a backend or a handler does, the page hears once.
Answer once(Answer answer) {
  // The flag lives on the heap because std::function is copied: the copy in a backend's callback
  // and the one in route's catch block must see the same state. It is a plain bool, which relies
  // on all answers being given on the main thread.
  auto answered = std::make_shared<bool>(false);
  return [answer = std::move(answer), answered](bool ok, const std::string& v) {
    // The flag is set before the answer is forwarded, so a call that re-enters or throws while
    // answering cannot settle the page call a second time.
    if (*answered) return;
    *answered = true;
    answer(ok, v);
  };
}

json point_json(Point p) { return json{{"x", p.x}, {"y", p.y}}; }
json size_json(Size s) { return json{{"width", s.width}, {"height", s.height}}; }

json monitor_json(const std::optional<Monitor>& m) {
  // No monitor becomes JSON null rather than an object with empty fields. An unnamed monitor
  // likewise gets a null name, not an empty string.
  if (!m) return nullptr;
  return json{{"name", m->name.empty() ? json(nullptr) : json(m->name)},
              {"position", point_json(m->bounds.position)},
              {"size", size_json(m->bounds.size)},
              {"workArea", {{"position", point_json(m->work_area.position)}, {"size", size_json(m->work_area.size)}}},
              {"scaleFactor", m->scale_factor}};
}

// The left and top edges belong to the rectangle, the right and bottom ones do not. With monitors
// 1920 wide side by side from x = 0, x = 1919.5 is on the first and x = 1920 on the second, so a
// shared edge matches one monitor only.
bool contains(const Rect& r, double x, double y) {
  return x >= r.position.x && y >= r.position.y && x < r.position.x + r.size.width && y < r.position.y + r.size.height;
}

// Falls back to the client area when the window reports no outer size, so callers have a size to
// work with in both cases.
Size outer_size_of(const PageWindow& w) {
  auto outer = w.outer_size();
  return outer ? outer->size : w.inner_size();
}

// Window sizes and positions the page may ask for: whole pixels within a sane range.
std::optional<int> pixels(ArgReader& reader, const char* key, double lo, double hi) {
  // An empty result means the reader holds the reason, which callers send as the refusal. The
  // range is tested before rounding: with a lower bound of 1, 0.6 is refused although it would
  // round to 1, while 99999.5 becomes 100000. Testing first also keeps the value within what an
  // int can hold.
  auto v = reader.number(key);
  if (!v) return std::nullopt;
  if (*v < lo || *v > hi) {
    reader.fail(key, "value out of range");
    return std::nullopt;
  }
  return static_cast<int>(std::lround(*v));
}

// The page's own window and web view: reads and the few changes it is granted.
std::optional<CommandOutcome> window_operation(FacilityBackend& backend, PageWindow& w, const std::string& op,
                                               const json& args) {
  ArgReader reader(op, args);
  const auto flag = [](bool b) { return value(json(b)); };

  if (op == "window|outer_position") return value(point_json(w.outer_position()));
  if (op == "window|inner_position") return value(point_json(w.inner_position()));
  if (op == "window|outer_size") return value(size_json(outer_size_of(w)));
  if (op == "window|inner_size") return value(size_json(w.inner_size()));
  if (op == "window|scale_factor") return value(json(w.scale_factor()));
  if (op == "window|title") return value(json(w.title()));
  if (op == "window|theme") return value(json(w.theme() == Theme::dark ? "dark" : "light"));
  // The state is fetched once for the whole group of yes/no questions. An unknown name with this
  // prefix ends here as an unknown operation instead of running through the comparisons below.
  if (op.rfind("window|is_", 0) == 0) {
    const WindowState s = w.state();
    if (op == "window|is_visible") return flag(s.visible);
    if (op == "window|is_focused") return flag(s.focused);
    if (op == "window|is_minimized") return flag(s.minimized);
    if (op == "window|is_maximized") return flag(s.maximized);
    if (op == "window|is_fullscreen") return flag(s.fullscreen);
    if (op == "window|is_always_on_top") return flag(s.always_on_top);
    if (op == "window|is_decorated") return flag(s.decorated);
    if (op == "window|is_resizable") return flag(s.resizable);
    if (op == "window|is_maximizable") return flag(s.maximizable);
    if (op == "window|is_minimizable") return flag(s.minimizable);
    if (op == "window|is_closable") return flag(s.closable);
    if (op == "window|is_enabled") return flag(s.enabled);
    return std::nullopt;
  }
  if (op == "window|current_monitor") return value(monitor_json(w.current_monitor()));
  if (op == "window|primary_monitor") return value(monitor_json(backend.primary_monitor()));
  if (op == "window|available_monitors") {
    // Starting from an explicit array makes an empty monitor list come out as [] and not as null.
    json list = json::array();
    for (const auto& m : backend.monitors()) list.push_back(monitor_json(m));
    return value(list);
  }
  if (op == "window|monitor_from_point") {
    // The second coordinate is read only once the first is good, so the refusal is about the first
    // argument that failed. The size and position operations below follow the same order.
    auto x = reader.number("x");
    auto y = x ? reader.number("y") : std::nullopt;
    if (!x || !y) return refuse(reader.error());
    // Physical pixels on both sides; a point on no monitor has none.
    for (const auto& m : backend.monitors())
      if (contains(m.bounds, *x, *y)) return value(monitor_json(m));
    return value(nullptr);
  }
  if (op == "window|cursor_position") return value(point_json(w.cursor_position()));
  // The list holds just the calling window's label, whatever other windows the program has.
  if (op == "window|get_all_windows") return value(json::array({w.label()}));
  // Mobile notions; a desktop window has neither.
  if (op == "window|activity_name" || op == "window|scene_identifier") return value(nullptr);

  if (op == "window|set_size" || op == "window|set_min_size") {
    // A window must be at least one pixel each way, while a minimum size may be 0. Both bounds are
    // checked here, but the backend takes the numbers as logical pixels of the client area, not
    // physical ones.
    const double lo = op == "window|set_size" ? 1 : 0;
    auto width = pixels(reader, "width", lo, 100000);
    auto height = width ? pixels(reader, "height", lo, 100000) : std::nullopt;
    if (!width || !height) return refuse(reader.error());
    if (op == "window|set_size") w.set_size({*width, *height});
    else w.set_min_size({*width, *height});
    return null_value();
  }
  if (op == "window|set_position") {
    // Negative coordinates are valid, since a monitor placed left of or above the primary one has
    // them.
    auto x = pixels(reader, "x", -1000000, 1000000);
    auto y = x ? pixels(reader, "y", -1000000, 1000000) : std::nullopt;
    if (!x || !y) return refuse(reader.error());
    w.set_outer_position({*x, *y});
    return null_value();
  }
  if (op == "window|center") {
    // Centres the outer frame in the work area, adding the area's own origin so the window stays
    // on its current monitor. An 800 by 600 window in a 1920 by 1040 area at (0, 0) goes to (560,
    // 220). A window wider than the area gets a negative offset and overhangs both sides equally.
    // Without a current monitor nothing moves, and the page is still told it succeeded.
    if (auto m = w.current_monitor()) {
      const Rect area = m->work_area;
      const Size outer = outer_size_of(w);
      w.set_outer_position({area.position.x + (area.size.width - outer.width) / 2,
                            area.position.y + (area.size.height - outer.height) / 2});
    }
    return null_value();
  }
  if (op == "window|toggle_maximize") {
    w.toggle_maximize();
    return null_value();
  }

  if (op == "webview|get_all_webviews") return value(json::array({w.label()}));
  if (op == "webview|webview_position") return value(point_json(w.webview_position()));
  if (op == "webview|webview_size") return value(size_json(w.webview_size()));
  if (op == "webview|toggle_devtools") {
    w.toggle_devtools();
    return null_value();
  }
  // Empty means no operation here has that name; route_facility turns that into the refusal.
  return std::nullopt;
}

// Answers questions about the program from the identity it is given and passes page events to the
// backend. It gets no window, so an event's target is looked up by label through the backend.
std::optional<CommandOutcome> app_operation(FacilityBackend& backend, const Identity& identity, const std::string& op,
                                            const json& args) {
  const auto text = [](const std::string& s) { return value(json(s)); };
  if (op == "app|name") return text(identity.name);
  if (op == "app|version") return text(identity.version);
  if (op == "app|identifier") return text(identity.identifier);
  if (op == "app|shell_version") return text(kShellVersion);
  // No installer bundle.
  if (op == "app|bundle_type") return null_value();
  if (op == "app|supports_multiple_windows") return value(false);
  // The program emits no application events; listeners are accepted and never called.
  if (op == "app|register_listener" || op == "app|remove_listener") return null_value();
  if (op == "event|emit" || op == "event|emit_to") {
    ArgReader reader(op, args);
    std::optional<std::string> target;
    if (op == "event|emit_to") {
      // The target only decides whether the event is sent at all: emit is not told about it, so an
      // existing label gives the same call as a plain emit. An unknown label sends nothing but
      // still answers with success. A missing payload is sent as null.
      target = reader.string("target");
      if (!target) return refuse(reader.error());
    }
    auto event = reader.string("event");
    if (!event) return refuse(reader.error());
    const json* payload = reader.raw("payload");
    // Only existing windows are targets; anything else hears nothing.
    if (!target || backend.page_window(*target)) backend.emit(*event, payload ? dump(*payload) : "null");
    return null_value();
  }
  return std::nullopt;
}

std::optional<CommandOutcome> autostart_operation(FacilityBackend& backend, const std::vector<std::string>& login_args,
                                                  const std::string& op) {
  // The arguments for the launch at login come from the host's description; nothing the page sends
  // reaches this call.
  if (op == "autostart|enable") return settled(backend.autostart_enable(login_args));
  if (op == "autostart|disable") return settled(backend.autostart_disable());
  if (op == "autostart|is_enabled") return value(json(backend.autostart_is_enabled()));
  return std::nullopt;
}

std::optional<CommandOutcome> clipboard_operation(FacilityBackend& backend, const std::string& op, const json& args) {
  ArgReader reader(op, args);
  if (op == "clipboard|write_text") {
    auto text = reader.string("text");
    if (!text) return refuse(reader.error());
    return settled(backend.clipboard_write_text(*text));
  }
  if (op == "clipboard|write_html") {
    auto html = reader.string("html");
    // A failed read of altText leaves `alt` empty, just as an absent one does. The reader's error
    // text is what tells the two apart, so it must be checked before writing, or a malformed
    // argument would be dropped silently.
    std::optional<std::string> alt;
    if (html && reader.has("altText")) alt = reader.string("altText");
    if (!html || !reader.error().empty()) return refuse(reader.error());
    return settled(backend.clipboard_write_html(*html, alt));
  }
  return std::nullopt;
}

struct Note {
  std::string title;
  std::string body;
};

// Shared by the single and the batch form. An empty result means a read failed, and the reason is
// in the reader passed in, so the caller must take the refusal text from that same reader.
std::optional<Note> read_note(ArgReader& reader) {
  auto title = reader.string("title");
  auto body = title ? reader.optional_string("body") : std::nullopt;
  if (!title || !body) return std::nullopt;
  return Note{*title, *body};
}

std::optional<CommandOutcome> notification_operation(FacilityBackend& backend, const std::string& op,
                                                     const json& args) {
  ArgReader reader(op, args);
  // Permission questions are answered here without asking the backend; a system that will not show
  // a notification is heard from only when notify returns a failure.
  if (op == "notification|is_permission_granted") return value(true);
  if (op == "notification|request_permission" || op == "notification|permission_state") return value("granted");
  if (op == "notification|notify" || op == "notification|show") {
    auto note = read_note(reader);
    if (!note) return refuse(reader.error());
    return settled(backend.notify(note->title, note->body));
  }
  if (op == "notification|batch") {
    const json* list = reader.raw("notifications");
    // A missing list is reported as null, in the same wording as a value of the wrong type. An
    // empty array is accepted, shows nothing and succeeds.
    if (!list || !list->is_array()) {
      reader.fail("notifications", "invalid type: " + (list ? describe_json_type(*list) : std::string("null")) +
                                       ", expected a sequence");
      return refuse(reader.error());
    }
    // Every entry is read before any is shown.
    std::vector<Note> notes;
    for (const auto& item : *list) {
      if (!item.is_object()) {
        reader.fail("notifications", "invalid type: " + describe_json_type(item) + ", expected a map");
        return refuse(reader.error());
      }
      // Each entry gets a reader over its own object, so `title` and `body` are looked up in the
      // entry and not in the outer arguments. The refusal must therefore come from `entry`; the
      // outer reader knows nothing of the failure.
      ArgReader entry(op, item);
      auto note = read_note(entry);
      if (!note) return refuse(entry.error());
      notes.push_back(*note);
    }
    // Showing stops at the first failure. Notifications already handed to the system are not taken
    // back, so a refusal here can follow a partly shown batch.
    for (const auto& note : notes)
      if (auto failure = backend.notify(note.title, note.body)) return refuse(*failure);
    return null_value();
  }
  // Nothing is scheduled or kept after showing: the lists are empty and removals have nothing to do.
  if (op == "notification|get_pending" || op == "notification|get_active" || op == "notification|list_channels")
    return value(json::array());
  if (op == "notification|cancel" || op == "notification|remove_active" || op == "notification|create_channel" ||
      op == "notification|delete_channel" || op == "notification|register_action_types" ||
      op == "notification|register_listener" || op == "notification|remove_listener")
    return null_value();
  return std::nullopt;
}

// RFC 9110 token: what a method and a header name must be.
bool is_token(const std::string& s) {
  // A token needs at least one character. The range test below drops control characters, space,
  // DEL and all bytes beyond ASCII, and the switch then drops the separators that are left.
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f) return false;
    switch (c) {
      case '(':
      case ')':
      case '<':
      case '>':
      case '@':
      case ',':
      case ';':
      case ':':
      case '\\':
      case '"':
      case '/':
      case '[':
      case ']':
      case '?':
      case '=':
      case '{':
      case '}': return false;
      default: break;
    }
  }
  return true;
}

// A value that cannot end its header line early or smuggle a second one.
bool is_header_value(const std::string& s) {
  // Only the bytes that end a line or a C string are refused. An empty value passes, and so do
  // tabs and bytes beyond ASCII.
  for (unsigned char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// Changes A to Z only and leaves other bytes as they are, so the result does not depend on the
// process's locale as the C library's tolower can.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_http_space(char c) { return c == ' ' || c == '\t'; }

// A header value read as a comma-separated list (commas inside quoted strings do not split),
// each item without surrounding spaces and tabs.
std::vector<std::string> split_list(std::string_view value) {
  // For example, the value GET, "a,b" ,PUT gives three items: GET, "a,b" with its quotes, and PUT.
  // Empty items are kept, so a,,b has an empty middle item and an empty value gives one empty
  // item.
  std::vector<std::string> items;
  std::string item;
  // Runs at each splitting comma and once more after the loop, because the last item has no comma
  // behind it. Clearing `item` readies it for the next one.
  const auto finish = [&] {
    std::size_t begin = 0, end = item.size();
    while (begin < end && is_http_space(item[begin])) ++begin;
    while (end > begin && is_http_space(item[end - 1])) --end;
    items.push_back(item.substr(begin, end - begin));
    item.clear();
  };
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == ',') {
      finish();
    } else if (c == '"') {
      // A quoted string, quotes and escapes included, runs to its closing quote or the end.
      item += c;
      // This loop advances the outer loop's index, so the outer loop resumes after the closing
      // quote. A backslash takes the following character with it, which keeps an escaped quote
      // from ending the string; a backslash at the very end is kept alone.
      for (++i; i < value.size(); ++i) {
        item += value[i];
        if (value[i] == '\\' && i + 1 < value.size()) item += value[++i];
        else if (value[i] == '"') break;
      }
    } else {
      item += c;
    }
  }
  finish();
  return items;
}

// Methods a browser's fetch never sends: CONNECT would turn the connection into a tunnel, TRACE
// and TRACK echo the request (its Authorization header included) back into the answer.
bool is_forbidden_method(std::string_view method) {
  // Method names are case-sensitive in HTTP, but the comparison here is not, so trace and TrAcE
  // are refused like TRACE.
  const std::string m = ascii_lower(method);
  return m == "connect" || m == "trace" || m == "track";
}

// An override header's item as a lenient server may read it: quotes and spaces around it dropped,
// paired or not.
std::string unquoted(std::string_view item) {
  // Strips from both ends for as long as quotes, spaces or tabs remain, so "TRACE" and "TRACE with
  // no closing quote both become TRACE. Characters inside the item are untouched.
  const auto strip = [](char c) { return c == '"' || is_http_space(c); };
  while (!item.empty() && strip(item.front())) item.remove_prefix(1);
  while (!item.empty() && strip(item.back())) item.remove_suffix(1);
  return std::string(item);
}

// Headers the client and the network path own: a page that picks them could aim the request at
// another site behind the allowed origin's address (Host), frame a second request (Content-Length,
// Transfer-Encoding) or speak for the proxy, the browser or the user. The names a browser's fetch
// refuses the same way.
bool is_forbidden_header(std::string_view name, std::string_view value) {
  // Names here must be lower case, because they are compared with the lowered header name; an
  // entry with a capital would never match.
  static constexpr std::string_view kForbidden[] = {"accept-charset",
                                                    "accept-encoding",
                                                    "access-control-request-headers",
                                                    "access-control-request-method",
                                                    "connection",
                                                    "content-length",
                                                    "cookie",
                                                    "cookie2",
                                                    "date",
                                                    "dnt",
                                                    "expect",
                                                    "host",
                                                    "keep-alive",
                                                    "origin",
                                                    "referer",
                                                    "set-cookie",
                                                    "te",
                                                    "trailer",
                                                    "transfer-encoding",
                                                    "upgrade",
                                                    "via"};
  const std::string lower = ascii_lower(name);
  for (auto forbidden : kForbidden)
    if (lower == forbidden) return true;
  // Whole families are refused by prefix, for instance Proxy-Authorization and Sec-Fetch-Mode, so
  // new names in them need no entry in the list.
  if (lower.rfind("proxy-", 0) == 0 || lower.rfind("sec-", 0) == 0) return true;
  // Method overrides may not name a method the client itself would refuse.
  if (lower == "x-http-method" || lower == "x-http-method-override" || lower == "x-method-override") {
    // Each listed method is tested, so a value such as GET, trace is refused for its second item
    // even though the first is acceptable.
    for (const auto& method : split_list(value))
      if (is_forbidden_method(unquoted(method))) return true;
  }
  return false;
}

std::optional<std::string> check_http_request(const HttpRequest& request) {
  // The first problem found is the one reported. A name is proved to be a token before its value
  // is looked at, so the two later refusals quote a well-formed name, and the value itself is left
  // out of the text.
  if (!is_token(request.method)) return "invalid HTTP method: " + request.method;
  if (is_forbidden_method(request.method)) return "forbidden method: " + request.method;
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return "invalid header name: " + name;
    if (!is_header_value(value)) return "invalid value for header " + name;
    if (is_forbidden_header(name, value)) return "forbidden header: " + name;
  }
  return std::nullopt;
}

// Reads and checks an HTTP request; the refusal text, or the request to send.
std::variant<HttpRequest, std::string> read_http_request(const std::vector<std::string>& origins, const std::string& op,
                                                         const json& args) {
  ArgReader reader(op, args);
  auto url = reader.string("url");
  if (!url) return reader.error();
  // The scope comes first: nothing about a refused URL is looked at further.
  auto scoped = http_scope_url(origins, *url);
  if (!scoped) return http_scope_refusal(*url);
  HttpRequest request;
  // The request carries the URL the scope check returned, not the page's own spelling, so the
  // address that was checked is the address that is fetched.
  request.url = *scoped;
  auto method = reader.string("method");
  if (!method) return reader.error();
  request.method = *method;
  // Absent and null headers both mean none. Pairs are kept in order, duplicates included, and only
  // their shape is checked here; names and values wait for check_http_request at the end.
  if (const json* headers = reader.raw("headers"); headers && !headers->is_null()) {
    if (!headers->is_array()) {
      reader.fail("headers", "invalid type: " + describe_json_type(*headers) + ", expected a sequence of pairs");
      return reader.error();
    }
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        reader.fail("headers", "each header must be a pair of strings");
        return reader.error();
      }
      request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  // Without this argument the body stays unset, which the backend can tell from a body that is
  // present but empty.
  if (reader.has("body")) {
    auto body = reader.string("body");
    if (!body) return reader.error();
    request.body = std::move(*body);
  }
  // The limit is 33554432, so 1024 and 33554432 pass while 0 and 33554433 are refused. So are -1,
  // which is stored as signed, and 1024.0, which is stored as floating point. Absent or null keeps
  // the program-wide limit.
  if (const json* cap = reader.raw("maxBytes"); cap && !cap->is_null()) {
    // A whole number of bytes from 1 up to the program's own limit; nothing is rounded or clamped.
    // (The JSON reader keeps every integer without a sign as unsigned.)
    if (!cap->is_number_unsigned() || cap->get<std::uint64_t>() == 0 ||
        cap->get<std::uint64_t>() > kHttpMaxResponseBody) {
      reader.fail("maxBytes", "invalid value: " + describe_json_type(*cap) + ", expected a whole number from 1 to " +
                                  std::to_string(kHttpMaxResponseBody));
      return reader.error();
    }
    // The narrowing loses nothing, because the value was just found to be no larger than a size_t
    // constant.
    request.max_body = static_cast<std::size_t>(cap->get<std::uint64_t>());
  }
  if (auto refusal = check_http_request(request)) return *refusal;
  return request;
}

}  // namespace

// Only references are stored, so permissions, switched-on facilities and identity are read afresh
// on each call.
FacilityRouter::FacilityRouter(App& app, const Context& context, const AppDescription& description,
                               FacilityBackend& backend)
    : app_(app), context_(context), description_(description), backend_(backend) {}

void FacilityRouter::route(PageWindow& caller, BridgeCall call, Answer answer) {
  // Wrapping comes before anything can throw, so the catch block below and any callback share the
  // flag: if a handler answers and then throws, the second answer is dropped.
  answer = once(std::move(answer));
  try {
    // Host commands get the arguments as JSON text, facility operations get them parsed. A host
    // without a handler and a handler that returns nothing give the page the same "not found"
    // rejection.
    if (!is_facility_operation(call.cmd)) {
      std::optional<CommandOutcome> outcome;
      if (description_.commands) outcome = description_.commands(app_, call.cmd, call.args_json);
      if (!outcome) return answer(false, "Command " + call.cmd + " not found");
      answer(outcome->ok, outcome->value);
      // Wiping has to follow the answer, which reads this same string by reference.
      wipe_string(outcome->value);  // a stored session, for one
      return;
    }
    // Permission is settled before any argument is read, so a page without the grant learns
    // nothing about whether its arguments were valid.
    if (auto refusal = check_operation(context_.permissions, call.cmd)) return answer(false, *refusal);
    route_facility(caller, call.cmd, call.args, answer);
  } catch (const std::exception& e) {
    // Covers what is thrown while route is running. A callback that fires after route has returned
    // is outside this try block.
    answer(false, e.what());
  }
}

// A second gate besides the permission set: an operation can be granted to the page and still be
// refused because the host did not list its facility.
bool FacilityRouter::switched_on(Facility facility) const {
  const auto& list = description_.facilities;
  return std::find(list.begin(), list.end(), facility) != list.end();
}

void FacilityRouter::route_facility(PageWindow& caller, const std::string& op, const json& args, const Answer& answer) {
  // For window|title this gives window. A name without a bar is kept whole, since substr with npos
  // runs to the end.
  const std::string facility = op.substr(0, op.find('|'));
  // Synchronous branches fill this in and are answered at the bottom. Asynchronous ones must
  // return early, or the empty outcome would be refused there and the real answer, coming later,
  // would be dropped as the second.
  std::optional<CommandOutcome> outcome;
  if (facility == "window" || facility == "webview") {
    outcome = window_operation(backend_, caller, op, args);
  } else if (facility == "app" || facility == "event") {
    outcome = app_operation(backend_, context_.identity, op, args);
  } else if (facility == "autostart" && switched_on(Facility::autostart)) {
    outcome = autostart_operation(backend_, description_.autostart_args, op);
  } else if (facility == "clipboard" && switched_on(Facility::clipboard)) {
    outcome = clipboard_operation(backend_, op, args);
  } else if (facility == "notification" && switched_on(Facility::notification)) {
    outcome = notification_operation(backend_, op, args);
  } else if (op == "http|fetch" && switched_on(Facility::http)) {
    auto read = read_http_request(context_.permissions.http_origins, op, args);
    if (auto* refusal = std::get_if<std::string>(&read)) return answer(false, *refusal);
    // The callback owns a copy of the answer and refers to nothing else of this call, so it stays
    // valid after route_facility has returned.
    return backend_.http_fetch(std::move(std::get<HttpRequest>(read)), [answer](HttpResponse r) {
      // Only an exchange that did not complete rejects the page's call. A completed one with
      // status 404 resolves, with `ok` false inside the JSON.
      if (!r.ok) return answer(false, http_failure_text(r.failure));
      // Escapes can make the text six times the body: weighed before anything of that size is made.
      const std::string status = std::to_string(r.status);
      // The fixed text is counted with false, 30 bytes in all. A 2xx answer writes true instead,
      // so for those the sum is one byte too high rather than too low.
      const std::size_t size = std::string_view("{\"body\":,\"ok\":false,\"status\":}").size() +
                               json_string_size(r.body) + status.size();
      // A body within the read limit can still be refused here: 12 MiB of control characters, each
      // written as a six-character escape, makes 72 MiB against the 64 MiB allowed.
      if (size > kHttpMaxAnswerText) {
        wipe_string(r.body);
        return answer(false, http_failure_text(HttpFailure::too_large));
      }
      // The body may carry a session (the sign-in exchange's answer): written once into a buffer
      // of its final size, and both are wiped once the page has its answer.
      std::string text;
      // Reserving up front keeps the appends from reallocating. A regrown string would leave
      // earlier copies of the body in freed memory, where the wipe below could not reach them.
      text.reserve(size);
      text.append("{\"body\":");
      append_json_string(text, r.body);
      text.append(",\"ok\":").append(r.status >= 200 && r.status < 300 ? "true" : "false");
      text.append(",\"status\":").append(status).append("}");
      answer(true, text);
      wipe_string(text);
      wipe_string(r.body);
    });
  } else if (op == "opener|open_url" && switched_on(Facility::opener)) {
    ArgReader reader(op, args);
    auto url = reader.string("url");
    if (!url) return answer(false, reader.error());
    if (!opener_allows(*url)) return answer(false, opener_refusal(*url));
    // The scope check has passed by this point. Opening is synchronous, so the result takes the
    // common path at the bottom instead of a callback.
    outcome = settled(backend_.open_url(*url));
  } else if (op == "opener|reveal_item_in_dir" && switched_on(Facility::opener)) {
    ArgReader reader(op, args);
    auto path = reader.string("path");
    if (!path) return answer(false, reader.error());
    return backend_.reveal_item(*path, [answer](std::optional<std::string> failure) {
      // The failure text inverts into the ok flag: nothing means success with JSON null, anything
      // else rejects with that text.
      answer(!failure, failure ? *failure : std::string("null"));
    });
  }
  // Granted but switched off, or granted without a route: refused like any other.
  if (!outcome) return answer(false, not_allowed(op));
  answer(outcome->ok, outcome->value);
}

}  // namespace kv::shell
