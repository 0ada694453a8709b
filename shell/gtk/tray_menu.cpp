/*
 * Serves a fixed, flat menu to desktop panels over D-Bus. After export_on registers the object,
 * GDBus sends calls to on_method, which answers from layout and properties and hands clicks to
 * deliver, which runs the owner's callback. Id 0 is the root and id n stands for items_[n - 1], so
 * an id from the bus must pass known() before it indexes items_. Clicks are answered first and
 * delivered last, because the callback may destroy the menu.
 */
#include "shell/gtk/tray_menu.h"

#include <cstring>
#include <utility>

namespace kv::shell::gtk {
namespace {

// GDBus checks incoming calls against these signatures before on_method runs, which is why that
// method unpacks its arguments without testing their types. A signature changed here must be
// changed in the matching g_variant_get and reply format too.
constexpr char kMenuIntrospection[] = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg name="parentId" type="i" direction="in"/>
   <arg name="recursionDepth" type="i" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="revision" type="u" direction="out"/>
   <arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg name="id" type="i" direction="in"/>
   <arg name="name" type="s" direction="in"/>
   <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
   <arg name="id" type="i" direction="in"/>
   <arg name="eventId" type="s" direction="in"/>
   <arg name="data" type="v" direction="in"/>
   <arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg name="events" type="a(isvu)" direction="in"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg name="id" type="i" direction="in"/>
   <arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="updatesNeeded" type="ai" direction="out"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg name="updatedProps" type="a(ia{sv})"/>
   <arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated">
   <arg name="revision" type="u"/>
   <arg name="parent" type="i"/>
  </signal>
  <signal name="ItemActivationRequested">
   <arg name="id" type="i"/>
   <arg name="timestamp" type="u"/>
  </signal>
 </interface>
</node>)xml";

// The menu never changes, so its layout stays at the first revision.
constexpr guint32 kRevision = 1;

// Parsed on the first call and kept for the life of the process, so the registered interface
// description stays valid. The XML must parse, as the result is used directly.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kMenuIntrospection, nullptr);
  return node->interfaces[0];
}

// A null or empty list asks for all properties. The "&s" format borrows the string from `names`,
// so there is nothing to free.
bool wanted(GVariant* names, const char* name) {
  if (names == nullptr || g_variant_n_children(names) == 0) return true;
  for (gsize i = 0; i < g_variant_n_children(names); ++i) {
    const gchar* candidate = nullptr;
    g_variant_get_child(names, i, "&s", &candidate);
    if (std::strcmp(candidate, name) == 0) return true;
  }
  return false;
}

// Answers the call, which uses up `invocation`: no other reply may follow.
void return_unknown_id(GDBusMethodInvocation* invocation, gint32 id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item %d", id);
}

}  // namespace

TrayMenu::TrayMenu(std::vector<TrayMenuItem> items, std::function<void(const std::string&)> on_menu)
    : items_(std::move(items)), on_menu_(std::move(on_menu)) {}

TrayMenu::~TrayMenu() {
  *alive_ = false;
  // The flag is cleared in case a deliver call further up the stack is running the callback that
  // destroys us; its own copy of the flag then tells it to stop. Unregistering matters because
  // GDBus holds a bare pointer to this object.
  unexport();
}

// Keeps one registration, so call unexport before exporting again. On failure no connection
// reference is taken and `error`, which must not be null, is filled.
bool TrayMenu::export_on(GDBusConnection* connection, const char* path, std::string* error) {
  static const GDBusInterfaceVTable vtable = {&TrayMenu::on_method, &TrayMenu::on_get_property, nullptr, {}};
  GError* gerror = nullptr;
  registration_ = g_dbus_connection_register_object(connection, path, interface_info(), &vtable, this, nullptr,
                                                    &gerror);
  if (registration_ == 0) {
    *error = std::string("cannot export the tray menu: ") + gerror->message;
    g_error_free(gerror);
    return false;
  }
  connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  return true;
}

// Clears both fields, so a second call, such as the destructor's after an explicit one, does
// nothing.
void TrayMenu::unexport() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  registration_ = 0;
  g_clear_object(&connection_);
}

// Expects a known id and returns a floating dictionary that the caller must consume or sink. The
// root has only "children-display", which tells the panel that it holds a submenu.
GVariant* TrayMenu::properties(gint32 id, GVariant* names) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  if (id == 0) {
    if (wanted(names, "children-display")) {
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
  } else {
    const TrayMenuItem& item = items_[id - 1];
    if (wanted(names, "label")) {
      g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item.text.c_str()));
    }
    if (wanted(names, "enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    if (wanted(names, "visible")) g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&props);
}

// Only the root has children, so the recursion is at most one level deep. Depth 0 leaves them out;
// -1, the protocol's "no limit", also works since only zero is tested: the items are then built
// with -2, which their non-zero id makes irrelevant.
GVariant* TrayMenu::layout(gint32 id, gint32 depth, GVariant* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0) {
    for (size_t i = 0; i < items_.size(); ++i) {
      g_variant_builder_add(&children, "v", layout(static_cast<gint32>(i + 1), depth - 1, names));
    }
  }
  // g_variant_new ends the `children` builder and takes over the floating properties, so neither
  // needs freeing.
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

// The callback may destroy this menu, so the flag, the callback and the item ids are all copied to
// locals first. After the first on_menu call no member is touched, and the flag is checked again
// before each further click. The clicked ids must be known and above 0.
void TrayMenu::deliver(const std::vector<gint32>& clicked) {
  std::shared_ptr<bool> alive = alive_;
  std::function<void(const std::string&)> on_menu = on_menu_;
  std::vector<std::string> ids;
  for (gint32 id : clicked) ids.push_back(items_[id - 1].id);
  for (const std::string& id : ids) {
    if (!*alive || !on_menu) return;
    on_menu(id);
  }
}

// Each branch replies to `invocation` exactly once. Where deliver is called it comes last, because
// `self` may no longer exist afterwards.
void TrayMenu::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<TrayMenu*>(data);
  if (std::strcmp(method, "GetLayout") == 0) {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    if (self->known(parent)) {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", kRevision, self->layout(parent, depth, names)));
    } else {
      return_unknown_id(invocation, parent);
    }
    g_variant_unref(names);
  } else if (std::strcmp(method, "GetGroupProperties") == 0) {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    gsize count = 0;
    const gint32* wanted_ids = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
    if (count == 0) {  // no ids means every item
      // Starts with the root and stops at the first id that is not known.
      for (gint32 id = 0; self->known(id); ++id) {
        g_variant_builder_add(&result, "(i@a{sv})", id, self->properties(id, names));
      }
    }
    // Unknown ids are left out of the answer without an error.
    for (gsize i = 0; i < count; ++i) {
      if (self->known(wanted_ids[i])) {
        g_variant_builder_add(&result, "(i@a{sv})", wanted_ids[i], self->properties(wanted_ids[i], names));
      }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
    g_variant_unref(ids);
    g_variant_unref(names);
  } else if (std::strcmp(method, "GetProperty") == 0) {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    GVariant* value = nullptr;
    if (self->known(id)) {
      // properties returns a floating value; sinking it makes it ours, so the unref below frees
      // it. The null name list asks for everything, and the lookup returns a reference of its own
      // that outlives `props`.
      GVariant* props = g_variant_ref_sink(self->properties(id, nullptr));
      value = g_variant_lookup_value(props, name, nullptr);
      g_variant_unref(props);
    }
    if (value != nullptr) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "menu item %d has no property %s", id, name);
    }
  } else if (std::strcmp(method, "Event") == 0) {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    // Worked out before the reply and acted on after it, so the panel does not wait for the
    // callback. The root cannot be clicked, and other events on a known id are acknowledged and
    // ignored.
    const bool click = id > 0 && self->known(id) && std::strcmp(event, "clicked") == 0;
    if (self->known(id)) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      return_unknown_id(invocation, id);
    }
    if (click) self->deliver({id});
  } else if (std::strcmp(method, "EventGroup") == 0) {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<gint32> clicked;
    gint32 id = 0;
    const gchar* event = nullptr;
    // Unknown ids are gathered for the reply while the rest of the group is still handled. Clicks
    // are only collected here, so the callback cannot run in the middle of the iteration.
    while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (!self->known(id)) {
        g_variant_builder_add(&errors, "i", id);
      } else if (id > 0 && std::strcmp(event, "clicked") == 0) {
        clicked.push_back(id);
      }
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    self->deliver(clicked);
  } else if (std::strcmp(method, "AboutToShow") == 0) {
    gint32 id = 0;
    g_variant_get(params, "(i)", &id);
    if (self->known(id)) {
      // The menu is fixed, so the panel never has to fetch the layout again before showing it.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else {
      return_unknown_id(invocation, id);
    }
  } else if (std::strcmp(method, "AboutToShowGroup") == 0) {
    GVariantIter* ids = nullptr;
    g_variant_get(params, "(ai)", &ids);
    // `updates` stays empty for the same reason; only unknown ids are reported.
    GVariantBuilder updates, errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      if (!self->known(id)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
  }
}

// The values are constants, so the object pointer is not needed. An unknown name returns null with
// `error` set, as GDBus requires of a failed read.
GVariant* TrayMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                    GError** error, gpointer) {
  if (std::strcmp(name, "Version") == 0) return g_variant_new_uint32(3);
  if (std::strcmp(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("normal");
  if (std::strcmp(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace kv::shell::gtk
