// A state file of the stand-in service with one account: a connected calendar with one event
// type, a calendar still waiting for its consent, and one booking. `@name@` marks the numbers
// stateWith() fills in, so that a case can put any raw JSON text there.
#pragma once

#include <string>
#include <utility>

inline const char* kStateTemplate = R"({"accounts":[{"email":"ada@example.com","tokens":["ada-token"],
  "blockingEnabled":true,"feedName":"0123456789abcdef","consentCount":@consentCount@,
  "identities":[{"email":"ada@example.com","label":"Google","slug":"ada","provider":"google",
    "publicToken":"0123456789","timezone":"UTC","tokenErrorMessage":null,"oauthState":"",
    "disconnectedAtMs":@disconnectedAtMs@,
    "eventTypes":[{"name":"Meeting","slug":"meeting","durationMin":@eventDuration@}]},
   {"email":"pending-0a1b2c3d","label":"Work","slug":"work","provider":"google","publicToken":"9876543210",
    "timezone":"UTC","tokenErrorMessage":null,"disconnectedAtMs":null,"oauthState":"consent-state",
    "eventTypes":[]}],
  "bookings":[{"id":"b1","createdAtMs":@createdAtMs@,"status":"confirmed","startMs":@startMs@,
    "durationMin":@bookingDuration@,"eventTypeName":"Meeting","inviteeName":"Grace",
    "inviteeEmail":"grace@example.com","identityLabel":"Google","identitySlug":"ada"}]}]})";

// The template with `value` for `name` and the defaults for the others (the booking was made at
// 1700000000000, 2023-11-14T22:13:20.000Z).
inline std::string stateWith(const std::string& name = "", const std::string& value = "") {
  const std::pair<std::string, std::string> defaults[] = {
      {"consentCount", "2"},        {"disconnectedAtMs", "null"},
      {"eventDuration", "30"},      {"createdAtMs", "1700000000000"},
      {"startMs", "1900000000000"}, {"bookingDuration", "45"},
  };
  std::string text = kStateTemplate;
  for (const auto& [key, fallback] : defaults) {
    const std::string mark = "@" + key + "@";
    text.replace(text.find(mark), mark.size(), key == name ? value : fallback);
  }
  return text;
}
