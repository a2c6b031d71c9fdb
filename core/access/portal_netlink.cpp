// The portal kernel channel: builds each typed payload zero-filled, frames it
// and sends it as one datagram that never blocks. Nothing is retried or kept
// besides the socket; the caller decides what a failed send means.
#include "core/access/portal_netlink.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/system/sys_debug.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

// Caller's function and line, as every portal line carries them.
#define PORTAL_ERROR(fmt, ...) std::printf("<portal>[error]%s(): %d  -> " fmt, __func__, __LINE__, ##__VA_ARGS__)
// The arguments sit inside the if, so calls such as printable() run only while the "portal" switch
// is on. An argument must therefore have no side effect that the program relies on.
#define PORTAL_DEBUG(fmt, ...)                                                                  \
  do {                                                                                          \
    if (sysDebugIsOn("portal")) std::printf("<portal>[debug]%s(): %d  -> " fmt, __func__, __LINE__, ##__VA_ARGS__); \
  } while (0)

namespace {

constexpr const char* kTag = "portal";
// Largest payload of any type is 304 bytes; this only bounds a caller's mistake.
constexpr uint32_t kMaxPayload = 4096;

// -1 means closed. Open, close and the senders share this descriptor without a mutex, so each of
// them reads or swaps it in a single atomic step.
std::atomic<int> gSocket{-1};
// Read with the protocol at open: a send consults no setting.
std::atomic<uint32_t> gPortId{0};

// Copies at most `n` characters of `src` into a zero-filled field of `n` bytes.
void copyField(char* dst, size_t n, const char* src) { std::strncpy(dst, src, n); }

// A record's text field, which need not be terminated, as a terminated text.
template <size_t N>
void fieldText(const char (&field)[N], char (&out)[N + 1]) {
  // strnlen stops at N, so a field filled to its last byte is not read past its end. The output
  // has one byte more, which leaves room for the terminator even when n equals N.
  const size_t n = strnlen(field, N);
  std::memcpy(out, field, n);
  out[n] = '\0';
}

uint32_t dottedToNet(const char* text) { return htonl(IpStr2Int(text)); }

// Gives 0 to 15, or -1 for any other character: 'F' is lowered to 'f' and becomes 15. The cast to
// unsigned char is needed because tolower is undefined for a negative char.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Six two-digit values at 0, 3, ... 15, any separators; the values after the
// first that cannot be read stay 0.
void macFromText(const char (&field)[18], uint8_t mac[6]) {
  // The zero bytes after a short text are no digits, so they end the loop instead of giving
  // values. "aa:bb" fills two bytes and stops at index 6. The highest index read is 16.
  char buf[19] = {};
  std::memcpy(buf, field, strnlen(field, sizeof field));
  for (int i = 0; i < 6; ++i) {
    const int hi = hexDigit(buf[3 * i]), lo = hexDigit(buf[3 * i + 1]);
    if (hi < 0 || lo < 0) return;
    mac[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
}

// The record starts zeroed and only the name's own characters are copied, so no stray bytes behind
// a short name reach the kernel. A name of 16 characters fills the field and has no terminator.
PortalKernelClient clientPayload(const PortalAuthedClient& c) {
  PortalKernelClient p{};
  std::memcpy(p.mac, c.mac, sizeof p.mac);
  std::memcpy(p.ifName, c.ifName, strnlen(c.ifName, sizeof c.ifName));
  p.state = c.status;
  return p;
}

PortalKernelSsidRule ssidRulePayload(const char* ssid, const char* ifName, uint32_t band) {
  PortalKernelSsidRule p{};
  // One byte less than the field is copied, so an SSID keeps at most 32 characters and is always
  // terminated. The interface name may use its whole field, as the record allows.
  copyField(p.ssid, sizeof p.ssid - 1, ssid);
  copyField(p.ifName, sizeof p.ifName, ifName);
  p.band = band;
  return p;
}

// Types 6 and 7; the debug line names the sender that called.
int notifyClient(const PortalAuthedClient* client, uint16_t type, const char* verb, const char* func, int line) {
  if (client == nullptr) return -1;
  const PortalKernelClient p = clientPayload(*client);
  if (sysDebugIsOn("portal")) {
    char name[sizeof p.ifName + 1];
    fieldText(p.ifName, name);
    std::printf("<portal>[debug]%s(): %d  -> %s kernel user %02x:%02x:%02x:%02x:%02x:%02x ifName=%s status=%d\n\r\n",
                func, line, verb, p.mac[0], p.mac[1], p.mac[2], p.mac[3], p.mac[4], p.mac[5], printable(name).c_str(),
                static_cast<int>(p.state));
  }
  return portal_notifyToKernel(&p, sizeof p, type);
}

}  // namespace

uint32_t portalPrefixMask(uint32_t prefix, uint32_t netOrderAddr) {
  // Never shift by 32: prefix 0 and prefixes above 32 have masks of their own.
  if (prefix == 0) return netOrderAddr != 0 ? 0xffffffffu : 0;
  if (prefix > 32) return 0;
  return htonl(0xffffffffu << (32 - prefix));
}

// Each address is converted before its mask, because portalPrefixMask needs the address to decide
// what prefix 0 means. The rule's name and status are not part of the record, so the caller
// decides whether a rule is to be sent at all.
PortalKernelFreeAuth portalFreeAuthPayload(const PortalFreeRule& rule) {
  PortalKernelFreeAuth p{};
  char src[sizeof rule.srcIp + 1], dst[sizeof rule.dstIp + 1];
  fieldText(rule.srcIp, src);
  fieldText(rule.dstIp, dst);
  p.id = rule.id;
  p.srcIp = dottedToNet(src);
  p.srcMask = portalPrefixMask(rule.srcPrefix, p.srcIp);
  p.dstIp = dottedToNet(dst);
  p.dstMask = portalPrefixMask(rule.dstPrefix, p.dstIp);
  macFromText(rule.srcMac, p.srcMac);
  p.dstPort = rule.dstPort;
  return p;
}

int portal_netlinkOpen() {
  if (gSocket.load() >= 0) return 0;
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, getPortalNlProtocol());
  if (fd < 0) return -1;
  gPortId.store(getPortalNlPortId());
  // Only a slot that still holds -1 takes the new descriptor. A thread that loses the race closes
  // its own socket and still reports success, since the winner's socket is open.
  int expected = -1;
  if (!gSocket.compare_exchange_strong(expected, fd)) close(fd);  // another thread was first
  return 0;
}

void portal_netlinkClose() {
  // The exchange takes the descriptor out in one step, so two threads closing together cannot both
  // close the same number.
  const int fd = gSocket.exchange(-1);
  if (fd >= 0) close(fd);
}

int portal_netlinkFd() { return gSocket.load(); }

int portal_notifyToKernel(const void* payload, uint32_t payloadLen, uint16_t type) {
  // A null payload is accepted only with length 0, which sends a bare header. The upper limit also
  // keeps the sum with the header length far from overflow.
  if ((payload == nullptr && payloadLen != 0) || payloadLen > kMaxPayload) {
    PORTAL_ERROR("send data to portal kernel from user space fail: type(%d)\r\n", type);
    return -1;
  }
  const uint32_t len = static_cast<uint32_t>(kPortalKernelHeaderLen) + payloadLen;
  auto* buf = static_cast<unsigned char*>(pal_calloc(1, len, kTag));
  if (buf == nullptr) {
    PORTAL_ERROR("alloc mem fail\r\n");
    return -1;
  }
  // The flags, sequence number and sender port stay 0. The length counts the header too: a 4-byte
  // address makes a message of 20 bytes.
  nlmsghdr h{};
  h.nlmsg_len = len;
  h.nlmsg_type = type;
  static_assert(sizeof h == kPortalKernelHeaderLen);
  std::memcpy(buf, &h, sizeof h);
  if (payloadLen != 0) std::memcpy(buf + sizeof h, payload, payloadLen);
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  to.nl_pid = gPortId.load();
  const int fd = gSocket.load();
  // A closed socket takes the same failure path as a refused send. With MSG_DONTWAIT a full queue
  // fails at once instead of holding up the caller, which may own a mutex, as the portal store
  // does.
  const ssize_t sent =
      fd < 0 ? -1 : sendto(fd, buf, len, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // Freed before the result is examined, so success and failure both release the buffer.
  pal_free(buf, kTag);
  if (sent != static_cast<ssize_t>(len)) {
    PORTAL_ERROR("send data to portal kernel from user space fail: type(%d)\r\n", type);
    return -1;
  }
  return 0;
}

int portal_notifySetIp(uint32_t hostOrderIp) {
  const uint32_t net = htonl(hostOrderIp);
  return portal_notifyToKernel(&net, sizeof net, PORTAL_KMSG_SET_IF_IP);
}

int portal_notifySetHttpPort(uint16_t port) {
  PORTAL_DEBUG("set kernel http port:%d.\n\r\n", port);
  // The port goes out as two bytes in host order, unlike the addresses, which pass through htonl
  // first.
  return portal_notifyToKernel(&port, sizeof port, PORTAL_KMSG_SET_HTTP_PORT);
}

int portal_notifySetPortalDevIp(uint32_t hostOrderIp) {
  PORTAL_DEBUG("set kernel dev ip:%d.%d.%d.%d.\n\r\n", hostOrderIp >> 24, hostOrderIp >> 16 & 0xff,
               hostOrderIp >> 8 & 0xff, hostOrderIp & 0xff);
  const uint32_t net = htonl(hostOrderIp);
  return portal_notifyToKernel(&net, sizeof net, PORTAL_KMSG_SET_DEV_IP);
}

int portal_notifyAddRule(const char* ssid, const char* ifName, uint32_t band) {
  if (ssid == nullptr || ifName == nullptr || band > 1) return -1;
  PORTAL_DEBUG("add kernel rule:%s %s.\n\r\n", printable(ssid).c_str(), printable(ifName).c_str());
  const PortalKernelSsidRule p = ssidRulePayload(ssid, ifName, band);
  return portal_notifyToKernel(&p, sizeof p, PORTAL_KMSG_ADD_RULE);
}

int portal_notifyDelRule(const char* ssid, const char* ifName) {
  if (ssid == nullptr || ifName == nullptr) return -1;
  PORTAL_DEBUG("del kernel rule:%s %s.\n\r\n", printable(ssid).c_str(), printable(ifName).c_str());
  // The band is sent as 0 whatever band the rule was added with, so a deletion names its rule by
  // SSID and interface alone.
  const PortalKernelSsidRule p = ssidRulePayload(ssid, ifName, 0);
  return portal_notifyToKernel(&p, sizeof p, PORTAL_KMSG_DEL_RULE);
}

int portal_notifyAddUser(const PortalAuthedClient* client) {
  // __func__ and __LINE__ are taken here rather than in notifyClient, so the debug line shows
  // which sender was called.
  return notifyClient(client, PORTAL_KMSG_ADD_USER, "add", __func__, __LINE__);
}

int portal_notifyDelUser(const PortalAuthedClient* client) {
  return notifyClient(client, PORTAL_KMSG_DEL_USER, "del", __func__, __LINE__);
}

int portal_notifyAddFreeAuth(const PortalFreeRule* rule) {
  if (rule == nullptr) return -1;
  PORTAL_DEBUG("add kernel free Auth entry\n\r\n");
  const PortalKernelFreeAuth p = portalFreeAuthPayload(*rule);
  return portal_notifyToKernel(&p, sizeof p, PORTAL_KMSG_ADD_FREE_AUTH);
}

int portal_notifyDelFreeAuth(const PortalFreeRule* rule) {
  if (rule == nullptr) return -1;
  PORTAL_DEBUG("del kernel free Auth entry\n\r\n");
  PortalKernelFreeAuth p{};
  p.id = rule->id;
  return portal_notifyToKernel(&p, sizeof p, PORTAL_KMSG_DEL_FREE_AUTH);
}

int portal_notifySetDevMac(const uint8_t mac[6]) {
  if (mac == nullptr) return -1;
  PORTAL_DEBUG("notify dev mac %02x:%02x:%02x:%02x:%02x:%02x\r\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  // The six raw bytes are the whole payload, with no padding, which makes a message of 22 bytes.
  return portal_notifyToKernel(mac, 6, PORTAL_KMSG_DEV_MAC);
}
