// The socket layer of keltocs. Every socket opened here is closed on every
// failure path; the raw discovery frame is sized to its payload and both of
// its checksums cover every byte, or it is not sent at all.
#include "keltocs/zor_net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "keltocs/zor_log.h"
#include "platform/rt/helpers.h"

namespace {

// Address and port are stored as they come, so callers pass both in network byte order. Port 8080
// must arrive as the bytes 1F 90.
sockaddr_in inAddr(uint32_t addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr;
  sa.sin_port = port;
  return sa;
}

bool setNonBlocking(int fd) {
  // The present flags are read first and kept, because F_SETFL replaces the whole set.
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool setIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// Writes the high byte first whatever the host's order and needs no alignment: 0x0123 becomes 01
// 23.
void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v);
}

// The generator is reseeded with the time in seconds for every packet, so two
// packets of the same second share their identification.
uint16_t packetIdentification() {
  std::minstd_rand gen(static_cast<std::minstd_rand::result_type>(time(nullptr)));
  return static_cast<uint16_t>(gen());
}

// An IPv4 header without options, the UDP header, and the pseudo-header, which is two addresses, a
// zero, the protocol and the UDP length: 4 + 4 + 1 + 1 + 2.
constexpr size_t kIpHeader = 20, kUdpHeader = 8, kPseudoHeader = 12;

}  // namespace

ZorFd::~ZorFd() { reset(); }

void ZorFd::reset(int fd) {
  // Being handed the descriptor it already holds closes nothing; otherwise the old one is closed
  // before the new one is taken over. A negative value means none is held.
  if (fd_ >= 0 && fd_ != fd) close(fd_);
  fd_ = fd;
}

// Any of the three out places may be null. The address is stored before index and MAC are read, so
// a return of -1 can leave *addr already written.
int ZOR_read_interface(const char* name, int* index, uint32_t* addr, uint8_t* mac) {
  if (name == nullptr) return -1;
  // The kernel takes IFNAMSIZ bytes: a longer name would name another interface.
  if (strnlen(name, IFNAMSIZ) >= IFNAMSIZ) {
    ZOR_ERR("interface name too long: %s", printable(std::string_view(name, IFNAMSIZ)).c_str());
    return -1;
  }
  // The socket only serves as a handle for the ioctl calls. A raw socket needs the CAP_NET_RAW
  // capability, so without it the function fails here.
  ZorFd fd(socket(AF_INET, SOCK_RAW, IPPROTO_RAW));
  if (fd.get() < 0) {
    ZOR_ERR("socket failed!");
    return -1;
  }
  ifreq ifr{};
  memcpy(ifr.ifr_name, name, strlen(name));
  // Asked for only when wanted, so an interface without an IPv4 address can still be read for its
  // index and MAC.
  if (addr != nullptr) {
    ifr.ifr_addr.sa_family = AF_INET;
    if (ioctl(fd.get(), SIOCGIFADDR, &ifr) != 0) {
      ZOR_ERR("SIOCGIFADDR failed, is the interface up and configured?");
      return -1;
    }
    sockaddr_in sin;
    // The ioctl results share a union inside ifreq, so the address is copied out before the next
    // call overwrites it. The name lies outside that union and stays set.
    memcpy(&sin, &ifr.ifr_addr, sizeof sin);
    *addr = sin.sin_addr.s_addr;
  }
  if (ioctl(fd.get(), SIOCGIFINDEX, &ifr) != 0) {
    ZOR_ERR("SIOCGIFINDEX failed!");
    return -1;
  }
  if (index != nullptr) *index = ifr.ifr_ifindex;
  if (ioctl(fd.get(), SIOCGIFHWADDR, &ifr) != 0) {
    ZOR_ERR("SIOCGIFHWADDR failed!");
    return -1;
  }
  if (mac != nullptr) memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
  return 0;
}

int ZOR_open_udp_server(uint32_t addr) {
  ZorFd fd(socket(AF_INET, SOCK_DGRAM, 0));
  if (fd.get() < 0) {
    ZOR_ERR("socket call failed");
    return -1;
  }
  // Port 0 lets the kernel choose a free port.
  const sockaddr_in sa = inAddr(addr, 0);
  if (!setIntOption(fd.get(), SOL_SOCKET, SO_REUSEADDR, 1) ||
      bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    ZOR_ERR("erro=%d", errno);
    return -1;
  }
  if (!setNonBlocking(fd.get())) {
    ZOR_ERR("set nonblocking fail,errno=%d", errno);
    return -1;
  }
  // Gives the descriptor to the caller, who must close it; on the earlier returns ZorFd closes it.
  return fd.release();
}

int zor_wait_ms(int fd, short events, int ms) {
  if (fd < 0) {
    ZOR_ERR("invalid parameters, fd = %d", fd);
    return -1;
  }
  pollfd p{fd, events, 0};
  // Above 0 the socket is ready or has an error or hang-up, 0 is a timeout and -1 a failure, which
  // includes a signal that interrupts the wait.
  return poll(&p, 1, ms < 0 ? -1 : ms);
}

namespace {
int waitSeconds(int fd, short events, int seconds) {
  // poll counts milliseconds in an int: a longer wait is a wait for ever.
  constexpr int kMaxSeconds = INT32_MAX / 1000;
  return zor_wait_ms(fd, events, seconds < 0 || seconds > kMaxSeconds ? -1 : seconds * 1000);
}
}  // namespace

int ZOR_wait_to_recv(int fd, int seconds) { return waitSeconds(fd, POLLIN, seconds); }
int ZOR_wait_to_send(int fd, int seconds) { return waitSeconds(fd, POLLOUT, seconds); }

int ZOR_open_tcp_client(uint32_t local_addr, uint16_t local_port, uint32_t remote_addr, uint16_t remote_port) {
  ZorFd fd(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (fd.get() < 0) {
    ZOR_ERR("socket call failed");
    return -1;
  }
  // A silent peer is found after 60 + 5 x 10 s.
  const int f = fd.get();
  const sockaddr_in local = inAddr(local_addr, local_port);
  // SO_REUSEADDR lets a fixed local port be bound again while an earlier connection on it is still
  // in TIME_WAIT. TCP_NODELAY sends small writes without holding them back for more data.
  if (!setIntOption(f, SOL_SOCKET, SO_REUSEADDR, 1) || !setIntOption(f, SOL_SOCKET, SO_KEEPALIVE, 1) ||
      !setIntOption(f, IPPROTO_TCP, TCP_NODELAY, 1) || !setIntOption(f, IPPROTO_TCP, TCP_KEEPIDLE, 60) ||
      !setIntOption(f, IPPROTO_TCP, TCP_KEEPINTVL, 10) || !setIntOption(f, IPPROTO_TCP, TCP_KEEPCNT, 5) ||
      bind(f, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    return -1;
  // Has to come before connect, which would otherwise block for the system's own timeout instead
  // of kZorConnectSeconds.
  if (!setNonBlocking(f)) {
    ZOR_ERR("set nonblocking fail,errno=%d", errno);
    return -1;
  }
  const sockaddr_in remote = inAddr(remote_addr, remote_port);
  (void)connect(f, reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
  const int ready = ZOR_wait_to_send(f, kZorConnectSeconds);
  // A refused or unreachable connection also makes the socket writable: its
  // pending error tells it from a connected one.
  int err = ready > 0 ? 0 : (ready == 0 ? ETIMEDOUT : errno);
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so the value is kept in `err` for the test and the log line.
  // A refused connection gives ECONNREFUSED here.
  if (ready > 0 && getsockopt(f, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    ZOR_ERR("wait to connect failed, errno = %d", err);
    return -1;
  }
  return fd.release();
}

uint16_t zor_ip_checksum(const void* data, int len) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  // Words are added in memory order, so the result can be copied into a header as it is, without a
  // byte swap.
  for (; len > 1; p += 2, len -= 2) {
    uint16_t word;
    memcpy(&word, p, 2);
    sum += word;
  }
  if (len == 1) {
    // An odd last byte is summed as if a zero byte followed it, as the Internet checksum requires.
    const std::array<uint8_t, 2> last{p[0], 0};
    uint16_t word;
    memcpy(&word, last.data(), 2);
    sum += word;
  }
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  // Carries have been folded back into 16 bits by now: 0x1fffe becomes 0xffff, whose complement is
  // 0. No data at all gives 0xffff.
  return static_cast<uint16_t>(~sum);
}

int ZOR_send_udp_raw_packet(const void* payload, int len, uint32_t src_addr, uint16_t src_port, uint32_t dst_addr,
                            uint16_t dst_port, const uint8_t dst_mac[6], int ifindex) {
  // An empty payload is allowed here. Addresses and ports are expected in network byte order, as
  // they are copied into the headers unchanged.
  if (payload == nullptr || dst_mac == nullptr || len < 0 || len > kZorRawPayloadMax) {
    ZOR_ERR("payload of %d bytes does not fit one frame (%d at most)", len, kZorRawPayloadMax);
    return -1;
  }
  // With SOCK_DGRAM on a packet socket the kernel writes the Ethernet header from `ll`, and the
  // buffer sent starts at the IP header.
  ZorFd fd(socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP)));
  if (fd.get() < 0) {
    ZOR_ERR("socket call failed.errno=%d", errno);
    return -1;
  }
  sockaddr_ll ll{};
  ll.sll_family = AF_PACKET;
  ll.sll_protocol = htons(ETH_P_IP);
  ll.sll_ifindex = ifindex;
  ll.sll_halen = 6;
  memcpy(ll.sll_addr, dst_mac, 6);
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&ll), sizeof ll) != 0) {
    ZOR_ERR("bind call failed, errno=%d", errno);
    return -1;
  }
  const size_t n = static_cast<size_t>(len);
  // For a payload of 100 bytes the UDP length is 108, the checksum buffer 120 bytes and the frame
  // 128.
  const auto udpLen = static_cast<uint16_t>(kUdpHeader + n);

  // The UDP checksum: pseudo-header, UDP header with a zero checksum, payload.
  std::vector<uint8_t> sum(kPseudoHeader + kUdpHeader + n, 0);
  memcpy(&sum[0], &src_addr, 4);
  memcpy(&sum[4], &dst_addr, 4);
  sum[9] = IPPROTO_UDP;
  put16(&sum[10], udpLen);
  uint8_t* udp = &sum[kPseudoHeader];
  memcpy(&udp[0], &src_port, 2);
  memcpy(&udp[2], &dst_port, 2);
  put16(&udp[4], udpLen);
  if (n) memcpy(&udp[kUdpHeader], payload, n);
  // The checksum field must still be zero while the sum is taken; it is filled in just below.
  uint16_t udpSum = zor_ip_checksum(sum.data(), static_cast<int>(sum.size()));
  if (udpSum == 0) udpSum = 0xffff;  // 0 would mean "no checksum" (RFC 768)
  memcpy(&udp[6], &udpSum, 2);

  std::vector<uint8_t> frame(kIpHeader + kUdpHeader + n, 0);
  uint8_t* ip = frame.data();
  // Version 4 and a header of 5 words of 4 bytes, which matches kIpHeader.
  ip[0] = 0x45;
  put16(&ip[2], static_cast<uint16_t>(frame.size()));
  put16(&ip[4], packetIdentification());
  ip[8] = 64;
  ip[9] = IPPROTO_UDP;
  memcpy(&ip[12], &src_addr, 4);
  memcpy(&ip[16], &dst_addr, 4);
  // Covers only the IP header, so its fields must be set by now while bytes 10 and 11 are still
  // zero. Changing a field after this line would make the checksum wrong.
  const uint16_t ipSum = zor_ip_checksum(ip, kIpHeader);
  memcpy(&ip[10], &ipSum, 2);
  // The UDP header and payload are taken from the checksum buffer without the pseudo-header, which
  // is summed but not transmitted.
  memcpy(&ip[kIpHeader], udp, kUdpHeader + n);

  const ssize_t sent =
      sendto(fd.get(), frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&ll), sizeof ll);
  if (sent <= 0) ZOR_ERR("write on socket failed, errno=%d", errno);
  // The count includes both headers, so 100 bytes of payload return 128; a failed send returns -1.
  return static_cast<int>(sent);
}

int ZOR_send_udp_packet(int fd, const void* payload, int len, uint32_t dst_addr, uint16_t dst_port) {
  // Unlike the raw send, an empty payload is refused, and success is reported as 0 instead of a
  // byte count.
  if (fd < 0 || payload == nullptr || len <= 0 || dst_addr == 0 || dst_port == 0) {
    ZOR_ERR("invalid parameters: fd = %d, payload = %p, len = %d, dest_ip = %d, dest_port = %d", fd, payload, len,
            static_cast<int>(dst_addr), static_cast<int>(dst_port));
    return -1;
  }
  const sockaddr_in sa = inAddr(dst_addr, dst_port);
  return sendto(fd, payload, static_cast<size_t>(len), 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0 ? -1
                                                                                                                  : 0;
}
