// What the tray icon says Kestrova is doing. The page names the state; the words are ours, so
// nothing but the account's address and a time of day from the page reaches the tooltip.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "shell/tray.h"

namespace kv::commands {

enum class WatchStatus { watching, signed_out, unreachable };

// "watching", "signed_out" or "unreachable"; nullopt for anything else.
std::optional<WatchStatus> watch_status_named(const std::string& name);

// The account's address as the tooltip shows it: no control or direction-changing characters,
// at most 80 characters.
std::string shown_account(const std::string& account);

// The icon's state. `since_ms` (milliseconds since 1970) is when the service stopped answering:
// shown as the local time of day, with the date when that was not today (`now`).
shell::TrayState tray_state(WatchStatus status, const std::string& account, std::optional<std::int64_t> since_ms,
                            std::time_t now);

}  // namespace kv::commands
