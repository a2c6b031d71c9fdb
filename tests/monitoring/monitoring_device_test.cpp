// Monitoring inside a fresh device, in-process as core runs it, with the real
// /proc, the simulated chipset's links and the hook's stand-in: group counters
// against the kernel's, and DHCP snooping of busybox's udhcpc and udhcpd
// across a VAP link whose peer sits in a client namespace.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/monitoring/monitoring.h"
#include "core/network/netif_ops.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/profile.h"
#include "tests/support/test_util.h"
#include "tests/wireless/imi_capture.h"

namespace {

using testutil::runCommand;
using testutil::waitFor;

constexpr int kWaitMs = 60000;  // hang guard only
const char* const kNs = "moncl";
const char* const kNsExec = "ip netns exec moncl ";

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}
uint64_t sysStat(const std::string& ifname, const char* counter) {
  const std::string t = testutil::readFile("/sys/class/net/" + ifname + "/statistics/" + counter);
  return t.empty() ? 0 : std::stoull(t);
}
std::string masterOf(const std::string& ifname) {
  return trim(runCommand("basename \"$(readlink /sys/class/net/" + ifname + "/master)\" 2>/dev/null"));
}

// The kernel's counters of the links a group totals.
InterfaceCounters kernelCounters(const std::vector<std::string>& links) {
  InterfaceCounters c{};
  for (const std::string& l : links) {
    c.rxBytes += sysStat(l, "rx_bytes"), c.rxPackets += sysStat(l, "rx_packets");
    c.txBytes += sysStat(l, "tx_bytes"), c.txPackets += sysStat(l, "tx_packets");
  }
  return c;
}
bool groupMatches(const char* group, const std::vector<std::string>& links) {
  InterfaceCounters ours{};
  if (monitoringIfGroupCounters(group, &ours) != 0) return false;
  const InterfaceCounters k = kernelCounters(links);
  return ours.rxBytes == k.rxBytes && ours.rxPackets == k.rxPackets && ours.txBytes == k.txBytes &&
         ours.txPackets == k.txPackets && k.rxPackets + k.txPackets > 0;
}

std::vector<MonitoringClient> clients() {
  std::vector<MonitoringClient> view(monitoringClientCapacity());
  uint32_t n = 0;
  if (swMonitoringClientListAll(view.data(), &n) != 0) n = 0;
  view.resize(n);
  return view;
}
// The client with MAC text `mac`, "ip hostname", or "" when not listed.
std::string clientOf(const std::string& mac) {
  for (const MonitoringClient& c : clients())
    if (mac == c.mac) return std::string(c.ip) + " " + c.hostName;
  return "";
}
bool dhcpRowOf(const std::string& mac) {
  std::vector<MonitoringDhcpEntry> rows(monitoringClientCapacity());
  const uint32_t n = monitoringDhcpSnapshot(rows.data(), static_cast<uint32_t>(rows.size()));
  for (uint32_t i = 0; i < n; ++i)
    if (mac == rows[i].mac) return true;
  return false;
}

class MonitoringDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(wltest::startImi([] {}), 0);
    ASSERT_EQ(swRegionInit(), 0);
    ASSERT_EQ(swRadioModuleInit(), 0);
    ASSERT_EQ(swNetifInit(), 0);
    ASSERT_EQ(mssidModuleInit(), 0);
    hook_ = testutil::spawnProgram("/usr/bin/env", {"env", "dhcpsnoop"}, "/tmp/log/dhcpsnoop.log");
    ASSERT_GT(hook_, 0);
    ASSERT_TRUE(waitFor([] { return access("/tmp/.apdev/started/dhcpsnoop", F_OK) == 0; }, kWaitMs));
    ASSERT_EQ(swMonitoringInit(), 0);

    // The radio's first SSID is on its own link, the second on wl0.1, whose
    // peer xwl0.1 is the client's side, in a namespace of its own.
    for (const char* name : {"main", "office"}) {
      MssidConfig s{};
      s.radioID = 0x20;
      snprintf(s.essid, sizeof s.essid, "%s", name);
      ASSERT_EQ(swMssidConfigSetDefault(&s), 0);
      ASSERT_EQ(swMssidAddConfig(&s), 0);
      ASSERT_STREQ(s.bssif, name[0] == 'm' ? "eth1" : "wl0.1");
    }
    // The segment is served on the bridge that carries wl0.1, or on wl0.1 itself.
    bridge_ = masterOf("wl0.1");
    if (bridge_.empty() || bridge_ == ".") bridge_ = "wl0.1";
    ASSERT_EQ(trim(runCommand("ip link set wl0.1 up && ip link set " + bridge_ + " up && echo ok 2>&1")), "ok");
    const std::string setup = "ip addr add 192.168.77.1/24 dev " + bridge_ + " && ip netns add " + kNs +
                              " && ip link set xwl0.1 netns " + kNs + " && " + kNsExec + "ip link set lo up && " +
                              kNsExec + "ip link set xwl0.1 up && echo ok";
    ASSERT_EQ(trim(runCommand(setup + " 2>&1")), "ok");
    mac_ = trim(runCommand(std::string(kNsExec) + "cat /sys/class/net/xwl0.1/address"));
    ASSERT_EQ(mac_.size(), 17u);
    macText_ = mac_;
    for (char& c : macText_) c = c == ':' ? '-' : c;
  }
  static void TearDownTestSuite() {
    if (hook_ > 0) kill(hook_, SIGTERM), waitpid(hook_, nullptr, 0);
    runCommand(std::string("ip netns del ") + kNs + " 2>/dev/null");
  }

  static pid_t hook_;
  static std::string bridge_, mac_, macText_;
};
pid_t MonitoringDevice::hook_ = -1;
std::string MonitoringDevice::bridge_, MonitoringDevice::mac_, MonitoringDevice::macText_;

TEST_F(MonitoringDevice, GroupCountersAreTheKernels) {
  ASSERT_EQ(trim(runCommand(std::string(kNsExec) + "ip addr add 192.168.77.2/24 dev xwl0.1 && " + kNsExec +
                            "busybox ping -c 5 -s 1000 -q 192.168.77.1 >/dev/null && echo ok")),
            "ok");
  runCommand("busybox ping -c 3 -q -I eth0 255.255.255.255 >/dev/null 2>&1");
  std::vector<std::string> wifi0 = {"eth1"};
  for (int k = 1; k <= 7; ++k) wifi0.push_back("wl0." + std::to_string(k));
  // Equal once a refresh ran with no frame between it and the reads.
  EXPECT_TRUE(waitFor([] { return groupMatches("LAN", {"eth0"}); }, kWaitMs));
  EXPECT_TRUE(waitFor([&] { return groupMatches("WIFI0", wifi0); }, kWaitMs));
  InterfaceCounters ssid{};
  ASSERT_EQ(_getDevStaticSSID("wl0.1", &ssid), 0);
  EXPECT_GE(ssid.rxBytes, 5u * 1000);  // the pings came in through the VAP
  runCommand(std::string(kNsExec) + "ip addr flush dev xwl0.1");
}

TEST_F(MonitoringDevice, DhcpSnoopingWithRealPrograms) {
  testutil::writeFile("/tmp/mon-udhcpd.conf", "start 192.168.77.100\nend 192.168.77.120\ninterface " + bridge_ +
                                                  "\nlease_file /tmp/mon-udhcpd.leases\nopt subnet 255.255.255.0\n");
  testutil::writeFile("/tmp/mon-udhcpd.leases", "");
  // The lease goes onto the client's link: its RELEASE leaves from that address.
  testutil::writeFile("/tmp/mon-udhcpc.sh",
                      "#!/bin/sh\ncase \"$1\" in\n"
                      "  bound|renew) ip addr flush dev \"$interface\"; ip addr add \"$ip/24\" dev \"$interface\";;\n"
                      "  deconfig) ip addr flush dev \"$interface\";;\nesac\n");
  ASSERT_EQ(chmod("/tmp/mon-udhcpc.sh", 0755), 0);
  const pid_t server = testutil::spawnProgram("/bin/busybox", {"busybox", "udhcpd", "-f", "/tmp/mon-udhcpd.conf"},
                                              "/tmp/log/mon-udhcpd.log");
  ASSERT_GT(server, 0);
  ASSERT_EQ(trim(runCommand("wlsim sta add wl0.1 " + mac_ + " secs=5 >/dev/null && echo ok")), "ok");
  const std::vector<std::string> client = {"ip",      "netns", "exec", kNs, "busybox", "udhcpc", "-f",
                                           "-i",      "xwl0.1", "-x", "hostname:laptop1", "-s", "/tmp/mon-udhcpc.sh",
                                           "-t",      "20",    "-T", "1"};
  const pid_t c1 = testutil::spawnProgram("/usr/bin/env", [&] {
    std::vector<std::string> a = {"env"};
    a.insert(a.end(), client.begin(), client.end());
    a.push_back("-R");  // a RELEASE as it ends
    return a;
  }(), "/tmp/log/mon-udhcpc.log");
  ASSERT_GT(c1, 0);
  std::string seen;
  EXPECT_TRUE(waitFor([&] {
    seen = clientOf(macText_);
    return seen.rfind("192.168.77.1", 0) == 0 && seen.size() > 16 && seen.substr(seen.find(' ')) == " laptop1";
  }, kWaitMs)) << seen << "\n" << testutil::readFile("/tmp/log/mon-udhcpc.log")
                << testutil::readFile("/tmp/log/dhcpsnoop.log");
  EXPECT_TRUE(dhcpRowOf(macText_));

  // udhcpc -R sends a RELEASE as it ends: the address is gone from the next refresh.
  kill(c1, SIGTERM);
  waitpid(c1, nullptr, 0);
  EXPECT_TRUE(waitFor([&] { return clientOf(macText_) == "0.0.0.0 "; }, kWaitMs)) << clientOf(macText_);

  // A station removed from the chipset loses its DHCP row.
  std::vector<std::string> once = {"env"};
  once.insert(once.end(), client.begin(), client.end());
  once.push_back("-q");
  const pid_t c2 = testutil::spawnProgram("/usr/bin/env", once, "/tmp/log/mon-udhcpc.log");
  ASSERT_GT(c2, 0);
  waitpid(c2, nullptr, 0);
  EXPECT_TRUE(waitFor([&] { return dhcpRowOf(macText_); }, kWaitMs));
  ASSERT_EQ(trim(runCommand("wlsim sta del wl0.1 " + mac_ + " >/dev/null && echo ok")), "ok");
  EXPECT_TRUE(waitFor([&] { return !dhcpRowOf(macText_) && clientOf(macText_).empty(); }, kWaitMs));
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}

}  // namespace
