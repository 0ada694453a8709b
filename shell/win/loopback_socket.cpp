// Loopback listener and connections on Winsock, and the user behind a connection's peer.
#include "shell/loopback.h"

#include "shell/win/win_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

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

// The user SID of a process's token; empty when it cannot be read (`failure`: why, when given).
std::vector<unsigned char> token_user(HANDLE process, DWORD* failure = nullptr) {
  std::vector<unsigned char> sid;
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
    if (failure) *failure = GetLastError();
    return sid;
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (IsValidSid(user)) {
      DWORD length = GetLengthSid(user);
      sid.assign(static_cast<unsigned char*>(user), static_cast<unsigned char*>(user) + length);
    }
  }
  CloseHandle(token);
  return sid;
}

// The system's table of TCP sockets of one address family with their owning processes; empty
// when unreadable.
std::vector<unsigned char> tcp_table_of(ULONG family) {
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The table can grow between the two calls; try a few times.
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size);
    result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                 TCP_TABLE_OWNER_PID_ALL, 0);
  }
  if (result != NO_ERROR) buffer.clear();
  return buffer;
}

// Both families: an IPv6 socket connected to the IPv4-mapped address (::ffff:127.0.0.1) reaches
// our IPv4 listener too, and is listed only among the IPv6 sockets.
struct TcpTables {
  std::vector<unsigned char> v4, v6;
};

TcpTables tcp_tables() { return {tcp_table_of(AF_INET), tcp_table_of(AF_INET6)}; }

bool is_mapped(const UCHAR (&address)[16], const in_addr& v4) {
  static const UCHAR prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(address, prefix, sizeof prefix) == 0 && std::memcmp(address + 12, &v4, 4) == 0;
}

// The process that owns the socket whose own end is `local` and whose other end is `remote`;
// 0 when there is none or the system does not say (Wine says 0 for a socket that only its server
// holds, and for every socket of a Linux program).
DWORD tcp_owner(const TcpTables& tables, const sockaddr_in& local, const sockaddr_in& remote) {
  if (tables.v4.size() >= sizeof(MIB_TCPTABLE_OWNER_PID)) {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(tables.v4.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      // Addresses and ports in network byte order, ports in the low 16 bits.
      if (row.dwLocalAddr == local.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == local.sin_port &&
          row.dwRemoteAddr == remote.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == remote.sin_port) {
        return row.dwOwningPid;
      }
    }
  }
  if (tables.v6.size() >= sizeof(MIB_TCP6TABLE_OWNER_PID)) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(tables.v6.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
      if (is_mapped(row.ucLocalAddr, local.sin_addr) && static_cast<u_short>(row.dwLocalPort) == local.sin_port &&
          is_mapped(row.ucRemoteAddr, remote.sin_addr) && static_cast<u_short>(row.dwRemotePort) == remote.sin_port) {
        return row.dwOwningPid;
      }
    }
  }
  return 0;
}

// A peer whose owner cannot be read is refused. On a real machine that is a process of another
// session or a system service; the log names it, as the refusal alone says nothing of why.
void log_unreadable_owner(DWORD pid, const char* step, DWORD code) {
  const std::string line = "receiver: refused a connection from process " + std::to_string(pid) +
                           ": its owner cannot be read (" + step + ": " + win::system_error_text(code) + ")\n";
  std::fputs(line.c_str(), stderr);
  OutputDebugStringA(line.c_str());
}

// Whether process `pid` runs as the user of this process.
PeerUser user_of_process(DWORD pid) {
  if (pid == 0) return PeerUser::unknown;
  if (pid == GetCurrentProcessId()) return PeerUser::same;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) {
    const DWORD code = GetLastError();
    if (code != ERROR_ACCESS_DENIED) return PeerUser::unknown;  // gone meanwhile
    log_unreadable_owner(pid, "OpenProcess", code);
    return PeerUser::other;
  }
  DWORD failure = ERROR_SUCCESS;
  std::vector<unsigned char> peer = token_user(process, &failure);
  CloseHandle(process);
  if (peer.empty() && failure != ERROR_SUCCESS) log_unreadable_owner(pid, "OpenProcessToken", failure);
  std::vector<unsigned char> ours = token_user(GetCurrentProcess());
  if (peer.empty() || ours.empty()) return PeerUser::unknown;
  return EqualSid(reinterpret_cast<PSID>(peer.data()), reinterpret_cast<PSID>(ours.data())) ? PeerUser::same
                                                                                             : PeerUser::other;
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

  PeerUser peer_user() override { return peer_user_in(tcp_tables()); }

  // The peer's socket is the one whose own end is our peer's address, and whose other end is us.
  PeerUser peer_user_in(const TcpTables& table) {
    sockaddr_in ours{}, theirs{};
    int ours_len = sizeof ours, theirs_len = sizeof theirs;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
        getpeername(socket_, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0 ||
        ours.sin_family != AF_INET || theirs.sin_family != AF_INET) {
      return PeerUser::unknown;
    }
    return user_of_process(tcp_owner(table, theirs, ours));
  }

  SOCKET handle() const { return socket_; }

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

  WaitResult wait(std::span<LoopbackConnection* const> connections, bool watch_listener,
                  std::chrono::milliseconds timeout) override {
    using Clock = std::chrono::steady_clock;
    WaitResult result;
    std::vector<WSAPOLLFD> fds;
    fds.reserve(connections.size() + 1);
    for (LoopbackConnection* c : connections) {
      auto* connection = dynamic_cast<Connection*>(c);
      if (!connection) {
        result.error = "not a connection of this listener";
        return result;
      }
      WSAPOLLFD fd{};
      fd.fd = connection->handle();
      fd.events = POLLRDNORM;
      fds.push_back(fd);
    }
    if (watch_listener) {
      WSAPOLLFD fd{};
      fd.fd = socket_;
      fd.events = POLLRDNORM;
      fds.push_back(fd);
    }
    const auto until = Clock::now() + timeout;
    while (true) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds(0);
      int wait = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
      // WSAPoll refuses an empty set; then there is nothing to wait for but the time.
      if (fds.empty()) {
        Sleep(static_cast<DWORD>(wait));
        break;
      }
      int ready = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), wait);
      if (ready == SOCKET_ERROR) {
        int err = WSAGetLastError();
        if (err == WSAEINTR) continue;
        result.error = error_text(err);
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
    // One read of the table for all of them: it is slow to build where there are many sockets.
    std::vector<PeerUser> users;
    if (connections.empty()) return users;
    const TcpTables table = tcp_tables();
    for (LoopbackConnection* c : connections) {
      auto* connection = dynamic_cast<Connection*>(c);
      users.push_back(connection ? connection->peer_user_in(table) : PeerUser::unknown);
    }
    return users;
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
