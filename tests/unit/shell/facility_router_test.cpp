// The facility router against a fake backend: every granted operation, every refusal text, the
// argument texts, and that each call is answered exactly once.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "host/permission_table.h"
#include "shell/facility_router.h"
#include "tests/unit/shell/fakes.h"

namespace {

using namespace kv::shell;
using namespace kv::shell::testing;

const std::vector<std::string> kOrigins = {"http://127.0.0.1:47615", "https://staging.kestrova.example"};
const std::vector<Facility> kAllFacilities = {Facility::single_instance, Facility::autostart, Facility::notification,
                                              Facility::clipboard,       Facility::http,      Facility::opener};

struct Answers {
  int count = 0;
  bool ok = false;
  std::string value;
};

// One router over the fakes, with the program's own grants and facilities.
struct Harness {
  Log log;
  Context context;
  AppDescription description;
  FakeBackend backend{log};
  FakeApp app{context};
  std::vector<std::string> commands_seen;

  Harness() {
    context.identity = {"Kestrova", "0.2.2", "io.kestrova.windows"};
    context.permissions = kv::host::page_permissions(kOrigins);
    description.facilities = kAllFacilities;
    description.autostart_args = {"--autostart"};
  }

  // Goes through the real message reader, as a backend does.
  std::shared_ptr<Answers> call(const std::string& op, const std::string& args = "{}") {
    auto answers = std::make_shared<Answers>();
    const std::string message = R"({"key":"k","cmd":)" + nlohmann::json(op).dump() + R"(,"args":)" + args + "}";
    auto read = read_bridge_message(message, "k");
    if (auto* refusal = std::get_if<std::string>(&read)) {
      ADD_FAILURE() << "the test's message was refused: " << *refusal << " in " << message;
      return answers;
    }
    FacilityRouter router(app, context, description, backend);
    router.route(backend.main_window, std::get<BridgeCall>(std::move(read)), [answers](bool ok, const std::string& v) {
      ++answers->count;
      answers->ok = ok;
      answers->value = v;
    });
    return answers;
  }
};

const std::string kLeftJson =
    R"({"name":"DP-1","position":{"x":0,"y":0},"scaleFactor":1.0,"size":{"height":1080,"width":1920},)"
    R"("workArea":{"position":{"x":0,"y":0},"size":{"height":1040,"width":1920}}})";
const std::string kRightJson =
    R"({"name":null,"position":{"x":1920,"y":0},"scaleFactor":2.0,"size":{"height":1440,"width":2560},)"
    R"("workArea":{"position":{"x":1920,"y":0},"size":{"height":1400,"width":2560}}})";

// What a granted operation answers and what it asks of the platform.
struct GrantCase {
  std::string args;
  std::string answer;  // the exact JSON text of the value
  std::string effect;  // the platform calls, in order; empty for none
};

const std::map<std::string, GrantCase>& grant_cases() {
  static const std::map<std::string, GrantCase> cases = {
      {"window|title", {"{}", R"("Fixture \"title\"")", ""}},
      {"window|theme", {"{}", R"("dark")", ""}},
      {"window|scale_factor", {"{}", "1.0", ""}},
      {"window|inner_position", {"{}", R"({"x":11,"y":50})", ""}},
      {"window|outer_position", {"{}", R"({"x":10,"y":20})", ""}},
      {"window|inner_size", {"{}", R"({"height":660,"width":460})", ""}},
      {"window|outer_size", {"{}", R"({"height":700,"width":462})", ""}},
      {"window|is_focused", {"{}", "true", ""}},
      {"window|is_visible", {"{}", "true", ""}},
      {"window|is_minimized", {"{}", "false", ""}},
      {"window|is_maximized", {"{}", "true", ""}},
      {"window|is_fullscreen", {"{}", "false", ""}},
      {"window|is_decorated", {"{}", "false", ""}},
      {"window|is_resizable", {"{}", "true", ""}},
      {"window|is_maximizable", {"{}", "false", ""}},
      {"window|is_minimizable", {"{}", "true", ""}},
      {"window|is_closable", {"{}", "false", ""}},
      {"window|is_enabled", {"{}", "true", ""}},
      {"window|is_always_on_top", {"{}", "true", ""}},
      {"window|current_monitor", {"{}", kLeftJson, ""}},
      {"window|primary_monitor", {"{}", kLeftJson, ""}},
      {"window|monitor_from_point", {R"({"x":2000,"y":10.5})", kRightJson, ""}},
      {"window|available_monitors", {"{}", "[" + kLeftJson + "," + kRightJson + "]", ""}},
      {"window|cursor_position", {"{}", R"({"x":123,"y":45})", ""}},
      {"window|get_all_windows", {"{}", R"(["main"])", ""}},
      {"window|activity_name", {"{}", "null", ""}},
      {"window|scene_identifier", {"{}", "null", ""}},
      // Centred in the work area of the window's monitor, frame included.
      {"window|center", {"{}", "null", "set_outer_position 729,170"}},
      {"window|set_size", {R"({"width":300.4,"height":200})", "null", "set_size 300x200"}},
      {"window|set_min_size", {R"({"width":0,"height":0})", "null", "set_min_size 0x0"}},
      {"window|set_position", {R"({"x":-5,"y":7})", "null", "set_outer_position -5,7"}},
      {"window|toggle_maximize", {"{}", "null", "toggle_maximize"}},
      {"webview|get_all_webviews", {"{}", R"(["main"])", ""}},
      {"webview|webview_position", {"{}", R"({"x":0,"y":0})", ""}},
      {"webview|webview_size", {"{}", R"({"height":640,"width":460})", ""}},
      {"webview|toggle_devtools", {"{}", "null", "toggle_devtools"}},
      {"app|name", {"{}", R"("Kestrova")", ""}},
      {"app|version", {"{}", R"("0.2.2")", ""}},
      {"app|identifier", {"{}", R"("io.kestrova.windows")", ""}},
      {"app|shell_version", {"{}", R"("1.0.0")", ""}},
      {"app|bundle_type", {"{}", "null", ""}},
      {"app|supports_multiple_windows", {"{}", "false", ""}},
      {"app|register_listener", {R"({"event":"resumed"})", "null", ""}},
      {"app|remove_listener", {R"({"id":1})", "null", ""}},
      {"event|emit", {R"({"event":"ping","payload":{"n":1}})", "null", R"(emit ping {"n":1})"}},
      {"event|emit_to", {R"({"target":"main","event":"to-main","payload":[1]})", "null", "emit to-main [1]"}},
      {"autostart|enable", {"{}", "null", "autostart_enable --autostart"}},
      {"autostart|disable", {"{}", "null", "autostart_disable"}},
      {"autostart|is_enabled", {"{}", "true", "autostart_is_enabled"}},
      {"clipboard|write_text", {R"({"text":"héllo"})", "null", "clipboard_text héllo"}},
      {"clipboard|write_html", {R"({"html":"<b>x</b>","altText":"x"})", "null", "clipboard_html <b>x</b>|x"}},
      {"http|fetch",
       {R"({"method":"POST","url":"http://127.0.0.1:47615/api/x?y=1",)"
        R"("headers":[["Content-Type","application/json"],["X-Kestrova-Client","windows/0.2.2"]],"body":"{}"})",
        R"({"body":"{\"hello\":1}","ok":true,"status":200})",
        "http POST http://127.0.0.1:47615/api/x?y=1 [Content-Type: application/json] "
        "[X-Kestrova-Client: windows/0.2.2] body={}"}},
      {"notification|is_permission_granted", {"{}", "true", ""}},
      {"notification|request_permission", {"{}", R"("granted")", ""}},
      {"notification|permission_state", {"{}", R"("granted")", ""}},
      {"notification|notify",
       {R"({"title":"New booking: Intro","body":"Ann"})", "null", "notify New booking: Intro|Ann"}},
      {"notification|show", {R"({"title":"T","body":null})", "null", "notify T|"}},
      {"notification|batch",
       {R"({"notifications":[{"title":"a"},{"title":"b","body":"c"}]})", "null", "notify a|; notify b|c"}},
      {"notification|cancel", {R"({"notifications":[1]})", "null", ""}},
      {"notification|get_pending", {"{}", "[]", ""}},
      {"notification|get_active", {"{}", "[]", ""}},
      {"notification|remove_active", {R"({"notifications":[]})", "null", ""}},
      {"notification|create_channel", {R"({"id":"bookings","name":"Bookings"})", "null", ""}},
      {"notification|delete_channel", {R"({"id":"bookings"})", "null", ""}},
      {"notification|list_channels", {"{}", "[]", ""}},
      {"notification|register_action_types", {R"({"types":[]})", "null", ""}},
      {"notification|register_listener", {R"({"event":"actionPerformed"})", "null", ""}},
      {"notification|remove_listener", {R"({"id":1})", "null", ""}},
      {"opener|open_url", {R"({"url":"mailto:someone@example.org"})", "null", "open_url mailto:someone@example.org"}},
      {"opener|reveal_item_in_dir", {R"({"path":"/tmp/x.txt"})", "null", "reveal /tmp/x.txt"}},
  };
  return cases;
}

// Driven by the program's real grant table: an operation granted without a route (or without a
// case here) fails.
TEST(Router, EveryGrantedOperationIsRouted) {
  const auto granted = kv::host::page_permissions(kOrigins).granted;
  ASSERT_FALSE(granted.empty());
  for (const auto& op : granted) {
    SCOPED_TRACE(op);
    auto it = grant_cases().find(op);
    if (it == grant_cases().end()) {
      ADD_FAILURE() << op << " is granted but has no case here";
      continue;
    }
    Harness h;
    auto answers = h.call(op, it->second.args);
    EXPECT_EQ(answers->count, 1);
    EXPECT_TRUE(answers->ok) << answers->value;
    EXPECT_EQ(answers->value, it->second.answer);
    EXPECT_EQ(joined(h.log), it->second.effect);
  }
  for (const auto& [op, c] : grant_cases())
    EXPECT_TRUE(granted.count(op)) << op << " has a case here but is not granted";
}

struct RefusalCase {
  const char* name;
  std::string op;
  std::string args;
  std::string text;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.op << " " << c.args; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// Refused with the exact text, answered once, and nothing reaches the platform.
TEST_P(Refusals, ExactTextAndNoEffect) {
  const auto& c = GetParam();
  Harness h;
  auto answers = h.call(c.op, c.args);
  EXPECT_EQ(answers->count, 1);
  EXPECT_FALSE(answers->ok);
  EXPECT_EQ(answers->value, c.text);
  EXPECT_EQ(joined(h.log), "");
}

std::string args_error(const std::string& key, const std::string& op, const std::string& inner) {
  return "invalid args `" + key + "` for command `" + op + "`: " + inner;
}
std::string missing(const std::string& key, const std::string& op) {
  return args_error(key, op, "command " + op + " missing required key " + key);
}
std::string wrong_type(const std::string& key, const std::string& op, const std::string& found,
                       const std::string& expected) {
  return args_error(key, op, "invalid type: " + found + ", expected " + expected);
}
const std::string kSetSize = "window|set_size";
const std::string kFetch = "http|fetch";
const std::string kInScope = "http://127.0.0.1:47615/api/identities";

// An http|fetch call to the service with the given method and headers.
std::string fetch_args(const std::string& method, const std::string& headers) {
  return R"({"url":")" + kInScope + R"(","method":)" + method + R"(,"headers":)" + headers + "}";
}

INSTANTIATE_TEST_SUITE_P(
    NotGranted, Refusals,
    ::testing::Values(
        RefusalCase{"window_hide", "window|hide", "{}", "window|hide not allowed"},
        RefusalCase{"window_close", "window|close", "{}", "window|close not allowed"},
        RefusalCase{"window_show", "window|show", "{}", "window|show not allowed"},
        RefusalCase{"window_set_title", "window|set_title", R"({"title":"x"})", "window|set_title not allowed"},
        RefusalCase{"webview_create", "webview|create_webview", "{}", "webview|create_webview not allowed"},
        RefusalCase{"clipboard_read", "clipboard|read_text", "{}", "clipboard|read_text not allowed"},
        RefusalCase{"opener_open_path", "opener|open_path", R"({"path":"/etc"})", "opener|open_path not allowed"},
        RefusalCase{"path_join", "path|join", "{}", "path|join not allowed"},
        RefusalCase{"tray_new", "tray|new", "{}", "tray|new not allowed"},
        RefusalCase{"unknown_facility", "shell|execute", R"({"program":"sh"})", "shell|execute not allowed"},
        RefusalCase{"bare_bar", "|", "{}", "| not allowed"},
        RefusalCase{"case_differs", "Window|title", "{}", "Window|title not allowed"},
        RefusalCase{"trailing_space", "app|name ", "{}", "app|name  not allowed"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Arguments, Refusals,
    ::testing::Values(
        RefusalCase{"size_text", kSetSize, R"({"width":"wide","height":300})",
                    wrong_type("width", kSetSize, "string \"wide\"", "a number")},
        RefusalCase{"size_null", kSetSize, R"({"width":null,"height":300})",
                    wrong_type("width", kSetSize, "null", "a number")},
        RefusalCase{"size_no_height", kSetSize, R"({"width":300})", missing("height", kSetSize)},
        RefusalCase{"size_no_width", kSetSize, R"({"height":300})", missing("width", kSetSize)},
        RefusalCase{"size_zero", kSetSize, R"({"width":0,"height":300})",
                    args_error("width", kSetSize, "value out of range")},
        RefusalCase{"size_huge", kSetSize, R"({"width":300,"height":100001})",
                    args_error("height", kSetSize, "value out of range")},
        RefusalCase{"min_size_negative", "window|set_min_size", R"({"width":-1,"height":0})",
                    args_error("width", "window|set_min_size", "value out of range")},
        RefusalCase{"position_far", "window|set_position", R"({"x":1000001,"y":0})",
                    args_error("x", "window|set_position", "value out of range")},
        RefusalCase{"position_bool", "window|set_position", R"({"x":0,"y":true})",
                    wrong_type("y", "window|set_position", "boolean `true`", "a number")},
        RefusalCase{"point_text", "window|monitor_from_point", R"({"x":"left","y":0})",
                    wrong_type("x", "window|monitor_from_point", "string \"left\"", "a number")},
        RefusalCase{"point_no_y", "window|monitor_from_point", R"({"x":1})", missing("y", "window|monitor_from_point")},
        RefusalCase{"emit_no_event", "event|emit", R"({"payload":1})", missing("event", "event|emit")},
        RefusalCase{"emit_event_number", "event|emit", R"({"event":5})",
                    wrong_type("event", "event|emit", "integer `5`", "a string")},
        RefusalCase{"emit_to_no_target", "event|emit_to", R"({"event":"to-main"})", missing("target", "event|emit_to")},
        RefusalCase{"text_missing", "clipboard|write_text", "{}", missing("text", "clipboard|write_text")},
        RefusalCase{"text_list", "clipboard|write_text", R"({"text":["a"]})",
                    wrong_type("text", "clipboard|write_text", "sequence", "a string")},
        RefusalCase{"html_missing", "clipboard|write_html", R"({"altText":"a"})",
                    missing("html", "clipboard|write_html")},
        RefusalCase{"html_alt_number", "clipboard|write_html", R"({"html":"<b>","altText":5})",
                    wrong_type("altText", "clipboard|write_html", "integer `5`", "a string")},
        RefusalCase{"notify_no_title", "notification|notify", R"({"body":"b"})",
                    missing("title", "notification|notify")},
        RefusalCase{"show_title_map", "notification|show", R"({"title":{}})",
                    wrong_type("title", "notification|show", "map", "a string")},
        RefusalCase{"notify_body_float", "notification|notify", R"({"title":"t","body":1.5})",
                    wrong_type("body", "notification|notify", "floating point `1.5`", "a string")},
        RefusalCase{"batch_missing", "notification|batch", "{}",
                    wrong_type("notifications", "notification|batch", "null", "a sequence")},
        RefusalCase{"batch_map", "notification|batch", R"({"notifications":{}})",
                    wrong_type("notifications", "notification|batch", "map", "a sequence")},
        RefusalCase{"batch_entry_number", "notification|batch", R"({"notifications":[1]})",
                    wrong_type("notifications", "notification|batch", "integer `1`", "a map")},
        // The second entry is bad: the first is not shown either.
        RefusalCase{"batch_second_bad", "notification|batch", R"({"notifications":[{"title":"a"},{"body":"x"}]})",
                    missing("title", "notification|batch")},
        RefusalCase{"open_no_url", "opener|open_url", "{}", missing("url", "opener|open_url")},
        RefusalCase{"reveal_no_path", "opener|reveal_item_in_dir", "{}", missing("path", "opener|reveal_item_in_dir")},
        RefusalCase{"reveal_path_number", "opener|reveal_item_in_dir", R"({"path":1})",
                    wrong_type("path", "opener|reveal_item_in_dir", "integer `1`", "a string")},
        RefusalCase{"fetch_empty", kFetch, "{}", missing("url", kFetch)},
        RefusalCase{"fetch_no_method", kFetch, R"({"url":")" + kInScope + R"("})", missing("method", kFetch)},
        RefusalCase{"fetch_url_number", kFetch, R"({"url":7,"method":"GET"})",
                    wrong_type("url", kFetch, "integer `7`", "a string")},
        RefusalCase{"headers_map", kFetch, fetch_args("\"GET\"", "{}"),
                    wrong_type("headers", kFetch, "map", "a sequence of pairs")},
        RefusalCase{"headers_text", kFetch, fetch_args("\"GET\"", "\"X-A: b\""),
                    wrong_type("headers", kFetch, "string \"X-A: b\"", "a sequence of pairs")},
        RefusalCase{"header_single", kFetch, fetch_args("\"GET\"", R"([["X-A"]])"),
                    args_error("headers", kFetch, "each header must be a pair of strings")},
        RefusalCase{"header_number_value", kFetch, fetch_args("\"GET\"", R"([["X-A",1]])"),
                    args_error("headers", kFetch, "each header must be a pair of strings")},
        RefusalCase{"header_triple", kFetch, fetch_args("\"GET\"", R"([["X-A","b","c"]])"),
                    args_error("headers", kFetch, "each header must be a pair of strings")},
        RefusalCase{"body_number", kFetch, R"({"url":")" + kInScope + R"(","method":"POST","body":5})",
                    wrong_type("body", kFetch, "integer `5`", "a string")}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Scopes, Refusals,
    ::testing::Values(
        RefusalCase{"other_host", kFetch, R"({"url":"http://localhost:47615/x","method":"GET"})",
                    "url not allowed on the configured scope: http://localhost:47615/x"},
        RefusalCase{"other_port", kFetch, R"({"url":"http://127.0.0.1:47617/x","method":"GET"})",
                    "url not allowed on the configured scope: http://127.0.0.1:47617/x"},
        RefusalCase{"other_scheme", kFetch, R"({"url":"https://127.0.0.1:47615/x","method":"GET"})",
                    "url not allowed on the configured scope: https://127.0.0.1:47615/x"},
        RefusalCase{"userinfo", kFetch, R"({"url":"http://127.0.0.1:47615@evil.example/x","method":"GET"})",
                    "url not allowed on the configured scope: http://127.0.0.1:47615@evil.example/x"},
        RefusalCase{"unparsable", kFetch, R"({"url":"http://[127.0.0.1/never","method":"GET"})",
                    "url not allowed on the configured scope: http://[127.0.0.1/never"},
        RefusalCase{"relative", kFetch, R"({"url":"/api/identities","method":"GET"})",
                    "url not allowed on the configured scope: /api/identities"},
        // The scope is checked before anything else about the request.
        RefusalCase{"scope_before_method", kFetch, R"({"url":"https://evil.example/","method":5,"headers":{}})",
                    "url not allowed on the configured scope: https://evil.example/"},
        RefusalCase{"opener_file", "opener|open_url", R"({"url":"file:///etc/passwd"})",
                    "Not allowed to open url file:///etc/passwd"},
        RefusalCase{"opener_javascript", "opener|open_url", R"j({"url":"javascript:alert(1)"})j",
                    "Not allowed to open url javascript:alert(1)"},
        RefusalCase{"opener_http_without_slashes", "opener|open_url", R"({"url":"http:evil.example"})",
                    "Not allowed to open url http:evil.example"},
        RefusalCase{"opener_control_character", "opener|open_url", R"({"url":"https://example.org/\n"})",
                    "Not allowed to open url https://example.org/\n"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    HttpRequests, Refusals,
    ::testing::Values(
        RefusalCase{"method_blank", kFetch, fetch_args("\"GE T\"", "[]"), "invalid HTTP method: GE T"},
        RefusalCase{"method_empty", kFetch, fetch_args("\"\"", "[]"), "invalid HTTP method: "},
        RefusalCase{"method_line_break", kFetch, fetch_args(R"("GET /x HTTP/1.1\r\nHost: evil\r\n\r\nGET")", "[]"),
                    "invalid HTTP method: GET /x HTTP/1.1\r\nHost: evil\r\n\r\nGET"},
        RefusalCase{"method_separator", kFetch, fetch_args("\"GET/\"", "[]"), "invalid HTTP method: GET/"},
        RefusalCase{"method_non_ascii", kFetch, fetch_args("\"GÉT\"", "[]"), "invalid HTTP method: GÉT"},
        // Methods fetch never sends, in any case, refused before any traffic.
        RefusalCase{"method_connect", kFetch, fetch_args("\"CONNECT\"", "[]"), "forbidden method: CONNECT"},
        RefusalCase{"method_connect_lower", kFetch, fetch_args("\"connect\"", "[]"), "forbidden method: connect"},
        RefusalCase{"method_trace", kFetch, fetch_args("\"TRACE\"", "[]"), "forbidden method: TRACE"},
        RefusalCase{"method_trace_mixed", kFetch, fetch_args("\"tRaCe\"", "[]"), "forbidden method: tRaCe"},
        RefusalCase{"method_track", kFetch, fetch_args("\"TRACK\"", "[]"), "forbidden method: TRACK"},
        RefusalCase{"method_track_lower", kFetch, fetch_args("\"track\"", "[]"), "forbidden method: track"},
        RefusalCase{"header_name_blank", kFetch, fetch_args("\"GET\"", R"([["X A","b"]])"), "invalid header name: X A"},
        RefusalCase{"header_name_colon", kFetch, fetch_args("\"GET\"", R"([["X-A:","b"]])"),
                    "invalid header name: X-A:"},
        RefusalCase{"header_name_empty", kFetch, fetch_args("\"GET\"", R"([["","b"]])"), "invalid header name: "},
        RefusalCase{"header_value_crlf", kFetch, fetch_args("\"GET\"", R"([["X-A","b\r\nX-Evil: 1"]])"),
                    "invalid value for header X-A"},
        RefusalCase{"header_value_lf", kFetch, fetch_args("\"GET\"", R"([["X-A","b\nX-Evil: 1"]])"),
                    "invalid value for header X-A"},
        RefusalCase{"header_value_nul", kFetch, fetch_args("\"GET\"", R"([["X-A","b\u0000c"]])"),
                    "invalid value for header X-A"},
        // Every header is checked, not only the first.
        RefusalCase{"second_header_bad", kFetch, fetch_args("\"GET\"", R"([["X-A","b"],["X-B","c\rd"]])"),
                    "invalid value for header X-B"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string fetch_with_header(const std::string& name, const std::string& value = "x") {
  return fetch_args(
      "\"GET\"",
      nlohmann::json::array({nlohmann::json::array({"Accept", "*/*"}), nlohmann::json::array({name, value})}).dump());
}

// Headers the HTTP client and the network path own: a page that picks them could reach another
// site behind the allowed origin's address, or smuggle a second request.
INSTANTIATE_TEST_SUITE_P(
    ForbiddenHeaders, Refusals,
    ::testing::Values(
        RefusalCase{"host", kFetch, fetch_with_header("Host", "evil.example"), "forbidden header: Host"},
        RefusalCase{"host_lower", kFetch, fetch_with_header("host", "evil.example"), "forbidden header: host"},
        RefusalCase{"host_mixed", kFetch, fetch_with_header("hOsT", "evil.example"), "forbidden header: hOsT"},
        RefusalCase{"content_length", kFetch, fetch_with_header("Content-Length", "0"),
                    "forbidden header: Content-Length"},
        RefusalCase{"transfer_encoding", kFetch, fetch_with_header("Transfer-Encoding", "chunked"),
                    "forbidden header: Transfer-Encoding"},
        RefusalCase{"connection", kFetch, fetch_with_header("Connection", "close"), "forbidden header: Connection"},
        RefusalCase{"keep_alive", kFetch, fetch_with_header("Keep-Alive"), "forbidden header: Keep-Alive"},
        RefusalCase{"te", kFetch, fetch_with_header("TE", "trailers"), "forbidden header: TE"},
        RefusalCase{"trailer", kFetch, fetch_with_header("Trailer"), "forbidden header: Trailer"},
        RefusalCase{"upgrade", kFetch, fetch_with_header("Upgrade", "websocket"), "forbidden header: Upgrade"},
        RefusalCase{"via", kFetch, fetch_with_header("Via"), "forbidden header: Via"},
        RefusalCase{"expect", kFetch, fetch_with_header("Expect", "100-continue"), "forbidden header: Expect"},
        RefusalCase{"cookie", kFetch, fetch_with_header("Cookie", "a=b"), "forbidden header: Cookie"},
        RefusalCase{"cookie2", kFetch, fetch_with_header("Cookie2"), "forbidden header: Cookie2"},
        RefusalCase{"set_cookie", kFetch, fetch_with_header("Set-Cookie"), "forbidden header: Set-Cookie"},
        RefusalCase{"date", kFetch, fetch_with_header("Date"), "forbidden header: Date"},
        RefusalCase{"dnt", kFetch, fetch_with_header("DNT", "1"), "forbidden header: DNT"},
        RefusalCase{"origin", kFetch, fetch_with_header("Origin", "https://evil.example"), "forbidden header: Origin"},
        RefusalCase{"referer", kFetch, fetch_with_header("Referer"), "forbidden header: Referer"},
        RefusalCase{"accept_charset", kFetch, fetch_with_header("Accept-Charset"), "forbidden header: Accept-Charset"},
        RefusalCase{"accept_encoding", kFetch, fetch_with_header("Accept-Encoding", "gzip"),
                    "forbidden header: Accept-Encoding"},
        RefusalCase{"acr_headers", kFetch, fetch_with_header("Access-Control-Request-Headers"),
                    "forbidden header: Access-Control-Request-Headers"},
        RefusalCase{"acr_method", kFetch, fetch_with_header("Access-Control-Request-Method"),
                    "forbidden header: Access-Control-Request-Method"},
        RefusalCase{"proxy_authorization", kFetch, fetch_with_header("Proxy-Authorization", "Basic eDp5"),
                    "forbidden header: Proxy-Authorization"},
        RefusalCase{"proxy_lower", kFetch, fetch_with_header("proxy-connection"), "forbidden header: proxy-connection"},
        RefusalCase{"proxy_any", kFetch, fetch_with_header("PROXY-Whatever"), "forbidden header: PROXY-Whatever"},
        RefusalCase{"sec_fetch", kFetch, fetch_with_header("Sec-Fetch-Site", "same-origin"),
                    "forbidden header: Sec-Fetch-Site"},
        RefusalCase{"sec_lower", kFetch, fetch_with_header("sec-ch-ua"), "forbidden header: sec-ch-ua"},
        RefusalCase{"override_trace", kFetch, fetch_with_header("X-HTTP-Method-Override", "TRACE"),
                    "forbidden header: X-HTTP-Method-Override"},
        RefusalCase{"override_lower", kFetch, fetch_with_header("x-http-method-override", "trace"),
                    "forbidden header: x-http-method-override"},
        RefusalCase{"override_in_list", kFetch, fetch_with_header("X-HTTP-Method", "GET, CONNECT"),
                    "forbidden header: X-HTTP-Method"},
        RefusalCase{"override_padded", kFetch, fetch_with_header("X-Method-Override", " \ttrack\t "),
                    "forbidden header: X-Method-Override"},
        RefusalCase{"override_after_quoted", kFetch, fetch_with_header("X-HTTP-Method", "\"a,b\",Connect"),
                    "forbidden header: X-HTTP-Method"},
        RefusalCase{"override_quoted", kFetch, fetch_with_header("X-HTTP-Method", "\"TRACE\""),
                    "forbidden header: X-HTTP-Method"},
        RefusalCase{"override_quoted_spaced", kFetch, fetch_with_header("X-HTTP-Method-Override", " \" trace \" "),
                    "forbidden header: X-HTTP-Method-Override"},
        RefusalCase{"override_spaced", kFetch, fetch_with_header("X-Method-Override", " trace "),
                    "forbidden header: X-Method-Override"},
        RefusalCase{"override_quoted_in_list", kFetch, fetch_with_header("X-HTTP-Method", "GET, \"Track\""),
                    "forbidden header: X-HTTP-Method"},
        RefusalCase{"override_half_quoted", kFetch, fetch_with_header("X-HTTP-Method", "\"CONNECT"),
                    "forbidden header: X-HTTP-Method"}),
    [](const auto& info) { return std::string(info.param.name); });

class AllowedHeaders : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

// Near misses of the forbidden names, and the page's own headers, are sent as they are.
TEST_P(AllowedHeaders, ReachTheClient) {
  const auto& [name, value] = GetParam();
  Harness h;
  auto answers = h.call(kFetch, fetch_with_header(name, value));
  EXPECT_EQ(answers->count, 1);
  EXPECT_TRUE(answers->ok) << answers->value;
  ASSERT_EQ(h.backend.requests.size(), 1u);
  const std::vector<std::pair<std::string, std::string>> sent = {{"Accept", "*/*"}, {name, value}};
  EXPECT_EQ(h.backend.requests[0].headers, sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllowedHeaders,
                         ::testing::Values(std::pair<std::string, std::string>{"Authorization", "Bearer token"},
                                           std::pair<std::string, std::string>{"X-Kestrova-Client", "windows/0.2.2"},
                                           std::pair<std::string, std::string>{"Content-Type", "application/json"},
                                           std::pair<std::string, std::string>{"X-Host", "evil.example"},
                                           std::pair<std::string, std::string>{"Hostname", "x"},
                                           std::pair<std::string, std::string>{"Connection-Id", "1"},
                                           std::pair<std::string, std::string>{"Proxy", "x"},
                                           std::pair<std::string, std::string>{"Secret", "x"},
                                           std::pair<std::string, std::string>{"X-Sec-Token", "x"},
                                           std::pair<std::string, std::string>{"X-HTTP-Method-Override", "PATCH"},
                                           std::pair<std::string, std::string>{"X-HTTP-Method", "TRACES"},
                                           std::pair<std::string, std::string>{"X-Method-Override", "DELETE, PUT"},
                                           std::pair<std::string, std::string>{"X-HTTP-Method", "\"TRACES\""},
                                           std::pair<std::string, std::string>{"X-HTTP-Method-Override", ""}));

// A granted operation of a facility the application did not switch on is refused like any other.
TEST(Router, FacilitySwitchedOffRefusesItsOperations) {
  const std::map<Facility, std::string> names = {{Facility::autostart, "autostart"},
                                                 {Facility::notification, "notification"},
                                                 {Facility::clipboard, "clipboard"},
                                                 {Facility::http, "http"},
                                                 {Facility::opener, "opener"}};
  const auto granted = kv::host::page_permissions(kOrigins).granted;
  for (const auto& [facility, name] : names) {
    int seen = 0;
    for (const auto& op : granted) {
      if (op.rfind(name + "|", 0) != 0) continue;
      SCOPED_TRACE(op);
      ++seen;
      Harness h;
      h.description.facilities.clear();
      for (Facility f : kAllFacilities)
        if (f != facility) h.description.facilities.push_back(f);
      auto answers = h.call(op, grant_cases().at(op).args);
      EXPECT_EQ(answers->count, 1);
      EXPECT_FALSE(answers->ok);
      EXPECT_EQ(answers->value, op + " not allowed");
      EXPECT_EQ(joined(h.log), "");
    }
    EXPECT_GT(seen, 0) << name << " has no granted operation";
  }
}

TEST(Router, ApplicationCommandsGoToTheHandler) {
  Harness h;
  h.description.commands = [&h](App& app, const std::string& name,
                                const std::string& args) -> std::optional<CommandOutcome> {
    EXPECT_EQ(&app, &h.app);
    h.commands_seen.push_back(name + " " + args);
    if (name == "get_session") return CommandOutcome{true, R"({"token":"t","email":"e"})"};
    if (name == "sign_out") return CommandOutcome{false, "Couldn't access platform secure storage: x"};
    return std::nullopt;
  };
  auto session = h.call("get_session", R"({"b":1,"a":2})");
  EXPECT_EQ(session->count, 1);
  EXPECT_TRUE(session->ok);
  EXPECT_EQ(session->value, R"({"token":"t","email":"e"})");
  auto out = h.call("sign_out");
  EXPECT_EQ(out->count, 1);
  EXPECT_FALSE(out->ok);
  EXPECT_EQ(out->value, "Couldn't access platform secure storage: x");
  auto unknown = h.call("get_sessions");
  EXPECT_EQ(unknown->count, 1);
  EXPECT_FALSE(unknown->ok);
  EXPECT_EQ(unknown->value, "Command get_sessions not found");
  // The handler gets the arguments in the page's order; facility names never reach it.
  auto facility = h.call("window|hide");
  EXPECT_EQ(facility->value, "window|hide not allowed");
  auto granted = h.call("app|name");
  EXPECT_EQ(granted->value, R"("Kestrova")");
  EXPECT_EQ(h.commands_seen,
            (std::vector<std::string>{R"(get_session {"b":1,"a":2})", "sign_out {}", "get_sessions {}"}));
}

TEST(Router, WithoutACommandHandlerEveryCommandIsNotFound) {
  Harness h;
  auto answers = h.call("start_sign_in", R"({"server":"x"})");
  EXPECT_EQ(answers->count, 1);
  EXPECT_FALSE(answers->ok);
  EXPECT_EQ(answers->value, "Command start_sign_in not found");
}

TEST(Router, AFailingHandlerStillAnswersOnce) {
  Harness h;
  h.description.commands = [](App&, const std::string&, const std::string&) -> std::optional<CommandOutcome> {
    throw std::runtime_error("handler broke");
  };
  auto answers = h.call("save_session");
  EXPECT_EQ(answers->count, 1);
  EXPECT_FALSE(answers->ok);
  EXPECT_EQ(answers->value, "handler broke");
}

// The platform's failure texts reach the page as they are.
TEST(Router, PlatformFailuresAreTheRejection) {
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"autostart|enable", "{}"},
      {"autostart|disable", "{}"},
      {"notification|notify", R"({"title":"t"})"},
      {"notification|show", R"({"title":"t"})"},
      {"notification|batch", R"({"notifications":[{"title":"t"}]})"},
      {"clipboard|write_text", R"({"text":"t"})"},
      {"clipboard|write_html", R"({"html":"<b>t</b>"})"},
      {"opener|open_url", R"({"url":"https://example.org/"})"},
      {"opener|reveal_item_in_dir", R"({"path":"relative/file.txt"})"},
  };
  for (const auto& [op, args] : calls) {
    SCOPED_TRACE(op);
    Harness h;
    h.backend.failure = "the system said no";
    auto answers = h.call(op, args);
    EXPECT_EQ(answers->count, 1);
    EXPECT_FALSE(answers->ok);
    EXPECT_EQ(answers->value, "the system said no");
  }
}

TEST(Router, EventsGoOnlyToWindowsThatExist) {
  Harness h;
  auto other = h.call("event|emit_to", R"({"target":"settings","event":"to-other","payload":2})");
  EXPECT_EQ(other->count, 1);
  EXPECT_TRUE(other->ok);
  EXPECT_EQ(other->value, "null");
  auto bare = h.call("event|emit", R"({"event":"ping"})");
  EXPECT_EQ(bare->value, "null");
  EXPECT_EQ(joined(h.log), "emit ping null");
}

TEST(Router, WindowReadsFollowTheWindow) {
  Harness h;
  h.backend.main_window.outer.reset();  // no frame known: the client area stands in
  h.backend.main_window.monitor.reset();
  h.backend.main_window.scale = 2.0;
  EXPECT_EQ(h.call("window|outer_size")->value, R"({"height":660,"width":460})");
  EXPECT_EQ(h.call("window|current_monitor")->value, "null");
  EXPECT_EQ(h.call("window|scale_factor")->value, "2.0");
  EXPECT_EQ(h.call("window|monitor_from_point", R"({"x":-5000,"y":20})")->value, "null");
  EXPECT_EQ(h.call("window|monitor_from_point", R"({"x":1920,"y":20})")->value, kRightJson);
  EXPECT_EQ(h.call("window|monitor_from_point", R"({"x":1919.5,"y":1079})")->value, kLeftJson);
  EXPECT_EQ(h.call("window|monitor_from_point", R"({"x":4480,"y":0})")->value, "null");
  // Without a monitor there is nothing to centre on.
  auto center = h.call("window|center");
  EXPECT_EQ(center->value, "null");
  EXPECT_EQ(joined(h.log), "");
}

struct HttpAnswerCase {
  const char* name;
  long status;
  std::string body;
  std::string answer;
};

void PrintTo(const HttpAnswerCase& c, std::ostream* os) { *os << c.status; }

class HttpAnswers : public ::testing::TestWithParam<HttpAnswerCase> {};

TEST_P(HttpAnswers, StatusOkAndBody) {
  const auto& c = GetParam();
  Harness h;
  h.backend.response.status = c.status;
  h.backend.response.body = c.body;
  auto answers = h.call(kFetch, fetch_args("\"GET\"", "[]"));
  EXPECT_EQ(answers->count, 1);
  EXPECT_TRUE(answers->ok);
  EXPECT_EQ(answers->value, c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpAnswers,
    ::testing::Values(HttpAnswerCase{"ok", 200, "x", R"({"body":"x","ok":true,"status":200})"},
                      HttpAnswerCase{"last_ok", 299, "", R"({"body":"","ok":true,"status":299})"},
                      HttpAnswerCase{"redirect", 302, "", R"({"body":"","ok":false,"status":302})"},
                      HttpAnswerCase{"unauthorized", 401, "{}", R"({"body":"{}","ok":false,"status":401})"},
                      HttpAnswerCase{"informational", 199, "", R"({"body":"","ok":false,"status":199})"},
                      // A body that is not UTF-8 still makes a readable answer.
                      HttpAnswerCase{"bad_utf8", 200,
                                     "a\xff"
                                     "b",
                                     "{\"body\":\"a\xef\xbf\xbd"
                                     "b\",\"ok\":true,\"status\":200}"},
                      HttpAnswerCase{"control_characters", 200, std::string("a\0\n", 3),
                                     R"({"body":"a\u0000\n","ok":true,"status":200})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer is weighed as the page gets it: escapes can make it six times the body, and such an
// answer is refused before any text of that size is made.
TEST(Router, HttpAnswersOverTheLimitAreRefused) {
  // {"body":"<n bytes>","ok":true,"status":200}: the body's literal and 33 bytes around it.
  const std::size_t room = kHttpMaxAnswerText - 35;
  const struct {
    const char* name;
    std::string body;
    bool ok;
  } cases[] = {
      {"plain_at_limit", std::string(room, 'x'), true},
      {"plain_over_limit", std::string(room + 1, 'x'), false},
      {"controls_at_the_read_limit", std::string(kHttpMaxResponseBody, '\x01'), false},
      {"controls_that_fit", std::string(room / 6, '\x01'), true},
      {"escapes_at_limit", std::string(room / 2, '"'), true},
      {"escapes_over_limit", std::string(room / 2 + 1, '"'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.backend.response.body = c.body;
    auto answers = h.call(kFetch, fetch_args("\"GET\"", "[]"));
    EXPECT_EQ(answers->count, 1);
    EXPECT_EQ(answers->ok, c.ok);
    if (c.ok) {
      EXPECT_LE(answers->value.size(), kHttpMaxAnswerText);
      EXPECT_EQ(nlohmann::json::parse(answers->value)["body"].get<std::string>(), c.body);
    } else {
      EXPECT_EQ(answers->value, "The answer was too large.");
    }
  }
}

TEST(Router, HttpRequestIsTheCheckedOne) {
  Harness h;
  // The serialized URL is what gets requested, not the page's spelling of it.
  auto answers = h.call(kFetch,
                        R"({"url":"HTTP://127.0.0.1:47615/a/../b","method":"DELETE","headers":null,"body":null})");
  EXPECT_EQ(answers->count, 1);
  ASSERT_EQ(h.backend.requests.size(), 1u);
  EXPECT_EQ(h.backend.requests[0].url, "http://127.0.0.1:47615/b");
  EXPECT_EQ(h.backend.requests[0].method, "DELETE");
  EXPECT_TRUE(h.backend.requests[0].headers.empty());
  EXPECT_FALSE(h.backend.requests[0].body.has_value());
  auto staging = h.call(kFetch, R"({"url":"https://staging.kestrova.example","method":"GET","body":""})");
  ASSERT_EQ(h.backend.requests.size(), 2u);
  EXPECT_EQ(h.backend.requests[1].url, "https://staging.kestrova.example/");
  EXPECT_EQ(h.backend.requests[1].body, std::optional<std::string>(""));
}

// The page's cap for one answer reaches the platform as given; without one, the program's limit.
TEST(Router, HttpCapIsTheOneThePageGives) {
  struct Case {
    const char* cap;  // the maxBytes member as JSON, or "" for none
    std::size_t max_body;
  };
  const Case accepted[] = {{"", kHttpMaxResponseBody},
                           {R"(,"maxBytes":null)", kHttpMaxResponseBody},
                           {R"(,"maxBytes":1)", 1},
                           {R"(,"maxBytes":1048576)", 1048576},
                           {R"(,"maxBytes":33554432)", kHttpMaxResponseBody}};
  for (const auto& c : accepted) {
    Harness h;
    auto answers = h.call(kFetch, R"({"url":")" + kInScope + R"(","method":"GET")" + c.cap + "}");
    ASSERT_EQ(h.backend.requests.size(), 1u) << c.cap;
    EXPECT_EQ(h.backend.requests[0].max_body, c.max_body) << c.cap;
  }
  // Never rounded, clamped or wrapped: anything else is refused before any traffic.
  for (const char* cap :
       {"0", "-1", "1.5", "33554433", "18446744073709551615", "-9223372036854775808", "\"10\"", "true", "[]", "{}"}) {
    Harness h;
    auto answers = h.call(kFetch, R"({"url":")" + kInScope + R"(","method":"GET","maxBytes":)" + cap + "}");
    EXPECT_TRUE(h.backend.requests.empty()) << cap;
    EXPECT_EQ(answers->count, 1) << cap;
    EXPECT_FALSE(answers->ok) << cap;
    EXPECT_NE(answers->value.find("invalid args `maxBytes` for command `http|fetch`"), std::string::npos)
        << cap << ": " << answers->value;
  }
}

// Asynchronous operations answer when the platform is done, once, however often it calls back.
TEST(Router, AsynchronousAnswersComeOnceWhenDone) {
  Harness h;
  h.backend.defer = true;
  auto fetch = h.call(kFetch, fetch_args("\"GET\"", "[]"));
  auto reveal = h.call("opener|reveal_item_in_dir", R"({"path":"/tmp/x"})");
  EXPECT_EQ(fetch->count, 0);
  EXPECT_EQ(reveal->count, 0);
  ASSERT_EQ(h.backend.pending_http.size(), 1u);
  ASSERT_EQ(h.backend.pending_reveal.size(), 1u);

  HttpResponse failed;
  failed.ok = false;
  failed.failure = HttpFailure::no_connection;
  failed.error = "Failed to connect to 127.0.0.1 port 47615 after 0 ms: Couldn't connect to server";
  h.backend.pending_http[0](failed);
  h.backend.pending_http[0](h.backend.response);
  EXPECT_EQ(fetch->count, 1);
  EXPECT_FALSE(fetch->ok);
  EXPECT_EQ(fetch->value, "Couldn't connect to the server. Check your internet connection.");

  h.backend.pending_reveal[0](std::nullopt);
  h.backend.pending_reveal[0](std::string("late failure"));
  EXPECT_EQ(reveal->count, 1);
  EXPECT_TRUE(reveal->ok);
  EXPECT_EQ(reveal->value, "null");
}

// A failed exchange reaches the page as one short sentence per kind; the HTTP library's own
// wording (addresses, ports, error numbers) stays out of the page.
TEST(Router, HttpFailuresAreShortSentences) {
  const struct {
    HttpFailure failure;
    const char* text;
  } cases[] = {
      {HttpFailure::no_connection, "Couldn't connect to the server. Check your internet connection."},
      {HttpFailure::name_not_found, "Couldn't find the server. Check your internet connection."},
      {HttpFailure::timed_out, "The server took too long to answer."},
      {HttpFailure::tls, "Couldn't make a secure connection to the server."},
      {HttpFailure::too_large, "The answer was too large."},
      {HttpFailure::other, "The connection to the server failed."},
  };
  for (const auto& c : cases) {
    Harness h;
    h.backend.response.ok = false;
    h.backend.response.failure = c.failure;
    h.backend.response.error = "curl: (7) Failed to connect to 10.1.2.3 port 443 after 3 ms";
    auto fetch = h.call(kFetch, fetch_args("\"GET\"", "[]"));
    EXPECT_EQ(fetch->count, 1);
    EXPECT_FALSE(fetch->ok);
    EXPECT_EQ(fetch->value, c.text);
  }
}

}  // namespace
