// The bridge's per-launch secrets, made the same way by every backend: the key the bridge's world
// puts on each call, and the name of the hidden global through which the host delivers events.
#pragma once

#include <optional>
#include <string>

#include "shell/services/secure_random.h"

namespace kv::shell {

struct BridgeLaunch {
  std::string key;            // 64 hex characters (256 bits)
  std::string dispatch_name;  // "__kv_" and 32 hex characters
};

// nullopt when the system has no random source: the program must not run with a guessable key.
inline std::optional<BridgeLaunch> make_bridge_launch() {
  BridgeLaunch launch{random_hex(32), random_hex(16)};
  if (launch.key.empty() || launch.dispatch_name.empty()) return std::nullopt;
  launch.dispatch_name.insert(0, "__kv_");
  return launch;
}

}  // namespace kv::shell
