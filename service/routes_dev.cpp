// Controls for tests and demos. Only reachable from this machine.
#include "clock.h"
#include "http_common.h"
#include "model_json.h"

using nlohmann::json;

namespace {

// Runs f(data, account) for the account named by the body's `email`; 404 when unknown.
template <class F>
void forAccount(Context& ctx, const httplib::Request& req, httplib::Response& res, F&& f) {
  // jsonBody and stringField receive res to report their own refusals, so an empty result here
  // just ends the request. The lookup and f run in one write callback, which keeps the account
  // reference valid while f uses it.
  auto body = jsonBody(req, res);
  if (!body) return;
  auto email = stringField(*body, "email", res);
  if (!email) return;
  ctx.store.write([&](Data& data) {
    Account* account = data.accountByEmail(*email);
    if (!account) return sendError(res, 404, "no account for " + *email);
    f(data, *account, *body);
  });
}

// The identity named by `identity` (a slug), or the account's first connected one.
Identity* chosenIdentity(Account& account, const json& body, httplib::Response& res) {
  // The field is optional: an empty slug selects the default identity, while an empty optional
  // means the field was refused. Callers need only return on null, since the response is already
  // filled in.
  auto slug = stringField(body, "identity", res, false);
  if (!slug) return nullptr;
  Identity* identity = slug->empty() ? primaryIdentity(account) : findIdentity(account, *slug);
  if (!identity) sendError(res, 404, "no such identity");
  return identity;
}

}  // namespace

// The paths here start with "/dev/", the prefix by which configureServer's pre-routing handler
// applies its checks for peer, secret, origin and content type. A control registered under another
// prefix would skip them.
void addDevRoutes(httplib::Server& server, Context& ctx) {
  // A session without the browser, for tests that start signed in.
  server.Post("/dev/session", [&ctx](const httplib::Request& req, httplib::Response& res) {
    // forAccount isn't used because it answers 404 for an unknown account, whereas signInAccount
    // always yields one.
    auto body = jsonBody(req, res);
    if (!body) return;
    auto email = stringField(*body, "email", res);
    if (!email) return;
    auto provider = stringField(*body, "provider", res, false);
    if (!provider) return;
    if (!looksLikeEmail(*email)) return sendError(res, 400, "email is not an e-mail address");
    // An omitted provider arrives as an empty string, passes this check and becomes "google"
    // below.
    if (!provider->empty() && *provider != "google" && *provider != "microsoft")
      return sendError(res, 400, "provider must be google or microsoft");
    ctx.store.write([&](Data& data) {
      Account& account = data.signInAccount(*email, provider->empty() ? "google" : *provider);
      // ordered_json keeps the token ahead of the e-mail; plain json would sort the keys.
      nlohmann::ordered_json session = {{"token", data.issueToken(account)}, {"email", account.email}};
      res.status = 200;
      res.set_content(session.dump(), "application/json");
    });
  });

  server.Post("/dev/bookings", [&ctx](const httplib::Request& req, httplib::Response& res) {
    forAccount(ctx, req, res, [&](Data& data, Account& account, const json& body) {
      Identity* identity = chosenIdentity(account, body, res);
      if (!identity) return;
      Booking booking;
      // value() uses its default only when a key is absent; a key of the wrong type throws.
      // Catching that here gives the client a 400 instead of the general handler's 500.
      try {
        // The first event type supplies the default name; the empty check keeps index 0 valid.
        booking.eventTypeName = body.value(
            "eventTypeName", identity->eventTypes.empty() ? std::string("Meeting") : identity->eventTypes[0].name);
        booking.inviteeName = body.value("inviteeName", std::string("Ada Lovelace"));
        booking.inviteeEmail = body.value("inviteeEmail", std::string("ada@example.com"));
        booking.status = body.value("status", std::string("confirmed"));
        // As for event types: only a whole number in range is converted, never a float or a wider one.
        if (auto duration = body.find("durationMin"); duration != body.end()) {
          // The range is checked before the narrowing to int. When the field is absent, the
          // booking keeps its own default duration.
          auto minutes = wholeNumber(*duration, kMinDurationMin, kMaxDurationMin);
          if (!minutes) return sendError(res, 400, kDurationError);
          booking.durationMin = static_cast<int>(*minutes);
        }
        // The default is this hour, rounded down, plus 24 hours: at 10:40 it gives 10:00 tomorrow.
        // It is formatted as text so that default and supplied times go through the same parsing.
        std::string start = body.value("startTs", isoMs(nowMs() / 3600000 * 3600000 + 24 * 3600000));
        auto startMs = parseIso(start);
        if (!startMs) return sendError(res, 400, "startTs must be an ISO 8601 time");
        // This needs the final duration, so it must follow the durationMin step: a valid start
        // close to the limit can still end too late.
        if (!addMinutes(*startMs, booking.durationMin))
          return sendError(res, 400, "the booking must end by 9999-12-31");
        booking.startMs = *startMs;
      } catch (const json::exception&) {
        return sendError(res, 400, "a booking field has the wrong type");
      }
      const Booking* added = data.addBooking(account, identity, booking);
      if (!added) return sendError(res, 409, "no later booking time can be stamped");
      // The view is built inside the write callback, while the pointer to the stored booking can
      // still be used.
      sendJson(res, 201, {{"booking", bookingView(*added)}});
    });
  });

  server.Post("/dev/identities/broken", [&ctx](const httplib::Request& req, httplib::Response& res) {
    forAccount(ctx, req, res, [&](Data&, Account& account, const json& body) {
      Identity* identity = chosenIdentity(account, body, res);
      if (!identity) return;
      auto message = stringField(body, "message", res, false);
      if (!message) return;
      // An absent or empty message gets the standard text, so this route can't clear the error;
      // the healthy route does that.
      identity->tokenErrorMessage = message->empty() ? "Calendar access expired. Reconnect this account." : *message;
      sendJson(res, 200, {{"identity", identityView(*identity)}});
    });
  });

  server.Post("/dev/identities/disconnected", [&ctx](const httplib::Request& req, httplib::Response& res) {
    forAccount(ctx, req, res, [&](Data&, Account& account, const json& body) {
      Identity* identity = chosenIdentity(account, body, res);
      if (!identity) return;
      // Only the disconnection time is set; the address, provider and any token error stay as they
      // were.
      identity->disconnectedAtMs = nowMs();
      sendJson(res, 200, {{"identity", identityView(*identity)}});
    });
  });

  server.Post("/dev/identities/healthy", [&ctx](const httplib::Request& req, httplib::Response& res) {
    forAccount(ctx, req, res, [&](Data&, Account& account, const json& body) {
      Identity* identity = chosenIdentity(account, body, res);
      if (!identity) return;
      // Both marks are cleared, so one call undoes the broken and the disconnected routes alike.
      identity->tokenErrorMessage.reset();
      identity->disconnectedAtMs.reset();
      sendJson(res, 200, {{"identity", identityView(*identity)}});
    });
  });

  server.Post("/dev/revoke", [&ctx](const httplib::Request& req, httplib::Response& res) {
    forAccount(ctx, req, res, [&](Data&, Account& account, const json&) {
      // The count is taken before clear(), or the answer would be 0. Only this account's tokens
      // go; its identities and bookings stay.
      size_t revoked = account.tokens.size();
      account.tokens.clear();
      sendJson(res, 200, {{"revoked", revoked}});
    });
  });

  // logRequest skips paths under "/dev/", so reading or clearing the log adds no entry to it.
  server.Get("/dev/requests", [&ctx](const httplib::Request&, httplib::Response& res) {
    sendJson(res, 200, {{"requests", ctx.requests.list()}});
  });
  // One handler serves both DELETE and the POST form below. Either request needs a JSON content
  // type, because the pre-routing check exempts only GET and HEAD.
  auto clearRequests = [&ctx](const httplib::Request&, httplib::Response& res) {
    ctx.requests.clear();
    sendJson(res, 200, {{"cleared", true}});
  };
  server.Delete("/dev/requests", clearRequests);
  server.Post("/dev/requests/clear", clearRequests);

  server.Get("/dev/state", [&ctx](const httplib::Request&, httplib::Response& res) {
    // The JSON is assembled under the store's read callback and sent after it returns.
    json accounts = json::array();
    ctx.store.read([&](Data& data) {
      for (auto& account : data.accounts) {
        json identities = json::array();
        for (auto& identity : account->identities) identities.push_back(identityView(identity));
        json bookings = json::array();
        for (auto& booking : account->bookings) bookings.push_back(bookingView(booking));
        // Tokens appear only as a count, so this dump doesn't hand out the tokens themselves.
        accounts.push_back({{"email", account->email},
                            {"activeTokens", account->tokens.size()},
                            {"blockingEnabled", account->blockingEnabled},
                            {"feedName", account->feedName},
                            {"identities", identities},
                            {"bookings", bookings}});
      }
    });
    sendJson(res, 200, {{"accounts", accounts}});
  });

  server.Post("/dev/probe-report", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto body = jsonBody(req, res);
    if (!body) return;
    (*body)["receivedAt"] = isoMs(nowMs());
    // The report already carries receivedAt, which replaces any value the sender put there.
    // Reports go to ctx.probes, apart from the store's accounts.
    ctx.probes.add(*body);
    sendJson(res, 200, {{"stored", true}});
  });
  server.Get("/dev/probe-report", [&ctx](const httplib::Request&, httplib::Response& res) {
    sendJson(res, 200, {{"reports", ctx.probes.list()}});
  });
}
