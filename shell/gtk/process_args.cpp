#include "shell/services/process_args.h"

namespace kv::shell {

// The bytes the desktop passed are the arguments; GTK programs treat them as UTF-8.
std::vector<std::string> process_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace kv::shell
