/*
 * Builds the web context with its memory limits and, separately, gives this process's free heap
 * back after a delay. The page and network limits come from one helper and differ only in size.
 * The trim is a single main-loop timer whose id is shared state, so repeated requests collapse
 * into one run.
 */
#include "shell/gtk/engine_memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kv::shell::gtk {

namespace {

// With 128 MB the thresholds fall at about 42 MB and 64 MB; a kill threshold of 0 turns killing
// off. The caller frees the result.
WebKitMemoryPressureSettings* pressure_settings(unsigned limit_mb) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limit_mb);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
  return settings;
}

constexpr guint kTrimAfterSeconds = 5;
guint g_trim_source = 0;

gboolean trim_heap(gpointer) {
  // Cleared because the source is gone after this run; a stale id would reach g_source_remove on
  // the next request.
  g_trim_source = 0;
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  return G_SOURCE_REMOVE;
}

}  // namespace

void return_free_memory_soon() {
  // Restarts the wait: calls at 0 s and 3 s give one trim at about 8 s.
  if (g_trim_source != 0) g_source_remove(g_trim_source);
  g_trim_source = g_timeout_add_seconds(kTrimAfterSeconds, &trim_heap, nullptr);
}

WebKitWebContext* new_small_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* network = pressure_settings(kNetworkProcessMemoryMb);
  webkit_website_data_manager_set_memory_pressure_settings(network);
  webkit_memory_pressure_settings_free(network);

  WebKitMemoryPressureSettings* pages = pressure_settings(kWebProcessMemoryMb);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pages, nullptr));
  webkit_memory_pressure_settings_free(pages);
  // No back-forward cache or browser-sized memory cache: the page is loaded once and stays.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

}  // namespace kv::shell::gtk
