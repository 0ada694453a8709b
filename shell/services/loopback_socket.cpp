// The loopback listener and its connections over the platform's socket calls (shell/socket_shim.h):
// waits with a deadline, interrupted calls repeated, a peer's shutdown reported as closed.
#include "shell/services/loopback.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "shell/services/socket_shim.h"

namespace kv::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Negative time left becomes 0, so a passed deadline polls without waiting, and a long one is
// capped: -3 gives 0, 3,000,000,000 gives INT_MAX. Clamping as long long comes before the
// narrowing to int, which could otherwise change the value.
int clamp_ms(std::chrono::milliseconds left) {
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// Owns one connected socket and closes it when destroyed. socket() only lends it, so borrowers
// must not close it or use it after this object is gone.
class Connection final : public LoopbackConnection {
 public:
  explicit Connection(sockets::Socket s) : socket_(s) {}
  ~Connection() override { sockets::close(socket_); }

  RecvResult recv(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override {
    // Fixed once, so repeated calls share one budget: with 100 ms asked and an interruption after
    // 30, the next poll gets about 70. A zero timeout still polls, so data already waiting is
    // returned.
    const auto until = Clock::now() + timeout;
    const sockets::Socket one[] = {socket_};
    std::vector<bool> ready;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      const sockets::Io waited = sockets::poll(one, ready, clamp_ms(left));
      if (waited.outcome == sockets::Outcome::retry) continue;
      if (waited.outcome != sockets::Outcome::ok) {
        return {RecvResult::Status::error, 0, sockets::error_text(waited.error)};
      }
      // A peer that has ended also counts as ready, so its shutdown goes on to receive and comes
      // back as closed, not as a timeout.
      if (!ready[0]) return {RecvResult::Status::timeout, 0, {}};
      const sockets::Io got = sockets::receive(socket_, buffer, capacity);
      switch (got.outcome) {
        case sockets::Outcome::retry: continue;
        case sockets::Outcome::closed: return {RecvResult::Status::closed, 0, {}};
        case sockets::Outcome::ok: return {RecvResult::Status::data, got.size, {}};
        case sockets::Outcome::failed: return {RecvResult::Status::error, 0, sockets::error_text(got.error)};
      }
    }
  }

  bool send_all(std::string_view data) override {
    while (!data.empty()) {
      const sockets::Io sent = sockets::send(socket_, data);
      if (sent.outcome == sockets::Outcome::retry) continue;
      if (sent.outcome != sockets::Outcome::ok) return false;
      // A send may take only part: of 10 bytes with 4 taken, the remaining 6 go round again. False
      // can therefore follow a partly sent message.
      data.remove_prefix(sent.size);
    }
    return true;
  }

  PeerUser peer_user() override {
    const sockets::Socket one[] = {socket_};
    return sockets::peer_users(one).at(0);
  }

  sockets::Socket socket() const { return socket_; }

 private:
  sockets::Socket socket_;
};

// The sockets of `connections`, which must all be ours; false when one is not.
bool sockets_of(std::span<LoopbackConnection* const> connections, std::vector<sockets::Socket>& out) {
  // The extra place is for the listener's socket, which wait may append.
  out.reserve(connections.size() + 1);
  for (LoopbackConnection* c : connections) {
    auto* connection = dynamic_cast<Connection*>(c);
    // A null pointer fails the cast too and ends here; `out` then holds the sockets gathered so
    // far, and both callers leave it unused.
    if (!connection) return false;
    out.push_back(connection->socket());
  }
  return true;
}

class Listener final : public LoopbackListener {
 public:
  Listener(sockets::Socket s, std::uint16_t port) : socket_(s), port_(port) {}
  ~Listener() override { sockets::close(socket_); }

  std::uint16_t port() const override { return port_; }

  std::string set_nonblocking() override {
    const int error = sockets::set_nonblocking(socket_);
    return error == 0 ? std::string() : sockets::error_text(error);
  }

  AcceptResult accept() override {
    const sockets::Accepted accepted = sockets::accept(socket_);
    switch (accepted.outcome) {
      case sockets::Outcome::ok:
        return {AcceptResult::Status::accepted, std::make_unique<Connection>(accepted.socket), {}};
      case sockets::Outcome::retry: return {AcceptResult::Status::would_block, nullptr, {}};
      default: return {AcceptResult::Status::error, nullptr, sockets::error_text(accepted.error)};
    }
  }

  WaitResult wait(std::span<LoopbackConnection* const> connections, bool watch_listener,
                  std::chrono::milliseconds timeout) override {
    WaitResult result;
    std::vector<sockets::Socket> watched;
    if (!sockets_of(connections, watched)) {
      result.error = "not a connection of this listener";
      return result;
    }
    // The listener goes last, so the indexes of `ready` match those of `connections`: with two
    // connections, entries 0 and 1 are theirs and back() is the listener's.
    if (watch_listener) watched.push_back(socket_);
    const auto until = Clock::now() + timeout;
    std::vector<bool> ready;
    while (true) {
      // Rounded up, so that 0.4 ms left polls for 1 ms instead of ending the wait before the
      // deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      const sockets::Io waited = sockets::poll(watched, ready, clamp_ms(left));
      if (waited.outcome == sockets::Outcome::retry) continue;
      if (waited.outcome != sockets::Outcome::ok) {
        result.error = sockets::error_text(waited.error);
        return result;
      }
      break;
    }
    result.ok = true;
    result.readable.assign(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(connections.size()));
    if (watch_listener) result.listener_ready = ready.back();
    return result;
  }

  std::vector<PeerUser> peer_users(std::span<LoopbackConnection* const> connections) override {
    // When all are ours, one call covers the whole set. A foreign connection makes sockets_of
    // fail; each of ours is then asked separately, and the answers keep the input order.
    std::vector<sockets::Socket> ours;
    if (!sockets_of(connections, ours)) {
      // Someone else's connection: its peer is nobody we can vouch for.
      std::vector<PeerUser> users;
      for (LoopbackConnection* c : connections)
        users.push_back(dynamic_cast<Connection*>(c) ? c->peer_user() : PeerUser::unknown);
      return users;
    }
    return sockets::peer_users(ours);
  }

 private:
  sockets::Socket socket_;
  std::uint16_t port_;
};

}  // namespace

// `error` is written only on failure, and calling set_nonblocking is left to the caller.
std::unique_ptr<LoopbackListener> open_loopback_listener(std::string& error) {
  const sockets::Opened opened = sockets::open_listener();
  if (!opened.ok) {
    error = sockets::error_text(opened.error);
    return nullptr;
  }
  return std::make_unique<Listener>(opened.socket, opened.port);
}

}  // namespace kv::shell
