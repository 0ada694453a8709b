// The tray item as a panel sees it: a watcher of our own on a private session bus, and calls
// from a separate connection, the way a panel process would make them.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "shell/gtk/tray_sni.h"
#include "shell/tray.h"
#include "tray_test_bus.h"

namespace {

using kv::shell::Tray;
using kv::shell::TrayConfig;
using kv::test::FakeWatcher;
using kv::test::Var;

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemIface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuIface[] = "com.canonical.dbusmenu";
constexpr guint32 kFill = 0x11223380;  // RGBA of the test icon

// A 40x30 PNG of one colour: not square, so the square renderings must keep the ratio.
std::vector<unsigned char> test_png() {
  // Has an alpha channel and 8 bits per channel, so the half-transparent fill survives into the
  // PNG and its alpha can be checked later.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 40, 30);
  gdk_pixbuf_fill(pixbuf, kFill);
  gchar* data = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr));
  // Copied out, because the buffer comes from GLib and is released with g_free just below.
  std::vector<unsigned char> png(data, data + size);
  g_free(data);
  g_object_unref(pixbuf);
  return png;
}

// Carries the process id, so a search by this prefix leaves out the items of other processes.
std::string item_prefix() { return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-"; }

class TrayTest : public ::testing::Test {
 protected:
  TrayTest() : panel_(kv::test::new_connection()) {}
  // The tray goes first because its handlers write to `activations_` and `chosen_`. These are
  // declared after `tray_`, so without the explicit reset they would be destroyed while the tray
  // still lived.
  ~TrayTest() override {
    tray_.reset();
    if (panel_ != nullptr) {
      g_dbus_connection_close_sync(panel_, nullptr, nullptr);
      g_object_unref(panel_);
    }
  }

  TrayConfig config() {
    TrayConfig c;
    c.id = "main";
    c.title = "Kestrova";
    c.tooltip = "Kestrova tip";
    c.icon_png = test_png();
    // The menu protocol numbers these entries 1 and 2 by position, with 0 for the root; the
    // handler gets the text ids.
    c.menu = {{"open", "Open Kestrova"}, {"quit", "Quit Kestrova"}};
    c.on_activate = [this] { ++activations_; };
    c.on_menu = [this](const std::string& id) { chosen_.push_back(id); };
    return c;
  }

  // Fills `tray_` and finds the bus name it took. Exactly one name may carry this process's
  // prefix, so a test with several trays calls this first. The name is looked up as soon as
  // creation returns, without waiting.
  void create() {
    std::string error;
    tray_ = kv::shell::gtk::create_sni_tray(config(), nullptr, &error);
    ASSERT_NE(tray_, nullptr) << error;
    std::vector<std::string> names = kv::test::names_with_prefix(panel_, item_prefix());
    ASSERT_EQ(names.size(), 1u);
    name_ = names[0];
  }

  // `args` is a tuple in GVariant text form, such as "(10, 20)". The call goes through the panel's
  // own connection, so it crosses the bus as a call from a real panel would.
  kv::test::Reply call_item(const std::string& method, const std::string& args) {
    return kv::test::call(panel_, name_, kItemPath, kItemIface, method, kv::test::parse(args).get());
  }
  // The menu's path is not assumed but read from the item's Menu property, the way a panel finds
  // it. An unreadable property gives "".
  std::string menu_path() {
    Var path = kv::test::get_property(panel_, name_, kItemPath, kItemIface, "Menu");
    return path ? g_variant_get_string(path.get(), nullptr) : "";
  }
  kv::test::Reply call_menu(const std::string& method, const std::string& args) {
    return kv::test::call(panel_, name_, menu_path(), kMenuIface, method, kv::test::parse(args).get());
  }

  GDBusConnection* panel_;
  std::unique_ptr<Tray> tray_;
  std::string name_;
  int activations_ = 0;
  std::vector<std::string> chosen_;
};

TEST_F(TrayTest, RegistersWithTheWatcherUnderItsOwnBusName) {
  FakeWatcher watcher;
  create();
  // Registration arrives over the bus some time after creation, so the test has to keep waiting
  // for it.
  ASSERT_TRUE(kv::test::spin_until([&] { return !watcher.registered.empty(); }));
  EXPECT_EQ(watcher.registered, std::vector<std::string>{name_});
  EXPECT_TRUE(std::regex_match(name_, std::regex("org\\.kde\\.StatusNotifierItem-[0-9]+-[0-9]+"))) << name_;
}

TEST_F(TrayTest, WithoutWatcherStaysExportedAndRegistersWhenOneAppearsOrRestarts) {
  create();
  EXPECT_TRUE(kv::test::get_property(panel_, name_, kItemPath, kItemIface, "Id"));
  // The first watcher is destroyed at the end of its round, so the second appears as a new owner
  // of the watcher's name. The tray has to register again with it, once and under the same name.
  for (int start = 0; start < 2; ++start) {  // the panel starts, then restarts
    FakeWatcher watcher;
    ASSERT_TRUE(kv::test::spin_until([&] { return !watcher.registered.empty(); })) << "start " << start;
    EXPECT_EQ(watcher.registered, std::vector<std::string>{name_});
  }
}

TEST_F(TrayTest, ItemPropertiesAreWhatAPanelReads) {
  create();
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"Category", "'ApplicationStatus'"},
      {"Id", "'main'"},
      {"Title", "'Kestrova'"},
      {"Status", "'Active'"},
      {"ToolTip", "('', @a(iiay) [], 'Kestrova tip', '')"},
      {"ItemIsMenu", "false"},
  };
  for (const auto& c : cases) {
    Var actual = kv::test::get_property(panel_, name_, kItemPath, kItemIface, c.name);
    ASSERT_TRUE(actual) << c.name;
    Var expected = kv::test::parse(c.value, actual.get());
    // g_variant_equal compares the type as well as the value. In the tooltip the text is the third
    // of four parts, and the icon name, pixmaps and last part are empty.
    EXPECT_TRUE(expected && g_variant_equal(actual.get(), expected.get()))
        << c.name << " is " << actual.text() << ", wanted " << c.value;
  }
  EXPECT_NE(menu_path(), "");
}

// The unique name that owns `name` on the bus, asked over `connection`.
std::string bus_owner(GDBusConnection* connection, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // A name without an owner is answered with an error, which gives no reply and so an empty string
  // here.
  if (!reply) return {};
  const gchar* owner = nullptr;
  // "&s" lends a pointer into the reply, so the text is copied before the reply is released.
  g_variant_get(reply, "(&s)", &owner);
  std::string out = owner;
  g_variant_unref(reply);
  return out;
}

// A panel hears that the tooltip or status changed and reads them again.
TEST_F(TrayTest, AStateChangesTheTooltipAndStatusAndTellsThePanel) {
  create();
  std::vector<std::string> heard;
  // Signals from the tray's unique name: GDBus looks up a well-known sender's owner in the
  // background and drops what comes before its answer.
  const std::string owner = bus_owner(panel_, name_);
  ASSERT_NE(owner, "");
  // GDBus takes a plain function pointer, so the lambda can't capture, and `heard` travels as user
  // data. It has to outlive the subscription, which is why the test unsubscribes at its end. The
  // two null filters let any signal of the interface through, so unexpected ones are recorded too.
  const guint subscription = g_dbus_connection_signal_subscribe(
      panel_, owner.c_str(), kItemIface, nullptr, kItemPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params,
         gpointer data) {
    // Printed without type annotations, so a status signal reads "NewStatus('Active',)" and one
    // without arguments "NewToolTip()".
    gchar* args = g_variant_print(params, FALSE);
    static_cast<std::vector<std::string>*>(data)->push_back(std::string(signal) + args);
    g_free(args);
      },
      &heard, nullptr);
  // One round trip after it: the bus has the panel's match rule before the tray sends anything.
  ASSERT_EQ(bus_owner(panel_, name_), owner);
  const auto read = [&](const char* property) {
    Var value = kv::test::get_property(panel_, name_, kItemPath, kItemIface, property);
    return value ? value.text() : std::string("(none)");
  };

  // The cases run in order on one tray, each starting from the state the last one left. The second
  // changes only the text while attention stays on, so it must send NewToolTip and no NewStatus.
  const struct {
    kv::shell::TrayState state;
    const char* tooltip;
    const char* status;
    std::vector<std::string> signals;
  } cases[] = {
      {{"Kestrova: signed out", true},
       "('', @a(iiay) [], 'Kestrova: signed out', '')",
       "'NeedsAttention'",
       {"NewToolTip()", "NewStatus('NeedsAttention',)"}},
      {{"Kestrova: still signed out", true},
       "('', @a(iiay) [], 'Kestrova: still signed out', '')",
       "'NeedsAttention'",
       {"NewToolTip()"}},
      {{"Kestrova: watching", false},
       "('', @a(iiay) [], 'Kestrova: watching', '')",
       "'Active'",
       {"NewToolTip()", "NewStatus('Active',)"}},
  };
  for (const auto& c : cases) {
    heard.clear();
    tray_->show_state(c.state);
    // Waits for at least the expected number of signals; the exact comparison below then also
    // catches an extra or misordered one that has arrived.
    ASSERT_TRUE(kv::test::spin_until([&] { return heard.size() >= c.signals.size(); })) << c.tooltip;
    EXPECT_EQ(heard, c.signals) << c.tooltip;
    // The signals carry no tooltip text, so a panel reads the property after hearing them, and it
    // has to hold the new value by then.
    EXPECT_EQ(read("ToolTip"), c.tooltip);
    EXPECT_EQ(read("Status"), c.status);
  }
  g_dbus_connection_signal_unsubscribe(panel_, subscription);
}

// Each rendering is a square of four bytes per pixel in the order alpha, red, green, blue. The
// fill 0x11223380 is RGBA, so its bytes must come out as 80 11 22 33.
TEST_F(TrayTest, IconPixmapsAreSquareArgbInNetworkOrderKeepingTheRatio) {
  create();
  Var pixmaps = kv::test::get_property(panel_, name_, kItemPath, kItemIface, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_STREQ(g_variant_get_type_string(pixmaps.get()), "a(iiay)");
  ASSERT_GE(g_variant_n_children(pixmaps.get()), 2u);
  std::vector<int> sizes;
  for (gsize i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    // "@ay" hands out the byte array as a variant with a reference of its own, released at the end
    // of the round.
    g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &w, &h, &bytes);
    gsize n = 0;
    const auto* p = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &n, 1));
    ASSERT_EQ(w, h);
    ASSERT_EQ(n, static_cast<gsize>(w) * h * 4) << "size " << w;
    // Rows are w * 4 bytes with no padding. For a 16 pixel square the centre is (8 * 16 + 8) * 4 =
    // byte 544.
    const guint8* centre = p + ((h / 2) * w + w / 2) * 4;
    EXPECT_EQ(centre[0], 0x80) << "alpha first, size " << w;
    EXPECT_EQ(centre[1], 0x11) << "red, size " << w;
    EXPECT_EQ(centre[2], 0x22) << "green, size " << w;
    EXPECT_EQ(centre[3], 0x33) << "blue, size " << w;
    // A 40x30 picture fills the width but only three quarters of the height: in a 32 pixel square
    // it is 24 high. The first byte is the alpha of the top left pixel, so it has to be 0.
    EXPECT_EQ(p[0], 0) << "the wide picture leaves the top row clear, size " << w;
    sizes.push_back(w);
    g_variant_unref(bytes);
  }
  EXPECT_EQ(std::set<int>(sizes.begin(), sizes.end()).size(), sizes.size()) << "sizes repeat";
}

// The other three methods must still be answered without an error. The counter is read as soon as
// the reply is in, so the handler has to have run by then.
TEST_F(TrayTest, OnlyActivateReachesTheActivateHandler) {
  create();
  const struct {
    const char* method;
    const char* args;
    int activations;
  } cases[] = {
      {"Activate", "(10, 20)", 1},
      {"SecondaryActivate", "(10, 20)", 0},
      {"ContextMenu", "(10, 20)", 0},
      {"Scroll", "(1, 'vertical')", 0},
  };
  for (const auto& c : cases) {
    activations_ = 0;
    kv::test::Reply r = call_item(c.method, c.args);
    EXPECT_EQ(r.error, "") << c.method;
    EXPECT_EQ(activations_, c.activations) << c.method;
    EXPECT_TRUE(chosen_.empty()) << c.method;
  }
}

// In GetLayout the numbers are the parent and the depth: -1 descends without limit and 0 returns
// the root without children. An empty list of names asks for all properties. An unknown parent, 3,
// is an error.
TEST_F(TrayTest, MenuServesItsLayoutAndProperties) {
  create();
  const struct {
    const char* method;
    const char* args;
    const char* reply;  // empty: an error is expected
  } cases[] = {
      {"GetLayout", "(0, -1, @as [])",
       "(uint32 1, (0, {'children-display': <'submenu'>},"
       " [<(1, {'label': <'Open Kestrova'>, 'enabled': <true>, 'visible': <true>}, @av [])>,"
       "  <(2, {'label': <'Quit Kestrova'>, 'enabled': <true>, 'visible': <true>}, @av [])>]))"},
      {"GetLayout", "(0, 0, @as [])", "(uint32 1, (0, {'children-display': <'submenu'>}, @av []))"},
      {"GetLayout", "(2, -1, ['label'])", "(uint32 1, (2, {'label': <'Quit Kestrova'>}, @av []))"},
      {"GetLayout", "(3, -1, @as [])", ""},
      {"GetGroupProperties", "([2, 1, 9], ['label'])",
       "([(2, {'label': <'Quit Kestrova'>}), (1, {'label': <'Open Kestrova'>})],)"},
      {"GetProperty", "(1, 'label')", "(<'Open Kestrova'>,)"},
      {"GetProperty", "(1, 'icon-name')", ""},
      {"AboutToShow", "(0,)", "(false,)"},
      {"AboutToShowGroup", "([0, 4],)", "(@ai [], [4])"},
  };
  // Unknown ids in a group are not an error: GetGroupProperties leaves out 9 and keeps the asked
  // order 2, 1, while AboutToShowGroup returns 4 in its list of ids not found.
  for (const auto& c : cases) {
    kv::test::Reply r = call_menu(c.method, c.args);
    std::string what = std::string(c.method) + c.args;
    if (*c.reply == '\0') {
      EXPECT_FALSE(r.value) << what << " answered " << r.value.text();
      continue;
    }
    ASSERT_TRUE(r.value) << what << ": " << r.error;
    Var expected = kv::test::parse(c.reply, r.value.get());
    EXPECT_TRUE(expected && g_variant_equal(r.value.get(), expected.get())) << what << " answered " << r.value.text();
  }
  // Reading the layout or announcing that the menu is about to show must not count as a choice.
  EXPECT_TRUE(chosen_.empty());
}

TEST_F(TrayTest, MenuPropertiesAreVersion3LeftToRightNormal) {
  create();
  const std::string path = menu_path();
  const std::map<std::string, std::string> cases = {
      {"Version", "uint32 3"}, {"TextDirection", "'ltr'"}, {"Status", "'normal'"}};
  for (const auto& [name, value] : cases) {
    Var actual = kv::test::get_property(panel_, name_, path, kMenuIface, name);
    ASSERT_TRUE(actual) << name;
    Var expected = kv::test::parse(value, actual.get());
    EXPECT_TRUE(g_variant_equal(actual.get(), expected.get())) << name << " is " << actual.text();
  }
}

// Only "clicked" on 1 or 2 counts. The root 0, the negative -1 and 99 lie outside the entries and
// must not be used to look one up. A group is delivered in its own order, with 7 skipped, so 2, 7,
// 1 gives "quit", "open".
TEST_F(TrayTest, ClickedMenuItemsReachTheMenuHandlerByTheirIds) {
  create();
  const struct {
    const char* method;
    const char* args;
    std::vector<std::string> chosen;
  } cases[] = {
      {"Event", "(1, 'clicked', <''>, uint32 0)", {"open"}},
      {"Event", "(2, 'clicked', <''>, uint32 0)", {"quit"}},
      {"Event", "(1, 'hovered', <''>, uint32 0)", {}},
      {"Event", "(1, 'opened', <''>, uint32 0)", {}},
      {"Event", "(0, 'clicked', <''>, uint32 0)", {}},
      {"Event", "(99, 'clicked', <''>, uint32 0)", {}},
      {"Event", "(-1, 'clicked', <''>, uint32 0)", {}},
      {"EventGroup",
       "([(2, 'clicked', <''>, uint32 0), (7, 'clicked', <''>, uint32 0),"
       " (1, 'clicked', <''>, uint32 0)],)",
       {"quit", "open"}},
  };
  for (const auto& c : cases) {
    chosen_.clear();
    // The reply is not examined, so these cases say nothing about how an unknown id is answered,
    // only that no handler hears of it.
    call_menu(c.method, c.args);
    EXPECT_EQ(chosen_, c.chosen) << c.method << c.args;
    EXPECT_EQ(activations_, 0);
  }
}

TEST_F(TrayTest, DestroyingTheTrayReleasesItsBusName) {
  FakeWatcher watcher;
  create();
  ASSERT_TRUE(kv::test::name_has_owner(panel_, name_));
  tray_.reset();
  // The bus handles the release on its own time, and the panel asks over another connection, so
  // the name may still be owned for a moment.
  EXPECT_TRUE(kv::test::spin_until([&] { return !kv::test::name_has_owner(panel_, name_); }));
  EXPECT_TRUE(kv::test::names_with_prefix(panel_, item_prefix()).empty());
  EXPECT_EQ(watcher.registered.size(), 1u) << "no registration after the end";
}

// The tray is destroyed from inside its own menu handler, in the middle of a group. Its code has
// to finish the reply without touching the destroyed tray and has to stop before the second event.
TEST_F(TrayTest, QuitHandlerMayDestroyTheTrayWhileItAnswers) {
  TrayConfig c = config();
  c.on_menu = [this](const std::string& id) {
    chosen_.push_back(id);
    if (id == "quit") tray_.reset();
  };
  std::string error;
  tray_ = kv::shell::gtk::create_sni_tray(c, nullptr, &error);
  ASSERT_NE(tray_, nullptr) << error;
  name_ = kv::test::names_with_prefix(panel_, item_prefix()).at(0);
  // The quit click comes first on purpose: the click on entry 1 after it would add "open" to
  // `chosen_` if delivery went on.
  kv::test::Reply r = call_menu("EventGroup", "([(2, 'clicked', <''>, uint32 0), (1, 'clicked', <''>, uint32 0)],)");
  EXPECT_EQ(r.error, "") << "the click is still answered";
  EXPECT_EQ(tray_, nullptr);
  EXPECT_EQ(chosen_, std::vector<std::string>{"quit"}) << "nothing is delivered after the tray is gone";
  EXPECT_TRUE(kv::test::spin_until([&] { return !kv::test::name_has_owner(panel_, name_); }));
}

TEST_F(TrayTest, TwoTraysLiveSideBySide) {
  FakeWatcher watcher;
  create();
  std::string error;
  // Uses the same id and handlers as the first tray, so only the bus name tells the two apart.
  std::unique_ptr<Tray> second = kv::shell::gtk::create_sni_tray(config(), nullptr, &error);
  ASSERT_NE(second, nullptr) << error;
  ASSERT_TRUE(kv::test::spin_until([&] { return watcher.registered.size() == 2; }));
  EXPECT_NE(watcher.registered[0], watcher.registered[1]);
  second.reset();
  EXPECT_TRUE(kv::test::spin_until([&] { return kv::test::names_with_prefix(panel_, item_prefix()).size() == 1; }));
  // `name_` still belongs to the first tray, so this shows that ending the second leaves the first
  // exported and answering.
  EXPECT_EQ(call_item("Activate", "(0, 0)").error, "");
  EXPECT_EQ(activations_, 1);
}

// Whether a watcher is on the bus decides between this item and the system-tray fallback.
TEST_F(TrayTest, ReportsWatchersComingAndGoing) {
  std::vector<bool> reports;
  std::string error;
  // Built directly, since create() passes no presence callback. The callback refers to the local
  // `reports`, so the tray is reset before the test returns; the fixture's destructor would come
  // too late.
  tray_ = kv::shell::gtk::create_sni_tray(
      config(), [&](bool present) { reports.push_back(present); }, &error);
  ASSERT_NE(tray_, nullptr) << error;
  // The absence of a watcher is reported as well, so the owner gets a first answer without having
  // to wait for one to appear.
  ASSERT_TRUE(kv::test::spin_until([&] { return reports.size() == 1; }));
  EXPECT_EQ(reports, std::vector<bool>{false}) << "no watcher yet";
  {
    FakeWatcher watcher;
    ASSERT_TRUE(kv::test::spin_until([&] { return reports.size() == 2; }));
    EXPECT_TRUE(reports[1]);
    // Makes sure that the registration has arrived before the watcher goes away at the end of this
    // block.
    ASSERT_TRUE(kv::test::spin_until([&] { return watcher.registered.size() == 1; }));
  }
  ASSERT_TRUE(kv::test::spin_until([&] { return reports.size() == 3; }));
  EXPECT_FALSE(reports[2]) << "the watcher left";
  {
    FakeWatcher again;
    ASSERT_TRUE(kv::test::spin_until([&] { return reports.size() == 4 && again.registered.size() == 1; }));
    EXPECT_TRUE(reports[3]) << "a restarted panel counts again";
  }
  tray_.reset();
}

// Creation has to give nullptr with a text. The 30 bytes of the last case keep the PNG signature
// but end inside the header chunk, so checking the signature alone would not refuse them.
TEST_F(TrayTest, AnIconThatIsNotAPngIsRefused) {
  std::vector<unsigned char> png = test_png();
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"cut short", std::vector<unsigned char>(png.begin(), png.begin() + 30)},
  };
  for (const auto& c : cases) {
    TrayConfig cfg = config();
    cfg.icon_png = c.bytes;
    std::string error;
    EXPECT_EQ(kv::shell::gtk::create_sni_tray(cfg, nullptr, &error), nullptr) << c.what;
    EXPECT_NE(error, "") << c.what;
    // A refused tray must leave no name on the bus, where a panel could find an item that doesn't
    // work.
    EXPECT_TRUE(kv::test::names_with_prefix(panel_, item_prefix()).empty()) << c.what;
  }
}

// Stands outside the fixture, whose constructor opens a connection to the bus.
TEST(TrayWithoutBus, CreateFailsWithAText) {
  const gchar* saved = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied, because the pointer from g_getenv may no longer be valid once the variable is set
  // again.
  std::string restore = saved != nullptr ? saved : "";
  // The tray has to use the address in force at the time of the call: a session connection kept
  // from an earlier test would let the creation succeed.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-no-bus", TRUE);
  TrayConfig c;
  c.id = "main";
  c.icon_png = test_png();
  c.menu = {{"open", "Open Kestrova"}};
  std::string error;
  std::unique_ptr<Tray> tray = kv::shell::gtk::create_sni_tray(c, nullptr, &error);
  // Put back before anything is checked, so later tests find the bus again. A variable that was
  // not set is removed, not left as an empty one.
  if (saved != nullptr) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), TRUE);
  } else {
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  EXPECT_EQ(tray, nullptr);
  EXPECT_NE(error.find("session bus"), std::string::npos) << error;
}

}  // namespace
