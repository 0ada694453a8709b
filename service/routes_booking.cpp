// The public booking page an invitee reaches through a booking link.
#include "clock.h"
#include "html.h"
#include "http_common.h"

namespace {

// Serves a booking form for an invitee and stores what it sends. The GET and POST routes share one
// address pattern: its first part finds the identity, its second the event type, and if either
// lookup fails the answer is a 404. GET offers the times from slots(); POST checks the fields,
// then hands a Booking to the store. Pointers into the store's data are used only inside the read
// or write callback that supplied them.
constexpr int64_t kHourMs = 3600 * 1000;
constexpr int64_t kDayMs = 24 * kHourMs;

// Offered start times: the next three days at 09:00, 11:00 and 15:00 UTC.
std::vector<int64_t> slots() {
  // Integer division drops the time of day, leaving midnight UTC. At 17:30 on 4 May this is 4 May
  // 00:00, so the first slot is 5 May 09:00.
  int64_t today = nowMs() / kDayMs * kDayMs;
  std::vector<int64_t> out;
  for (int day = 1; day <= 3; ++day)
    for (int hour : {9, 11, 15}) out.push_back(today + day * kDayMs + hour * kHourMs);
  return out;
}

std::string bookingForm(const Identity& identity, const EventType& eventType, const std::string& error) {
  std::string body = "<h1>" + escapeHtml(eventType.name) + "</h1><p class=\"muted\">" +
                     std::to_string(eventType.durationMin) + " minutes with " + escapeHtml(identity.label) + "</p>";
  if (!error.empty()) body += "<p class=\"error\" id=\"error\">" + escapeHtml(error) + "</p>";
  body +=
      "<form method=\"post\"><label for=\"name\">Your name</label><input id=\"name\" name=\"name\" maxlength=\"100\">"
      "<label for=\"email\">Your e-mail</label><input id=\"email\" name=\"email\" type=\"email\" required>"
      "<label for=\"start\">Time (UTC)</label><select id=\"start\" name=\"start\">";
  for (int64_t slot : slots()) {
    // The option's value keeps the full ISO text, which POST parses again. For the label,
    // characters 0-9 give the date and 11-15 the time: 2030-05-04T09:00 reads "2030-05-04 09:00".
    std::string iso = isoMs(slot);
    body += "<option value=\"" + iso + "\">" + iso.substr(0, 10) + " " + iso.substr(11, 5) + "</option>";
  }
  body += "</select><button id=\"book\" type=\"submit\">Book</button></form>";
  return htmlPage(eventType.name, body);
}

// The result points into identity.eventTypes, so it must not outlive the store callback. Null
// means no slug matched.
EventType* findEventType(Identity& identity, const std::string& slug) {
  for (auto& e : identity.eventTypes)
    if (e.slug == slug) return &e;
  return nullptr;
}

void notFound(httplib::Response& res) {
  sendPage(res, 404, messagePage("Not found", "This booking link does not exist."));
}

}  // namespace

void addBookingRoutes(httplib::Server& server, Context& ctx) {
  static const char* path = R"(/book/([^/]+)/([^/]+))";

  server.Get(path, [&ctx](const httplib::Request& req, httplib::Response& res) {
    ctx.store.read([&](Data& data) {
      auto [account, identity] = data.identityByPublicToken(req.matches[1]);
      EventType* eventType = identity ? findEventType(*identity, req.matches[2]) : nullptr;
      if (!eventType) return notFound(res);
      sendPage(res, 200, bookingForm(*identity, *eventType, ""));
    });
  });

  server.Post(path, [&ctx](const httplib::Request& req, httplib::Response& res) {
    ctx.store.write([&](Data& data) {
      auto [account, identity] = data.identityByPublicToken(req.matches[1]);
      EventType* eventType = identity ? findEventType(*identity, req.matches[2]) : nullptr;
      if (!eventType) return notFound(res);
      std::string name = req.get_param_value("name");
      std::string email = req.get_param_value("email");
      auto start = parseIso(req.get_param_value("start"));
      // size() counts bytes, and this check also covers clients that ignore the form's maxlength.
      if (name.size() > 100) return sendPage(res, 400, bookingForm(*identity, *eventType, "The name is too long."));
      if (!looksLikeEmail(email))
        return sendPage(res, 400, bookingForm(*identity, *eventType, "Enter a valid e-mail address."));
      // A start that parses can still be refused: addMinutes must also be able to represent the
      // end.
      if (!start || !addMinutes(*start, eventType->durationMin))
        return sendPage(res, 400, bookingForm(*identity, *eventType, "Choose a time."));
      Booking booking;
      // Length and title come from the event type, not from the form, so an invitee can't alter
      // them.
      booking.startMs = *start;
      booking.durationMin = eventType->durationMin;
      booking.eventTypeName = eventType->name;
      booking.inviteeName = name;
      booking.inviteeEmail = email;
      const Booking* added = data.addBooking(*account, identity, booking);
      if (!added) return sendPage(res, 409, messagePage("Can't book", "No more bookings can be taken."));
      std::string when = isoMs(added->startMs);
      sendPage(res, 200,
               messagePage("You're booked", eventType->name + " on " + when.substr(0, 10) + " at " +
                                                when.substr(11, 5) + " UTC is confirmed."));
    });
  });
}
