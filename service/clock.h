#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The times the service keeps: 0000-01-01T00:00:00.000Z to 9999-12-31T23:59:59.999Z, the years
// the ISO form writes with four digits. Whatever comes in (requests, the state file) is held to
// this range, so sums of a time and a duration stay far inside int64_t.
inline constexpr int64_t kMinTimeMs = -62167219200000;
inline constexpr int64_t kMaxTimeMs = 253402300799999;

int64_t nowMs();

bool isKeptTime(int64_t ms);

// `ms` plus `minutes`, or nothing when the sum overflows or leaves the kept range.
std::optional<int64_t> addMinutes(int64_t ms, int64_t minutes);

// "2026-12-13T19:05:02.123Z": the form the page writes and compares as text.
std::string isoMs(int64_t ms);

// "20261213T190502Z", the UTC date-time form of iCalendar.
std::string icalUtc(int64_t ms);

// Reads "YYYY-MM-DDTHH:MM[:SS[.fff…]]" with an optional "Z" or "±HH:MM" (none counts as UTC).
// A time outside the kept range (an offset can push year 0000 or 9999 past it) is refused.
std::optional<int64_t> parseIso(std::string_view text);
