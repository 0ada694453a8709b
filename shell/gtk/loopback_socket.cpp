// Loopback listener and connections on POSIX sockets, and the owner of a connection's peer.
#include "shell/loopback.h"
#include "shell/gtk/peer_owner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace kv::shell {

namespace {

std::string error_text(int err) { return std::system_category().message(err); }

// Reads the flags first so that only O_NONBLOCK changes. On false, errno still holds the reason,
// which set_nonblocking turns into text.
bool set_blocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// Owns its descriptor and closes it in the destructor; fd() only lends it to the listener's wait()
// for polling.
class Connection final : public LoopbackConnection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() override { close(fd_); }

  // Returns after one successful read, so it may fill less than `capacity`. `capacity` must be
  // above zero: a zero-length read returns 0 and would be reported as closed.
  RecvResult recv(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override {
    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps retries from stretching the wait: with 500 ms given and a signal
    // after 200 ms, the next poll gets about 300 ms.
    const auto until = Clock::now() + timeout;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      // poll takes a negative timeout as no limit at all, so an expired deadline becomes 0, one
      // check without waiting.
      if (left.count() < 0) left = std::chrono::milliseconds(0);
      pollfd pfd{fd_, POLLIN, 0};
      int ready = poll(&pfd, 1, static_cast<int>(left.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return {RecvResult::Status::error, 0, error_text(errno)};
      }
      if (ready == 0) return {RecvResult::Status::timeout, 0, {}};
      ssize_t n = ::recv(fd_, buffer, capacity, 0);
      if (n < 0) {
        // Readiness is only a hint: if there is nothing to read after all, go back to polling with
        // the time left.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return {RecvResult::Status::error, 0, error_text(errno)};
      }
      if (n == 0) return {RecvResult::Status::closed, 0, {}};
      return {RecvResult::Status::data, static_cast<std::size_t>(n), {}};
    }
  }

  // Compares the user owning the other end with this process's effective user. A failed lookup
  // gives `unknown`, so callers can tell a missing answer from a match or a mismatch.
  PeerUser peer_user() override {
    sockaddr_in ours{}, theirs{};
    socklen_t ours_len = sizeof ours, theirs_len = sizeof theirs;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
        getpeername(fd_, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0 ||
        ours.sin_family != AF_INET || theirs.sin_family != AF_INET) {
      return PeerUser::unknown;
    }
    // The peer's socket is the one whose own address is our peer's, and whose peer is us.
    const linux_peer::Owner owner = linux_peer::owner_of(theirs, ours);
    if (owner.status != linux_peer::Owner::Status::found) return PeerUser::unknown;
    return owner.uid == geteuid() ? PeerUser::same : PeerUser::other;
  }

  int fd() const { return fd_; }

  // One send may take just a part: of 1000 bytes, 600 sent leave 400 for the next round. So false
  // can mean that some of the data has already gone out.
  bool send_all(std::string_view data) override {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
      // by default end the process.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
};

class Listener final : public LoopbackListener {
 public:
  Listener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ~Listener() override { close(fd_); }

  std::uint16_t port() const override { return port_; }

  std::string set_nonblocking() override {
    return set_blocking(fd_, false) ? std::string() : error_text(errno);
  }

  // Waits for a peer unless set_nonblocking was called first; would_block then means that none is
  // there yet.
  AcceptResult accept() override {
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      switch (errno) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        // A peer that gave up before we took its connection, and the network errors Linux
        // passes through accept(), are not failures of the listener: try again later.
        case EINTR: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT:
        case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
          return {AcceptResult::Status::would_block, nullptr, {}};
        default:
          return {AcceptResult::Status::error, nullptr, error_text(errno)};
      }
    }
    set_blocking(fd, true);  // best effort; the reads poll with a timeout anyway
    // The answer is small, but a peer that never reads must not hold us.
    timeval send_timeout{5, 0};
    // When the limit passes with nothing sent, send fails with EAGAIN, which send_all reports as
    // false. It applies to each send call, not to the whole answer.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    return {AcceptResult::Status::accepted, std::make_unique<Connection>(fd), {}};
  }

  // The `readable` flags match `connections` by index. Running out of time is not a failure: the
  // result is ok with no flag set.
  WaitResult wait(std::span<LoopbackConnection* const> connections, bool watch_listener,
                  std::chrono::milliseconds timeout) override {
    using Clock = std::chrono::steady_clock;
    WaitResult result;
    std::vector<pollfd> fds;
    fds.reserve(connections.size() + 1);
    for (LoopbackConnection* c : connections) {
      // A null entry is refused here too, since the cast yields null for it.
      auto* connection = dynamic_cast<Connection*>(c);
      if (!connection) {
        result.error = "not a connection of this listener";
        return result;
      }
      fds.push_back({connection->fd(), POLLIN, 0});
    }
    // Added last, so that fds[i] stays paired with connections[i] and fds.back() is the listener.
    if (watch_listener) fds.push_back({fd_, POLLIN, 0});
    const auto until = Clock::now() + timeout;
    while (true) {
      // Rounded up: 2.3 ms left polls for 3 ms, where rounding down would end the wait before the
      // deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds(0);
      int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) {
        result.error = error_text(errno);
        return result;
      }
      break;
    }
    result.ok = true;
    result.readable.resize(connections.size());
    // Any event counts, not only POLLIN: poll also reports hang-ups and errors, and the next recv
    // then tells what happened.
    for (std::size_t i = 0; i < connections.size(); ++i) result.readable[i] = fds[i].revents != 0;
    if (watch_listener) result.listener_ready = fds.back().revents != 0;
    return result;
  }

  std::vector<PeerUser> peer_users(std::span<LoopbackConnection* const> connections) override {
    // Each lookup is one small exact query to the kernel.
    std::vector<PeerUser> users;
    users.reserve(connections.size());
    // Answers keep the order of `connections`, one for each, with `unknown` holding the place of a
    // failed lookup.
    for (LoopbackConnection* c : connections) users.push_back(c->peer_user());
    return users;
  }

 private:
  int fd_;
  std::uint16_t port_;
};

}  // namespace

// On failure returns null with the reason in `error`; on success `error` is left untouched.
std::unique_ptr<LoopbackListener> open_loopback_listener(std::string& error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = error_text(errno);
    return nullptr;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below writes the choice back into `addr`.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Taken before close, which may overwrite errno.
    error = error_text(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<Listener>(fd, ntohs(addr.sin_port));
}

}  // namespace kv::shell
