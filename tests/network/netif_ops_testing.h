// What the interface tests in a device read back: /sys attributes, a port's
// bridge, and the whole state of records, kernel and chip VLANs at once.
#pragma once

#include <cstdio>
#include <string>

#include "core/network/netif_ops.h"
#include "platform/switchsim/regstore.h"
#include "tests/support/test_util.h"

namespace netiftest {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

inline std::string sysfs(const std::string& ifname, const std::string& attr) {
  std::string v = testutil::readFile("/sys/class/net/" + ifname + "/" + attr);
  while (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

// The bridge `ifname` is a port of, or "".
inline std::string masterOf(const std::string& ifname) {
  std::string m = testutil::runCommand("basename \"$(readlink /sys/class/net/" + ifname + "/master)\" 2>/dev/null");
  while (!m.empty() && m.back() == '\n') m.pop_back();
  return m == "." || m == "master" ? "" : m;
}

inline std::string macColons(const unsigned char mac[6]) {
  char t[18];
  snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return t;
}

// The chip's VLAN entries of the ids the tests use.
inline std::string chipVlans() {
  std::string out;
  for (int vid : {0, 1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 100, 101, 115, 116, 119, 4094}) {
    uint32_t entry = 0;
    switchsim::vlanRead(vid, &entry);
    out += std::to_string(vid) + ":" + std::to_string(entry) + " ";
  }
  return out;
}

// Records, links, addresses, bridge ports and chip VLANs.
inline std::string fullState() {
  return swNetifVlanText(NETIF_SHOW_ALL) + swNetifVlanifText(NETIF_SHOW_ALL) + swNetifNetifText() +
         // Without what the kernel changes on its own: operational and port states.
         testutil::runCommand("ip -br link | awk '{f=$4; gsub(/(NO-CARRIER|LOWER_UP),?/, \"\", f); print $1, $3, f}'; "
                              "ip -4 -br addr | awk '{$2=\"\"; print}'; bridge link | sed 's/ state [a-z]*//'") + chipVlans();
}

}  // namespace netiftest
