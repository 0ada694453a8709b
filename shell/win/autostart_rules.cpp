/*
 * Builds the command-line texts and approval bytes for the launch-at-login entry, and decides from
 * such bytes whether the entry is on. Both text builders share one quoting helper, so arguments
 * survive Windows' own splitting.
 */
#include "shell/win/autostart_rules.h"

namespace kv::shell::win {

namespace {

// Quotes one argument so CommandLineToArgvW and the C runtime read it back unchanged.
std::string quote_argument(std::string_view arg) {
  // An empty argument needs quotes too, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes are literal except before a quote: there n of them become 2n, plus one to
      // escape the quote itself.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace

bool autostart_reads_on(RunValue run, const std::optional<std::vector<std::uint8_t>>& approval) {
  if (run != RunValue::string) return false;
  if (!approval || approval->size() < 8) return true;
  // With 12 bytes this checks indexes 4 to 11, so the leading 0x02 plays no part.
  for (std::size_t i = approval->size() - 8; i < approval->size(); ++i) {
    if ((*approval)[i] != 0) return false;
  }
  return true;
}

std::vector<std::uint8_t> startup_approval_enabled() {
  std::vector<std::uint8_t> bytes(12, 0);
  bytes[0] = 0x02;
  return bytes;
}

std::string run_value_text(std::string_view program, const std::vector<std::string>& args) {
  std::string out = "\"" + std::string(program) + "\"";
  for (const auto& arg : args) out += " " + quote_argument(arg);
  return out;
}

std::string restart_arguments_text(bool window_hidden, const std::vector<std::string>& autostart_args) {
  std::string out;
  if (!window_hidden) return out;
  for (const auto& arg : autostart_args) out += (out.empty() ? "" : " ") + quote_argument(arg);
  return out;
}

}  // namespace kv::shell::win
