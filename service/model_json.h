#pragma once

#include <nlohmann/json.hpp>

#include "model.h"

// What the API shows of the records.
nlohmann::json identityView(const Identity& identity);
nlohmann::json bookingView(const Booking& booking);
nlohmann::json eventTypeView(const EventType& eventType);

// The --state file: accounts with everything needed to carry on after a restart.
nlohmann::json saveData(const Data& data);
// Throws nlohmann::json::exception on a file that does not have the saved shape.
void loadData(const nlohmann::json& saved, Data& data);
