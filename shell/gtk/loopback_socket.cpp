// Loopback listener and connections on POSIX sockets, and the owner of a connection's peer.
#include "shell/loopback.h"
#include "shell/gtk/peer_owner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace kv::shell {

namespace linux_peer {

Owner owner_by_sock_diag(const sockaddr_in& local, const sockaddr_in& remote) {
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return {};
  timeval limit{1, 0};  // the kernel answers at once; never wait long on it
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  // One exact lookup by the four-tuple, as seen from the socket we are asking about.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = local.sin_port;
  message.request.id.idiag_dport = remote.sin_port;
  message.request.id.idiag_src[0] = local.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = remote.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    close(fd);
    return {};
  }

  alignas(nlmsghdr) char buffer[8192];
  ssize_t n;
  do {
    n = ::recv(fd, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n < 0) return {};
  Owner owner{Owner::Status::absent, 0};
  int left = static_cast<int>(n);
  for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return {};
      int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
      // No such socket is an answer; anything else means we could not ask.
      if (error == ENOENT) return {Owner::Status::absent, 0};
      return {};
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    if (found->idiag_family != AF_INET || found->id.idiag_sport != local.sin_port ||
        found->id.idiag_dport != remote.sin_port || found->id.idiag_src[0] != local.sin_addr.s_addr ||
        found->id.idiag_dst[0] != remote.sin_addr.s_addr) {
      continue;
    }
    // A socket that no file refers to any more (closed, time-wait) carries no real owner.
    if (found->idiag_inode != 0) owner = {Owner::Status::found, static_cast<uid_t>(found->idiag_uid)};
  }
  return owner;
}

Owner owner_by_proc_net_tcp(const sockaddr_in& local, const sockaddr_in& remote, const char* table) {
  FILE* file = std::fopen(table, "re");
  if (!file) return {};
  char line[512];
  if (!std::fgets(line, sizeof line, file)) {  // the column titles
    std::fclose(file);
    return {};
  }
  Owner owner{Owner::Status::absent, 0};
  // "sl: local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode";
  // addresses are the raw 32-bit value in hexadecimal, ports in host order.
  while (std::fgets(line, sizeof line, file)) {
    unsigned local_addr, local_port, remote_addr, remote_port, state, uid;
    unsigned long timeout, inode;
    int fields = std::sscanf(line, " %*u: %8X:%4X %8X:%4X %2X %*x:%*x %*x:%*x %*x %u %lu %lu", &local_addr,
                             &local_port, &remote_addr, &remote_port, &state, &uid, &timeout, &inode);
    if (fields != 8) continue;
    if (local_addr != local.sin_addr.s_addr || local_port != ntohs(local.sin_port) ||
        remote_addr != remote.sin_addr.s_addr || remote_port != ntohs(remote.sin_port)) {
      continue;
    }
    if (inode != 0) owner = {Owner::Status::found, static_cast<uid_t>(uid)};
    break;
  }
  std::fclose(file);
  return owner;
}

}  // namespace linux_peer

namespace {

std::string error_text(int err) { return std::system_category().message(err); }

bool set_blocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

class Connection final : public LoopbackConnection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() override { close(fd_); }

  RecvResult recv(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + timeout;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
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
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return {RecvResult::Status::error, 0, error_text(errno)};
      }
      if (n == 0) return {RecvResult::Status::closed, 0, {}};
      return {RecvResult::Status::data, static_cast<std::size_t>(n), {}};
    }
  }

  PeerUser peer_user() override {
    sockaddr_in ours{}, theirs{};
    socklen_t ours_len = sizeof ours, theirs_len = sizeof theirs;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
        getpeername(fd_, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0 ||
        ours.sin_family != AF_INET || theirs.sin_family != AF_INET) {
      return PeerUser::unknown;
    }
    // The peer's socket is the one whose own address is our peer's, and whose peer is us.
    linux_peer::Owner owner = linux_peer::owner_by_sock_diag(theirs, ours);
    if (owner.status == linux_peer::Owner::Status::unavailable) {
      owner = linux_peer::owner_by_proc_net_tcp(theirs, ours);
    }
    if (owner.status != linux_peer::Owner::Status::found) return PeerUser::unknown;
    return owner.uid == geteuid() ? PeerUser::same : PeerUser::other;
  }

  int fd() const { return fd_; }

  bool send_all(std::string_view data) override {
    while (!data.empty()) {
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
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    return {AcceptResult::Status::accepted, std::make_unique<Connection>(fd), {}};
  }

  WaitResult wait(std::span<LoopbackConnection* const> connections, bool watch_listener,
                  std::chrono::milliseconds timeout) override {
    using Clock = std::chrono::steady_clock;
    WaitResult result;
    std::vector<pollfd> fds;
    fds.reserve(connections.size() + 1);
    for (LoopbackConnection* c : connections) {
      auto* connection = dynamic_cast<Connection*>(c);
      if (!connection) {
        result.error = "not a connection of this listener";
        return result;
      }
      fds.push_back({connection->fd(), POLLIN, 0});
    }
    if (watch_listener) fds.push_back({fd_, POLLIN, 0});
    const auto until = Clock::now() + timeout;
    while (true) {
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
    for (std::size_t i = 0; i < connections.size(); ++i) result.readable[i] = fds[i].revents != 0;
    if (watch_listener) result.listener_ready = fds.back().revents != 0;
    return result;
  }

  std::vector<PeerUser> peer_users(std::span<LoopbackConnection* const> connections) override {
    // Each lookup is one small exact query to the kernel.
    std::vector<PeerUser> users;
    users.reserve(connections.size());
    for (LoopbackConnection* c : connections) users.push_back(c->peer_user());
    return users;
  }

 private:
  int fd_;
  std::uint16_t port_;
};

}  // namespace

std::unique_ptr<LoopbackListener> open_loopback_listener(std::string& error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = error_text(errno);
    return nullptr;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error = error_text(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<Listener>(fd, ntohs(addr.sin_port));
}

}  // namespace kv::shell
