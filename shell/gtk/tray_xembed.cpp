// GtkStatusIcon is deprecated, but it is GTK 3's only client of the XEmbed system tray, which
// many X11 panels still offer instead of status-notifier items.
#include "shell/gtk/tray_xembed.h"

#include "shell/gtk/tray_icon.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Shows the tray icon through GtkStatusIcon and reports clicks on it and on its menu to the
// config's handlers. start() builds the icon, still withdrawn, and the menu; set_visible() then
// offers it to the tray. Activation and menu choices pass through later(), which runs them from
// the main loop and drops them if the icon has been destroyed, while the menu itself is popped up
// directly in the event handler. The deprecation guard opened here has to be closed at the end of
// the file.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace kv::shell::gtk {
namespace {

class StatusIcon final : public XEmbedIcon {
 public:
  // Only copies the config. The other methods use icon_ unchecked, so start() must have succeeded
  // before they are called.
  explicit StatusIcon(const TrayConfig& config) : config_(config) {}

  ~StatusIcon() override {
    *alive_ = false;
    if (icon_ != nullptr) {
      // Removes the three handlers that start() connected with this object as their data, in case
      // GTK itself keeps the icon alive a little longer.
      g_signal_handlers_disconnect_by_data(icon_, this);
      gtk_status_icon_set_visible(icon_, FALSE);
      g_object_unref(icon_);
    }
    if (menu_ != nullptr) gtk_widget_destroy(menu_);
  }

  bool start(std::string* error) {
    if (config_.icon_png.empty()) {
      *error = "the tray icon is empty";
      return false;
    }
    GdkPixbuf* pixbuf = decode_tray_png(config_.icon_png, error);
    if (pixbuf == nullptr) return false;
    icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    // GTK creates status icons visible, so this one is withdrawn before the main loop can show it.
    gtk_status_icon_set_visible(icon_, FALSE);
    gtk_status_icon_set_title(icon_, config_.title.c_str());
    gtk_status_icon_set_tooltip_text(icon_, config_.tooltip.c_str());
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&StatusIcon::on_press), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&StatusIcon::on_release), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&StatusIcon::on_popup_key), this);

    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    for (const TrayMenuItem& item : config_.menu) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      // The item carries its own copy of the id, freed along with the widget, because the
      // handler's data argument is already taken by this object.
      g_object_set_data_full(G_OBJECT(widget), "kv-item-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(&StatusIcon::on_item), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    }
    gtk_widget_show_all(menu_);
    return true;
  }

  void show_state(const TrayState& state) override { gtk_status_icon_set_tooltip_text(icon_, state.tooltip.c_str()); }

  void set_visible(bool visible) override { gtk_status_icon_set_visible(icon_, visible ? TRUE : FALSE); }

  // A withdrawn icon counts as not embedded, whatever GTK still reports about its window.
  bool embedded() const override { return gtk_status_icon_get_visible(icon_) && gtk_status_icon_is_embedded(icon_); }

 private:
  // Presses do nothing: the left click counts on release, and so does the right one.
  static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer) {
    // Returning true claims the press; otherwise GTK's default handling would act on it as well,
    // and one click would count twice. Other buttons are passed on.
    return event->button == 1 || event->button == 3;
  }

  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<StatusIcon*>(data);
    if (event->button == 1) {
      self->later([self] {
        // Copied because the handler may destroy this object, and config_ with it, while it runs.
        std::function<void()> on_activate = self->config_.on_activate;
        if (on_activate) on_activate();
      });
      return TRUE;
    }
    if (event->button == 3) {
      // Not deferred like the click above: GTK takes the position from the event, which is valid
      // only during this handler.
      gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), reinterpret_cast<GdkEvent*>(event));
      return TRUE;
    }
    return FALSE;
  }

  // The keyboard's menu key on a focused icon.
  static void on_popup_key(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* self = static_cast<StatusIcon*>(data);
    gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), nullptr);
  }

  static void on_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<StatusIcon*>(data);
    // Copied now, since the widget and its data may be gone by the time the job runs.
    std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kv-item-id"));
    self->later([self, id] {
      std::function<void(const std::string&)> on_menu = self->config_.on_menu;
      if (on_menu) on_menu(id);
    });
  }

  // Runs `fn` from the main loop once GTK has finished with the event, unless the icon is gone
  // by then (the handlers may end the program and so destroy it).
  void later(std::function<void()> fn) {
    // Shares the flag itself and not the icon, so it can still be read after the icon is
    // destroyed. If two clicks are queued and the first one's handler destroys the icon, the
    // second job finds false and does nothing.
    struct Job {
      std::shared_ptr<bool> alive;
      std::function<void()> fn;
    };
    // Default priority puts the job ahead of ordinary idle work. It runs once, and the last
    // argument deletes it afterwards, whether or not fn was called.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* job = static_cast<Job*>(p);
          if (*job->alive) job->fn();
          return G_SOURCE_REMOVE;
        },
        new Job{alive_, std::move(fn)}, [](gpointer p) { delete static_cast<Job*>(p); });
  }

  TrayConfig config_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<XEmbedIcon> create_xembed_icon(const TrayConfig& config, std::string* error) {
  auto icon = std::make_unique<StatusIcon>(config);
  std::string why;
  if (!icon->start(&why)) {
    if (error != nullptr) *error = why;
    return nullptr;
  }
  return icon;
}

}  // namespace kv::shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
