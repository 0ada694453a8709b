/*
 * Reads the process's command line through the system's splitter; the UTF-8 form is converted from
 * the UTF-16 one, argument by argument.
 */
#include "shell/win/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "shell/win/wide.h"

namespace kv::shell::win {

std::vector<std::wstring> wide_command_line() {
  std::vector<std::wstring> out;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  // A failed split yields an empty list, without even the program path.
  if (!argv) return out;
  for (int i = 0; i < count; ++i) out.emplace_back(argv[i]);
  LocalFree(argv);
  return out;
}

std::vector<std::string> utf8_command_line() {
  std::vector<std::string> out;
  for (const auto& arg : wide_command_line()) out.push_back(wide_to_utf8(arg));
  return out;
}

}  // namespace kv::shell::win
