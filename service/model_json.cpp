/*
 * Turns the records into JSON for API answers and the state file, and reads the state file back
 * into records. Saving starts from the API views and adds what a reload needs, such as raw
 * millisecond times; loading reads those raw times and ignores the formatted ones. While loading,
 * a small reader carries the path of the element at hand, so that a refusal can say where it is.
 * The result is collected in a fresh Data that replaces the caller's only once everything has been
 * accepted.
 */
#include "model_json.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "clock.h"

using nlohmann::json;

json eventTypeView(const EventType& e) { return {{"name", e.name}, {"slug", e.slug}, {"durationMin", e.durationMin}}; }

json identityView(const Identity& i) {
  // Made an array up front, so an identity without event types gives [] rather than null, which
  // the state reader would refuse as a list.
  json eventTypes = json::array();
  for (auto& e : i.eventTypes) eventTypes.push_back(eventTypeView(e));
  // Both optional values are written as null when unset, so their keys are present in every view;
  // textOrNull refuses a missing key.
  return {{"email", i.email},
          {"label", i.label},
          {"slug", i.slug},
          {"provider", i.provider},
          {"publicToken", i.publicToken},
          {"timezone", i.timezone},
          {"eventTypes", eventTypes},
          {"tokenErrorMessage", i.tokenErrorMessage ? json(*i.tokenErrorMessage) : json(nullptr)},
          {"disconnectedAt", i.disconnectedAtMs ? json(isoMs(*i.disconnectedAtMs)) : json(nullptr)}};
}

json bookingView(const Booking& b) {
  return {{"id", b.id},
          {"createdAt", isoMs(b.createdAtMs)},
          {"status", b.status},
          {"startTs", isoMs(b.startMs)},
          {"durationMin", b.durationMin},
          {"eventTypeName", b.eventTypeName},
          {"inviteeName", b.inviteeName},
          {"inviteeEmail", b.inviteeEmail},
          {"identityLabel", b.identityLabel},
          {"identitySlug", b.identitySlug}};
}

// The sign-in codes and lastCreatedMs are not written; loadData works the latter out again from
// the bookings.
json saveData(const Data& data) {
  json accounts = json::array();
  for (auto& a : data.accounts) {
    json identities = json::array();
    for (auto& i : a->identities) {
      json saved = identityView(i);
      // readIdentity takes the time from this number, not from the formatted "disconnectedAt" in
      // the view, and needs the key even when it is null.
      saved["disconnectedAtMs"] = i.disconnectedAtMs ? json(*i.disconnectedAtMs) : json(nullptr);
      // Kept out of the API view and added just here, so a consent outstanding at a restart can
      // still be matched to its identity.
      saved["oauthState"] = i.oauthState;
      identities.push_back(saved);
    }
    json bookings = json::array();
    for (auto& b : a->bookings) {
      json saved = bookingView(b);
      saved["createdAtMs"] = b.createdAtMs;
      saved["startMs"] = b.startMs;
      bookings.push_back(saved);
    }
    accounts.push_back({{"email", a->email},
                        {"tokens", a->tokens},
                        {"identities", identities},
                        {"bookings", bookings},
                        {"blockingEnabled", a->blockingEnabled},
                        {"feedName", a->feedName},
                        {"consentCount", a->consentCount}});
  }
  return {{"accounts", accounts}};
}

namespace {

// The state file's reader: every field is checked for its type and, for numbers, its range; the
// message names the field ("accounts[0].bookings[2].durationMin").
class Reader {
 public:
  explicit Reader(std::string where) : where_(std::move(where)) {}
  // Gives a new reader one level deeper and leaves this one as it is: in("bookings", 2) at
  // "state.accounts[0]" gives "state.accounts[0].bookings[2]".
  Reader in(const char* key, size_t index) const {
    return Reader(where_ + "." + key + "[" + std::to_string(index) + "]");
  }

  // An empty `field` blames the element itself, as in "state.accounts[0].tokens[1] must be a
  // text". It never returns, so callers may use the checked value right after it.
  [[noreturn]] void refuse(const std::string& field, const std::string& what) const {
    throw std::runtime_error(where_ + (field.empty() ? "" : "." + field) + " " + what);
  }

  const json& field(const json& object, const char* key) const {
    // Without this check, find() on a list or a number would give end() and the message would
    // wrongly speak of a missing key.
    if (!object.is_object()) refuse("", "must be an object");
    auto it = object.find(key);
    if (it == object.end()) refuse(key, "is missing");
    return *it;
  }
  const json& list(const json& object, const char* key) const {
    const json& value = field(object, key);
    if (!value.is_array()) refuse(key, "must be a list");
    return value;
  }
  std::string text(const json& object, const char* key) const {
    const json& value = field(object, key);
    if (!value.is_string()) refuse(key, "must be a text");
    return value.get<std::string>();
  }
  // A text that older files may lack.
  std::string text(const json& object, const char* key, const char* fallback) const {
    // Only absence gives the fallback; a key that is present with null is still refused.
    // contains() is also false for a non-object, so callers read a required field first.
    return object.contains(key) ? text(object, key) : fallback;
  }
  std::optional<std::string> textOrNull(const json& object, const char* key) const {
    const json& value = field(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) refuse(key, "must be a text or null");
    return value.get<std::string>();
  }
  bool flag(const json& object, const char* key) const {
    const json& value = field(object, key);
    if (!value.is_boolean()) refuse(key, "must be true or false");
    return value.get<bool>();
  }
  int64_t number(const json& value, const char* key, int64_t min, int64_t max) const {
    auto n = wholeNumber(value, min, max);
    if (!n) refuse(key, "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return *n;
  }
  // A number that older files may lack.
  int64_t number(const json& object, const char* key, int64_t min, int64_t max, int64_t fallback) const {
    // The four-argument overload takes the value itself and uses the key just for the message,
    // hence the lookup here.
    return object.contains(key) ? number(field(object, key), key, min, max) : fallback;
  }
  int64_t time(const json& value, const char* key) const {
    auto ms = wholeNumber(value, kMinTimeMs, kMaxTimeMs);
    if (!ms) refuse(key, "must be a time in whole milliseconds from 0000-01-01 to 9999-12-31");
    return *ms;
  }
  int duration(const json& object, const char* key) const {
    // The cast loses nothing, as the range check leaves 5 to 480.
    return static_cast<int>(number(field(object, key), key, kMinDurationMin, kMaxDurationMin));
  }

 private:
  std::string where_;
};

Identity readIdentity(const Reader& r, const json& i) {
  Identity identity;
  identity.email = r.text(i, "email");
  identity.label = r.text(i, "label");
  identity.slug = r.text(i, "slug");
  identity.provider = r.text(i, "provider");
  identity.publicToken = r.text(i, "publicToken");
  identity.timezone = r.text(i, "timezone", "UTC");
  const json& eventTypes = r.list(i, "eventTypes");
  for (size_t n = 0; n < eventTypes.size(); ++n) {
    const Reader e = r.in("eventTypes", n);
    const json& saved = eventTypes[n];
    identity.eventTypes.push_back({e.text(saved, "name"), e.text(saved, "slug"), e.duration(saved, "durationMin")});
  }
  identity.tokenErrorMessage = r.textOrNull(i, "tokenErrorMessage");
  // The key must be there, and null means the identity is still connected.
  const json& disconnected = r.field(i, "disconnectedAtMs");
  if (!disconnected.is_null()) identity.disconnectedAtMs = r.time(disconnected, "disconnectedAtMs");
  identity.oauthState = r.text(i, "oauthState", "");
  return identity;
}

Booking readBooking(const Reader& r, const json& b) {
  Booking booking;
  booking.id = r.text(b, "id");
  booking.createdAtMs = r.time(r.field(b, "createdAtMs"), "createdAtMs");
  booking.status = r.text(b, "status");
  booking.startMs = r.time(r.field(b, "startMs"), "startMs");
  // Has to be read before the end is checked: a start ten minutes before the limit and a length of
  // 30 each pass alone, but not together.
  booking.durationMin = r.duration(b, "durationMin");
  // The feed writes the end: it must be a time too.
  if (!addMinutes(booking.startMs, booking.durationMin)) r.refuse("startMs", "plus durationMin ends after 9999-12-31");
  booking.eventTypeName = r.text(b, "eventTypeName");
  booking.inviteeName = r.text(b, "inviteeName");
  booking.inviteeEmail = r.text(b, "inviteeEmail", "");
  booking.identityLabel = r.text(b, "identityLabel");
  booking.identitySlug = r.text(b, "identitySlug", "");
  return booking;
}

}  // namespace

std::optional<int64_t> wholeNumber(const json& value, int64_t min, int64_t max) {
  // Positive literals parse as unsigned, negative ones as signed; fractions and exponents as
  // floating point, which is refused outright (no float-to-integer conversion).
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    // A negative max is ruled out first, because cast to unsigned it would become huge and let
    // every n through. Once n <= max holds, the cast to int64_t is exact.
    if (max < 0 || n > static_cast<uint64_t>(max) || static_cast<int64_t>(n) < min) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  // Also true for unsigned values, but those have all returned above, so only signed ones get
  // here.
  if (value.is_number_integer()) {
    const int64_t n = value.get<int64_t>();
    if (n < min || n > max) return std::nullopt;
    return n;
  }
  // 30.0 ends up here, as do texts, booleans and null.
  return std::nullopt;
}

void loadData(const json& saved, Data& data) {
  const Reader top("state");
  Data loaded;
  const json& accounts = top.list(saved, "accounts");
  for (size_t n = 0; n < accounts.size(); ++n) {
    const Reader r = top.in("accounts", n);
    const json& a = accounts[n];
    auto account = std::make_unique<Account>();
    account->email = r.text(a, "email");
    const json& tokens = r.list(a, "tokens");
    for (size_t t = 0; t < tokens.size(); ++t) {
      // Tokens are bare texts without a key, so the path is extended by the index and the field
      // left empty.
      if (!tokens[t].is_string()) r.in("tokens", t).refuse("", "must be a text");
      account->tokens.push_back(tokens[t].get<std::string>());
    }
    account->blockingEnabled = r.flag(a, "blockingEnabled");
    account->feedName = r.text(a, "feedName");
    account->consentCount = static_cast<int>(r.number(a, "consentCount", 0, INT_MAX, 0));
    const json& identities = r.list(a, "identities");
    for (size_t i = 0; i < identities.size(); ++i)
      account->identities.push_back(readIdentity(r.in("identities", i), identities[i]));
    const json& bookings = r.list(a, "bookings");
    for (size_t b = 0; b < bookings.size(); ++b) {
      Booking booking = readBooking(r.in("bookings", b), bookings[b]);
      // The highest stamp over all accounts, so that new bookings can be stamped after every
      // loaded one: 900, 1000 and 950 leave 1000. It starts from 0.
      loaded.lastCreatedMs = std::max(loaded.lastCreatedMs, booking.createdAtMs);
      account->bookings.push_back(std::move(booking));
    }
    loaded.accounts.push_back(std::move(account));
  }
  // Reached only if nothing was refused. It also drops any sign-in codes `data` held, as `loaded`
  // has none.
  data = std::move(loaded);
}
