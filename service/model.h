#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Booking lengths the service takes, in minutes, from a request or the state file.
inline constexpr int kMinDurationMin = 5;
inline constexpr int kMaxDurationMin = 480;
inline constexpr const char* kDurationError = "durationMin must be a whole number from 5 to 480";

struct EventType {
  std::string name;
  std::string slug;
  int durationMin = 30;
};

struct Identity {
  std::string email;  // "pending-…" until the browser consent has finished
  std::string label;
  std::string slug;
  std::string provider;  // "google" or "microsoft"
  std::string publicToken;
  std::string timezone = "UTC";
  std::vector<EventType> eventTypes;
  std::optional<std::string> tokenErrorMessage;
  std::optional<int64_t> disconnectedAtMs;
  std::string oauthState;  // set while a consent is outstanding
};

struct Booking {
  std::string id;
  int64_t createdAtMs = 0;
  std::string status = "confirmed";
  int64_t startMs = 0;
  int durationMin = 30;
  std::string eventTypeName;
  std::string inviteeName;
  std::string inviteeEmail;
  std::string identityLabel;
  std::string identitySlug;
};

struct Account {
  std::string email;
  std::vector<std::string> tokens;
  std::vector<Identity> identities;
  std::vector<Booking> bookings;
  bool blockingEnabled = false;
  std::string feedName;
  int consentCount = 0;  // numbers the e-mails made up by --auto-consent
};

struct SignInCode {
  std::string challenge;
  std::string email;
  std::string provider;
  int64_t issuedMs = 0;
  bool used = false;
};

// Everything the service knows. Not thread-safe by itself: Store guards it.
struct Data {
  std::vector<std::unique_ptr<Account>> accounts;
  std::map<std::string, SignInCode> codes;  // one-time sign-in codes; never persisted
  int64_t lastCreatedMs = 0;

  Account* accountByEmail(const std::string& email);
  Account* accountByToken(const std::string& token);
  Account* accountByFeedName(const std::string& name);

  // The account signing in for the first time gets its calendar as the first identity.
  Account& signInAccount(const std::string& email, const std::string& provider);
  std::string issueToken(Account& account);
  void revokeToken(const std::string& token);

  Identity& addPendingIdentity(Account& account, const std::string& label, const std::string& timezone);
  // The identity waiting for the consent that carries this state, and its account.
  std::pair<Account*, Identity*> identityByOauthState(const std::string& state);
  std::pair<Account*, Identity*> identityByPublicToken(const std::string& publicToken);

  // createdAt stamps strictly increase, so "created after <last seen>" never skips a booking.
  // Nothing when no later stamp is a time the service keeps (a clock or a state past 9999).
  Booking* addBooking(Account& account, const Identity* identity, Booking booking);

  std::string uniqueSlug(const std::string& base, const std::vector<std::string>& taken) const;
};

Identity* findIdentity(Account& account, const std::string& slug);
// The first identity that has finished its consent (or the first one at all).
Identity* primaryIdentity(Account& account);
std::string lowerAscii(std::string text);
std::string slugify(const std::string& text);
bool looksLikeEmail(const std::string& text);
std::vector<EventType> defaultEventTypes();
