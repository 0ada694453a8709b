// The few socket calls the loopback listener needs, one small file per platform (POSIX in
// shell/gtk/socket_shim.cpp, Winsock in shell/win/socket_shim.cpp). The loops around them (waits
// with a deadline, retries, what counts as closed) are written once, in shell/services/loopback_socket.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/services/loopback.h"

namespace kv::shell::sockets {

#if defined(_WIN32)
using Socket = std::uintptr_t;  // SOCKET
#else
using Socket = int;
#endif

// How one call went. `retry`: interrupted, or nothing to take yet; call again.
enum class Outcome { ok, retry, closed, failed };

struct Io {
  Outcome outcome = Outcome::failed;
  std::size_t size = 0;  // ok: bytes received or sent
  int error = 0;         // failed: the system's code
};

std::string error_text(int error);

struct Opened {
  bool ok = false;
  Socket socket{};
  std::uint16_t port = 0;
  int error = 0;
};
// A listener on 127.0.0.1 at a port the system chooses, backlog 128, not handed to child processes
// (and on Windows bound exclusively, so no other program can take the port while we listen).
Opened open_listener();

// 0, or the error.
int set_nonblocking(Socket listener);

struct Accepted {
  Outcome outcome = Outcome::failed;  // ok, retry (nothing waiting, or a peer that gave up) or failed
  Socket socket{};
  int error = 0;
};
// The accepted socket blocks, gives up a send after 5 s, and is not handed to child processes.
Accepted accept(Socket listener);

void close(Socket socket);

// Waits at most `timeout_ms` until one of `sockets` has something to read (or has ended); sets
// `ready` to one entry per socket. An empty set waits for the time alone.
Io poll(std::span<const Socket> sockets, std::vector<bool>& ready, int timeout_ms);

// ok with size > 0, closed when the peer has ended, retry, or failed.
Io receive(Socket socket, char* buffer, std::size_t capacity);

// ok with the bytes sent (at least one), retry, or failed.
Io send(Socket socket, std::string_view data);

// Who holds the other end of each connection, asked of the system now.
std::vector<PeerUser> peer_users(std::span<const Socket> sockets);

}  // namespace kv::shell::sockets
