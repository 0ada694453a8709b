/*
 * Fills in the one configuration value the shell starts from: identity, main window, page
 * resources and permissions. Page files are not loaded here. serve_bundle is stored as a callback
 * that looks up a path in the compiled-in bundle and unpacks the entry on each request. main runs
 * build_context on its own thread and turns a std::exception into a start-up failure, so errors
 * may be thrown from here.
 */
#include "host/context.h"

#include "host/bundle.h"
#include "host/identity.h"
#include "host/permission_table.h"

#ifndef KESTROVA_SERVICE_ORIGIN
#error "KESTROVA_SERVICE_ORIGIN must be defined by the build"
#endif
#ifndef KESTROVA_STAGING_ORIGIN
#error "KESTROVA_STAGING_ORIGIN must be defined by the build"
#endif

namespace kv::host {

namespace {

// Answers from the compiled-in table only; unknown paths get the entry document.
std::optional<shell::Resource> serve_bundle(std::string_view path) {
  const BundleEntry* entry = bundle_lookup(page_bundle(), path);
  if (!entry) return std::nullopt;
  auto bytes = bundle_unpack(*entry);
  // A failed unpack gives the same empty answer as a failed lookup, so the caller cannot tell them
  // apart.
  if (!bytes) return std::nullopt;
  // The type comes from the key of the entry found, not from the requested path, so it describes
  // the bytes even where the two differ.
  return shell::Resource{std::string(content_type_for(entry->key)), std::move(*bytes)};
}

}  // namespace

shell::Context build_context() {
  shell::Context context;
  context.identity = {kProductName, kVersion, kIdentifier};
  context.window.label = kMainLabel;
  context.window.title = kProductName;
  context.window.entry = "index.html";
  context.window.width = kHomeWidth;
  context.window.height = kHomeHeight;
  context.window.min_width = kHomeMinWidth;
  context.window.min_height = kHomeMinHeight;
  context.window.resizable = true;
  context.window.decorated = true;
  context.window.icon_png = app_icon_png();
  context.window.page_places_window = true;  // the page fits the window to its first view
  context.resources = serve_bundle;
  // Both origins are fixed at build time and become the whole of http_origins; the granted
  // operations come from the table in permission_table.cpp.
  context.permissions = page_permissions({KESTROVA_SERVICE_ORIGIN, KESTROVA_STAGING_ORIGIN});
  return context;
}

}  // namespace kv::host
