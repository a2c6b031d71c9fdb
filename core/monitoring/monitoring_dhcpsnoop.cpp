// DHCP snooping: the capture thread on the hook's netlink channel and the
// parser of the packets it forwards. Every read is bounded by the bytes
// received, and only the hook (the kernel, port 0, on the board) is heard.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/monitoring/monitoring.h"
#include "core/monitoring/monitoring_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

namespace {

constexpr size_t kNlHeader = 16, kUdpHeader = 8, kBootpFixed = 236, kCookie = 4;
constexpr size_t kRecvBuffer = 1540;
constexpr uint16_t kForwardedDhcp = 1;
constexpr uint8_t kMagic[kCookie] = {0x63, 0x82, 0x53, 0x63};
constexpr uint8_t kOptPad = 0, kOptEnd = 255, kOptHostName = 12, kOptRequestedIp = 50, kOptMsgType = 53;
constexpr uint8_t kDhcpRequest = 3, kDhcpRelease = 7;
constexpr size_t kHostNameMax = 32;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0.
size_t utf8Sequence(const uint8_t* p, size_t left) {
  const uint8_t b = p[0];
  size_t n;
  uint32_t cp;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07;
  else return 0;
  if (n > left) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

// The host name as stored: at most 32 bytes up to the first NUL, and every
// byte that is not part of valid UTF-8 as '?', so replies stay valid JSON.
void hostNameOf(const uint8_t* v, size_t len, char (&out)[kHostNameMax + 1]) {
  len = std::min(len, kHostNameMax);
  const auto* nul = static_cast<const uint8_t*>(memchr(v, 0, len));
  if (nul != nullptr) len = static_cast<size_t>(nul - v);
  size_t i = 0;
  while (i < len) {
    const size_t n = utf8Sequence(v + i, len - i);
    if (n == 0) {
      out[i++] = '?';
      continue;
    }
    memcpy(out + i, v + i, n);
    i += n;
  }
  out[i] = '\0';
}

void printPacket(const uint8_t* ip, size_t len) {
  if (!sysDebugIsOn("monitoring")) return;
  MON_DEBUG("Print packet:");
  for (size_t i = 0; i < len; ++i) std::printf("0x%x %s", ip[i], (i + 1) % 16 == 0 ? "\n" : "");
  std::printf("\n\n");
}

struct DhcpOptions {
  int type = -1;
  uint32_t requested = 0;
  char hostName[kHostNameMax + 1] = {};
};

// Walks [p, end): stops at 255 or the end; an option running past the end stops
// the walk, what was read before it counts.
DhcpOptions walkOptions(const uint8_t* p, const uint8_t* end, const uint8_t* ip, size_t ipLen) {
  DhcpOptions o;
  while (p < end) {
    const uint8_t code = p[0];
    if (code == kOptEnd) break;
    if (code == kOptPad) {
      ++p;
      continue;
    }
    if (end - p < 2 || end - p < 2 + p[1]) {
      std::printf("[%s]: Find wild pointer !!!!!!!!\n", "l_swMonitoringDHCPAnalysic");
      printPacket(ip, ipLen);
      break;
    }
    const uint8_t len = p[1];
    const uint8_t* v = p + 2;
    if (code == kOptMsgType && len >= 1) o.type = v[0];
    else if (code == kOptRequestedIp && len == 4) o.requested = be32(v);
    else if (code == kOptHostName) hostNameOf(v, len, o.hostName);
    p = v + len;
  }
  return o;
}

}  // namespace

DhcpSnoop l_swMonitoringDHCPAnalysic(const uint8_t* msg, size_t received) {
  if (msg == nullptr || received < kNlHeader) return DhcpSnoop::Malformed;
  uint32_t nlLen;
  memcpy(&nlLen, msg, sizeof nlLen);
  if (nlLen < kNlHeader || nlLen > received) return DhcpSnoop::Malformed;
  const size_t L = nlLen - kNlHeader;
  const uint8_t* ip = msg + kNlHeader;
  if (L < 1) return DhcpSnoop::Malformed;
  const size_t ihl = static_cast<size_t>(ip[0] & 0x0F) * 4;
  if (ihl < 20 || L < ihl + kUdpHeader + kBootpFixed) return DhcpSnoop::Malformed;
  const size_t total = be16(ip + 2);
  if (total > L) {
    std::printf("[%s]: packet length error.\n", __func__);
    return DhcpSnoop::Malformed;
  }
  if (total < ihl + kUdpHeader + kBootpFixed) return DhcpSnoop::Malformed;
  const uint8_t* udp = ip + ihl;
  const uint16_t sport = be16(udp), dport = be16(udp + 2);
  if (!((sport == 67 && dport == 68) || (sport == 68 && dport == 67))) return DhcpSnoop::Malformed;
  const size_t udpLen = be16(udp + 4);
  const uint8_t* bootp = udp + kUdpHeader;
  const size_t optLen = static_cast<uint16_t>(udpLen - kUdpHeader - kBootpFixed);
  if (udpLen > total - ihl || optLen <= 3 || total < ihl + kUdpHeader + kBootpFixed + kCookie ||
      memcmp(bootp + kBootpFixed, kMagic, kCookie) != 0) {
    std::printf("[%s]: No found dhcp opt Or check opt magic cookie failed.\n", __func__);
    return DhcpSnoop::Malformed;
  }
  const DhcpOptions o = walkOptions(bootp + kBootpFixed + kCookie, ip + total, ip, total);
  MON_DEBUG("dhcp type = %d", o.type);
  char mac[18];
  ether2str(bootp + 28, mac, 1);
  if (o.type == kDhcpRequest) {
    uint32_t addr = o.requested;
    if (addr == 0) addr = be32(bootp + 12);  // ciaddr
    if (addr == 0) addr = be32(ip + 12);     // source address
    if (addr == 0) std::printf("[%s] DHCP_REQUEST ip is empty\n", __func__);
    swMonitoringClientDhcpAdd(mac, addr, o.hostName);
    l_swMonitoringClientShowDhcpInfo();
    return DhcpSnoop::Request;
  }
  if (o.type == kDhcpRelease) {
    swMonitoringClientDhcpDel(mac);
    return DhcpSnoop::Release;
  }
  return DhcpSnoop::Other;
}

DhcpSnoop monitoringDhcpReceive(const uint8_t* msg, size_t received, uint32_t senderPort) {
  // Only the hook may plant addresses and names.
  if (senderPort != getDhcpSnoopNlPortId()) return DhcpSnoop::Foreign;
  if (msg == nullptr || received < kNlHeader) return DhcpSnoop::Malformed;
  uint16_t type;
  memcpy(&type, msg + 4, sizeof type);
  if (type != kForwardedDhcp) {
    MON_DEBUG("netlink msg type(0x%x) error, drop pkt", type);
    return DhcpSnoop::NotForward;
  }
  return l_swMonitoringDHCPAnalysic(msg, received);
}

int swMonitoringNotifyPidToKernelDHCP(int sock) {
  sockaddr_nl self{};
  socklen_t selfLen = sizeof self;
  // The port the kernel gave this socket: the pid only for a process's first one.
  if (getsockname(sock, reinterpret_cast<sockaddr*>(&self), &selfLen) != 0) {
    MON_DEBUG("alloc mem fail");
    return -1;
  }
  nlmsghdr h{};
  static_assert(sizeof h == kNlHeader);
  h.nlmsg_len = kNlHeader;
  h.nlmsg_pid = self.nl_pid;
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  to.nl_pid = getDhcpSnoopNlPortId();
  if (sendto(sock, &h, sizeof h, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != static_cast<ssize_t>(sizeof h)) {
    MON_DEBUG("send data to dhcp kernel from monitoring user space fail.");
    return -1;
  }
  return 0;
}

namespace {

void* swMonitoringDHCPCapture(void*) {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, getDhcpSnoopNlProtocol());
  if (fd < 0) {
    MON_DEBUG("create monitoring net link socket failed");
    return nullptr;
  }
  sockaddr_nl self{};
  self.nl_family = AF_NETLINK;
  if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
    MON_DEBUG("bind dhcp_fd socket failed");
    close(fd);
    return nullptr;
  }
  if (swMonitoringNotifyPidToKernelDHCP(fd) != 0) {
    MON_DEBUG("notify dhcp_fd socket failed");
    close(fd);
    return nullptr;
  }
  auto buf = std::make_unique<uint8_t[]>(kRecvBuffer);
  for (;;) {
    memset(buf.get(), 0, kRecvBuffer);
    sockaddr_nl from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = recvfrom(fd, buf.get(), kRecvBuffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n <= 0) {
      MON_DEBUG("recvfrom error, len=%zd", n);
      if (n < 0 && errno != EINTR) usleep(100 * 1000);  // a broken socket must not spin the core
      continue;
    }
    monitoringDhcpReceive(buf.get(), static_cast<size_t>(n), from.nl_pid);
  }
  return nullptr;
}

}  // namespace

int monitoringDhcpCaptureStart() {
  return pal_thread_create("monitoring", 4096, 220, swMonitoringDHCPCapture, nullptr);
}
