// Stand-in for the platform's DHCP-snooping kernel hook: takes core's 16-byte
// registration on its netlink port, captures the IPv4 UDP 67/68 packets that
// arrive on the radio and VAP links, and forwards each one to core in the
// hook's message layout (16-byte netlink header, then the IPv4 packet).
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <netinet/if_ether.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {

constexpr size_t kNlHeader = 16, kMaxPacket = 1524;  // what core's 1540-byte buffer holds

// The radio links ("eth1", "eth2") and their VAPs ("wl0.1" ...); not their
// peers ("xwl0.1") nor the LAN port or bridges.
bool wirelessLink(std::string_view name) {
  return name == "eth1" || name == "eth2" || name.substr(0, 2) == "wl";
}

bool isDhcp(const uint8_t* ip, size_t n) {
  if (n < 28 || (ip[0] >> 4) != 4 || ip[9] != 17) return false;
  const size_t ihl = static_cast<size_t>(ip[0] & 0x0F) * 4;
  if (ihl < 20 || n < ihl + 8) return false;
  const unsigned sport = ip[ihl] << 8 | ip[ihl + 1], dport = ip[ihl + 2] << 8 | ip[ihl + 3];
  return (sport == 67 || sport == 68) && (dport == 67 || dport == 68);
}

}  // namespace

int main() {
  rtUnbufferedStdio();
  const uint32_t port = getDhcpSnoopNlPortId();
  const int nl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, getDhcpSnoopNlProtocol());
  sockaddr_nl self{};
  self.nl_family = AF_NETLINK;
  self.nl_pid = port;
  if (nl < 0 || port == 0 || bind(nl, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
    fprintf(stderr, "dhcpsnoop: cannot bind netlink protocol %d port %u: %s\n", getDhcpSnoopNlProtocol(), port,
            strerror(errno));
    return 1;
  }
  // All protocols: a bridge takes its ports' frames before the per-protocol
  // taps see them, so only this one sees a frame on the VAP link it came in on.
  const int pk = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (pk < 0) {
    fprintf(stderr, "dhcpsnoop: cannot open the packet socket: %s\n", strerror(errno));
    return 1;
  }
  appStartUpDone("dhcpsnoop");
  uint32_t corePort = 0, seq = 0;
  uint8_t msg[kNlHeader + kMaxPacket];
  pollfd fds[2] = {{nl, POLLIN, 0}, {pk, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      sockaddr_nl from{};
      socklen_t fromLen = sizeof from;
      const ssize_t n = recvfrom(nl, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      // The sender's own port, not the pid inside: they differ for a second socket.
      if (n == static_cast<ssize_t>(kNlHeader) && from.nl_pid != 0) {
        corePort = from.nl_pid;
        printf("dhcpsnoop: core registered on port %u\n", corePort);
      }
    }
    if (fds[1].revents & POLLIN) {
      sockaddr_ll from{};
      socklen_t fromLen = sizeof from;
      const ssize_t n = recvfrom(pk, msg + kNlHeader, kMaxPacket, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
      char ifname[IF_NAMESIZE] = {};
      if (n <= 0 || static_cast<size_t>(n) > kMaxPacket || corePort == 0 || from.sll_pkttype == PACKET_OUTGOING ||
          from.sll_protocol != htons(ETH_P_IP) ||
          if_indextoname(static_cast<unsigned>(from.sll_ifindex), ifname) == nullptr || !wirelessLink(ifname) ||
          !isDhcp(msg + kNlHeader, static_cast<size_t>(n)))
        continue;
      nlmsghdr h{};
      h.nlmsg_len = static_cast<uint32_t>(kNlHeader + static_cast<size_t>(n));
      h.nlmsg_type = 1;
      h.nlmsg_seq = ++seq;
      h.nlmsg_pid = port;
      memcpy(msg, &h, kNlHeader);
      sockaddr_nl to{};
      to.nl_family = AF_NETLINK;
      to.nl_pid = corePort;
      if (sendto(nl, msg, h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        printf("dhcpsnoop: forward to port %u failed: %s\n", corePort, strerror(errno));

    }
  }
}
