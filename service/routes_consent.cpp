// The calendar consent pages that stand in for Google's and Microsoft's: they give a
// placeholder identity its real e-mail address.
#include "checked.h"
#include "html.h"
#include "http_common.h"

namespace {

// Lets a user connect a calendar identity by entering an e-mail address, or connects it at once
// when an automatic address is configured. A start route finds the identity by its one-time state
// and shows the form; the form posts state and provider back, and they are checked again before
// completeConsent fills in the identity. Completion clears the state, which ends the link's use.
std::string consentForm(const std::string& state, const std::string& provider, const std::string& email,
                        const std::string& error) {
  std::string name = provider == "microsoft" ? "Microsoft" : "Google";
  std::string body = "<h1>Connect your " + name +
                     " calendar</h1>"
                     "<p class=\"muted\">Kestrova asks to read and write your calendar events.</p>";
  if (!error.empty()) body += "<p class=\"error\" id=\"error\">" + escapeHtml(error) + "</p>";
  body +=
      "<form method=\"post\" action=\"/api/oauth/consent\">"
      "<input type=\"hidden\" name=\"state\" value=\"" +
      escapeHtml(state) +
      "\">"
      "<input type=\"hidden\" name=\"provider\" value=\"" +
      escapeHtml(provider) +
      "\">"
      "<label for=\"email\">" +
      name +
      " account e-mail</label>"
      "<input id=\"email\" name=\"email\" type=\"email\" required autofocus value=\"" +
      escapeHtml(email) +
      "\">"
      "<button id=\"allow\" type=\"submit\">Allow</button></form>";
  return htmlPage("Connect your calendar", body);
}

const char* kExpired = "This link has expired or was already used. Start again from the Kestrova app.";

// Gives the identity its address; answers the page that ends the consent.
void completeConsent(Identity& identity, const std::string& email, const std::string& provider,
                     httplib::Response& res) {
  // These fields change together: the identity gets its address and provider, the used state goes,
  // and old error and disconnection marks are removed so that a reconnected calendar doesn't still
  // look broken.
  identity.email = email;
  identity.provider = provider;
  identity.oauthState.clear();
  identity.tokenErrorMessage.reset();
  identity.disconnectedAtMs.reset();
  sendPage(res, 200, messagePage("Calendar connected", email + " is connected to Kestrova. You can close this tab."));
}

void showConsent(Context& ctx, const httplib::Request& req, httplib::Response& res, const std::string& provider) {
  std::string state = req.get_param_value("state");
  std::string slug = req.get_param_value("identity");
  // This is a write even though it may only show the form, because automatic consent changes the
  // account and the identity.
  ctx.store.write([&](Data& data) {
    auto [account, identity] = data.identityByOauthState(state);
    // The state must belong to the identity named in the link; a mismatch gets the same answer as
    // an unknown state.
    if (!identity || identity->slug != slug) return sendPage(res, 400, messagePage("Can't connect", kExpired));
    if (!ctx.options.autoConsentEmail.empty()) {
      // The count comes from the state file too: at its end, no more made-up addresses.
      auto count = checkedAdd(account->consentCount, 1);
      // The number is one above the new count: with consentCount 0, count becomes 1 and the
      // address starts with "2+". Both additions must fit before anything is stored, so a refusal
      // leaves the account unchanged.
      auto number = count ? checkedAdd(*count, 1) : std::nullopt;
      if (!number) return sendPage(res, 409, messagePage("Can't connect", "No more calendars can be added."));
      account->consentCount = *count;
      std::string email = std::to_string(*number) + "+" + ctx.options.autoConsentEmail;
      return completeConsent(*identity, email, provider, res);
    }
    sendPage(res, 200, consentForm(state, provider, "", ""));
  });
}

}  // namespace

void addConsentRoutes(httplib::Server& server, Context& ctx) {
  server.Get("/api/gmail/oauth/start",
             [&ctx](const httplib::Request& req, httplib::Response& res) { showConsent(ctx, req, res, "google"); });
  server.Get("/api/microsoft/oauth/start",
             [&ctx](const httplib::Request& req, httplib::Response& res) { showConsent(ctx, req, res, "microsoft"); });
  server.Post("/api/oauth/consent", [&ctx](const httplib::Request& req, httplib::Response& res) {
    std::string state = req.get_param_value("state");
    std::string provider = req.get_param_value("provider");
    std::string email = req.get_param_value("email");
    // The provider comes back in a hidden field the client can edit, and completeConsent stores it
    // as given, so only the two known values pass.
    if (provider != "google" && provider != "microsoft")
      return sendPage(res, 400, messagePage("Can't connect", "Unknown calendar provider."));
    ctx.store.write([&](Data& data) {
      auto [account, identity] = data.identityByOauthState(state);
      // The state is looked up again because it may have been used since the form was shown.
      if (!identity) return sendPage(res, 400, messagePage("Can't connect", kExpired));
      // A bad address leaves the state in place, so the user can correct the typed value and
      // submit again.
      if (!looksLikeEmail(email))
        return sendPage(res, 400, consentForm(state, provider, email, "Enter a valid e-mail address."));
      completeConsent(*identity, email, provider, res);
    });
  });
}
