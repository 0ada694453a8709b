// Loopback listener and connections on Winsock.
#include "shell/loopback.h"

#include "shell/win/win_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>

namespace kv::shell {

namespace {

std::string error_text(int code) { return win::system_error_text(static_cast<unsigned long>(code)); }

// Winsock is started once per process, on first use from whichever thread comes first, and
// stays up until the process ends (receivers may still hold sockets then).
int start_winsock() {
  static const int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return result;
}

bool set_blocking(SOCKET s, bool blocking) {
  u_long nonblocking = blocking ? 0 : 1;
  return ioctlsocket(s, FIONBIO, &nonblocking) == 0;
}

// Our sockets are not handed down to programs we start (the browser among them).
void keep_from_children(SOCKET s) {
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

class Connection final : public LoopbackConnection {
 public:
  explicit Connection(SOCKET s) : socket_(s) {}
  ~Connection() override { closesocket(socket_); }

  RecvResult recv(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + timeout;
    const int size = static_cast<int>(std::min<std::size_t>(capacity, INT_MAX));
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds(0);
      WSAPOLLFD pfd{};
      pfd.fd = socket_;
      pfd.events = POLLRDNORM;
      int wait = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
      int ready = WSAPoll(&pfd, 1, wait);
      if (ready == SOCKET_ERROR) {
        int err = WSAGetLastError();
        if (err == WSAEINTR) continue;
        return {RecvResult::Status::error, 0, error_text(err)};
      }
      if (ready == 0) return {RecvResult::Status::timeout, 0, {}};
      int n = ::recv(socket_, buffer, size, 0);
      if (n == SOCKET_ERROR) {
        int err = WSAGetLastError();
        if (err == WSAEINTR || err == WSAEWOULDBLOCK) continue;
        // A socket shut down for reading has simply ended.
        if (err == WSAESHUTDOWN || err == WSAEDISCON) return {RecvResult::Status::closed, 0, {}};
        return {RecvResult::Status::error, 0, error_text(err)};
      }
      if (n == 0) return {RecvResult::Status::closed, 0, {}};
      return {RecvResult::Status::data, static_cast<std::size_t>(n), {}};
    }
  }

  bool send_all(std::string_view data) override {
    while (!data.empty()) {
      int chunk = static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX));
      int n = ::send(socket_, data.data(), chunk, 0);
      if (n == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  SOCKET socket_;
};

class Listener final : public LoopbackListener {
 public:
  Listener(SOCKET s, std::uint16_t port) : socket_(s), port_(port) {}
  ~Listener() override { closesocket(socket_); }

  std::uint16_t port() const override { return port_; }

  std::string set_nonblocking() override {
    return set_blocking(socket_, false) ? std::string() : error_text(WSAGetLastError());
  }

  AcceptResult accept() override {
    SOCKET s = ::accept(socket_, nullptr, nullptr);
    if (s == INVALID_SOCKET) {
      int err = WSAGetLastError();
      switch (err) {
        // Nothing waiting, or a peer that gave up before we took its connection: not failures
        // of the listener; try again later.
        case WSAEWOULDBLOCK: case WSAEINTR: case WSAECONNRESET: case WSAECONNABORTED:
        case WSAENETDOWN: case WSAEINPROGRESS:
          return {AcceptResult::Status::would_block, nullptr, {}};
        default:
          return {AcceptResult::Status::error, nullptr, error_text(err)};
      }
    }
    keep_from_children(s);
    // An accepted socket takes the listener's non-blocking mode; reads poll with a timeout
    // anyway, so this is best effort.
    set_blocking(s, true);
    // The answer is small, but a peer that never reads must not hold us.
    DWORD send_timeout_ms = 5000;
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send_timeout_ms),
               sizeof send_timeout_ms);
    return {AcceptResult::Status::accepted, std::make_unique<Connection>(s), {}};
  }

 private:
  SOCKET socket_;
  std::uint16_t port_;
};

}  // namespace

std::unique_ptr<LoopbackListener> open_loopback_listener(std::string& error) {
  if (int err = start_winsock()) {
    error = error_text(err);
    return nullptr;
  }
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    error = error_text(WSAGetLastError());
    return nullptr;
  }
  keep_from_children(s);
  // No other program may bind our port while we listen, not even with SO_REUSEADDR, so the
  // browser's request can only reach us.
  BOOL exclusive = TRUE;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int len = sizeof addr;
  if (setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive) != 0 ||
      bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 128) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error = error_text(WSAGetLastError());
    closesocket(s);
    return nullptr;
  }
  return std::make_unique<Listener>(s, ntohs(addr.sin_port));
}

}  // namespace kv::shell
