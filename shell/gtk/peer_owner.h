// Who owns the other end of a loopback TCP connection. Linux only; shared with the tests so both
// ways of asking the kernel can be checked against each other.
//
// Addresses are the IPv4 ones our listener sees. The peer's socket may be an IPv4 socket or an
// IPv6 one connected to the IPv4-mapped address (::ffff:127.0.0.1), which reaches an IPv4
// listener all the same: each lookup asks about both.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

namespace kv::shell::linux_peer {

struct Owner {
  enum class Status {
    found,        // `uid` created the socket and it is still open in some process
    absent,       // no such socket, or one no process holds any more (closing, time-wait)
    unavailable,  // this way of asking does not work here
  };
  Status status = Status::unavailable;
  uid_t uid = 0;
};

// The owner of the TCP socket whose own address is `local` and whose peer is `remote`, asked
// through the socket diagnostics netlink interface.
Owner owner_by_sock_diag(const sockaddr_in& local, const sockaddr_in& remote);

// The same, read from the /proc/net/tcp and /proc/net/tcp6 tables.
Owner owner_by_proc_net_tcp(const sockaddr_in& local, const sockaddr_in& remote, const char* table = "/proc/net/tcp",
                            const char* table6 = "/proc/net/tcp6");

// Socket diagnostics, or the tables where those cannot be asked.
Owner owner_of(const sockaddr_in& local, const sockaddr_in& remote);

}  // namespace kv::shell::linux_peer
