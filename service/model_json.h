#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "model.h"

// What the API shows of the records.
nlohmann::json identityView(const Identity& identity);
nlohmann::json bookingView(const Booking& booking);
nlohmann::json eventTypeView(const EventType& eventType);

// A JSON whole number (written without fraction or exponent) from `min` to `max`; nothing for
// any other value, so nothing out of range is ever converted or wrapped.
std::optional<int64_t> wholeNumber(const nlohmann::json& value, int64_t min, int64_t max);

// The --state file: accounts with everything needed to carry on after a restart.
nlohmann::json saveData(const Data& data);
// Throws (nlohmann::json::exception or std::runtime_error, naming the field) on a file that
// does not have the saved shape or holds a number out of its field's range; `data` is then
// left as it was.
void loadData(const nlohmann::json& saved, Data& data);
