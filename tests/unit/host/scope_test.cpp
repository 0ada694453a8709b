#include <gtest/gtest.h>

#include "host/permission_table.h"
#include "shell/permissions.h"

namespace {

using kv::shell::http_scope_url;
using kv::shell::opener_allows;

const std::vector<std::string> kOrigins = {"https://api.kestrova.example", "https://staging.kestrova.example:8443"};

struct HttpCase {
  const char* name;
  const char* url;
  const char* allowed_as;  // nullptr: refused
};

class HttpScope : public ::testing::TestWithParam<HttpCase> {};

TEST_P(HttpScope, ExactOriginOnly) {
  const auto& c = GetParam();
  const auto result = http_scope_url(kOrigins, c.url);
  if (c.allowed_as) {
    ASSERT_TRUE(result.has_value()) << c.url;
    EXPECT_EQ(*result, c.allowed_as);
  } else {
    EXPECT_FALSE(result.has_value()) << c.url << " -> " << result.value_or("");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpScope,
    ::testing::Values(
        HttpCase{"root", "https://api.kestrova.example/", "https://api.kestrova.example/"},
        HttpCase{"any_path", "https://api.kestrova.example/api/bookings?since=1",
                 "https://api.kestrova.example/api/bookings?since=1"},
        HttpCase{"no_path", "https://api.kestrova.example", "https://api.kestrova.example/"},
        HttpCase{"default_port_spelled", "https://api.kestrova.example:443/x", "https://api.kestrova.example/x"},
        HttpCase{"host_case", "https://API.Kestrova.example/x", "https://api.kestrova.example/x"},
        HttpCase{"staging", "https://staging.kestrova.example:8443/auth/signin/exchange",
                 "https://staging.kestrova.example:8443/auth/signin/exchange"},
        HttpCase{"dot_segments_stay_on_origin", "https://api.kestrova.example/a/../b",
                 "https://api.kestrova.example/b"},
        HttpCase{"userinfo_trick", "https://api.kestrova.example@evil.example/", nullptr},
        HttpCase{"userinfo_on_real_host", "https://user:pw@api.kestrova.example/", nullptr},
        HttpCase{"subdomain_trick", "https://api.kestrova.example.evil.example/", nullptr},
        HttpCase{"suffix_trick", "https://evil-api.kestrova.example/", nullptr},
        HttpCase{"other_port", "https://api.kestrova.example:444/", nullptr},
        HttpCase{"staging_default_port", "https://staging.kestrova.example/", nullptr},
        HttpCase{"other_scheme", "http://api.kestrova.example/", nullptr},
        HttpCase{"ws_scheme", "wss://api.kestrova.example/", nullptr},
        HttpCase{"backslash_trick", "https://evil.example\\@api.kestrova.example/", nullptr},
        HttpCase{"encoded_at", "https://api.kestrova.example%40evil.example/", nullptr},
        HttpCase{"unparsable", "https://[oops/", nullptr}, HttpCase{"relative", "/api/bookings", nullptr},
        HttpCase{"empty", "", nullptr}, HttpCase{"not_special", "javascript:alert(1)", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpScope, LoopbackOriginsCompareThePort) {
  const std::vector<std::string> local = {"http://127.0.0.1:47615", "http://127.0.0.1:47616"};
  EXPECT_TRUE(http_scope_url(local, "http://127.0.0.1:47615/api/identities"));
  EXPECT_TRUE(http_scope_url(local, "http://127.0.0.1:47616/"));
  EXPECT_FALSE(http_scope_url(local, "http://127.0.0.1:47617/"));
  EXPECT_FALSE(http_scope_url(local, "http://127.0.0.1/"));
  EXPECT_FALSE(http_scope_url(local, "http://localhost:47615/"));
  EXPECT_FALSE(http_scope_url(local, "https://127.0.0.1:47615/"));
}

// Requests to this machine never go through a proxy: every spelling of a loopback host, and nothing
// that only looks like one.
TEST(HttpScope, LoopbackHostsAreKnownInEverySpelling) {
  const struct {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:47615/api", true},
      {"https://127.255.10.1/", true},
      {"http://0x7f.1/", true},
      {"http://2130706433/", true},
      {"http://[::1]:8080/", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://[::ffff:127.0.0.1]/", true},
      {"http://localhost:47615/", true},
      {"http://LOCALHOST./", true},
      {"http://app.localhost/", true},
      {"http://128.0.0.1/", false},
      {"http://10.0.0.1/", false},
      {"http://[::2]/", false},
      {"http://[::ffff:10.0.0.1]/", false},
      {"http://127.0.0.1.example/", false},
      {"http://localhost.example/", false},
      {"http://notlocalhost/", false},
      {"https://api.kestrova.example/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::shell::is_loopback_url(c.url), c.loopback) << c.url;
}

TEST(HttpScope, RefusalText) {
  EXPECT_EQ(kv::shell::http_scope_refusal("https://evil.example/"),
            "url not allowed on the configured scope: https://evil.example/");
}

struct OpenerCase {
  const char* url;
  bool allowed;
};

class OpenerScope : public ::testing::TestWithParam<OpenerCase> {};

TEST_P(OpenerScope, MailTelHttpHttpsOnly) {
  EXPECT_EQ(opener_allows(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenerScope,
    ::testing::Values(OpenerCase{"https://kestrova.example/help", true}, OpenerCase{"http://127.0.0.1:47615/x", true},
                      OpenerCase{"mailto:ada@example.com?subject=Hi there", true}, OpenerCase{"tel:+441234567", true},
                      OpenerCase{"HTTPS://kestrova.example/", true}, OpenerCase{"file:///etc/passwd", false},
                      OpenerCase{"javascript:alert(1)", false}, OpenerCase{"data:text/html,hi", false},
                      OpenerCase{"ftp://example.com/", false}, OpenerCase{"smb://server/share", false},
                      OpenerCase{"kestrova://app/index.html", false}, OpenerCase{"/etc/passwd", false},
                      OpenerCase{"https:evil", false}, OpenerCase{" https://x.example/", false},
                      OpenerCase{"https://x.example/\n--help", false}, OpenerCase{"mailto", false},
                      OpenerCase{"", false}));

TEST(OpenerScope, RefusalText) {
  EXPECT_EQ(kv::shell::opener_refusal("file:///etc/passwd"), "Not allowed to open url file:///etc/passwd");
}

struct OperationCase {
  const char* op;
  bool granted;
};

class PagePermissions : public ::testing::TestWithParam<OperationCase> {};

TEST_P(PagePermissions, GrantedOrRefusedByName) {
  const auto set = kv::host::page_permissions({});
  const auto refusal = kv::shell::check_operation(set, GetParam().op);
  if (GetParam().granted) {
    EXPECT_FALSE(refusal.has_value()) << GetParam().op;
  } else {
    ASSERT_TRUE(refusal.has_value()) << GetParam().op;
    EXPECT_EQ(*refusal, std::string(GetParam().op) + " not allowed");
  }
}

// The table is grouped by hand, a few names a line.
// clang-format off
constexpr OperationCase kOperationCases[] = {
    // Window reads and the few changes the page makes.
    {"window|title", true}, {"window|theme", true}, {"window|scale_factor", true},
    {"window|inner_position", true}, {"window|outer_position", true}, {"window|inner_size", true},
    {"window|outer_size", true}, {"window|is_focused", true}, {"window|is_visible", true},
    {"window|is_minimized", true}, {"window|is_maximized", true}, {"window|is_fullscreen", true},
    {"window|is_decorated", true}, {"window|is_resizable", true}, {"window|is_maximizable", true},
    {"window|is_minimizable", true}, {"window|is_closable", true}, {"window|is_enabled", true},
    {"window|is_always_on_top", true}, {"window|current_monitor", true}, {"window|primary_monitor", true},
    {"window|monitor_from_point", true}, {"window|available_monitors", true}, {"window|cursor_position", true},
    {"window|get_all_windows", true}, {"window|activity_name", true}, {"window|scene_identifier", true},
    {"window|center", true}, {"window|set_size", true}, {"window|set_min_size", true},
    {"window|set_position", true}, {"window|toggle_maximize", true},
    {"webview|get_all_webviews", true}, {"webview|webview_position", true}, {"webview|webview_size", true},
    {"webview|toggle_devtools", true},
    {"app|name", true}, {"app|version", true}, {"app|identifier", true}, {"app|shell_version", true},
    {"app|bundle_type", true}, {"app|supports_multiple_windows", true}, {"app|register_listener", true},
    {"app|remove_listener", true},
    {"event|emit", true}, {"event|emit_to", true},
    {"autostart|enable", true}, {"autostart|disable", true}, {"autostart|is_enabled", true},
    {"clipboard|write_text", true}, {"clipboard|write_html", true},
    {"http|fetch", true},
    {"notification|is_permission_granted", true}, {"notification|request_permission", true},
    {"notification|permission_state", true}, {"notification|notify", true}, {"notification|show", true},
    {"notification|batch", true}, {"notification|cancel", true}, {"notification|get_pending", true},
    {"notification|get_active", true}, {"notification|remove_active", true},
    {"notification|create_channel", true}, {"notification|delete_channel", true},
    {"notification|list_channels", true}, {"notification|register_action_types", true},
    {"notification|register_listener", true}, {"notification|remove_listener", true},
    {"opener|open_url", true}, {"opener|reveal_item_in_dir", true},
    // The page may not show, hide, close, focus, minimize, maximize or retitle its window.
    {"window|hide", false}, {"window|close", false}, {"window|show", false}, {"window|set_focus", false},
    {"window|minimize", false}, {"window|maximize", false}, {"window|unmaximize", false},
    {"window|set_title", false}, {"window|set_fullscreen", false}, {"window|set_decorations", false},
    {"window|set_max_size", false}, {"window|set_resizable", false}, {"window|create", false},
    {"webview|create_webview", false}, {"clipboard|read_text", false}, {"clipboard|read_image", false},
    {"opener|open_path", false},
    // Operations that would hand object handles across the bridge.
    {"path|join", false}, {"path|resolve", false}, {"image|new", false}, {"image|rgba", false},
    {"resources|close", false}, {"menu|new", false}, {"menu|append", false}, {"tray|new", false},
    {"tray|set_icon", false},
    // Names are compared exactly.
    {"Window|outer_size", false}, {"window|outer_size ", false}, {"|", false}, {"shell|execute", false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, PagePermissions, ::testing::ValuesIn(kOperationCases));

TEST(PagePermissions, FacilityNamesAreTheOnesWithABar) {
  EXPECT_TRUE(kv::shell::is_facility_operation("window|hide"));
  EXPECT_FALSE(kv::shell::is_facility_operation("get_session"));
}

}  // namespace
