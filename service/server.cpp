// The service's routes and the rules every request passes first.
#include <iostream>

#include "crypto.h"
#include "dev_secret.h"
#include "http_common.h"

namespace {

constexpr size_t kMaxBodyBytes = 1 << 20;
constexpr size_t kMaxLoggedBody = 64 * 1024;

void logRequest(Context& ctx, const httplib::Request& req, const httplib::Response& res) {
  if (req.path.starts_with("/dev/") || req.path.starts_with("/static/")) return;
  nlohmann::json headers = nlohmann::json::object();
  for (const char* name : {"X-Kestrova-Client", "Content-Type"})
    if (req.has_header(name)) headers[name] = req.get_header_value(name);
  // The log is readable by anything on this machine: keep only a fingerprint of the token.
  if (req.has_header("Authorization"))
    headers["Authorization"] = maskedAuthorization(req.get_header_value("Authorization"));
  ctx.requests.add({{"method", req.method},
                    {"path", req.target.empty() ? req.path : req.target},
                    {"headers", headers},
                    {"body", req.body.substr(0, kMaxLoggedBody)},
                    {"status", res.status}});
}

}  // namespace

void configureServer(httplib::Server& server, Context& ctx) {
  // Browsers keep connections open; enough workers that a few idle ones block nobody.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_payload_max_length(kMaxBodyBytes);

  server.set_pre_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
    // Another host name in the request means a page elsewhere reached us by DNS rebinding.
    if (!isLoopbackHost(req.get_header_value("Host"))) {
      sendError(res, 403, "requests must be addressed to 127.0.0.1 or localhost");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path.starts_with("/dev/")) {
      if (!isLoopbackPeer(req)) {
        sendError(res, 403, "dev controls are for this machine only");
        return httplib::Server::HandlerResponse::Handled;
      }
      // Every local user can reach this port: only the user who started the service can read
      // the secret. The service's own framed pages post their probe reports without it (a sink
      // that changes nothing else; reading the reports back needs the secret).
      const bool probeSink = req.method == "POST" && req.path == "/dev/probe-report";
      if (!probeSink &&
          (ctx.devSecret.empty() || !constantTimeEquals(req.get_header_value(kDevSecretHeader), ctx.devSecret))) {
        sendError(res, 403,
                  std::string("dev controls need the secret of ") + devSecretPath() + " in the " + kDevSecretHeader +
                      " header");
        return httplib::Server::HandlerResponse::Handled;
      }
      // A page of any other origin that the user has open could post here: forms and simple
      // fetches need no permission. Browsers name the page's origin; only our own pages may.
      if (req.has_header("Origin") && !isOwnOrigin(ctx, req.get_header_value("Origin"))) {
        sendError(res, 403, "dev controls refuse requests from other origins");
        return httplib::Server::HandlerResponse::Handled;
      }
      // Nor may a body come as a form or plain text, which browsers send anywhere unasked.
      if (req.method != "GET" && req.method != "HEAD" && !hasJsonContentType(req)) {
        sendError(res, 415, "dev controls take application/json bodies");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Every failure answers JSON; handlers that wrote their own answer keep it.
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    sendError(res, res.status, res.status == 404 ? "not found" : "request refused");
    return httplib::Server::HandlerResponse::Handled;
  }));

  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
    std::string what = "internal error";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    std::cerr << "kestrova-devservice: " << what << '\n';
    sendError(res, 500, "internal error");
  });

  // Logged before the answer goes out, so a client that has its answer finds it in the log.
  server.set_post_routing_handler(
      [&ctx](const httplib::Request& req, httplib::Response& res) { logRequest(ctx, req, res); });

  addAuthRoutes(server, ctx);
  addConsentRoutes(server, ctx);
  addApiRoutes(server, ctx);
  addBookingRoutes(server, ctx);
  addFramedRoutes(server, ctx);
  addDevRoutes(server, ctx);
}
