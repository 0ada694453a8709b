/*
 * Gives the Windows tests their environment values, Wine paths and file contents, with nullopt for
 * a variable or file that cannot be had.
 */
#include "tests/win/facilities/test_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kv::test {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::string wine_path(const std::string& unix_path) {
  std::string out = "Z:";
  for (char c : unix_path) out += c == '/' ? '\\' : c;
  return out;
}

// Binary mode keeps line endings as stored; an empty file gives an empty string, not nullopt.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kv::test
