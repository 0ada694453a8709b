/*
 * Builds the text of an autostart entry and reads one back to tell whether it is switched on.
 * Writing escapes twice, in this order: each argument is quoted for the command line, then the
 * joined line is escaped again as a string value. Reading is a single pass over the lines, working
 * on views into the caller's text.
 */
#include "shell/autostart_entry.h"

namespace kv::shell {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool needs_quotes(std::string_view arg) {
  // Unquoted, an empty argument would vanish between two spaces; quoted, it stays in the line as
  // "".
  if (arg.empty()) return true;
  for (char c : arg) {
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '"':
      case '\'':
      case '\\':
      case '>':
      case '<':
      case '~':
      case '|':
      case '&':
      case ';':
      case '$':
      case '*':
      case '?':
      case '#':
      case '(':
      case ')':
      case '`': return true;
      default: break;
    }
  }
  return false;
}

std::string quote_arg(std::string_view arg) {
  std::string out;
  const bool quoted = needs_quotes(arg);
  if (quoted) out += '"';
  for (char c : arg) {
    // Doubled with or without quotes, and no reason for quotes by itself: 50% becomes 50%%.
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quoted) out += '"';
  return out;
}

// The value of a string key: backslashes and line breaks escaped.
std::string escape_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

}  // namespace

std::string desktop_exec_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quote_arg(program);
  for (const auto& arg : args) line += " " + quote_arg(arg);
  return line;
}

std::string autostart_entry_text(std::string_view name, std::string_view program,
                                 const std::vector<std::string>& args) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_value(name) + "\n";
  // The argument a$b is quoted to "a\$b" and written as "a\\$b", so a reader that undoes the value
  // escapes first finds the quoted form again.
  text += "Exec=" + escape_value(desktop_exec_line(program, args)) + "\n";
  text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

bool autostart_entry_is_on(std::string_view text) {
  bool in_group = false;
  bool seen_group = false;
  bool on = true;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      // Stays true once the group was met, while in_group drops at the next header, so Hidden=true
      // in a later group changes nothing.
      seen_group = seen_group || in_group;
      continue;
    }
    if (!in_group) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    // The flag is only ever cleared: Hidden=true followed by Hidden=false still reads as off.
    if (key == "Hidden" && value == "true") on = false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") on = false;
  }
  return seen_group && on;
}

}  // namespace kv::shell
