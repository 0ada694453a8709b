#include "ical.h"

#include <algorithm>

#include "clock.h"

std::string escapeIcalText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      case '\n': out += "\\n"; break;
      case '\r': break;
      default:
        // Other control characters are not allowed in TEXT values.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
  return out;
}

std::string foldIcalLine(std::string_view line) {
  std::string out;
  size_t width = 0;  // octets on the current physical line
  for (size_t i = 0; i < line.size();) {
    size_t len = 1;
    unsigned char lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    len = std::min(len, line.size() - i);
    if (width + len > 75) {
      out += "\r\n ";
      width = 1;
    }
    out.append(line.substr(i, len));
    width += len;
    i += len;
  }
  out += "\r\n";
  return out;
}

std::string writeCalendar(const Account& account) {
  std::string out;
  auto line = [&](std::string_view text) { out += foldIcalLine(text); };
  line("BEGIN:VCALENDAR");
  line("VERSION:2.0");
  line("PRODID:-//Kestrova//Devservice//EN");
  line("CALSCALE:GREGORIAN");
  line("METHOD:PUBLISH");
  line("X-WR-CALNAME:Kestrova");
  for (auto& b : account.bookings) {
    // Bookings are checked when made and when loaded, so the end is always a time; a booking
    // whose end were not would be left out rather than given a wrapped one.
    const std::optional<int64_t> endMs = addMinutes(b.startMs, b.durationMin);
    if (!endMs) continue;
    std::string who = b.inviteeName.empty() ? "Someone" : b.inviteeName;
    line("BEGIN:VEVENT");
    line("UID:" + b.id + "@kestrova-devservice");
    line("DTSTAMP:" + icalUtc(b.createdAtMs));
    line("DTSTART:" + icalUtc(b.startMs));
    line("DTEND:" + icalUtc(*endMs));
    line("SUMMARY:" + escapeIcalText(b.eventTypeName + " with " + who));
    line("DESCRIPTION:" + escapeIcalText("Booked on your " + b.identityLabel + " calendar."));
    std::string status = b.status == "confirmed"                               ? "CONFIRMED"
                         : (b.status == "cancelled" || b.status == "canceled") ? "CANCELLED"
                                                                               : "TENTATIVE";
    line("STATUS:" + status);
    line("END:VEVENT");
  }
  line("END:VCALENDAR");
  return out;
}
