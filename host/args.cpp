/*
 * Looks for an exact, case-sensitive match among the arguments; an empty list gives false.
 */
#include "host/args.h"

#include <algorithm>

#include "host/identity.h"

namespace kv::host {

bool started_at_login(const std::vector<std::string>& argv) {
  return std::any_of(argv.begin(), argv.end(), [](const std::string& a) { return a == kAutostartArg; });
}

}  // namespace kv::host
