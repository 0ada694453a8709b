/*
 * Converts between milliseconds since 1970 in UTC and calendar text, without the C library's time
 * zone functions. Formatting goes through split(), which cuts a time into days and a remainder and
 * has civilFromDays find the date. parseIso goes the other way through daysFromCivil. Results of
 * parseIso and addMinutes must also pass isKeptTime, whereas the formatters take any int64_t.
 */
#include "clock.h"

#include <chrono>
#include <cstdio>

#include "checked.h"

namespace {

constexpr int64_t kDayMs = 86400000;

// Howard Hinnant's civil calendar conversions, valid far beyond any booking date. split() hands
// civilFromDays at most INT64_MAX / 86400000 days either way, parseIso daysFromCivil four-digit years.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097
  // + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The -3 wraps in unsigned arithmetic and still gives the right month number: March is 0,
  // February 11.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Shifting negative values first makes the division round down, so doe stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. Day 1460 is the leap day closing year 3: (1460
  // - 1) / 365 is 3, where a plain division would give 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

struct Parts {
  int64_t year;
  unsigned month, day, hour, minute, second, milli;
};

Parts split(int64_t ms) {
  // Floor division without negating: every int64_t has a date, even INT64_MIN.
  int64_t days = ms / kDayMs, rest = ms % kDayMs;
  // For ms = -1 the division leaves 0 days and -1; this makes it day -1 and 86399999, the last
  // millisecond of 1969.
  if (rest < 0) {
    rest += kDayMs;
    --days;
  }
  Parts p{};
  civilFromDays(days, p.year, p.month, p.day);
  p.hour = static_cast<unsigned>(rest / 3600000);
  p.minute = static_cast<unsigned>(rest / 60000 % 60);
  p.second = static_cast<unsigned>(rest / 1000 % 60);
  p.milli = static_cast<unsigned>(rest % 1000);
  return p;
}

// Reads exactly count digits, with no sign or space allowed. On failure out may be partly written,
// so callers must not use it then.
bool digits(std::string_view text, size_t at, size_t count, unsigned& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

}  // namespace

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool isKeptTime(int64_t ms) { return ms >= kMinTimeMs && ms <= kMaxTimeMs; }

// Negative minutes move the time back. Overflow and a result outside the kept range both give
// nullopt.
std::optional<int64_t> addMinutes(int64_t ms, int64_t minutes) {
  auto span = checkedMul<int64_t>(minutes, 60000);
  auto sum = span ? checkedAdd(ms, *span) : std::nullopt;
  if (!sum || !isKeptTime(*sum)) return std::nullopt;
  return sum;
}

std::string isoMs(int64_t ms) {
  Parts p = split(ms);
  // The earliest int64_t time has a signed nine-digit year and takes 30 characters, so the buffer
  // holds every value.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<long long>(p.year), p.month,
                p.day, p.hour, p.minute, p.second, p.milli);
  return buf;
}

// Milliseconds are dropped, which rounds down to the second, also before 1970.
std::string icalUtc(int64_t ms) {
  Parts p = split(ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld%02u%02uT%02u%02u%02uZ", static_cast<long long>(p.year), p.month, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

// Accepts date, hour and minute, then optional seconds, fraction and zone. Text without a zone is
// read as UTC.
std::optional<int64_t> parseIso(std::string_view t) {
  unsigned year, month, day, hour, minute, second = 0, milli = 0;
  // The length test stands before the first direct index; the 16 characters it demands cover every
  // position read here.
  if (!digits(t, 0, 4, year) || t.size() < 16 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !digits(t, 11, 2, hour) ||
      t[13] != ':' || !digits(t, 14, 2, minute))
    return std::nullopt;
  size_t at = 16;
  if (at < t.size() && t[at] == ':') {
    if (!digits(t, at + 1, 2, second)) return std::nullopt;
    at += 3;
    if (at < t.size() && t[at] == '.') {
      size_t start = ++at;
      unsigned scale = 100;
      // Digits past the third are consumed but add nothing, as scale has reached 0: ".5" gives 500
      // and ".1239" gives 123.
      while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
        milli += static_cast<unsigned>(t[at] - '0') * scale;
        scale /= 10;
        ++at;
      }
      if (at == start) return std::nullopt;
    }
  }
  int64_t offsetMin = 0;
  if (at < t.size()) {
    // The zone must end the text. In the offset form the length is tested before t[at + 3] is
    // read.
    if ((t[at] == 'Z' || t[at] == 'z') && at + 1 == t.size()) {
      at = t.size();
    } else if ((t[at] == '+' || t[at] == '-') && at + 6 == t.size() && t[at + 3] == ':') {
      unsigned oh, om;
      if (!digits(t, at + 1, 2, oh) || !digits(t, at + 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
      offsetMin = (t[at] == '-' ? -1 : 1) * static_cast<int64_t>(oh * 60 + om);
      at = t.size();
    } else {
      return std::nullopt;
    }
  }
  static const unsigned monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes monthDays. February passes with 29 here and is settled
  // by the leap year test below. A leap second, 60, is refused.
  if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  // Four-digit years keep this far from overflow; checked all the same.
  std::optional<int64_t> minutes = checkedMul<int64_t>(daysFromCivil(year, month, day), 24 * 60);
  // The offset is subtracted to reach UTC, so 10:00+02:00 becomes 08:00. The cast keeps the sum
  // signed: 00:30+01:00 gives -30 minutes, which falls on the day before.
  if (minutes) minutes = checkedAdd<int64_t>(*minutes, int64_t(hour) * 60 + minute - offsetMin);
  std::optional<int64_t> ms = minutes ? checkedMul<int64_t>(*minutes, 60000) : std::nullopt;
  if (ms) ms = checkedAdd<int64_t>(*ms, int64_t(second) * 1000 + milli);
  if (!ms || !isKeptTime(*ms)) return std::nullopt;
  return ms;
}
