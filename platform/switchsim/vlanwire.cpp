// VLAN wiring of the simulated switch chip, over rtnetlink: one socket in the
// caller's namespace, one in the device's LAN namespace (opened by a short-lived
// thread that joins it, so the caller's threads never change namespace).
// Acts only when the caller is in its own device's namespace.
#include "platform/switchsim/vlanwire.h"

#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_link.h>
#include <linux/nsfs.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/rt/eval.h"

namespace switchsim {
namespace {

constexpr const char* kLanNetns = "/tmp/.apdev/lan.netns";
constexpr int kVidMin = 1, kVidMax = 4094;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Fails with `err` in errno; for the one-line returns below.
int fail(int err) {
  errno = err;
  return -1;
}

bool fitsIfname(std::string_view name) { return !name.empty() && name.size() < IFNAMSIZ; }

bool sameFile(const char* a, const char* b) {
  struct stat sa {}, sb {};
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The LAN namespace of the caller's own device, or -1: the caller must be in
// the device's namespace (that of its PID 1), and the LAN one must differ.
int openLanNetns() {
  if (!ap_in_device() || !sameFile("/proc/thread-self/ns/net", "/proc/1/ns/net")) return -1;
  int fd = open(kLanNetns, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat lan {}, self {};
  if (ioctl(fd, NS_GET_NSTYPE) != CLONE_NEWNET || fstat(fd, &lan) != 0 ||
      stat("/proc/thread-self/ns/net", &self) != 0 || (lan.st_dev == self.st_dev && lan.st_ino == self.st_ino)) {
    close(fd);
    return -1;
  }
  return fd;
}

// One rtnetlink request under construction: header, ifinfomsg, attributes.
class NlMsg {
 public:
  NlMsg(uint16_t type, uint16_t flags) {
    nlmsghdr h{};
    h.nlmsg_type = type;
    h.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
    append(&h, sizeof h);
  }
  // The ifinfomsg comes right after the header (and in a veth peer's data).
  void ifinfo(int index, unsigned flags = 0, unsigned change = 0) {
    ifinfomsg i{};
    i.ifi_family = AF_UNSPEC;
    i.ifi_index = index;
    i.ifi_flags = flags;
    i.ifi_change = change;
    append(&i, sizeof i);
  }
  void attr(uint16_t type, const void* data, size_t len) {
    rtattr a{};
    a.rta_type = type;
    a.rta_len = static_cast<uint16_t>(RTA_LENGTH(len));
    append(&a, sizeof a);
    append(data, len);
    pad();
  }
  void attr(uint16_t type, std::string_view text) {
    std::string s(text);
    attr(type, s.c_str(), s.size() + 1);
  }
  void attrU32(uint16_t type, uint32_t v) { attr(type, &v, sizeof v); }
  size_t begin(uint16_t type) {
    size_t at = buf_.size();
    attr(type, nullptr, 0);
    return at;
  }
  void end(size_t at) {
    uint16_t len = static_cast<uint16_t>(buf_.size() - at);
    memcpy(buf_.data() + at + offsetof(rtattr, rta_len), &len, sizeof len);
  }
  std::vector<char>& bytes() {
    uint32_t len = static_cast<uint32_t>(buf_.size());
    memcpy(buf_.data() + offsetof(nlmsghdr, nlmsg_len), &len, sizeof len);
    return buf_;
  }

 private:
  void append(const void* p, size_t n) {
    if (n) buf_.insert(buf_.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
  }
  void pad() { buf_.resize(NLMSG_ALIGN(buf_.size()), 0); }
  std::vector<char> buf_;
};

// What a link query tells.
struct LinkInfo {
  int index = 0;
  std::string kind;       // IFLA_INFO_KIND, "" for none
  bool peerElsewhere = false;  // IFLA_LINK_NETNSID: a veth whose peer is in another namespace
};

class RtSocket {
 public:
  explicit RtSocket(int fd) : fd_(fd) {}
  bool ok() const { return fd_.ok(); }

  // Sends `m` and reads until its acknowledgement; a link reply on the way is
  // put in `info`. 0, or -1 with errno the kernel's error.
  int request(NlMsg& m, LinkInfo* info = nullptr) {
    std::vector<char>& out = m.bytes();
    uint32_t seq = ++seq_;
    memcpy(out.data() + offsetof(nlmsghdr, nlmsg_seq), &seq, sizeof seq);
    if (send(fd_.get(), out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) return -1;
    alignas(nlmsghdr) char in[16384];
    while (true) {
      ssize_t n = recv(fd_.get(), in, sizeof in, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      int len = static_cast<int>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(in); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
        if (h->nlmsg_seq != seq) continue;
        if (h->nlmsg_type == NLMSG_ERROR) {
          if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return fail(EPROTO);
          int err = -static_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
          return err == 0 ? 0 : fail(err);
        }
        if (h->nlmsg_type == RTM_NEWLINK && info != nullptr) readLink(h, info);
      }
    }
  }

  // The link `name` of this socket's namespace; -1 with ENODEV when missing.
  int link(std::string_view name, LinkInfo* info) {
    NlMsg m(RTM_GETLINK, 0);
    m.ifinfo(0);
    m.attr(IFLA_IFNAME, name);
    *info = {};
    if (request(m, info) != 0) return -1;
    return info->index > 0 ? 0 : fail(ENODEV);
  }

  int setUp(int index, int master = 0) {
    NlMsg m(RTM_SETLINK, 0);
    m.ifinfo(index, IFF_UP, IFF_UP);
    if (master > 0) m.attrU32(IFLA_MASTER, static_cast<uint32_t>(master));
    return request(m);
  }

  int del(int index) {
    NlMsg m(RTM_DELLINK, 0);
    m.ifinfo(index);
    return request(m);
  }

 private:
  static void readLink(nlmsghdr* h, LinkInfo* info) {
    auto* ifi = static_cast<ifinfomsg*>(NLMSG_DATA(h));
    info->index = ifi->ifi_index;
    int len = static_cast<int>(IFLA_PAYLOAD(h));
    for (auto* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
      if (a->rta_type == IFLA_LINK_NETNSID) info->peerElsewhere = true;
      if ((a->rta_type & NLA_TYPE_MASK) != IFLA_LINKINFO) continue;
      int nlen = static_cast<int>(RTA_PAYLOAD(a));
      for (auto* n = static_cast<rtattr*>(RTA_DATA(a)); RTA_OK(n, nlen); n = RTA_NEXT(n, nlen))
        if (n->rta_type == IFLA_INFO_KIND) {
          auto* kind = static_cast<const char*>(RTA_DATA(n));
          info->kind.assign(kind, strnlen(kind, RTA_PAYLOAD(n)));
        }
    }
  }

  Fd fd_;
  uint32_t seq_ = 0;
};

int routeSocket() { return socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE); }

// A route socket in the namespace `nsFd`: a thread of its own joins it, so no
// thread of the caller ever leaves its namespace.
int routeSocketIn(int nsFd) {
  int fd = -1, err = 0;
  std::thread t([&] {
    if (setns(nsFd, CLONE_NEWNET) != 0) {
      err = errno;
      return;
    }
    fd = routeSocket();
    if (fd < 0) err = errno;
  });
  t.join();
  if (fd < 0) errno = err;
  return fd;
}

// `vlanIfname` as <port>.<vid> with vid 1-4094, as vlanWireAdd names it.
bool isWireName(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() || name.size() - dot > 5) return false;
  int vid = 0;
  for (char c : name.substr(dot + 1)) {
    if (c < '0' || c > '9') return false;
    vid = vid * 10 + (c - '0');
  }
  return vid >= kVidMin && vid <= kVidMax;
}

// The port's MAC and MTU, which an 802.1Q link takes over from its port.
bool portLink(const char* port, ifreq* mac, ifreq* mtu) {
  Fd s(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.ok()) return false;
  *mac = {};
  *mtu = {};
  strncpy(mac->ifr_name, port, IFNAMSIZ - 1);
  strncpy(mtu->ifr_name, port, IFNAMSIZ - 1);
  return ioctl(s.get(), SIOCGIFHWADDR, mac) == 0 && ioctl(s.get(), SIOCGIFMTU, mtu) == 0;
}

// lanbr<vid> in the LAN namespace, made when missing, up; its index or -1.
int lanBridge(RtSocket& lan, int vid) {
  std::string name = "lanbr" + std::to_string(vid);
  NlMsg m(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
  m.ifinfo(0);
  m.attr(IFLA_IFNAME, name);
  size_t li = m.begin(IFLA_LINKINFO);
  m.attr(IFLA_INFO_KIND, "bridge");
  m.end(li);
  // Made by another caller (or a LAN host) meanwhile is as good.
  if (lan.request(m) != 0 && errno != EEXIST) return -1;
  LinkInfo br;
  if (lan.link(name, &br) != 0) return -1;
  if (br.kind != "bridge") return fail(EEXIST);
  return lan.setUp(br.index) == 0 ? br.index : -1;
}

}  // namespace

bool vlanWireAvailable() {
  Fd lan(openLanNetns());
  return lan.ok();
}

int vlanWireAdd(const char* port, int vid) {
  if (port == nullptr || !fitsIfname(port) || strchr(port, '/') != nullptr || vid < kVidMin || vid > kVidMax)
    return fail(EINVAL);
  std::string name = std::string(port) + "." + std::to_string(vid);
  if (!fitsIfname(name)) return fail(EINVAL);
  Fd lanNs(openLanNetns());
  if (!lanNs.ok()) return fail(ENODEV);
  RtSocket dev(routeSocket());
  RtSocket lan(routeSocketIn(lanNs.get()));
  if (!dev.ok() || !lan.ok()) return -1;

  LinkInfo link;
  if (dev.link(port, &link) != 0) return fail(ENODEV);
  if (dev.link(name, &link) == 0) return fail(EEXIST);
  ifreq mac, mtu;
  if (!portLink(port, &mac, &mtu)) return -1;
  int bridge = lanBridge(lan, vid);
  if (bridge < 0) return -1;

  // The device's end, down, with the port's MAC and MTU; its peer, of the same
  // name, straight into the LAN namespace.
  NlMsg m(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
  m.ifinfo(0);
  m.attr(IFLA_IFNAME, name);
  m.attr(IFLA_ADDRESS, mac.ifr_hwaddr.sa_data, ETH_ALEN);
  m.attrU32(IFLA_MTU, static_cast<uint32_t>(mtu.ifr_mtu));
  size_t li = m.begin(IFLA_LINKINFO);
  m.attr(IFLA_INFO_KIND, "veth");
  size_t data = m.begin(IFLA_INFO_DATA);
  size_t peer = m.begin(VETH_INFO_PEER);
  m.ifinfo(0);
  m.attr(IFLA_IFNAME, name);
  m.attrU32(IFLA_MTU, static_cast<uint32_t>(mtu.ifr_mtu));
  m.attrU32(IFLA_NET_NS_FD, static_cast<uint32_t>(lanNs.get()));
  m.end(peer);
  m.end(data);
  m.end(li);
  if (dev.request(m) != 0) return -1;

  LinkInfo lanEnd;
  if (lan.link(name, &lanEnd) == 0 && lan.setUp(lanEnd.index, bridge) == 0) return 0;
  int err = errno;
  if (dev.link(name, &link) == 0) dev.del(link.index);
  return fail(err);
}

int vlanWireDel(const char* vlanIfname) {
  if (vlanIfname == nullptr || !fitsIfname(vlanIfname)) return fail(EINVAL);
  Fd lanNs(openLanNetns());
  if (!lanNs.ok()) return fail(ENODEV);
  RtSocket dev(routeSocket());
  if (!dev.ok()) return -1;
  LinkInfo link;
  if (dev.link(vlanIfname, &link) != 0) return -1;
  // Only a wire of ours: never the port itself or another link.
  if (!isWireName(vlanIfname) || link.kind != "veth" || !link.peerElsewhere) return fail(EINVAL);
  return dev.del(link.index);
}

}  // namespace switchsim
