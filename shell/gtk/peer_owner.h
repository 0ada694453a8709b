// Who owns the other end of a loopback TCP connection. Linux only; shared with the tests so both
// ways of asking the kernel can be checked against each other.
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

// The owner of the IPv4 TCP socket whose own address is `local` and whose peer is `remote`,
// asked through the socket diagnostics netlink interface.
Owner owner_by_sock_diag(const sockaddr_in& local, const sockaddr_in& remote);

// The same, read from a /proc/net/tcp table.
Owner owner_by_proc_net_tcp(const sockaddr_in& local, const sockaddr_in& remote,
                            const char* table = "/proc/net/tcp");

}  // namespace kv::shell::linux_peer
