/*
 * Returns the program's arguments as UTF-8 by splitting the process's own wide command line; argc
 * and argv serve only when that split fails, so a caller may pass 0 and nullptr.
 */
#include "shell/services/process_args.h"

#include <windows.h>
#include <shellapi.h>

namespace kv::shell {

namespace {

std::string to_utf8(const wchar_t* text) {
  const int length = static_cast<int>(wcslen(text));
  if (length == 0) return {};
  // The length leaves out the terminator, so the measured size does too and the string gets no
  // trailing zero.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<std::string> process_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide[i]));
  // The pointers and their strings share one block, freed only after every argument is copied.
  LocalFree(wide);
  return args;
}

}  // namespace kv::shell
