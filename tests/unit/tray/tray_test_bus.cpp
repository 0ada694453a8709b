/*
 * Lets a test act as the panel on the session bus while the tray answers from the same thread. A
 * request goes out asynchronously, then the default main context is turned until a callback has
 * stored the reply, so the tray's own handlers get to run during the wait. The property and
 * bus-name helpers all go through that one call path. FakeWatcher holds the watcher name on its
 * own connection and records registrations whenever the same context is turned.
 */
#include "tray_test_bus.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kv::test {

std::string Var::text() const {
  if (v_ == nullptr) return "(null)";
  // TRUE adds type annotations where the text alone would be ambiguous: a uint32 prints as "uint32
  // 5", an int32 as plain "5".
  gchar* s = g_variant_print(v_, TRUE);
  std::string out(s);
  g_free(s);
  return out;
}

Var parse(const std::string& text, GVariant* like) {
  GError* error = nullptr;
  // Without `like` the type is inferred from the text, so "5" becomes an int32; a uint32 `like`
  // makes the same text a uint32.
  GVariant* v = g_variant_parse(like != nullptr ? g_variant_get_type(like) : nullptr, text.c_str(), nullptr, nullptr,
                                &error);
  if (v == nullptr) {
    ADD_FAILURE() << "bad variant text " << text << ": " << error->message;
    g_error_free(error);
    return Var();
  }
  Var out(v);
  g_variant_unref(v);  // parse gives a full reference; Var took its own
  return out;
}

bool spin_until(const std::function<bool()>& done) {
  // Monotonic time is in microseconds, so this is 20 seconds. It is longer than the 10-second
  // timeout in call(), so a silent peer normally ends there with an error reply first.
  const gint64 give_up = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > give_up) return false;
    // The iteration must not block, or the deadline would go unchecked while no event arrives. The
    // 1 ms sleep happens only when nothing was dispatched.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

GDBusConnection* new_connection() {
  GError* error = nullptr;
  // g_bus_get would hand back the connection shared across the process; connecting by address
  // gives a separate one with its own unique name. The caller owns the returned reference.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    ADD_FAILURE() << "no session bus: " << error->message;
    g_error_free(error);
    return nullptr;
  }
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (c == nullptr) {
    ADD_FAILURE() << "cannot connect: " << error->message;
    g_error_free(error);
  }
  return c;
}

namespace {
struct Pending {
  bool done = false;
  Reply reply;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  // Returns null exactly when `error` is set, so a reply holds either a value or an error text.
  GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (v == nullptr) {
    pending->reply.error = error->message;
    g_error_free(error);
  } else {
    pending->reply.value = Var(v);
    g_variant_unref(v);  // Var took its own reference
  }
  pending->done = true;
}
}  // namespace

// Asynchronous underneath: the tray answers from this same thread's main context.
Reply call(GDBusConnection* c, const std::string& dest, const std::string& path, const std::string& iface,
           const std::string& method, GVariant* params) {
  Pending pending;
  // A floating `params` is consumed here, and null means no arguments. NO_AUTO_START makes an
  // absent destination an error instead of having the bus launch a service. The timeout is in
  // milliseconds.
  g_dbus_connection_call(c, dest.c_str(), path.c_str(), iface.c_str(), method.c_str(), params, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &on_reply, &pending);
  if (!spin_until([&] { return pending.done; })) ADD_FAILURE() << method << " got no answer";
  return pending.reply;
}

Var get_property(GDBusConnection* c, const std::string& dest, const std::string& path, const std::string& iface,
                 const std::string& name) {
  Reply r = call(c, dest, path, "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", iface.c_str(), name.c_str()));
  if (!r.value) {
    ADD_FAILURE() << "Get " << name << ": " << r.error;
    return Var();
  }
  GVariant* inner = nullptr;
  // Get answers with a variant boxed in a tuple; "(v)" unwraps both, so (<'x'>,) yields 'x'. The
  // inner value comes with its own reference, released below once Var has taken one.
  g_variant_get(r.value.get(), "(v)", &inner);
  Var out(inner);
  g_variant_unref(inner);
  return out;
}

bool name_has_owner(GDBusConnection* c, const std::string& name) {
  Reply r = call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                 g_variant_new("(s)", name.c_str()));
  // g_variant_get writes a gboolean, which is int-sized, so a C++ bool cannot stand in here. A
  // failed call leaves FALSE and reports no test failure.
  gboolean has = FALSE;
  if (r.value) g_variant_get(r.value.get(), "(b)", &has);
  return has;
}

std::vector<std::string> names_with_prefix(GDBusConnection* c, const std::string& prefix) {
  Reply r = call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
  std::vector<std::string> out;
  if (!r.value) return out;
  GVariantIter* names = nullptr;
  const gchar* name = nullptr;
  g_variant_get(r.value.get(), "(as)", &names);
  // "&s" lends a pointer into the reply, so there is nothing to free per name, but each match must
  // be copied before `r` goes away.
  while (g_variant_iter_next(names, "&s", &name)) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) == 0) out.emplace_back(name);
  }
  g_variant_iter_free(names);
  return out;
}

namespace {
constexpr char kWatcherXml[] = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
 </interface>
</node>)xml";
}  // namespace

FakeWatcher::FakeWatcher() : connection_(new_connection()) {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {&FakeWatcher::on_method, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so whoever sees the name appear finds
  // the object already there.
  registration_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                    this, nullptr, nullptr);
  owner_ = g_bus_own_name_on_connection(
      connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeWatcher*>(self)->acquired_ = true; }, nullptr,
      this, nullptr);
  // The name arrives through a callback on the main context, so the constructor turns it; a tray
  // started afterwards finds the watcher present.
  if (!spin_until([&] { return acquired_; })) ADD_FAILURE() << "the watcher did not get its name";
}

FakeWatcher::~FakeWatcher() {
  // The name is released while the connection is still open, and the connection's reference is
  // dropped last because the earlier steps use it.
  g_bus_unown_name(owner_);
  g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

void FakeWatcher::on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                            GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeWatcher*>(data);
  // Host registrations are answered but not recorded. The two vectors grow together, so the same
  // index in both describes one call.
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    self->registered.emplace_back(service);
    self->senders.emplace_back(sender);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace kv::test
