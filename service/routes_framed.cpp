// Pages the program shows in its window's frames. They take the session token from the
// app's "kv-auth" message and call the API with it.
#include "assets.h"
#include "html.h"
#include "http_common.h"

namespace {

// Builds two HTML pages, the app and the support chat, and serves the scripts they load. Both
// routes go through sendFramed, which joins the shared style, a JSON settings block, a fixed body
// and script tags, and sets the headers that limit who may frame the page. The page body is
// static; what differs at run time is the settings block and the frame-ancestors origin, both
// taken from ctx.options.
const char* kStyle =
    "body{font:14px system-ui,sans-serif;color:#0f172a;margin:0;padding:16px}"
    "h1{font-size:18px;margin:0 0 12px}nav a{margin-right:12px}"
    ".actions{display:flex;flex-wrap:wrap;gap:8px;margin:12px 0}"
    "button{padding:6px 12px;font:inherit;border:1px solid #cbd5e1;border-radius:6px;background:#fff;cursor:pointer}"
    "button:disabled{opacity:.5;cursor:default}input{padding:6px;font:inherit}"
    "ul{padding-left:18px}#status{color:#64748b}.error{color:#b91c1c}"
    ".chat{border:1px solid #e2e8f0;border-radius:6px;padding:8px;min-height:120px;margin-bottom:8px}";

void sendFramed(Context& ctx, httplib::Response& res, const std::string& page, const std::string& title,
                const std::string& body, const char* script) {
  // The policy below allows scripts only from this origin and no inline ones, so the settings
  // travel as a JSON data block, which the browser doesn't execute.
  nlohmann::json config = {{"appOrigin", ctx.options.appOrigin}, {"probe", ctx.options.probeBridge}, {"page", page}};
  std::string configText = config.dump();
  // Keep "</script>" and friends out of the inline data block.
  std::string safeConfig;
  for (char c : configText) safeConfig += c == '<' ? std::string("\\u003c") : std::string(1, c);
  // The title is escaped, but body and script go in as they are, so callers must pass fixed markup
  // and file names, never request data. Deferred scripts run in document order: kv-frame.js comes
  // before the page's own script and can prepare what that one needs.
  std::string html = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
                     "</title><style>" + kStyle +
                     "</style>"
                     "<script id=\"kv-config\" type=\"application/json\">" +
                     safeConfig +
                     "</script>"
                     "<script defer src=\"/static/kv-frame.js\"></script>"
                     "<script defer src=\"/static/" +
                     script + "\"></script></head><body>" + body + "</body></html>";
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  // Framed by the program's own origin; no X-Frame-Options, which could not name it.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'unsafe-inline'; connect-src 'self'; "
                 "img-src 'self' data:; base-uri 'none'; form-action 'self'; frame-ancestors 'self' " +
                     ctx.options.appOrigin);
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_content(html, "text/html; charset=utf-8");
}

// The buttons start disabled and stay so until a script enables them. The navigation links change
// only the fragment, so following one doesn't reload the page.
const char* kAppBody =
    "<h1 id=\"title\">Kestrova</h1>"
    "<nav><a href=\"#/event-types\">Event types</a><a href=\"#/propose\">Propose times</a>"
    "<a href=\"#/polls\">Polls</a><a href=\"#/calendar\">Calendar</a></nav>"
    "<p id=\"status\">Waiting for Kestrova…</p>"
    "<div class=\"actions\">"
    "<button id=\"copy-link\" disabled>Copy booking link</button>"
    "<button id=\"copy-html\" disabled>Copy link as HTML</button>"
    "<button id=\"open-link\" disabled>Open help in the browser</button>"
    "<button id=\"sign-out\" disabled>Sign out</button></div>"
    "<main id=\"view\"></main>";

// The ids open-link and copy-link are the same as in the app page but carry help labels here, so
// shared script code must not assume one meaning.
const char* kChatBody =
    "<h1>Support chat</h1><p id=\"status\">Waiting for Kestrova…</p>"
    "<div class=\"chat\" id=\"messages\"></div>"
    "<form id=\"chat-form\"><input id=\"chat-input\" placeholder=\"Ask us anything\" maxlength=\"500\" disabled> "
    "<button id=\"send-message\" type=\"submit\" disabled>Send</button></form>"
    "<div class=\"actions\"><button id=\"open-link\" disabled>Open the help centre</button>"
    "<button id=\"copy-link\" disabled>Copy help link</button></div>";

// The caller passes script text built into the program. With no-store, browsers fetch it again on
// each load instead of keeping a copy from an earlier build.
void sendScript(httplib::Response& res, const char* script) {
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_content(script, "text/javascript; charset=utf-8");
}

}  // namespace

void addFramedRoutes(httplib::Server& server, Context& ctx) {
  // Routes match the whole path, so the address without the slash needs its own redirect.
  server.Get("/app", [](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "/app/");
  });
  server.Get("/app/", [&ctx](const httplib::Request&, httplib::Response& res) {
    sendFramed(ctx, res, "app", "Kestrova", kAppBody, "kv-app.js");
  });
  server.Get("/support/chat", [&ctx](const httplib::Request&, httplib::Response& res) {
    // "chat" goes into the settings as the page name, while kv-chat.js selects the script; the two
    // must be changed together.
    sendFramed(ctx, res, "chat", "Kestrova help", kChatBody, "kv-chat.js");
  });
  // The script paths must match the src values sendFramed writes: a fixed one for kv-frame.js, and
  // "/static/" plus the script argument for the others. Renaming a script means changing both
  // places, or its page loads without it.
  server.Get("/static/kv-frame.js",
             [](const httplib::Request&, httplib::Response& res) { sendScript(res, kFrameScript); });
  server.Get("/static/kv-app.js", [](const httplib::Request&, httplib::Response& res) { sendScript(res, kAppScript); });
  server.Get("/static/kv-chat.js",
             [](const httplib::Request&, httplib::Response& res) { sendScript(res, kChatScript); });
}
