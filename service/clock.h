#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

int64_t nowMs();

// "2026-12-13T19:05:02.123Z": the form the page writes and compares as text.
std::string isoMs(int64_t ms);

// "20261213T190502Z", the UTC date-time form of iCalendar.
std::string icalUtc(int64_t ms);

// Reads "YYYY-MM-DDTHH:MM[:SS[.fff…]]" with an optional "Z" or "±HH:MM" (none counts as UTC).
std::optional<int64_t> parseIso(std::string_view text);
