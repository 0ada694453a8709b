#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "options.h"
#include "request_log.h"
#include "store.h"

struct Context {
  Options options;
  Store store;
  RequestLog requests;
  ProbeReports probes;
  int port = 0;           // the port actually listened on
  std::string devSecret;  // what the /dev/ controls ask for (dev_secret.h); empty: they answer no one
};

void sendJson(httplib::Response& res, int status, const nlohmann::json& body);
void sendError(httplib::Response& res, int status, std::string_view message);
// A page of the service's own that nobody may frame.
void sendPage(httplib::Response& res, int status, const std::string& html);

// The JSON object in the request body; answers 400 and returns nothing otherwise.
std::optional<nlohmann::json> jsonBody(const httplib::Request& req, httplib::Response& res);

// Fields of a JSON object with a type check; a wrong or missing field answers 400.
std::optional<std::string> stringField(const nlohmann::json& body, const char* name, httplib::Response& res,
                                       bool required = true);

// "http://127.0.0.1:<port>", or the loopback host the request was addressed to.
std::string publicOrigin(const Context& ctx, const httplib::Request& req);

// True for http://127.0.0.1[:port]/… and http://localhost[:port]/… and nothing else.
bool isLoopbackCallback(std::string_view url);
// The Host header names this machine's loopback (or is absent).
bool isLoopbackHost(std::string_view host);
bool isLoopbackPeer(const httplib::Request& req);

// The service's own origins: http://127.0.0.1:<port> and http://localhost:<port>.
bool isOwnOrigin(const Context& ctx, std::string_view origin);
// The media type of the Content-Type header is application/json (parameters allowed).
bool hasJsonContentType(const httplib::Request& req);
// What the request log keeps of an Authorization header: the scheme and a SHA-256 fingerprint of
// the credentials ("Bearer sha256:<base64url>"), never the credentials themselves.
std::string maskedAuthorization(std::string_view header);

std::string addQueryParam(const std::string& url, std::string_view name, std::string_view value);

// The bearer token of the request, empty when there is none.
std::string bearerToken(const httplib::Request& req);

// Runs f(data, account) under the store's lock for the account of the bearer token;
// answers 401 when there is none. `Write` persists afterwards.
template <bool Write, class F>
void withAccount(Context& ctx, const httplib::Request& req, httplib::Response& res, F&& f) {
  std::string token = bearerToken(req);
  auto run = [&](Data& data) {
    Account* account = data.accountByToken(token);
    if (!account) {
      sendError(res, 401, "missing, unknown or revoked token");
      return;
    }
    f(data, *account);
  };
  if constexpr (Write) ctx.store.write(run);
  else ctx.store.read(run);
}

// Every route, and the checks, logging and error answers around them.
void configureServer(httplib::Server& server, Context& ctx);

void addAuthRoutes(httplib::Server& server, Context& ctx);
void addConsentRoutes(httplib::Server& server, Context& ctx);
void addApiRoutes(httplib::Server& server, Context& ctx);
void addBookingRoutes(httplib::Server& server, Context& ctx);
void addFramedRoutes(httplib::Server& server, Context& ctx);
void addDevRoutes(httplib::Server& server, Context& ctx);
