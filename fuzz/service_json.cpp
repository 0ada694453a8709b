// The local service's request bodies, through its real routes and checks: the first byte picks
// a route, the rest is its body, sent by a signed-in client on this machine. No input may end in
// an unexpected exception (the service answers those with 500).
#include "../service/dev_secret.h"
#include "../service/http_common.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Feeds one request to the server and collects its answer, without sockets.
class MemoryStream final : public httplib::Stream {
 public:
  explicit MemoryStream(std::string request) : in_(std::move(request)) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, in_.size() - at_);
    in_.copy(ptr, n, at_);
    at_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 50000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 47615;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  const std::string& written() const { return out_; }

 private:
  std::string in_;
  size_t at_ = 0;
  std::string out_;
};

class InMemoryServer : public httplib::Server {
 public:
  std::string handle(std::string request) {
    MemoryStream stream(std::move(request));
    bool closed = false;
    process_request(stream, true, closed, nullptr);
    return stream.written();
  }
};

struct Route {
  const char* method;
  const char* path;
  const char* content_type;
};

constexpr Route kRoutes[] = {
    {"POST", "/api/identities", "application/json"},
    {"PUT", "/api/blockers/server", "application/json"},
    {"POST", "/api/event-types", "application/json"},
    {"POST", "/api/signout", "application/json"},
    {"POST", "/auth/signin/exchange", "application/json"},
    {"POST", "/dev/session", "application/json"},
    {"POST", "/dev/bookings", "application/json"},
    {"POST", "/dev/identities/broken", "application/json"},
    {"POST", "/dev/identities/disconnected", "application/json"},
    {"POST", "/dev/identities/healthy", "application/json"},
    {"POST", "/dev/revoke", "application/json"},
    {"POST", "/dev/probe-report", "application/json"},
    {"POST", "/auth/signin/submit", "application/x-www-form-urlencoded"},
    {"POST", "/api/oauth/consent", "application/x-www-form-urlencoded"},
};

// The /dev/ controls' secret, sent with every input so their JSON readers are reached.
const std::string kDevSecret(64, 'f');

struct Service {
  Context ctx{Options{}, Store(""), {}, {}, 47615};
  InMemoryServer server;
  Service() {
    ctx.devSecret = kDevSecret;
    configureServer(server, ctx);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Service* service = new Service;
  if (size == 0) return 0;
  const Route& route = kRoutes[data[0] % std::size(kRoutes)];
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  // A fresh account for every input, so no state piles up between runs.
  std::string token = service->ctx.store.write([](Data& d) {
    d = Data{};
    Account& account = d.signInAccount("ada@example.com", "google");
    return d.issueToken(account);
  });
  service->ctx.requests.clear();

  std::string request = std::string(route.method) + " " + route.path + " HTTP/1.1\r\n" + "Host: 127.0.0.1:47615\r\n" +
                        "Authorization: Bearer " + token + "\r\n" + std::string(kDevSecretHeader) + ": " + kDevSecret +
                        "\r\n" + "Content-Type: " + route.content_type + "\r\n" +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string answer = service->server.handle(std::move(request));
  FUZZ_CHECK(answer.rfind("HTTP/1.1 ", 0) == 0);
  FUZZ_CHECK(answer.compare(9, 3, "500") != 0);
  return 0;
}
