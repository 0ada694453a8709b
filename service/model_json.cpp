#include "model_json.h"

#include <algorithm>

#include "clock.h"

using nlohmann::json;

json eventTypeView(const EventType& e) { return {{"name", e.name}, {"slug", e.slug}, {"durationMin", e.durationMin}}; }

json identityView(const Identity& i) {
  json eventTypes = json::array();
  for (auto& e : i.eventTypes) eventTypes.push_back(eventTypeView(e));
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

json saveData(const Data& data) {
  json accounts = json::array();
  for (auto& a : data.accounts) {
    json identities = json::array();
    for (auto& i : a->identities) {
      json saved = identityView(i);
      saved["disconnectedAtMs"] = i.disconnectedAtMs ? json(*i.disconnectedAtMs) : json(nullptr);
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

void loadData(const json& saved, Data& data) {
  data.accounts.clear();
  for (auto& a : saved.at("accounts")) {
    auto account = std::make_unique<Account>();
    account->email = a.at("email").get<std::string>();
    account->tokens = a.at("tokens").get<std::vector<std::string>>();
    account->blockingEnabled = a.at("blockingEnabled").get<bool>();
    account->feedName = a.at("feedName").get<std::string>();
    account->consentCount = a.value("consentCount", 0);
    for (auto& i : a.at("identities")) {
      Identity identity;
      identity.email = i.at("email").get<std::string>();
      identity.label = i.at("label").get<std::string>();
      identity.slug = i.at("slug").get<std::string>();
      identity.provider = i.at("provider").get<std::string>();
      identity.publicToken = i.at("publicToken").get<std::string>();
      identity.timezone = i.value("timezone", "UTC");
      for (auto& e : i.at("eventTypes"))
        identity.eventTypes.push_back(
            {e.at("name").get<std::string>(), e.at("slug").get<std::string>(), e.at("durationMin").get<int>()});
      if (i.at("tokenErrorMessage").is_string()) identity.tokenErrorMessage = i["tokenErrorMessage"].get<std::string>();
      if (i.at("disconnectedAtMs").is_number()) identity.disconnectedAtMs = i["disconnectedAtMs"].get<int64_t>();
      identity.oauthState = i.value("oauthState", "");
      account->identities.push_back(std::move(identity));
    }
    for (auto& b : a.at("bookings")) {
      Booking booking;
      booking.id = b.at("id").get<std::string>();
      booking.createdAtMs = b.at("createdAtMs").get<int64_t>();
      booking.status = b.at("status").get<std::string>();
      booking.startMs = b.at("startMs").get<int64_t>();
      booking.durationMin = b.at("durationMin").get<int>();
      booking.eventTypeName = b.at("eventTypeName").get<std::string>();
      booking.inviteeName = b.at("inviteeName").get<std::string>();
      booking.inviteeEmail = b.value("inviteeEmail", "");
      booking.identityLabel = b.at("identityLabel").get<std::string>();
      booking.identitySlug = b.value("identitySlug", "");
      data.lastCreatedMs = std::max(data.lastCreatedMs, booking.createdAtMs);
      account->bookings.push_back(std::move(booking));
    }
    data.accounts.push_back(std::move(account));
  }
}
