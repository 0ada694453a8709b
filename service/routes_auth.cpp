// Browser sign-in with a proof key: the sign-in page issues a one-time code bound to the
// challenge, the program exchanges it with the verifier for a session.
#include <algorithm>

#include "clock.h"
#include "crypto.h"
#include "html.h"
#include "http_common.h"

using nlohmann::json;

namespace {

// The names are compared exactly, so "Google" or an empty text is no provider.
bool isProvider(const std::string& p) { return p == "google" || p == "microsoft"; }

// Why a sign-in request cannot go on, or empty when it can.
std::string signInProblem(const std::string& callback, const std::string& challenge) {
  // The callback comes first because the browser is later sent there with the one-time code in the
  // address.
  if (!isLoopbackCallback(callback)) return "The return address must be a loopback address of this computer.";
  if (!isValidChallenge(challenge)) return "The sign-in request carries no valid proof-key challenge.";
  return "";
}

std::string hidden(const char* name, const std::string& value) {
  // The value can come straight from the request, so it is escaped to stay inside the attribute;
  // the name is a literal at each call.
  return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + escapeHtml(value) + "\">";
}

// The callback and challenge travel through the form as hidden fields, since nothing is stored
// between showing the page and its submission. An empty provider shows a choice, and `email`
// refills the field after a refused entry.
std::string signInForm(const std::string& callback, const std::string& challenge, const std::string& provider,
                       const std::string& email, const std::string& error) {
  std::string body = "<h1>Sign in to Kestrova</h1>";
  if (!provider.empty())
    body += "<p class=\"muted\">With your " + std::string(provider == "microsoft" ? "Microsoft" : "Google") +
            " account</p>";
  if (!error.empty()) body += "<p class=\"error\" id=\"error\">" + escapeHtml(error) + "</p>";
  body += "<form method=\"post\" action=\"/auth/signin/submit\">";
  body += hidden("callback", callback) + hidden("challenge", challenge);
  body +=
      "<label for=\"email\">E-mail</label><input id=\"email\" name=\"email\" type=\"email\" required autofocus "
      "value=\"" +
      escapeHtml(email) + "\">";
  if (!provider.empty()) {
    // Sent under the same name as the select below, so the submit handler reads one parameter in
    // both cases.
    body += hidden("provider", provider);
  } else {
    body +=
        "<label for=\"provider\">Calendar</label><select id=\"provider\" name=\"provider\">"
        "<option value=\"google\" selected>Google</option><option value=\"microsoft\">Microsoft</option></select>";
  }
  body += "<button id=\"sign-in\" type=\"submit\">Sign in</button></form>";
  return htmlPage("Sign in to Kestrova", body);
}

// Issues the code and sends the browser back to the program's receiver.
void completeSignIn(Context& ctx, httplib::Response& res, const std::string& callback, const std::string& challenge,
                    const std::string& email, const std::string& provider) {
  std::string code = randomBase64url(24);
  ctx.store.write([&](Data& data) {
    int64_t now = nowMs();
    // Codes are kept for at least ten minutes, even if they expire sooner: with the default
    // lifetime of five, an exchange after seven still hears "expired" rather than "unknown". Old
    // codes are cleared out only when a new one is issued.
    int64_t keep = std::max<int64_t>(ctx.options.codeLifetimeMs, 10 * 60 * 1000);
    std::erase_if(data.codes, [&](const auto& entry) { return now - entry.second.issuedMs > keep; });
    // The e-mail and provider are fixed here; the exchange takes them from this entry and not from
    // its own request.
    data.codes[code] = SignInCode{challenge, email, provider, now, false};
  });
  // 303 makes the browser fetch the callback with GET, even after the form's POST.
  res.status = 303;
  res.set_header("Cache-Control", "no-store");
  res.set_header("Location", addQueryParam(callback, "code", code));
  res.set_content("", "text/plain");
}

// An empty provider is allowed and means that the user chooses one in the form.
void showSignIn(Context& ctx, const httplib::Request& req, httplib::Response& res, const std::string& provider) {
  std::string callback = req.get_param_value("callback");
  std::string challenge = req.get_param_value("challenge");
  std::string problem = signInProblem(callback, challenge);
  if (problem.empty() && !provider.empty() && !isProvider(provider)) problem = "Unknown calendar provider.";
  if (!problem.empty()) {
    sendPage(res, 400, messagePage("Can't sign in", problem));
    return;
  }
  // With --auto-consent no form is shown: the code is issued at once for the configured address,
  // and an empty provider becomes "google".
  if (!ctx.options.autoConsentEmail.empty()) {
    completeSignIn(ctx, res, callback, challenge, ctx.options.autoConsentEmail, provider.empty() ? "google" : provider);
    return;
  }
  sendPage(res, 200, signInForm(callback, challenge, provider, "", ""));
}

}  // namespace

void addAuthRoutes(httplib::Server& server, Context& ctx) {
  server.Get("/auth/signin/start", [&ctx](const httplib::Request& req, httplib::Response& res) {
    std::string provider = req.get_param_value("provider");
    // Checked here as well because showSignIn would accept an empty provider and offer the choice.
    if (!isProvider(provider)) {
      sendPage(res, 400, messagePage("Can't sign in", "Unknown calendar provider."));
      return;
    }
    showSignIn(ctx, req, res, provider);
  });

  server.Get("/auth/signin",
             [&ctx](const httplib::Request& req, httplib::Response& res) { showSignIn(ctx, req, res, ""); });

  server.Post("/auth/signin/submit", [&ctx](const httplib::Request& req, httplib::Response& res) {
    std::string callback = req.get_param_value("callback");
    std::string challenge = req.get_param_value("challenge");
    // A missing parameter counts as "google", but one that is present and empty is refused below.
    std::string provider = req.has_param("provider") ? req.get_param_value("provider") : "google";
    std::string email = req.get_param_value("email");
    // Checked again, as the posted fields need not be those the form was made with.
    std::string problem = signInProblem(callback, challenge);
    if (problem.empty() && !isProvider(provider)) problem = "Unknown calendar provider.";
    if (!problem.empty()) {
      sendPage(res, 400, messagePage("Can't sign in", problem));
      return;
    }
    if (!looksLikeEmail(email)) {
      sendPage(res, 400, signInForm(callback, challenge, provider, email, "Enter a valid e-mail address."));
      return;
    }
    completeSignIn(ctx, res, callback, challenge, email, provider);
  });

  server.Post("/auth/signin/exchange", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto body = jsonBody(req, res);
    if (!body) return;
    auto code = stringField(*body, "code", res);
    if (!code) return;
    auto verifier = stringField(*body, "verifier", res);
    if (!verifier) return;
    // Looking up the code and marking it used happen within one write, so two exchanges of the
    // same code can't both find it unused.
    ctx.store.write([&](Data& data) {
      auto it = data.codes.find(*code);
      if (it == data.codes.end()) return sendError(res, 400, "unknown sign-in code");
      SignInCode& entry = it->second;
      if (entry.used) return sendError(res, 400, "sign-in code already used");
      // A code is good for one attempt, right or wrong, so a verifier cannot be guessed at.
      entry.used = true;
      // The code is spent even when this refuses it. With a lifetime of 300000 ms, an age of
      // 299999 passes and 300000 does not.
      if (nowMs() - entry.issuedMs >= ctx.options.codeLifetimeMs) return sendError(res, 400, "sign-in code expired");
      // The verifier's hash must equal the challenge that came with the sign-in request, so
      // knowing the code alone isn't enough. The comparison doesn't show by its timing how much of
      // it matched.
      if (!isValidVerifier(*verifier) || !constantTimeEquals(s256Challenge(*verifier), entry.challenge))
        return sendError(res, 400, "verifier does not match the challenge");
      Account& account = data.signInAccount(entry.email, entry.provider);
      std::string token = data.issueToken(account);
      // The session is written token first, as the program keeps it.
      nlohmann::ordered_json session = {{"token", token}, {"email", account.email}};
      res.status = 200;
      res.set_header("Cache-Control", "no-store");
      // dump() keeps the order of an ordered_json; a plain json object sorts its keys and would
      // put "email" first.
      res.set_content(session.dump(), "application/json");
    });
  });
}
