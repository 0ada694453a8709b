// The loopback listener's socket calls on Winsock, and the user behind a connection's peer.
#include "shell/services/socket_shim.h"

#include "shell/win/error_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include "shell/win/system_library.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

namespace kv::shell::sockets {

namespace {

// From System32 only (system_library.h), never imported.
namespace sys {
inline const win::SystemFunction<decltype(&::GetExtendedTcpTable)> GetExtendedTcpTable{
    L"iphlpapi.dll", "GetExtendedTcpTable", ERROR_PROC_NOT_FOUND};
}  // namespace sys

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
void keep_from_children(SOCKET s) { SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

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
    result = sys::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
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

// The peer's socket is the one whose own end is our peer's address, and whose other end is us.
PeerUser peer_user_in(const TcpTables& table, SOCKET s) {
  sockaddr_in ours{}, theirs{};
  int ours_len = sizeof ours, theirs_len = sizeof theirs;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
      getpeername(s, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0 || ours.sin_family != AF_INET ||
      theirs.sin_family != AF_INET) {
    return PeerUser::unknown;
  }
  return user_of_process(tcp_owner(table, theirs, ours));
}

}  // namespace

std::string error_text(int error) { return win::system_error_text(static_cast<unsigned long>(error)); }

Opened open_listener() {
  Opened out;
  if (int err = start_winsock()) {
    out.error = err;
    return out;
  }
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    out.error = WSAGetLastError();
    return out;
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
  if (setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive) !=
          0 ||
      bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 128) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    out.error = WSAGetLastError();
    closesocket(s);
    return out;
  }
  out.ok = true;
  out.socket = s;
  out.port = ntohs(addr.sin_port);
  return out;
}

int set_nonblocking(Socket listener) { return set_blocking(listener, false) ? 0 : WSAGetLastError(); }

Accepted accept(Socket listener) {
  SOCKET s = ::accept(listener, nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    const int err = WSAGetLastError();
    switch (err) {
      // Nothing waiting, or a peer that gave up before we took its connection: not failures
      // of the listener; try again later.
      case WSAEWOULDBLOCK:
      case WSAEINTR:
      case WSAECONNRESET:
      case WSAECONNABORTED:
      case WSAENETDOWN:
      case WSAEINPROGRESS: return {Outcome::retry, {}, 0};
      default: return {Outcome::failed, {}, err};
    }
  }
  keep_from_children(s);
  // An accepted socket takes the listener's non-blocking mode; reads poll with a timeout
  // anyway, so this is best effort.
  set_blocking(s, true);
  // The answer is small, but a peer that never reads must not hold us.
  DWORD send_timeout_ms = 5000;
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send_timeout_ms), sizeof send_timeout_ms);
  return {Outcome::ok, s, 0};
}

void close(Socket socket) { closesocket(socket); }

Io poll(std::span<const Socket> sockets, std::vector<bool>& ready, int timeout_ms) {
  ready.assign(sockets.size(), false);
  // WSAPoll refuses an empty set; then there is nothing to wait for but the time.
  if (sockets.empty()) {
    Sleep(static_cast<DWORD>(timeout_ms));
    return {Outcome::ok, 0, 0};
  }
  std::vector<WSAPOLLFD> fds(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    fds[i].fd = sockets[i];
    fds[i].events = POLLRDNORM;
  }
  if (WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout_ms) == SOCKET_ERROR) {
    const int err = WSAGetLastError();
    return {err == WSAEINTR ? Outcome::retry : Outcome::failed, 0, err};
  }
  for (std::size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
  return {Outcome::ok, 0, 0};
}

Io receive(Socket socket, char* buffer, std::size_t capacity) {
  const int n = ::recv(socket, buffer, static_cast<int>(std::min<std::size_t>(capacity, INT_MAX)), 0);
  if (n == SOCKET_ERROR) {
    const int err = WSAGetLastError();
    if (err == WSAEINTR || err == WSAEWOULDBLOCK) return {Outcome::retry, 0, 0};
    // A socket shut down for reading has simply ended.
    if (err == WSAESHUTDOWN || err == WSAEDISCON) return {Outcome::closed, 0, 0};
    return {Outcome::failed, 0, err};
  }
  if (n == 0) return {Outcome::closed, 0, 0};
  return {Outcome::ok, static_cast<std::size_t>(n), 0};
}

Io send(Socket socket, std::string_view data) {
  const int n = ::send(socket, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX)), 0);
  if (n == SOCKET_ERROR) {
    const int err = WSAGetLastError();
    return {err == WSAEINTR ? Outcome::retry : Outcome::failed, 0, err};
  }
  return {Outcome::ok, static_cast<std::size_t>(n), 0};
}

std::vector<PeerUser> peer_users(std::span<const Socket> sockets) {
  // One read of the table for all of them: it is slow to build where there are many sockets.
  std::vector<PeerUser> users;
  if (sockets.empty()) return users;
  const TcpTables table = tcp_tables();
  for (Socket s : sockets) users.push_back(peer_user_in(table, s));
  return users;
}

}  // namespace kv::shell::sockets
