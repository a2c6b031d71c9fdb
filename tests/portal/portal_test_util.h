// The portal kernel module's side of the channel in a host test: a netlink
// user socket bound at a port id of this process, with the profile pointing
// the channel at it. Frames are read back without waiting (sends are synchronous).
#pragma once

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/access/portal_netlink.h"
#include "core/monitoring/monitoring.h"
#include "platform/rt/helpers.h"
#include "platform/imi/imi.h"
#include "tests/support/imi_self.h"
#include "tests/support/test_util.h"

namespace portaltest {

struct Frame {
  uint16_t type;
  std::vector<uint8_t> payload;
};

class KernelTap {
 public:
  KernelTap()
      : portId_(500000u + static_cast<uint32_t>(getpid()) % 500000u),  // the profile allows up to 1000000
        profile_("portal_nl_protocol=2\nportal_nl_port_id=" + std::to_string(portId_) + "\n") {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
    sockaddr_nl a{};
    a.nl_family = AF_NETLINK;
    a.nl_pid = portId_;
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    portal_netlinkClose();
    portal_netlinkOpen();
  }
  ~KernelTap() {
    portal_netlinkClose();
    if (fd_ >= 0) close(fd_);
  }
  KernelTap(const KernelTap&) = delete;
  KernelTap& operator=(const KernelTap&) = delete;

  bool ready() const { return bound_; }
  // Every frame that came since the last call.
  std::vector<Frame> take() {
    std::vector<Frame> out;
    uint8_t buf[8192];
    for (;;) {
      const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 16) break;
      uint16_t type;
      std::memcpy(&type, buf + 4, 2);
      out.push_back({type, std::vector<uint8_t>(buf + 16, buf + n)});
    }
    return out;
  }
  std::vector<uint16_t> types() {
    std::vector<uint16_t> t;
    for (const Frame& f : take()) t.push_back(f.type);
    return t;
  }

 private:
  uint32_t portId_;
  testutil::ScopedProfile profile_;
  int fd_ = -1;
  bool bound_ = false;
};

// This process serves its own IMI names, so a test calls the portal's printers
// as the CLI server would; each print is kept, followed by `separator`.
class ImiSelf : public imiself::Env {
 public:
  ImiSelf(imi_register_cb_t reg, const char* separator) : imiself::Env(reg, "portal-test", separator) {}
  // What the handler `name` printed.
  static std::string call(const char* name) { return imiself::call(name).second; }
};

// The stations monitoring's lookup sees, by lower-case MAC text: the test's,
// each on its SSID's interface.
struct Station {
  std::string ssid, ifName;
};
inline std::map<std::string, Station> gStations;
inline int testStations(MssidStaTable* t) {
  t->count = 0;
  for (const auto& [text, st] : gStations) {
    MssidStaRecord& r = t->row[t->count++];
    r = MssidStaRecord{};
    str2ether(text.c_str(), r.mac);
    std::strncpy(r.essid, st.ssid.c_str(), sizeof r.essid - 1);
    std::strncpy(r.ifname, st.ifName.c_str(), sizeof r.ifname - 1);
  }
  return 0;
}

}  // namespace portaltest
