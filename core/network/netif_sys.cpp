// The kernel interface layer: one AF_UNIX datagram socket for the interface,
// bridge and VLAN ioctls and one libnl route socket for the IPv4 addresses.
// Every failed check prints one line in the layer's frame; a name that does not
// fit the kernel's request is refused as a missing one, never cut.
#include "core/network/netif_sys.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/if_vlan.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/network/netif_msg.h"
#include "platform/rt/eval.h"
#include "platform/switchsim/vlanwire.h"

// Turns interface requests into kernel calls and hands the outcome back as an integer. A request
// checks its names with fits, then the socket, and only then fills a fixed-size kernel structure.
// sys_init has to run before the ioctl requests and address changes, which share the two file-wide
// sockets until sys_close resets them; walking the interface list and reading an address do
// without them. Address changes look up the interface index over the ioctl socket, then send a
// netlink message and wait for the kernel's answer. No lock is taken here, so keeping calls apart
// is left to the callers.
#define SYS_ASSERT(...) NETIF_ASSERT("sys", __VA_ARGS__)

namespace {

constexpr const char* kProcNetDev = "/proc/net/dev";
constexpr int kLineSize = 512;
// VLAN requests carry names in a wider field than ifreq: up to 23 characters instead of 15.
constexpr size_t kVlanNameSize = sizeof(vlan_ioctl_args::device1);
static_assert(IFNAMSIZ == 16 && kVlanNameSize == 24, "the kernel's request sizes");
static_assert(sizeof(ifaddrmsg) == 8, "the address header is appended as is");

// -1 and null mark the sockets as closed; the checks before each use rely on these values.
int g_ioctlSock = -1;
nl_sock* g_nl = nullptr;

// A name that the kernel's request of `size` bytes holds with its terminator.
bool fits(const char* name, size_t size) { return name != nullptr && *name != '\0' && strnlen(name, size) < size; }

// The name must already have passed fits with IFNAMSIZ, because the copy has no bound of its own.
// All other fields start as zero.
ifreq requestFor(const char* name) {
  ifreq ifr{};
  memcpy(ifr.ifr_name, name, strlen(name) + 1);  // fits() was checked
  return ifr;
}

// The same six characters as isspace in the C locale, but independent of the current locale and
// well defined for negative char values.
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Calls each(name) for every named line of /proc/net/dev until it gives true.
// false when the file cannot be read.
template <class F>
bool walkProcNetDev(F&& each) {
  // The "e" opens the file close-on-exec, so a child process started meanwhile does not inherit
  // it.
  FILE* f = fopen(kProcNetDev, "re");
  if (f == nullptr) return false;
  char line[kLineSize];
  // The first two lines are column headings. The reading happens in the loop condition, hence the
  // empty body.
  for (int header = 0; header < 2 && fgets(line, sizeof line, f) != nullptr; ++header) {
  }
  char name[SYS_IFNAME_MAX];
  while (fgets(line, sizeof line, f) != nullptr) {
    // The name buffer is reused for the next line, so a callback that wants to keep a name must
    // copy it.
    if (sys_procnetdev_line_name(line, name) && each(name)) break;
  }
  fclose(f);
  return true;
}

// Reads the flags, changes the given bits and writes all of them back, which preserves the others.
// Clearing comes after setting, so a bit in both masks ends up off. For example, 0x1043 with
// IFF_UP (1) cleared becomes 0x1042.
int flagsChange(const char* ifname, short set, short clear) {
  ifreq ifr = requestFor(ifname);
  ioctl(g_ioctlSock, SIOCGIFFLAGS, &ifr);  // as the kernel interface has it: a failed read is not checked
  ifr.ifr_flags = static_cast<short>((ifr.ifr_flags | set) & ~clear);
  return ioctl(g_ioctlSock, SIOCSIFFLAGS, &ifr);
}

int ifindexOf(const char* ifname) {
  ifreq ifr = requestFor(ifname);
  if (ioctl(g_ioctlSock, SIOCGIFINDEX, &ifr) < 0) return -1;
  return ifr.ifr_ifindex;
}

int vlanRequest(vlan_ioctl_args& req) { return ioctl(g_ioctlSock, SIOCSIFVLAN, &req); }

// Selects names such as eth0.5 rather than eth0.0005. The kernel holds this as a setting of its
// own and not as part of the add request, so it must be set before a link is made.
void setNameType() {
  vlan_ioctl_args req{};
  req.cmd = SET_VLAN_NAME_TYPE_CMD;
  req.u.name_type = VLAN_NAME_TYPE_RAW_PLUS_VID_NO_PAD;
  vlanRequest(req);  // its result is ignored: a kernel that has the type set already refuses nothing
}

// Shared by adding and deleting. The caller passes its own function name and line so that a
// failure line points to the public function instead of this helper.
int addrCommand(const char* func, int line, int type, int flags, const char* ifname, uint32_t addr,
                uint32_t prefix) {
  if (!fits(ifname, IFNAMSIZ)) return netifAssertLine("sys", func, line, "no parameter ifname"), -1;
  // Must come before the shift and the narrowing to uint8_t below, both of which need a prefix of
  // at most 32.
  if (prefix > 32) return netifAssertLine("sys", func, line, "invalid parameter mask_len"), -1;
  const int ifindex = ifindexOf(ifname);
  if (ifindex < 0) return netifAssertLine("sys", func, line, "get %s ifindex failed", ifname), -1;

  nl_msg* msg = nlmsg_alloc_simple(type, flags);
  if (msg == nullptr) return netifAssertLine("sys", func, line, "nlmsg_alloc_simple failed"), -1;
  ifaddrmsg ifa{};
  ifa.ifa_family = AF_INET;
  ifa.ifa_prefixlen = static_cast<uint8_t>(prefix);
  ifa.ifa_index = static_cast<uint32_t>(ifindex);
  const uint32_t broadcast = prefix == 32 ? addr : addr | (0xffffffffu >> prefix);
  // Stays -1 unless the whole chain succeeds: the message is sent only when complete, and the
  // answer is awaited only when something was sent. A missing netlink socket counts as a failed
  // send.
  int rc = -1;
  // The address header must come first, directly behind the netlink header, with the attributes
  // after it. Attribute addresses are in network byte order.
  if (nlmsg_append(msg, &ifa, sizeof ifa, 0) < 0 || nla_put_u32(msg, IFA_LOCAL, htonl(addr)) < 0 ||
      nla_put_u32(msg, IFA_BROADCAST, htonl(broadcast)) < 0) {
    netifAssertLine("sys", func, line, "nlmsg_alloc_simple failed");
  } else if (int sent = g_nl ? nl_send_auto_complete(g_nl, msg) : -NLE_BAD_SOCK; sent <= 0) {
    netifAssertLine("sys", func, line, "nl_send_auto_complete failed, ret = %d", sent);
  } else if (int ack = nl_wait_for_ack(g_nl); ack != 0) {
    // A successful send only means the message was handed over; the kernel's verdict on the
    // address arrives with the acknowledgement, which libnl requests by default.
    netifAssertLine("sys", func, line, "nl_wait_for_ack failed, ret = %d", ack);
  } else {
    rc = 0;
  }
  // Sending does not take ownership of the message, so every path after the allocation ends here.
  nlmsg_free(msg);
  return rc;
}

}  // namespace

// Every ioctl request needs the socket of sys_init.
#define NO_SOCKET_RETURN(value)                        \
  do {                                                 \
    if (g_ioctlSock < 0) {                             \
      SYS_ASSERT("socket ioctl is not initialized");   \
      return value;                                    \
    }                                                  \
  } while (0)

int sys_init() {
  // Closing first lets a second start replace the sockets without leaking the old ones.
  sys_close();
  g_ioctlSock = socket(AF_UNIX, SOCK_DGRAM, 0);
  if (g_ioctlSock < 0) {
    SYS_ASSERT("create socket failed");
    return -1;
  }
  // Adds close-on-exec to the descriptor's existing flags, so programs started later do not
  // inherit the socket.
  const int fl = fcntl(g_ioctlSock, F_GETFD);
  if (fl < 0) {
    SYS_ASSERT("fcntl F_GETFD failed");
  } else if (fcntl(g_ioctlSock, F_SETFD, fl | FD_CLOEXEC) < 0) {
    SYS_ASSERT("fcntl F_SETFD failed");
  } else if ((g_nl = nl_socket_alloc()) == nullptr) {
    SYS_ASSERT("nl_socket_alloc failed");
  } else if (nl_connect(g_nl, NETLINK_ROUTE) < 0) {
    SYS_ASSERT("nl_connect failed");
  } else {
    return 0;
  }
  // Reached from every failure after the first socket was opened; sys_close copes with a netlink
  // socket that is still null or not connected.
  sys_close();
  return -1;
}

void sys_close() {
  if (g_ioctlSock >= 0) close(g_ioctlSock);
  // Resetting makes a repeated close harmless and keeps later requests from using a descriptor
  // number that may since belong to something else.
  g_ioctlSock = -1;
  if (g_nl != nullptr) {
    nl_close(g_nl);
    nl_socket_free(g_nl);
  }
  g_nl = nullptr;
}

bool sys_procnetdev_line_name(const char* line, char name[SYS_IFNAME_MAX]) {
  if (line == nullptr || name == nullptr) return false;
  while (isWhite(*line)) ++line;
  const char* end = line;
  while (*end != '\0' && *end != ':' && !isWhite(*end)) ++end;
  const size_t len = static_cast<size_t>(end - line);
  // "  eth0: 12" gives "eth0", while a word ending in white space is refused. The length limit
  // leaves room for the terminator, and on false the output stays untouched.
  if (*end != ':' || len == 0 || len >= SYS_IFNAME_MAX) return false;
  memcpy(name, line, len);
  name[len] = '\0';
  return true;
}

int sys_chk_name_from_procnetdev(const char* name) {
  if (name == nullptr) return SYS_ASSERT("no valid name"), 0;
  bool found = false;
  // The lambda assigns found and returns it, so the walk stops at the first match. An unreadable
  // file prints a line and then counts as not listed.
  if (!walkProcNetDev([&](const char* n) { return found = strncmp(n, name, SYS_IFNAME_MAX) == 0; })) {
    SYS_ASSERT("open %s failed", kProcNetDev);
  }
  return found ? 1 : 0;
}

int sys_ifname_foreach(sys_ifname_func cb, void* arg) {
  if (cb == nullptr) return SYS_ASSERT("no valid func parameter"), -1;
  // The callback's result is dropped and false returned, so it cannot end the walk early.
  if (!walkProcNetDev([&](const char* n) { return cb(n, arg), false; })) {
    return SYS_ASSERT("open %s failed", kProcNetDev), -1;
  }
  return 0;
}

int sys_ifname_forone(const char* name, sys_ifname_func cb, void* arg) {
  if (name == nullptr || cb == nullptr) return SYS_ASSERT("no valid func parameter"), -1;
  // A name that is not listed also gives 0, the same as a callback that succeeded.
  int rc = 0;
  const bool read = walkProcNetDev([&](const char* n) {
    if (strncmp(n, name, SYS_IFNAME_MAX) != 0) return false;
    rc = cb(n, arg);
    return true;
  });
  if (!read) return SYS_ASSERT("open %s failed", kProcNetDev), -1;
  return rc;
}

int sys_br_add(const char* br) {
  if (!fits(br, IFNAMSIZ)) return SYS_ASSERT("no valid ifname"), -1;
  NO_SOCKET_RETURN(-1);
  // This ioctl takes the bare name, not an ifreq. A kernel refusal is passed on without a printed
  // line.
  return ioctl(g_ioctlSock, SIOCBRADDBR, br);
}

// The kernel refuses to delete a bridge that is still up, so it has to be taken down first.
int sys_br_del(const char* br) {
  if (!fits(br, IFNAMSIZ)) return SYS_ASSERT("no valid ifname"), -1;
  NO_SOCKET_RETURN(-1);
  return ioctl(g_ioctlSock, SIOCBRDELBR, br);
}

namespace {

int bridgePort(const char* func, int line, unsigned long request, const char* br, const char* ifname) {
  if (!fits(br, IFNAMSIZ)) return netifAssertLine("sys", func, line, "no valid bridge"), -1;
  if (!fits(ifname, IFNAMSIZ)) return netifAssertLine("sys", func, line, "no valid ifname"), -1;
  if (g_ioctlSock < 0) return netifAssertLine("sys", func, line, "socket ioctl is not initialized"), -1;
  const int ifindex = ifindexOf(ifname);
  if (ifindex < 0) return netifAssertLine("sys", func, line, "get %s ifindex failed", ifname), -1;
  // The request names the bridge but identifies the port by index, which is why the port's name is
  // resolved beforehand.
  ifreq ifr = requestFor(br);
  ifr.ifr_ifindex = ifindex;
  return ioctl(g_ioctlSock, request, &ifr);
}

}  // namespace

int sys_br_addif(const char* br, const char* ifname) {
  return bridgePort(__func__, __LINE__, SIOCBRADDIF, br, ifname);
}

int sys_br_delif(const char* br, const char* ifname) {
  return bridgePort(__func__, __LINE__, SIOCBRDELIF, br, ifname);
}

int sys_vlan_add(const char* ifname, int vid) {
  if (!fits(ifname, kVlanNameSize)) return SYS_ASSERT("no ifname"), -1;
  if (vid <= 0) return SYS_ASSERT("no valid vlan id"), -1;
  NO_SOCKET_RETURN(-1);
  // The device's kernel has no 802.1Q links: the switch chip's wiring stands in.
  if (ap_in_device()) return switchsim::vlanWireAdd(ifname, vid);
  setNameType();
  vlan_ioctl_args req{};
  req.cmd = ADD_VLAN_CMD;
  memcpy(req.device1, ifname, strlen(ifname) + 1);
  req.u.VID = vid;
  return vlanRequest(req);
}

int sys_vlan_del(const char* vlanname) {
  if (!fits(vlanname, kVlanNameSize)) return SYS_ASSERT("no vlanname"), -1;
  NO_SOCKET_RETURN(-1);
  // The socket check above applies in a device too, although this branch does not use the socket.
  if (ap_in_device()) return switchsim::vlanWireDel(vlanname);
  setNameType();
  vlan_ioctl_args req{};
  req.cmd = DEL_VLAN_CMD;
  memcpy(req.device1, vlanname, strlen(vlanname) + 1);
  return vlanRequest(req);
}

int sys_if_up(const char* ifname) {
  if (!fits(ifname, IFNAMSIZ)) return SYS_ASSERT("no ifname"), -1;
  NO_SOCKET_RETURN(-1);
  return flagsChange(ifname, IFF_UP, 0);
}

int sys_if_down(const char* ifname) {
  if (!fits(ifname, IFNAMSIZ)) return SYS_ASSERT("no ifname"), -1;
  NO_SOCKET_RETURN(-1);
  return flagsChange(ifname, 0, IFF_UP);
}

int sys_if_is_up(const char* ifname) {
  // An unusable name or a missing socket gives 1, whereas a failed read of the flags gives 0.
  if (!fits(ifname, IFNAMSIZ)) return SYS_ASSERT("no ifname"), 1;
  NO_SOCKET_RETURN(1);
  ifreq ifr = requestFor(ifname);
  if (int rc = ioctl(g_ioctlSock, SIOCGIFFLAGS, &ifr); rc < 0) {
    return SYS_ASSERT("SIOCGIFFLAGS %s failed, ret = %d", ifname, rc), 0;
  }
  return (ifr.ifr_flags & IFF_UP) != 0 ? 1 : 0;
}

int sys_if_set_mtu(const char* ifname, int mtu) {
  if (!fits(ifname, IFNAMSIZ)) return SYS_ASSERT("no ifname"), -1;
  NO_SOCKET_RETURN(-1);
  ifreq ifr = requestFor(ifname);
  ifr.ifr_mtu = mtu;
  return ioctl(g_ioctlSock, SIOCSIFMTU, &ifr);
}

int sys_if_get_mtu(const char* ifname) {
  if (!fits(ifname, IFNAMSIZ)) return SYS_ASSERT("no ifname"), 0;
  NO_SOCKET_RETURN(0);
  ifreq ifr = requestFor(ifname);
  if (int rc = ioctl(g_ioctlSock, SIOCGIFMTU, &ifr); rc < 0) {
    // 0 doubles as the error value, since the result is the MTU itself.
    return SYS_ASSERT("SIOCGIFMTU %s failed, ret = %d", ifname, rc), 0;
  }
  return ifr.ifr_mtu;
}

int sys_if_get_mac(const char* ifname, unsigned char* mac, int len) {
  if (!fits(ifname, IFNAMSIZ)) return SYS_ASSERT("no ifname"), -1;
  if (mac == nullptr) return SYS_ASSERT("no parameter mac"), -1;
  // The length must be exactly 6. The buffer is written only on success, so the caller's earlier
  // content survives a failure.
  if (len != 6) return SYS_ASSERT("no valid parameter size, %d", len), -1;
  NO_SOCKET_RETURN(-1);
  ifreq ifr = requestFor(ifname);
  if (ioctl(g_ioctlSock, SIOCGIFHWADDR, &ifr) < 0) return -1;
  memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
  return 0;
}

int sys_if_set_mac(const char* ifname, const unsigned char* mac, int len) {
  if (!fits(ifname, IFNAMSIZ)) return SYS_ASSERT("no ifname"), -1;
  if (mac == nullptr) return SYS_ASSERT("no parameter mac"), -1;
  if (len != 6) return SYS_ASSERT("no valid parameter size, %d", len), -1;
  NO_SOCKET_RETURN(-1);
  ifreq ifr = requestFor(ifname);
  // The kernel compares this type with the device's own and refuses the address if they differ.
  ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  memcpy(ifr.ifr_hwaddr.sa_data, mac, 6);
  const int rc = ioctl(g_ioctlSock, SIOCSIFHWADDR, &ifr);
  if (rc < 0) {
    // Comes before the other print, which could change errno.
    perror("ioctl error");
    SYS_ASSERT("SIOCSIFHWADDR %s failed, ret = %d", ifname, rc);
  }
  return rc;
}

int sys_if_add_addrv4(const char* ifname, uint32_t addr, uint32_t prefix) {
  // With create and replace together, adding an address the interface already has updates it
  // instead of failing as a duplicate.
  return addrCommand(__func__, __LINE__, RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE, ifname, addr, prefix);
}

int sys_if_del_addrv4(const char* ifname, uint32_t addr, uint32_t prefix) {
  return addrCommand(__func__, __LINE__, RTM_DELADDR, 0, ifname, addr, prefix);
}

int sys_if_get_addrv4(const char* ifname, uint32_t* addr) {
  if (!fits(ifname, IFNAMSIZ)) return SYS_ASSERT("no parameter ifname"), -1;
  if (addr == nullptr) return SYS_ASSERT("no parameter addrv4"), -1;
  *addr = 0;
  // The IPv4 address ioctl is answered by the AF_INET family, so the shared AF_UNIX socket cannot
  // serve it. The socket of its own also makes this work before sys_init.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  ifreq ifr = requestFor(ifname);
  const int rc = ioctl(s, SIOCGIFADDR, &ifr);
  close(s);
  if (rc == 0) {
    sockaddr_in sin{};
    // ifr_addr is a generic sockaddr; copying it reads the IPv4 fields without an aliasing cast.
    // On failure the result stays at the 0 set above.
    memcpy(&sin, &ifr.ifr_addr, sizeof sin);
    *addr = ntohl(sin.sin_addr.s_addr);
  }
  return rc;
}
