/*
 * Holds the rules for accounts, their identities, tokens and bookings, all in memory. Signing in
 * finds or makes an account, tokens and public names lead back to it, and bookings are stamped in
 * rising order. Lookups return pointers into the data, or null when nothing matches. Nothing here
 * locks or saves, so callers do both.
 */
#include "model.h"

#include <algorithm>

#include "checked.h"
#include "clock.h"
#include "crypto.h"

std::string lowerAscii(std::string text) {
  // Changes A to Z only, whatever the locale, and leaves the bytes of UTF-8 sequences alone.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string slugify(const std::string& text) {
  std::string out;
  for (char c : lowerAscii(text)) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // A run of other characters becomes one "-", and none is put at the start: "Ann & Bob's" gives
    // "ann-bob-s".
    if (keep) out += c;
    else if (!out.empty() && out.back() != '-') out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.size() > 40) out.resize(40);
  // A text without ASCII letters or digits still gets a usable slug.
  return out.empty() ? "item" : out;
}

bool looksLikeEmail(const std::string& text) {
  auto at = text.find('@');
  // Needs something on both sides of the "@"; the next test refuses a second one.
  if (at == std::string::npos || at == 0 || at + 1 >= text.size() || text.size() > 254) return false;
  if (text.find('@', at + 1) != std::string::npos) return false;
  for (unsigned char c : text)
    if (c <= ' ' || c == '<' || c == '>' || c == '"' || c == '\\' || c == 0x7f) return false;
  return true;
}

std::vector<EventType> defaultEventTypes() { return {{"Intro call", "intro", 15}, {"Meeting", "meeting", 30}}; }

Identity* findIdentity(Account& account, const std::string& slug) {
  for (auto& identity : account.identities)
    if (identity.slug == slug) return &identity;
  return nullptr;
}

Identity* primaryIdentity(Account& account) {
  // A search anchored at position 0 tests for the prefix that addPendingIdentity gives its
  // placeholder addresses. When every identity is still pending the first one serves, and null
  // means there are none.
  for (auto& identity : account.identities)
    if (identity.email.rfind("pending-", 0) != 0) return &identity;
  return account.identities.empty() ? nullptr : &account.identities.front();
}

Account* Data::accountByEmail(const std::string& email) {
  std::string key = lowerAscii(email);
  for (auto& account : accounts)
    if (lowerAscii(account->email) == key) return account.get();
  return nullptr;
}

Account* Data::accountByToken(const std::string& token) {
  // bearerToken returns an empty text when a request has no token, which must not match any
  // account.
  if (token.empty()) return nullptr;
  for (auto& account : accounts)
    for (auto& t : account->tokens)
      if (constantTimeEquals(t, token)) return account.get();
  return nullptr;
}

Account* Data::accountByFeedName(const std::string& name) {
  for (auto& account : accounts)
    if (!name.empty() && account->feedName == name) return account.get();
  return nullptr;
}

std::string Data::uniqueSlug(const std::string& base, const std::vector<std::string>& taken) const {
  std::string slug = base;
  // Numbering starts at 2: with "meeting" and "meeting-2" taken, the result is "meeting-3".
  for (int n = 2; std::find(taken.begin(), taken.end(), slug) != taken.end(); ++n)
    slug = base + "-" + std::to_string(n);
  return slug;
}

Account& Data::signInAccount(const std::string& email, const std::string& provider) {
  // A known address, compared without regard to ASCII case, gets its account back unchanged; the
  // provider then plays no part.
  if (Account* existing = accountByEmail(email)) return *existing;
  auto account = std::make_unique<Account>();
  account->email = email;
  account->feedName = randomHex(16);
  Identity first;
  first.email = email;
  first.provider = provider;
  first.label = provider == "microsoft" ? "Microsoft" : "Google";
  first.slug = slugify(email.substr(0, email.find('@')));
  first.publicToken = randomHex(10);
  first.eventTypes = defaultEventTypes();
  account->identities.push_back(std::move(first));
  // Accounts are held by pointer, so references to them stay good when this list grows.
  accounts.push_back(std::move(account));
  return *accounts.back();
}

std::string Data::issueToken(Account& account) {
  std::string token = randomBase64url(32);
  account.tokens.push_back(token);
  return token;
}

void Data::revokeToken(const std::string& token) {
  // Goes through every account and does nothing for an unknown token.
  for (auto& account : accounts)
    std::erase_if(account->tokens, [&](const std::string& t) { return constantTimeEquals(t, token); });
}

Identity& Data::addPendingIdentity(Account& account, const std::string& label, const std::string& timezone) {
  std::vector<std::string> taken;
  for (auto& identity : account.identities) taken.push_back(identity.slug);
  Identity identity;
  identity.email = "pending-" + randomHex(8);
  identity.label = label;
  identity.slug = uniqueSlug(slugify(label), taken);
  identity.provider = "google";
  identity.publicToken = randomHex(10);
  identity.timezone = timezone.empty() ? "UTC" : timezone;
  identity.eventTypes = defaultEventTypes();
  // The sign-in state that identityByOauthState later uses to find this identity again.
  identity.oauthState = randomBase64url(24);
  account.identities.push_back(std::move(identity));
  return account.identities.back();
}

std::pair<Account*, Identity*> Data::identityByOauthState(const std::string& state) {
  if (state.empty()) return {nullptr, nullptr};
  for (auto& account : accounts)
    for (auto& identity : account->identities)
      if (!identity.oauthState.empty() && constantTimeEquals(identity.oauthState, state))
        return {account.get(), &identity};
  return {nullptr, nullptr};
}

std::pair<Account*, Identity*> Data::identityByPublicToken(const std::string& publicToken) {
  for (auto& account : accounts)
    for (auto& identity : account->identities)
      if (!publicToken.empty() && identity.publicToken == publicToken) return {account.get(), &identity};
  return {nullptr, nullptr};
}

Booking* Data::addBooking(Account& account, const Identity* identity, Booking booking) {
  // Creation times must rise strictly, even when the clock stands still or goes back: after 1000,
  // a clock at 990 gives 1001. Null is returned if the next stamp would overflow or leave the kept
  // range, before anything has changed.
  const std::optional<int64_t> next = checkedAdd<int64_t>(lastCreatedMs, 1);
  if (!next) return nullptr;
  const int64_t stamp = std::max(nowMs(), *next);
  if (!isKeptTime(stamp)) return nullptr;
  lastCreatedMs = stamp;
  booking.createdAtMs = stamp;
  booking.id = randomHex(8);
  // The label and slug are copied into the booking, so it does not depend on the identity
  // afterwards. Without an identity, the caller's values stay.
  if (identity) {
    booking.identityLabel = identity->label;
    booking.identitySlug = identity->slug;
  }
  account.bookings.push_back(std::move(booking));
  return &account.bookings.back();
}
