// The launch-at-login rules (shell/win/autostart_rules.h): the state read from registry values
// another program may have written, and the Run value's command line.
// Input: a byte choosing the Run value's kind and whether an approval value exists, a byte giving
// the approval's length, the approval's bytes, then the program path and the arguments, each
// ended by a zero byte.
#include "fuzz_check.h"
#include "shell/win/autostart_rules.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kv::shell::win;

// Splits a command line the way CommandLineToArgvW does: the program path up to its closing
// quote, then arguments where 2n backslashes and a quote give n backslashes and toggle quoting,
// 2n+1 backslashes and a quote give n backslashes and a quote, other backslashes stay.
std::vector<std::string> split_command_line(const std::string& line) {
  std::vector<std::string> argv;
  std::size_t i = 0;
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  argv.push_back(program);
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t k = 0;
        while (i < line.size() && line[i] == '\\') ++k, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(k / 2, '\\');
          if (k % 2) arg += '"';
          else quoted = !quoted;
          ++i;
        } else {
          arg.append(k, '\\');
        }
      } else if (c == '"') {
        quoted = !quoted;
        ++i;
      } else {
        arg += c;
        ++i;
      }
    }
    argv.push_back(arg);
  }
  return argv;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const RunValue run = static_cast<RunValue>(data[0] % 3);
  std::optional<std::vector<std::uint8_t>> approval;
  std::size_t pos = 2;
  if (data[0] & 4) {
    const std::size_t n = std::min<std::size_t>(data[1], size - pos);
    approval.emplace(data + pos, data + pos + n);
    pos += n;
  }

  // On only for a string Run value whose approval, when it has eight bytes or more, ends in eight
  // zeros; any other value, however it got there, reads as off.
  bool switched_off = false;
  if (approval && approval->size() >= 8) {
    for (std::size_t i = approval->size() - 8; i < approval->size(); ++i) switched_off |= (*approval)[i] != 0;
  }
  const bool on = autostart_reads_on(run, approval);
  FUZZ_CHECK(on == (run == RunValue::string && !switched_off));
  FUZZ_CHECK(autostart_reads_on(RunValue::string, startup_approval_enabled()));
  FUZZ_CHECK(!autostart_reads_on(RunValue::other, startup_approval_enabled()));

  // The Run value's command line gives back the program and every argument unchanged.
  std::vector<std::string> fields;
  std::string field;
  for (; pos < size; ++pos) {
    if (data[pos] == 0) {
      fields.push_back(field);
      field.clear();
    } else {
      field += static_cast<char>(data[pos]);
    }
  }
  if (fields.empty()) return 0;
  const std::string program = fields.front();
  if (program.find('"') != std::string::npos) return 0;  // never in a Windows path
  const std::vector<std::string> args(fields.begin() + 1, fields.end());
  const std::string line = run_value_text(program, args);
  FUZZ_CHECK(line.find('\0') == std::string::npos);
  std::vector<std::string> expected{program};
  expected.insert(expected.end(), args.begin(), args.end());
  FUZZ_CHECK(split_command_line(line) == expected);
  return 0;
}
