// What a panel needs to talk to a tray item: its own bus connection, calls, and a watcher.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace kv::test {

// Owns one reference to a GVariant.
class Var {
 public:
  Var() = default;
  explicit Var(GVariant* v) : v_(v != nullptr ? g_variant_ref_sink(v) : nullptr) {}
  Var(const Var& o) : v_(o.v_ != nullptr ? g_variant_ref(o.v_) : nullptr) {}
  Var& operator=(Var o) {
    std::swap(v_, o.v_);
    return *this;
  }
  ~Var() {
    if (v_ != nullptr) g_variant_unref(v_);
  }
  GVariant* get() const { return v_; }
  explicit operator bool() const { return v_ != nullptr; }
  std::string text() const;  // GVariant text form with types, for messages

 private:
  GVariant* v_ = nullptr;
};

// Parses GVariant text, using `like`'s type when given.
Var parse(const std::string& text, GVariant* like = nullptr);

// Runs the default main context until `done` holds; false after a generous bail-out.
bool spin_until(const std::function<bool()>& done);

// A fresh connection to the session bus, separate from the tray's.
GDBusConnection* new_connection();

struct Reply {
  Var value;
  std::string error;  // empty on success
};
Reply call(GDBusConnection* c, const std::string& dest, const std::string& path, const std::string& iface,
           const std::string& method, GVariant* params);
Var get_property(GDBusConnection* c, const std::string& dest, const std::string& path, const std::string& iface,
                 const std::string& name);
bool name_has_owner(GDBusConnection* c, const std::string& name);
std::vector<std::string> names_with_prefix(GDBusConnection* c, const std::string& prefix);

// A panel's org.kde.StatusNotifierWatcher that only records registrations.
class FakeWatcher {
 public:
  FakeWatcher();
  ~FakeWatcher();
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  std::vector<std::string> registered;  // the service argument of each RegisterStatusNotifierItem
  std::vector<std::string> senders;     // who made each call

 private:
  static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
  bool acquired_ = false;
};

}  // namespace kv::test
