/*
 * Turns a watch state, an account text and a time into the tray icon's tooltip and attention flag.
 * The account is decoded one UTF-8 sequence at a time, and what was read before the first
 * malformed sequence is kept. If no usable account or time remains, the tooltip falls back to a
 * shorter sentence.
 */
#include "commands/tray_status.h"

#include <cstddef>

namespace kv::commands {

namespace {

constexpr std::size_t kMostAccountChars = 80;

// Length of the UTF-8 sequence starting with `lead`, or 0 when it starts none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // Bytes 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong
  // forms, so these all give 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::uint32_t code_point(const std::string& text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (length == 1) return byte(0);
  // The shift strips the length marker from the lead byte. For C3 A9, 0xC3 & 0x3F is 3, and (3 <<
  // 6) | 0x29 gives 0xE9. The caller must have checked that all the bytes are present.
  std::uint32_t value = byte(0) & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3Fu);
  return value;
}

// Controls would break the line; direction marks and overrides could make the address read as
// something else.
bool hidden_or_misleading(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool local_time(std::time_t t, std::tm* out) {
#ifdef _WIN32
  // The Windows function takes the output first and returns zero on success; the POSIX one returns
  // a null pointer on failure.
  return localtime_s(out, &t) == 0;
#else
  return localtime_r(&t, out) != nullptr;
#endif
}

std::string time_of_day(std::int64_t since_ms, std::time_t now) {
  std::tm since{}, today{};
  // An empty result tells tray_state to leave out the "since" part.
  if (!local_time(static_cast<std::time_t>(since_ms / 1000), &since) || !local_time(now, &today)) return "";
  // The day of the year repeats annually, so the year is compared as well.
  const bool same_day = since.tm_year == today.tm_year && since.tm_yday == today.tm_yday;
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, same_day ? "%H:%M" : "%Y-%m-%d %H:%M", &since);
  return std::string(text, n);
}

}  // namespace

std::optional<WatchStatus> watch_status_named(const std::string& name) {
  if (name == "watching") return WatchStatus::watching;
  if (name == "signed_out") return WatchStatus::signed_out;
  if (name == "unreachable") return WatchStatus::unreachable;
  return std::nullopt;
}

std::string shown_account(const std::string& account) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t at = 0; at < account.size() && chars < kMostAccountChars;) {
    std::size_t length = sequence_length(static_cast<unsigned char>(account[at]));
    if (length == 0 || at + length > account.size()) break;  // not UTF-8: the rest is dropped
    // Setting length to 0 marks a bad continuation byte and also ends this loop, as i < length no
    // longer holds.
    for (std::size_t i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(account[at + i]) & 0xC0) != 0x80) length = 0;
    if (length == 0) break;
    const std::uint32_t c = code_point(account, at, length);
    // Indexed by sequence length, this is the smallest value that needs that many bytes. E0 80 80
    // decodes to 0, below 0x800, and is rejected.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) break;  // overlong or no character
    // Skipped characters do not count towards the limit, which is in code points, so the result
    // can be longer than 80 bytes.
    if (!hidden_or_misleading(c)) {
      out.append(account, at, length);
      ++chars;
    }
    at += length;
  }
  return out;
}

shell::TrayState tray_state(WatchStatus status, const std::string& account, std::optional<std::int64_t> since_ms,
                            std::time_t now) {
  shell::TrayState state;
  switch (status) {
    case WatchStatus::watching: {
      const std::string shown = shown_account(account);
      state.tooltip = shown.empty() ? "Kestrova: watching for bookings"
                                    : "Kestrova: watching for bookings for " + shown;
      break;
    }
    case WatchStatus::signed_out:
      state.tooltip = "Kestrova: signed out. Sign in to get booking notifications.";
      // Only this state sets the flag; the others keep TrayState's default.
      state.needs_attention = true;
      break;
    case WatchStatus::unreachable: {
      // A missing or negative time is treated as unknown, while 0 is still a valid moment.
      const std::string since = since_ms && *since_ms >= 0 ? time_of_day(*since_ms, now) : "";
      state.tooltip = since.empty() ? "Kestrova: cannot reach the service"
                                    : "Kestrova: cannot reach the service since " + since;
      break;
    }
  }
  return state;
}

}  // namespace kv::commands
