// A TCP listener on the IPv4 loopback at a port the system chooses, and its connections.
// Errors are the system's texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell {

struct RecvResult {
  enum class Status { data, closed, timeout, error };
  Status status = Status::error;
  std::size_t size = 0;  // data: bytes received
  std::string error;     // error: the system's text
};

// Whose process holds the other end of a connection. Every local user can connect to a loopback
// port, so only `same` may be trusted.
enum class PeerUser {
  same,     // a process of the user this program runs as
  other,    // a process of another user
  unknown,  // the system does not say (the peer is gone, or it cannot be looked up, or not yet)
};

class LoopbackConnection {
 public:
  virtual ~LoopbackConnection() = default;  // closes the connection
  // Waits at most `timeout` for data; reports a peer's shutdown as `closed`. Interrupted waits
  // and reads are repeated. A zero timeout only takes what has already arrived.
  virtual RecvResult recv(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) = 0;
  // Sends all of `data`; false on failure.
  virtual bool send_all(std::string_view data) = 0;
  // Who owns the other end's socket, asked of the system now.
  virtual PeerUser peer_user() = 0;
};

struct AcceptResult {
  enum class Status { accepted, would_block, error };
  Status status = Status::error;
  std::unique_ptr<LoopbackConnection> connection;
  std::string error;
};

struct WaitResult {
  bool ok = false;              // false: the wait itself failed; `error` says why
  bool listener_ready = false;  // a connection is waiting to be accepted
  std::vector<bool> readable;   // per connection: data, end of stream or an error to collect
  std::string error;
};

class LoopbackListener {
 public:
  virtual ~LoopbackListener() = default;  // closes the listener
  virtual std::uint16_t port() const = 0;
  // Makes accept() return would_block instead of waiting; empty on success, else the error.
  virtual std::string set_nonblocking() = 0;
  // The accepted connection is in blocking mode.
  virtual AcceptResult accept() = 0;
  // Waits at most `timeout` until the listener (when `watch_listener`) or one of `connections`
  // has something to take; returns early on the first. Interrupted waits are repeated.
  virtual WaitResult wait(std::span<LoopbackConnection* const> connections, bool watch_listener,
                          std::chrono::milliseconds timeout) = 0;
  // peer_user() of each connection, asked in one go where the system answers for all at once.
  virtual std::vector<PeerUser> peer_users(std::span<LoopbackConnection* const> connections) = 0;
};

// Binds 127.0.0.1:0, listens with a backlog of 128 and reads the port back. On failure returns
// null and puts the system's text in `error`.
std::unique_ptr<LoopbackListener> open_loopback_listener(std::string& error);

}  // namespace kv::shell
