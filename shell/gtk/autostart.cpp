/*
 * Starts the program at login through a .desktop file in the user's autostart directory. Enabling
 * writes the running program's path and arguments into it, disabling deletes it, and the query
 * reads it back, so the file is the sole state. Enable and disable return an error text, or
 * nothing on success.
 */
#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "shell/autostart_entry.h"
#include "shell/gtk/facilities.h"
#include "shell/gtk/glib_text.h"

namespace kv::shell::gtk {

namespace {

// Takes ownership of the error: the message is copied before the free.
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

std::string autostart_entry_path(const Identity& identity) {
  return take(
      g_build_filename(g_get_user_config_dir(), "autostart", (identity.identifier + ".desktop").c_str(), nullptr));
}

// The path of the running program. While a package update has replaced the file, the kernel
// names it "<path> (deleted)"; the new program is at the same path, and that is the one to start.
static std::string program_path(GError** error) {
  std::string program = take(g_file_read_link("/proc/self/exe", error));
  constexpr std::string_view kDeleted = " (deleted)";
  // If the link reads "/usr/bin/app (deleted)", the result is "/usr/bin/app", provided an
  // executable is there; otherwise the text stays as read.
  if (program.size() > kDeleted.size() && program.ends_with(kDeleted)) {
    const std::string installed = program.substr(0, program.size() - kDeleted.size());
    if (g_file_test(installed.c_str(), G_FILE_TEST_IS_EXECUTABLE)) program = installed;
  }
  return program;
}

std::optional<std::string> autostart_enable(const Identity& identity, const std::vector<std::string>& args) {
  GError* error = nullptr;
  const std::string program = program_path(&error);
  if (program.empty()) return error_text(error);
  const std::string path = autostart_entry_path(identity);
  const std::string dir = take(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return std::string(std::strerror(errno));
  const std::string text = autostart_entry_text(identity.name, program, args);
  // The file is replaced as a whole, so a failed write leaves an earlier entry in place.
  if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &error))
    return error_text(error);
  return std::nullopt;
}

std::optional<std::string> autostart_disable(const Identity& identity) {
  const std::string path = autostart_entry_path(identity);
  // A file that is already gone counts as disabled.
  if (g_unlink(path.c_str()) != 0 && errno != ENOENT) return std::string(std::strerror(errno));
  return std::nullopt;
}

bool autostart_is_enabled(const Identity& identity) {
  gchar* text = nullptr;
  gsize length = 0;
  // A missing or unreadable entry counts as off.
  if (!g_file_get_contents(autostart_entry_path(identity).c_str(), &text, &length, nullptr)) return false;
  const bool on = autostart_entry_is_on(std::string_view(text, length));
  g_free(text);
  return on;
}

}  // namespace kv::shell::gtk
