// The JSON API the program and the framed pages call with a bearer token.
#include <climits>

#include "clock.h"
#include "http_common.h"
#include "ical.h"
#include "model_json.h"

using nlohmann::json;

namespace {

json identitiesOf(const Account& account) {
  json list = json::array();
  for (auto& identity : account.identities) list.push_back(identityView(identity));
  return list;
}

json eventTypeList(const Account& account, const std::string& origin) {
  json list = json::array();
  for (auto& identity : account.identities) {
    // An identity whose consent is unfinished still has its made-up address, and gets no booking
    // links. rfind from position 0 matches only at the start of the text.
    if (identity.email.rfind("pending-", 0) == 0) continue;
    for (auto& e : identity.eventTypes) {
      json item = eventTypeView(e);
      item["identity"] = identity.slug;
      item["identityLabel"] = identity.label;
      // The public token picks the identity and the slug one of its event types, so slugs need to
      // be unique only within an identity.
      item["url"] = origin + "/book/" + identity.publicToken + "/" + e.slug;
      list.push_back(item);
    }
  }
  return list;
}

}  // namespace

// The handlers keep a reference to ctx, which must therefore outlive the server. Those that change
// the data ask for withAccount<true>, those that only read it for withAccount<false>.
void addApiRoutes(httplib::Server& server, Context& ctx) {
  server.Get("/api/identities", [&ctx](const httplib::Request& req, httplib::Response& res) {
    withAccount<false>(ctx, req, res, [&](Data&, Account& account) {
      sendJson(res, 200, {{"identities", identitiesOf(account)}});
    });
  });

  server.Post("/api/identities", [&ctx](const httplib::Request& req, httplib::Response& res) {
    withAccount<true>(ctx, req, res, [&](Data& data, Account& account) {
      auto body = jsonBody(req, res);
      // jsonBody and stringField are handed `res` for their own refusals, so the handler just
      // returns when they give nothing.
      if (!body) return;
      auto label = stringField(*body, "label", res);
      if (!label) return;
      auto timezone = stringField(*body, "timezone", res, false);
      if (!timezone) return;
      if (label->empty() || label->size() > 100) return sendError(res, 400, "label must be 1 to 100 characters");
      // The start address below carries the new identity's slug and its oauthState;
      // identityByOauthState finds the identity again by that state when the consent comes back.
      Identity& identity = data.addPendingIdentity(account, *label, *timezone);
      std::string url = publicOrigin(ctx, req) + "/api/gmail/oauth/start?identity=" + identity.slug +
                        "&state=" + identity.oauthState;
      sendJson(res, 201, {{"identity", identityView(identity)}, {"oauthStartUrl", url}});
    });
  });

  server.Get("/api/blockers/server", [&ctx](const httplib::Request& req, httplib::Response& res) {
    withAccount<false>(ctx, req, res, [&](Data&, Account& account) {
      sendJson(res, 200, {{"enabled", account.blockingEnabled}});
    });
  });

  server.Put("/api/blockers/server", [&ctx](const httplib::Request& req, httplib::Response& res) {
    withAccount<true>(ctx, req, res, [&](Data&, Account& account) {
      auto body = jsonBody(req, res);
      if (!body) return;
      auto enabled = body->find("enabled");
      // There is no default and no conversion: a missing key, 1 or "true" are all refused, and the
      // setting stays as it was.
      if (enabled == body->end() || !enabled->is_boolean()) return sendError(res, 400, "enabled must be true or false");
      account.blockingEnabled = enabled->get<bool>();
      sendJson(res, 200, {{"enabled", account.blockingEnabled}});
    });
  });

  server.Get("/api/feed", [&ctx](const httplib::Request& req, httplib::Response& res) {
    withAccount<false>(ctx, req, res, [&](Data&, Account& account) {
      sendJson(res, 200, {{"url", publicOrigin(ctx, req) + "/cal/" + account.feedName + ".ics"}});
    });
  });

  // The private feed: whoever knows the name may read it, as calendar apps subscribe without a token.
  server.Get(R"(/cal/([0-9a-f]+)\.ics)", [&ctx](const httplib::Request& req, httplib::Response& res) {
    // The route pattern lets only lower-case hex names through. With no account from a token to
    // work on, the handler goes to the store itself, and the calendar is written while the read
    // lasts.
    std::string name = req.matches[1];
    ctx.store.read([&](Data& data) {
      Account* account = data.accountByFeedName(name);
      if (!account) return sendError(res, 404, "no such feed");
      res.status = 200;
      res.set_header("Cache-Control", "no-store");
      res.set_content(writeCalendar(*account), "text/calendar; charset=utf-8");
    });
  });

  server.Get("/api/bookings", [&ctx](const httplib::Request& req, httplib::Response& res) {
    // Without the parameter, the lowest possible time lets every booking through the comparison
    // below. A time that can't be parsed is answered with 400 before the token is looked at.
    std::optional<int64_t> since = int64_t(INT64_MIN);
    if (req.has_param("since")) since = parseIso(req.get_param_value("since"));
    if (!since) return sendError(res, 400, "since must be an ISO 8601 time");
    withAccount<false>(ctx, req, res, [&](Data&, Account& account) {
      // The comparison is strict, so a caller can pass the createdAt of the last booking it saw
      // and not get that one again: with stamps 1000 and 1001, since 1000 gives just the second.
      json list = json::array();
      for (auto& booking : account.bookings)
        if (booking.createdAtMs > *since) list.push_back(bookingView(booking));
      sendJson(res, 200, {{"bookings", list}});
    });
  });

  server.Get("/api/event-types", [&ctx](const httplib::Request& req, httplib::Response& res) {
    withAccount<false>(ctx, req, res, [&](Data&, Account& account) {
      sendJson(res, 200, {{"eventTypes", eventTypeList(account, publicOrigin(ctx, req))}});
    });
  });

  server.Post("/api/event-types", [&ctx](const httplib::Request& req, httplib::Response& res) {
    withAccount<true>(ctx, req, res, [&](Data& data, Account& account) {
      auto body = jsonBody(req, res);
      if (!body) return;
      auto name = stringField(*body, "name", res);
      if (!name) return;
      auto slug = stringField(*body, "identity", res, false);
      if (!slug) return;
      auto duration = body->find("durationMin");
      if (name->empty() || name->size() > 100) return sendError(res, 400, "name must be 1 to 100 characters");
      // A missing length and a bad one end in the same answer: 4, 481, 30.5 and "30" all give
      // nothing here.
      auto minutes = duration == body->end() ? std::nullopt : wholeNumber(*duration, kMinDurationMin, kMaxDurationMin);
      if (!minutes) return sendError(res, 400, kDurationError);
      // An empty slug stands for the primary calendar; one that is given must match, with no
      // falling back to another calendar.
      Identity* identity = slug->empty() ? primaryIdentity(account) : findIdentity(account, *slug);
      if (!identity) return sendError(res, 404, "no such calendar");
      // Only this identity's slugs count as taken, so two calendars may each have an event type
      // with the same slug.
      std::vector<std::string> taken;
      for (auto& e : identity->eventTypes) taken.push_back(e.slug);
      EventType added{*name, data.uniqueSlug(slugify(*name), taken), static_cast<int>(*minutes)};
      // Added before the answer is built, so the identity in it already lists the new event type.
      identity->eventTypes.push_back(added);
      sendJson(res, 201, {{"identity", identityView(*identity)}, {"eventType", eventTypeView(added)}});
    });
  });

  server.Get("/api/me", [&ctx](const httplib::Request& req, httplib::Response& res) {
    withAccount<false>(ctx, req, res, [&](Data&, Account& account) { sendJson(res, 200, {{"email", account.email}}); });
  });

  server.Post("/api/signout", [&ctx](const httplib::Request& req, httplib::Response& res) {
    withAccount<true>(ctx, req, res, [&](Data& data, Account&) {
      // Hands over just the token this request came with, not the account's whole list, so signing
      // out is meant for one session.
      data.revokeToken(bearerToken(req));
      sendJson(res, 200, {{"signedOut", true}});
    });
  });
}
