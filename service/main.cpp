// kestrova-devservice: a local stand-in of the Kestrova scheduling service.
#include <csignal>
#include <iostream>
#include <thread>

#include "http_common.h"

namespace {

constexpr size_t kMaxBodyBytes = 1 << 20;
constexpr size_t kMaxLoggedBody = 64 * 1024;

void logRequest(Context& ctx, const httplib::Request& req, const httplib::Response& res) {
  if (req.path.starts_with("/dev/") || req.path.starts_with("/static/")) return;
  nlohmann::json headers = nlohmann::json::object();
  for (const char* name : {"Authorization", "X-Kestrova-Client", "Content-Type"})
    if (req.has_header(name)) headers[name] = req.get_header_value(name);
  ctx.requests.add({{"method", req.method},
                    {"path", req.target.empty() ? req.path : req.target},
                    {"headers", headers},
                    {"body", req.body.substr(0, kMaxLoggedBody)},
                    {"status", res.status}});
}

void configure(httplib::Server& server, Context& ctx) {
  // Browsers keep connections open; enough workers that a few idle ones block nobody.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_payload_max_length(kMaxBodyBytes);

  server.set_pre_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
    // Another host name in the request means a page elsewhere reached us by DNS rebinding.
    if (!isLoopbackHost(req.get_header_value("Host"))) {
      sendError(res, 403, "requests must be addressed to 127.0.0.1 or localhost");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path.starts_with("/dev/") && !isLoopbackPeer(req)) {
      sendError(res, 403, "dev controls are for this machine only");
      return httplib::Server::HandlerResponse::Handled;
    }
    (void)ctx;
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Every failure answers JSON; handlers that wrote their own answer keep it.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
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
  server.set_post_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) { logRequest(ctx, req, res); });

  addAuthRoutes(server, ctx);
  addConsentRoutes(server, ctx);
  addApiRoutes(server, ctx);
  addBookingRoutes(server, ctx);
  addFramedRoutes(server, ctx);
  addDevRoutes(server, ctx);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = parseOptions(argc, argv, error);
  if (!options) {
    (error.empty() ? std::cout : std::cerr) << (error.empty() ? "" : error + "\n") << optionsUsage();
    return error.empty() ? 0 : 2;
  }

  Context ctx{*options, Store(options->statePath), {}, {}, 0};
  if (!ctx.store.load(error)) {
    std::cerr << "kestrova-devservice: " << error << '\n';
    return 1;
  }

  // Stop cleanly on SIGINT and SIGTERM: a thread waits for them, the others never see them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  httplib::Server server;
  configure(server, ctx);

  const std::string host = "127.0.0.1";
  if (options->port == 0) {
    ctx.port = server.bind_to_any_port(host);
  } else if (server.bind_to_port(host, options->port)) {
    ctx.port = options->port;
  }
  if (ctx.port <= 0) {
    std::cerr << "kestrova-devservice: cannot listen on " << host << ":" << options->port << '\n';
    return 1;
  }
  std::cout << "kestrova-devservice listening on http://" << host << ":" << ctx.port << std::endl;

  std::thread([&server, signals] {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  }).detach();

  server.listen_after_bind();
  return 0;
}
