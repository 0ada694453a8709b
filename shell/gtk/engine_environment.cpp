#include "shell/gtk/engine_environment.h"

#include <string>

namespace kv::shell::gtk {

namespace {

constexpr const char* kNoCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
bool set_by_us = false;

// This machine's own addresses, in the forms proxy settings from the environment understand.
constexpr const char* kLoopbackHosts = "localhost,.localhost,127.0.0.0/8,::1";
// What the environment said before we added to it, for the programs we start.
struct SavedVariable {
  const char* name;
  bool had = false;
  std::string value;
};
SavedVariable saved_no_proxy[] = {{"no_proxy"}, {"NO_PROXY"}};
bool proxy_exceptions_added = false;

}  // namespace

void prefer_cpu_painting() {
  if (g_getenv(kNoCompositing)) return;
  set_by_us = g_setenv(kNoCompositing, "1", FALSE);
}

void keep_loopback_off_proxies() {
  if (proxy_exceptions_added) return;
  proxy_exceptions_added = true;
  for (auto& variable : saved_no_proxy) {
    const char* value = g_getenv(variable.name);
    variable.had = value != nullptr;
    if (value) variable.value = value;
  }
  // Both spellings carry the same list: one reader takes the lower-case name, another the upper.
  std::string list = saved_no_proxy[0].had ? saved_no_proxy[0].value : saved_no_proxy[1].value;
  if (!list.empty()) list += ",";
  list += kLoopbackHosts;
  g_setenv("no_proxy", list.c_str(), TRUE);
  g_setenv("NO_PROXY", list.c_str(), TRUE);
}

void keep_engine_switches_out(GAppLaunchContext* context) {
  if (set_by_us) g_app_launch_context_unsetenv(context, kNoCompositing);
  if (!proxy_exceptions_added) return;
  for (const auto& variable : saved_no_proxy) {
    if (variable.had) {
      g_app_launch_context_setenv(context, variable.name, variable.value.c_str());
    } else {
      g_app_launch_context_unsetenv(context, variable.name);
    }
  }
}

}  // namespace kv::shell::gtk
