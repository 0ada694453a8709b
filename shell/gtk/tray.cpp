// The tray icon on any Linux desktop: a status-notifier item where a watcher runs on the session
// bus, else the same icon in the XEmbed system tray. Exactly one of the two is offered at a time,
// and the choice follows panels that start, stop or restart after us.
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "shell/gtk/tray_sni.h"
#include "shell/gtk/tray_xembed.h"
#include "shell/tray.h"

namespace kv::shell {
namespace {

class DesktopTray final : public Tray {
 public:
  explicit DesktopTray(const TrayConfig& config) : config_(config) {}

  ~DesktopTray() override {
    *alive_ = false;
    if (deadline_ != 0) g_source_remove(deadline_);
    sni_.reset();
    xembed_.reset();
  }

  void show_state(const TrayState& state) override {
    sni_->show_state(state);
    xembed_->show_state(state);
  }

  bool start(std::string* error) {
    xembed_ = gtk::create_xembed_icon(config_, error);
    if (!xembed_) return false;
    std::shared_ptr<bool> alive = alive_;
    sni_ = gtk::create_sni_tray(
        config_,
        [this, alive](bool present) {
      if (!*alive) return;
      watcher_ = present;
      xembed_->set_visible(!present);
        },
        error);
    if (!sni_) return false;
    if (config_.on_unreachable) {
      deadline_ = g_timeout_add(static_cast<guint>(config_.unreachable_after_ms > 0 ? config_.unreachable_after_ms : 0),
                                &DesktopTray::on_deadline, this);
    }
    return true;
  }

 private:
  static gboolean on_deadline(gpointer data) {
    auto* self = static_cast<DesktopTray*>(data);
    self->deadline_ = 0;
    if (!self->watcher_ && !self->xembed_->embedded()) {
      std::function<void()> on_unreachable = self->config_.on_unreachable;
      on_unreachable();
    }
    return G_SOURCE_REMOVE;
  }

  TrayConfig config_;
  std::unique_ptr<Tray> sni_;
  std::unique_ptr<gtk::XEmbedIcon> xembed_;
  bool watcher_ = false;
  guint deadline_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<Tray> create_tray(const TrayConfig& config, std::string* error) {
  auto tray = std::make_unique<DesktopTray>(config);
  std::string why;
  if (!tray->start(&why)) {
    if (error != nullptr) *error = why;
    return nullptr;
  }
  return tray;
}

}  // namespace kv::shell
