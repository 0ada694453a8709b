// The tray's menu, served as com.canonical.dbusmenu so that the panel draws it itself.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/tray.h"

namespace kv::shell::gtk {

class TrayMenu {
 public:
  // Item numbers on the bus are 1, 2, ... in the order given; 0 is the root.
  TrayMenu(std::vector<TrayMenuItem> items, std::function<void(const std::string&)> on_menu);
  ~TrayMenu();
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  bool export_on(GDBusConnection* connection, const char* path, std::string* error);
  void unexport();

 private:
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer self);

  bool known(gint32 id) const { return id >= 0 && static_cast<size_t>(id) <= items_.size(); }
  GVariant* properties(gint32 id, GVariant* names) const;            // a{sv}
  GVariant* layout(gint32 id, gint32 depth, GVariant* names) const;  // (ia{sv}av)
  // Hands clicks to the owner after the D-Bus reply went out; the owner may destroy us meanwhile.
  void deliver(const std::vector<gint32>& clicked);

  std::vector<TrayMenuItem> items_;
  std::function<void(const std::string&)> on_menu_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
};

}  // namespace kv::shell::gtk
