#include "shell/gtk/peer_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kv::shell::linux_peer {

namespace {

// The address as the kernel keeps it for a socket of `family`: four 32-bit words in network order,
// an IPv4 address mapped into IPv6 for an IPv6 socket.
struct Words {
  __be32 w[4] = {0, 0, 0, 0};
};

Words words_of(const sockaddr_in& a, int family) {
  Words out;
  if (family == AF_INET) {
    out.w[0] = a.sin_addr.s_addr;
  } else {
    out.w[2] = htonl(0x0000FFFFu);
    out.w[3] = a.sin_addr.s_addr;
  }
  return out;
}

Owner ask_sock_diag(const sockaddr_in& local, const sockaddr_in& remote, int family) {
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return {};
  timeval limit{1, 0};  // the kernel answers at once; never wait long on it
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  // One exact lookup by the four-tuple, as seen from the socket we are asking about.
  const Words src = words_of(local, family), dst = words_of(remote, family);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = static_cast<__u8>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = local.sin_port;
  message.request.id.idiag_dport = remote.sin_port;
  std::memcpy(message.request.id.idiag_src, src.w, sizeof src.w);
  std::memcpy(message.request.id.idiag_dst, dst.w, sizeof dst.w);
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
    if (found->idiag_family != family || found->id.idiag_sport != local.sin_port ||
        found->id.idiag_dport != remote.sin_port || std::memcmp(found->id.idiag_src, src.w, sizeof src.w) != 0 ||
        std::memcmp(found->id.idiag_dst, dst.w, sizeof dst.w) != 0) {
      continue;
    }
    // A socket that no file refers to any more (closed, time-wait) carries no real owner.
    if (found->idiag_inode != 0) owner = {Owner::Status::found, static_cast<uid_t>(found->idiag_uid)};
  }
  return owner;
}

// One of the kernel's text tables: "sl: local_address rem_address st ... uid timeout inode", the
// addresses as their 32-bit words in hexadecimal as stored (one word for tcp, four for tcp6),
// ports in host order.
Owner ask_table(const sockaddr_in& local, const sockaddr_in& remote, const char* table, int family) {
  FILE* file = std::fopen(table, "re");
  if (!file) return {};
  char line[512];
  if (!std::fgets(line, sizeof line, file)) {  // the column titles
    std::fclose(file);
    return {};
  }
  const Words want_local = words_of(local, family), want_remote = words_of(remote, family);
  const int words = family == AF_INET ? 1 : 4;
  char wanted[2][33];
  for (int side = 0; side < 2; ++side) {
    const Words& w = side == 0 ? want_local : want_remote;
    for (int i = 0; i < words; ++i) std::snprintf(wanted[side] + 8 * i, 9, "%08X", static_cast<unsigned>(w.w[i]));
  }
  Owner owner{Owner::Status::absent, 0};
  while (std::fgets(line, sizeof line, file)) {
    char local_addr[33] = {0}, remote_addr[33] = {0};
    unsigned local_port, remote_port, state, uid;
    unsigned long timeout, inode;
    int fields = std::sscanf(line, " %*u: %32[0-9A-Fa-f]:%4X %32[0-9A-Fa-f]:%4X %2X %*x:%*x %*x:%*x %*x %u %lu %lu",
                             local_addr, &local_port, remote_addr, &remote_port, &state, &uid, &timeout, &inode);
    if (fields != 8) continue;
    if (strcasecmp(local_addr, wanted[0]) != 0 || local_port != ntohs(local.sin_port) ||
        strcasecmp(remote_addr, wanted[1]) != 0 || remote_port != ntohs(remote.sin_port)) {
      continue;
    }
    if (inode != 0) owner = {Owner::Status::found, static_cast<uid_t>(uid)};
    break;
  }
  std::fclose(file);
  return owner;
}

// Found in either family wins; unavailable only when IPv4, the listener's own family, cannot be
// asked at all.
Owner either(Owner v4, Owner v6) {
  if (v4.status == Owner::Status::found) return v4;
  if (v6.status == Owner::Status::found) return v6;
  return v4;
}

}  // namespace

Owner owner_by_sock_diag(const sockaddr_in& local, const sockaddr_in& remote) {
  const Owner v4 = ask_sock_diag(local, remote, AF_INET);
  if (v4.status == Owner::Status::found) return v4;
  return either(v4, ask_sock_diag(local, remote, AF_INET6));
}

Owner owner_by_proc_net_tcp(const sockaddr_in& local, const sockaddr_in& remote, const char* table,
                            const char* table6) {
  const Owner v4 = ask_table(local, remote, table, AF_INET);
  if (v4.status == Owner::Status::found) return v4;
  return either(v4, ask_table(local, remote, table6, AF_INET6));
}

Owner owner_of(const sockaddr_in& local, const sockaddr_in& remote) {
  Owner owner = owner_by_sock_diag(local, remote);
  if (owner.status == Owner::Status::unavailable) owner = owner_by_proc_net_tcp(local, remote);
  return owner;
}

}  // namespace kv::shell::linux_peer
