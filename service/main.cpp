// kestrova-devservice: a local stand-in of the Kestrova scheduling service.
#include <csignal>
#include <iostream>
#include <thread>

#include "dev_secret.h"
#include "http_common.h"

int main(int argc, char** argv) {
  std::string error;
  auto options = parseOptions(argc, argv, error);
  if (!options) {
    (error.empty() ? std::cout : std::cerr) << (error.empty() ? "" : error + "\n") << optionsUsage();
    // No options and no error means that usage was asked for: that is success, while a bad option
    // exits with 2.
    return error.empty() ? 0 : 2;
  }

  Context ctx{*options, Store(options->statePath), {}, {}, 0};
  if (!ctx.store.load(error)) {
    std::cerr << "kestrova-devservice: " << error << '\n';
    return 1;
  }

  const std::string secretPath = devSecretPath();
  auto secret = loadOrCreateDevSecret(secretPath, error);
  if (!secret) {
    std::cerr << "kestrova-devservice: " << error << '\n';
    return 1;
  }
  ctx.devSecret = *secret;

  // Stop cleanly on SIGINT and SIGTERM: a thread waits for them, the others never see them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads inherit this mask, so it must be set before the server starts any.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  httplib::Server server;
  configureServer(server, ctx);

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
  std::cout << "dev controls take the secret in " << secretPath << " (header " << kDevSecretHeader << ")" << std::endl;

  std::thread([&server, signals] {
    int received = 0;
    sigwait(&signals, &received);
    // Makes listen_after_bind return, which lets main finish.
    server.stop();
  }).detach();

  server.listen_after_bind();
  return 0;
}
