#include "shell/gtk/engine_environment.h"

namespace kv::shell::gtk {

namespace {

constexpr const char* kNoCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
bool set_by_us = false;

}  // namespace

void prefer_cpu_painting() {
  if (g_getenv(kNoCompositing)) return;
  set_by_us = g_setenv(kNoCompositing, "1", FALSE);
}

void keep_engine_switches_out(GAppLaunchContext* context) {
  if (set_by_us) g_app_launch_context_unsetenv(context, kNoCompositing);
}

}  // namespace kv::shell::gtk
