/*
 * Asks the kernel which uid owns the client's end of an accepted loopback TCP connection. It reads
 * both addresses of the descriptor, sends one sock_diag request over netlink with the two swapped,
 * and takes the uid from the reply. A failure at any step gives -1.
 */
#include "platform/cliserver/peer_uid.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

int64_t loopbackPeerUid(int fd) {
  sockaddr_in local{}, peer{};
  socklen_t llen = sizeof local, plen = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0 || local.sin_family != AF_INET ||
      peer.sin_family != AF_INET || (ntohl(peer.sin_addr.s_addr) >> 24) != 127)
    return -1;
  const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return -1;
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } msg{};
  msg.head.nlmsg_len = sizeof msg;
  msg.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.head.nlmsg_flags = NLM_F_REQUEST;
  msg.req.sdiag_family = AF_INET;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  // The client's socket: its source is the peer's address, its destination ours.
  msg.req.id.idiag_sport = peer.sin_port;
  msg.req.id.idiag_dport = local.sin_port;
  msg.req.id.idiag_src[0] = peer.sin_addr.s_addr;
  msg.req.id.idiag_dst[0] = local.sin_addr.s_addr;
  // No cookie is known here, so addresses and ports alone select the socket.
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  int64_t uid = -1;
  if (sendto(nl, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == sizeof msg) {
    alignas(nlmsghdr) char buf[8192];
    ssize_t n;
    do {
      n = recv(nl, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    const auto* h = reinterpret_cast<const nlmsghdr*>(buf);
    // When the kernel finds no such socket it answers with an error message of another type, and
    // uid stays -1.
    if (n > 0 && NLMSG_OK(h, static_cast<size_t>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (d->id.idiag_sport == peer.sin_port && d->id.idiag_dport == local.sin_port) uid = d->idiag_uid;
    }
  }
  close(nl);
  return uid;
}

}  // namespace cli
