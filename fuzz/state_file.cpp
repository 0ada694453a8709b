// The local service's --state file reader, on any text: it either refuses the file (not JSON,
// or a named field) or loads records that the service can write back and read again
// the same, whose times all print, and whose bookings all end inside the times it keeps.
#include "../service/clock.h"
#include "../service/ical.h"
#include "../service/model_json.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  nlohmann::json saved;
  try {
    saved = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    // Not JSON, or a number past a double ("1e9999"): the service refuses those files too.
    return 0;
  }
  Data loaded;
  try {
    loadData(saved, loaded);
  } catch (const std::runtime_error&) {
    // Every refusal is the reader's own, naming a field; no other exception escapes it.
    return 0;
  }
  const nlohmann::json again = saveData(loaded);
  Data reloaded;
  loadData(again, reloaded);
  FUZZ_CHECK(saveData(reloaded) == again);
  for (const auto& account : loaded.accounts) {
    for (const auto& booking : account->bookings) {
      FUZZ_CHECK(isKeptTime(booking.createdAtMs) && isKeptTime(booking.startMs));
      FUZZ_CHECK(booking.createdAtMs <= loaded.lastCreatedMs);
      FUZZ_CHECK(addMinutes(booking.startMs, booking.durationMin).has_value());
      FUZZ_CHECK(parseIso(isoMs(booking.createdAtMs)) == booking.createdAtMs);
    }
    // Every booking is one event of the feed (texts cannot begin a line: CR is dropped, LF escaped).
    const std::string calendar = writeCalendar(*account);
    const std::string begin = "\r\nBEGIN:VEVENT\r\n";
    size_t events = 0;
    for (size_t at = calendar.find(begin); at != std::string::npos; at = calendar.find(begin, at + 1)) ++events;
    FUZZ_CHECK(events == account->bookings.size());
  }
  return 0;
}
