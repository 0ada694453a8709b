// The tray icon as a StatusNotifierItem of our own on the session bus, with its menu as a dbusmenu.
//
// Why not libayatana-appindicator: an app indicator has no primary-click action (a left click
// opens its menu), so it cannot report Activate, and a left click must show the window.

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/tray_icon.h"
#include "shell/gtk/tray_menu.h"
#include "shell/gtk/tray_sni.h"

namespace kv::shell::gtk {
namespace {

// Serves the tray icon to panels over D-Bus and turns their clicks into calls of the config's
// handlers. start() acquires everything in order: pixmaps, connection, menu, item, bus name, and
// last the watch on the watcher, so a panel hears of the item only once all it will read is in
// place. From then on show_state() stores a new state and signals it, and panels come back through
// on_get_property(), which answers from the stored config and state. GDBus holds a raw pointer to
// the tray for its callbacks, so the destructor withdraws the watch and the registration before it
// closes the connection.
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description, so a method or property not listed here
// does not reach the callbacks. A property added here also needs a branch in on_get_property(), or
// reading it ends in that function's unknown-property error.
constexpr char kIntrospection[] = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu">
   <arg name="x" type="i" direction="in"/>
   <arg name="y" type="i" direction="in"/>
  </method>
  <method name="Activate">
   <arg name="x" type="i" direction="in"/>
   <arg name="y" type="i" direction="in"/>
  </method>
  <method name="SecondaryActivate">
   <arg name="x" type="i" direction="in"/>
   <arg name="y" type="i" direction="in"/>
  </method>
  <method name="Scroll">
   <arg name="delta" type="i" direction="in"/>
   <arg name="orientation" type="s" direction="in"/>
  </method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus">
   <arg name="status" type="s"/>
  </signal>
 </interface>
</node>)xml";

// Parsed on the first call and kept for the life of the process, since registrations refer to it.
// Index 0 is taken, so the item's interface has to stay the first one in the XML.
GDBusInterfaceInfo* item_interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// An empty array has no children to infer a type from, so the element type is given. The result is
// a floating reference, which the enclosing tuple or GDBus takes over.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

class SniTray final : public Tray {
 public:
  SniTray(const TrayConfig& config, std::function<void(bool)> on_watcher)
      : config_(config), menu_(config.menu, config.on_menu), on_watcher_(std::move(on_watcher)) {
    // A panel may read ToolTip before the first show_state(), so the configured text stands in
    // until then.
    state_.tooltip = config.tooltip;
  }

  // Panels read the properties again when told they changed.
  void show_state(const TrayState& state) override {
    // Compared before the old state is overwritten on the next line.
    const bool status_changed = state.needs_attention != state_.needs_attention;
    state_ = state;
    // Without a registration there is nobody to tell; the state is stored all the same and served
    // once the item is exported.
    if (registration_ == 0) return;
    g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, "NewToolTip", nullptr, nullptr);
    if (status_changed) {
      // Unlike NewToolTip, this signal carries the new value. status_name() reads the state stored
      // above, so a change of needs_attention from false to true sends "NeedsAttention".
      g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, "NewStatus",
                                    g_variant_new("(s)", status_name()), nullptr);
    }
  }

  // Also cleans up after a start() that failed halfway: an id of 0 or a null pointer marks a step
  // that was not reached. The watch goes first so that no watcher report arrives during teardown,
  // and both exports go while the connection still exists.
  ~SniTray() override {
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    menu_.unexport();
    // Closing our own connection drops the bus name at once, so the panel removes the icon.
    // Flushed first so a reply to the call that led here (the quit item) still goes out.
    if (connection_ != nullptr) {
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    }
    g_clear_object(&connection_);
    if (pixmaps_ != nullptr) g_variant_unref(pixmaps_);
  }

  bool start(std::string* error) {
    pixmaps_ = tray_icon_pixmaps(config_.icon_png, error);
    if (pixmaps_ == nullptr) return false;

    // A connection of its own: the item's fixed object path stays free for another tray, and
    // closing it takes the icon away even if the rest of the program keeps the bus.
    GError* gerror = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
    if (address != nullptr) {
      // The message-bus flag makes GDBus introduce itself to the bus and get a unique name, which
      // has to happen before RequestName. A connection made this way does not end the process when
      // it closes, unlike the shared one from g_bus_get_sync().
      connection_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &gerror);
      g_free(address);
    }
    // Reached with gerror set whether the address lookup or the connection failed, so one message
    // serves both.
    if (connection_ == nullptr) {
      *error = std::string("no session bus for the tray icon: ") + gerror->message;
      g_error_free(gerror);
      return false;
    }
    // Exported before the item because the item's Menu property points at this path. On failure
    // here or below, what was already acquired is left to the destructor.
    if (!menu_.export_on(connection_, kMenuPath, error)) return false;

    // No setter, since every property in the XML is read-only.
    static const GDBusInterfaceVTable vtable = {&SniTray::on_method, &SniTray::on_get_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, kItemPath, item_interface_info(), &vtable, this,
                                                      nullptr, &gerror);
    if (registration_ == 0) {
      *error = std::string("cannot export the tray icon: ") + gerror->message;
      g_error_free(gerror);
      return false;
    }

    // Shared by all trays of the process, so their names differ: in process 4242 the first tray
    // asks for org.kde.StatusNotifierItem-4242-1 and the second for the same name ending in -2.
    static std::atomic<int> counter{0};
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    // Blocks until the bus answers. Not queueing means a name held by someone else is refused at
    // once instead of being granted at some later time. The expected type (u) makes any other
    // reply an error, so the unpacking below can rely on it.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &gerror);
    if (reply == nullptr) {
      *error = std::string("cannot own the tray icon's bus name: ") + gerror->message;
      g_error_free(gerror);
      return false;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */) {
      *error = "the tray icon's bus name " + bus_name_ + " is taken";
      return false;
    }

    // Registers now if a panel is there, and again each time one (re)starts.
    watch_ = g_bus_watch_name_on_connection(connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &SniTray::on_watcher_appeared, &SniTray::on_watcher_vanished, this,
                                            nullptr);
    // True means the item is on the bus, not that a panel shows it; that is reported through
    // on_watcher_ once the main loop runs.
    return true;
  }

 private:
  // Runs for each new owner of the watcher's name. The call goes to that owner's unique name, so
  // it reaches the very instance that appeared.
  static void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar* owner, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    // No reply wanted: a watcher that refuses us leaves the item exported for the next one.
    g_dbus_connection_call(connection, owner, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                           nullptr, nullptr, nullptr);
    // Comes last because the handler may destroy the tray; self must not be used after it.
    self->report_watcher(true);
  }

  // GLib also calls this once at the start if nobody owns the name, which is how the first report
  // can be false.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<SniTray*>(data)->report_watcher(false);
  }

  void report_watcher(bool present) {
    // Copied first: the handler may destroy this tray.
    std::function<void(bool)> on_watcher = on_watcher_;
    if (on_watcher) on_watcher(present);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    // Every method of the interface returns nothing, so one empty reply fits them all. It is sent
    // before the handler runs, because the handler may destroy the tray and its connection.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Secondary clicks, scrolling and context-menu requests mean nothing here; panels show the dbusmenu.
    if (std::strcmp(method, "Activate") != 0) return;
    // Copied first: the handler may destroy this tray.
    std::function<void()> on_activate = self->config_.on_activate;
    if (on_activate) on_activate();
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    const TrayConfig& c = self->config_;
    if (std::strcmp(name, "Category") == 0) return g_variant_new_string("ApplicationStatus");
    if (std::strcmp(name, "Id") == 0) return g_variant_new_string(c.id.c_str());
    if (std::strcmp(name, "Title") == 0) return g_variant_new_string(c.title.c_str());
    if (std::strcmp(name, "Status") == 0) return g_variant_new_string(self->status_name());
    if (std::strcmp(name, "WindowId") == 0) return g_variant_new_int32(0);
    // GDBus releases the value it is given, so the cached pixmaps get an extra reference for each
    // read; without it the first reads would use up our own.
    if (std::strcmp(name, "IconPixmap") == 0) return g_variant_ref(self->pixmaps_);
    if (std::strcmp(name, "OverlayIconPixmap") == 0 || std::strcmp(name, "AttentionIconPixmap") == 0) {
      return no_pixmaps();
    }
    // With the icon names empty, panels are left with IconPixmap as the source of the picture.
    if (std::strcmp(name, "IconThemePath") == 0 || std::strcmp(name, "IconName") == 0 ||
        std::strcmp(name, "OverlayIconName") == 0 || std::strcmp(name, "AttentionIconName") == 0 ||
        std::strcmp(name, "AttentionMovieName") == 0) {
      return g_variant_new_string("");
    }
    if (std::strcmp(name, "ToolTip") == 0) {
      // The fields are icon name, pixmaps, title and text; the tooltip goes into the title. The @
      // inserts a ready-made value and takes over its floating reference.
      return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), self->state_.tooltip.c_str(), "");
    }
    // False tells panels that a primary click should call Activate and not open the menu.
    if (std::strcmp(name, "ItemIsMenu") == 0) return g_variant_new_boolean(FALSE);
    if (std::strcmp(name, "Menu") == 0) return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  const char* status_name() const { return state_.needs_attention ? "NeedsAttention" : "Active"; }

  TrayConfig config_;
  TrayState state_;
  TrayMenu menu_;
  std::function<void(bool)> on_watcher_;
  GVariant* pixmaps_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  guint watch_ = 0;
  std::string bus_name_;
};

}  // namespace

std::unique_ptr<Tray> create_sni_tray(const TrayConfig& config, std::function<void(bool)> on_watcher,
                                      std::string* error) {
  auto tray = std::make_unique<SniTray>(config, std::move(on_watcher));
  // start() writes its message without checking the pointer, while the caller's may be null, hence
  // the local string.
  std::string why;
  if (!tray->start(&why)) {
    if (error != nullptr) *error = why;
    // Destroys the half-started tray, which releases whatever start() had acquired.
    return nullptr;
  }
  return tray;
}

}  // namespace kv::shell::gtk
