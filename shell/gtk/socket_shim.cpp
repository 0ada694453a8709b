// The loopback listener's socket calls on POSIX, and the owner of a connection's peer.
#include "shell/services/socket_shim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shell/gtk/peer_owner.h"

namespace kv::shell::sockets {

namespace {

bool set_blocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// The peer's socket is the one whose own address is our peer's, and whose peer is us.
PeerUser peer_user(int fd) {
  sockaddr_in ours{}, theirs{};
  socklen_t ours_len = sizeof ours, theirs_len = sizeof theirs;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0 || ours.sin_family != AF_INET ||
      theirs.sin_family != AF_INET) {
    return PeerUser::unknown;
  }
  const linux_peer::Owner owner = linux_peer::owner_of(theirs, ours);
  if (owner.status != linux_peer::Owner::Status::found) return PeerUser::unknown;
  return owner.uid == geteuid() ? PeerUser::same : PeerUser::other;
}

}  // namespace

std::string error_text(int error) { return std::system_category().message(error); }

Opened open_listener() {
  Opened out;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    out.error = errno;
    ::close(fd);
    return out;
  }
  out.ok = true;
  out.socket = fd;
  out.port = ntohs(addr.sin_port);
  return out;
}

int set_nonblocking(Socket listener) { return set_blocking(listener, false) ? 0 : errno; }

Accepted accept(Socket listener) {
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
      // A peer that gave up before we took its connection, and the network errors Linux
      // passes through accept(), are not failures of the listener: try again later.
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
      case ENETDOWN:
      case ENOPROTOOPT:
      case EHOSTDOWN:
      case ENONET:
      case EHOSTUNREACH:
      case EOPNOTSUPP:
      case ENETUNREACH: return {Outcome::retry, {}, 0};
      default: return {Outcome::failed, {}, errno};
    }
  }
  set_blocking(fd, true);  // best effort; the reads poll with a timeout anyway
  // The answer is small, but a peer that never reads must not hold us.
  timeval send_timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
  return {Outcome::ok, fd, 0};
}

void close(Socket socket) { ::close(socket); }

Io poll(std::span<const Socket> sockets, std::vector<bool>& ready, int timeout_ms) {
  std::vector<pollfd> fds;
  fds.reserve(sockets.size());
  for (Socket s : sockets) fds.push_back({s, POLLIN, 0});
  const int count = ::poll(fds.data(), fds.size(), timeout_ms);
  if (count < 0) return {errno == EINTR ? Outcome::retry : Outcome::failed, 0, errno};
  ready.assign(fds.size(), false);
  for (std::size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
  return {Outcome::ok, 0, 0};
}

Io receive(Socket socket, char* buffer, std::size_t capacity) {
  const ssize_t n = ::recv(socket, buffer, capacity, 0);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return {Outcome::retry, 0, 0};
    return {Outcome::failed, 0, errno};
  }
  if (n == 0) return {Outcome::closed, 0, 0};
  return {Outcome::ok, static_cast<std::size_t>(n), 0};
}

Io send(Socket socket, std::string_view data) {
  const ssize_t n = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
  if (n < 0) return {errno == EINTR ? Outcome::retry : Outcome::failed, 0, errno};
  return {Outcome::ok, static_cast<std::size_t>(n), 0};
}

std::vector<PeerUser> peer_users(std::span<const Socket> sockets) {
  // Each lookup is one small exact query to the kernel.
  std::vector<PeerUser> users;
  users.reserve(sockets.size());
  for (Socket s : sockets) users.push_back(peer_user(s));
  return users;
}

}  // namespace kv::shell::sockets
