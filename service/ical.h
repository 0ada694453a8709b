#pragma once

#include <string>
#include <string_view>

#include "model.h"

// The account's bookings as an iCalendar (RFC 5545) document with CRLF line ends.
std::string writeCalendar(const Account& account);

// TEXT value escaping of RFC 5545 3.3.11.
std::string escapeIcalText(std::string_view text);

// One content line, folded at 75 octets without splitting a UTF-8 sequence, ending in CRLF.
std::string foldIcalLine(std::string_view line);
