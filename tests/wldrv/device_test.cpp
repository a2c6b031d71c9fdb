// Inside a fresh device: the radios' interfaces are real links of the device's
// network namespace, and the programs act on them and on the shared state.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/rt/eval.h"
#include "platform/rt/nvram.h"
#include "platform/wldrv/wldrv.h"

namespace {

// Collects the command's stdout until end of file. If the command can't be started, the result is
// a text that matches none of the searches below, so the check fails and shows why.
std::string output(const std::string& cmd) {
  FILE* f = ap_popen(cmd.c_str());
  if (!f) return "(not run)";
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  ap_pclose(f);
  return out;
}

// The argument vector has to end with a null pointer. It borrows the words instead of copying
// them, so they must outlive the call, as the string literals used here do.
int run(std::initializer_list<const char*> words) {
  std::vector<char*> argv;
  for (const char* w : words) argv.push_back(const_cast<char*>(w));
  argv.push_back(nullptr);
  return _eval(argv.data(), nullptr, 20, nullptr);
}

bool linkExists(const char* name) { return if_nametoindex(name) != 0; }

// Copying at most IFNAMSIZ - 1 bytes into a zeroed request keeps the name terminated. The socket
// is closed before the result is looked at, so a failed query leaks nothing; it gives an empty
// text. The buffer fits 17 characters and the terminator.
std::string kernelMac(const char* name) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  int rc = ioctl(fd, SIOCGIFHWADDR, &ifr);
  close(fd);
  if (rc != 0) return "";
  char b[18];
  return ether_etoa(reinterpret_cast<unsigned char*>(ifr.ifr_hwaddr.sa_data), b);
}

TEST(WlsimDevice, BootMakesEveryRadioAndVapInterface) {
  // Stops the test at once when it is not run inside a device, before host links are mistaken for
  // the radios' own.
  ASSERT_TRUE(ap_in_device());
  for (const char* n : {"eth1", "eth2", "wl0.1", "wl0.7", "wl1.1", "wl1.7"}) {
    EXPECT_TRUE(linkExists(n)) << n;
    EXPECT_EQ(wl_probe(n), 0) << n;
  }
  EXPECT_FALSE(linkExists("wl0.8"));
  EXPECT_NE(wl_probe("eth0"), 0) << "the wired port is no radio";
  EXPECT_NE(kernelMac("wl0.1"), kernelMac("wl1.1"));
  EXPECT_NE(kernelMac("eth2"), kernelMac("wl0.1"));
}

TEST(WlsimDevice, HardwareAddressChangesActOnTheKernel) {
  // What the adapter does for an enabled VAP after `ifconfig <vap> up`.
  ASSERT_EQ(run({"ip", "link", "set", "dev", "wl0.2", "up"}), 0);
  int fd = socket(AF_INET, SOCK_RAW, 255);
  ASSERT_GE(fd, 0);
  ifreq ifr{};
  strncpy(ifr.ifr_name, "wl0.2", IFNAMSIZ - 1);
  // The kernel refuses an address whose family differs from the link's hardware type, so this must
  // be set before the ioctl.
  ifr.ifr_hwaddr.sa_family = 1;
  const unsigned char mac[6] = {0x02, 0x11, 0x22, 0x89, 0x44, 0x57};
  memcpy(ifr.ifr_hwaddr.sa_data, mac, 6);
  EXPECT_EQ(ioctl(fd, SIOCSIFHWADDR, &ifr), 0) << strerror(errno);
  close(fd);
  EXPECT_EQ(kernelMac("wl0.2"), "02:11:22:89:44:57");
  // And bridging takes the VAP like any link.
  ASSERT_EQ(run({"ip", "link", "add", "br9", "type", "bridge"}), 0);
  EXPECT_EQ(run({"ip", "link", "set", "dev", "wl0.2", "master", "br9"}), 0);
  EXPECT_NE(output("ip -o link show master br9").find("wl0.2"), std::string::npos);
}

TEST(WlsimDevice, DaemonsRunUntilKilled) {
  ASSERT_EQ(run({"nas"}), 0);
  EXPECT_NE(output("wlsim show").find("nas=running starts 1"), std::string::npos) << output("wlsim show");
  EXPECT_EQ(run({"killall", "nas"}), 0);
  // The daemon ends on its own schedule; 1500 looks only guard a hang.
  for (int i = 0; i < 1500 && output("wlsim show").find("nas=running") != std::string::npos; ++i) usleep(20000);
  // The start count is still 1: stopping a daemon keeps its count, and nothing started it again
  // meanwhile.
  EXPECT_NE(output("wlsim show").find("nas=stopped starts 1"), std::string::npos) << output("wlsim show");
}

TEST(WlsimDevice, RadiosCanBeSwappedOrRemoved) {
  ASSERT_EQ(run({"wlsim", "radios", "5"}), 0);
  EXPECT_FALSE(linkExists("eth2"));
  EXPECT_FALSE(linkExists("wl1.3"));
  int band = 0;
  ASSERT_EQ(wl_ioctl("eth1", WLC_GET_BAND, &band, 4), 0);
  EXPECT_EQ(band, WLC_BAND_5G);
  EXPECT_LT(wl_ioctl("eth2", WLC_GET_BAND, &band, 4), 0);

  ASSERT_EQ(run({"wlsim", "radios", "5,2"}), 0);
  EXPECT_TRUE(linkExists("eth2"));
  EXPECT_TRUE(linkExists("wl1.3"));
  ASSERT_EQ(wl_ioctl("eth2", WLC_GET_BAND, &band, 4), 0);
  EXPECT_EQ(band, WLC_BAND_2G);
}

TEST(WlsimDevice, WlconfUpRewritesTheNamesTheRestoreWiped) {
  nvram_unset("wl0_ifname");
  nvram_unset("wl0_hwaddr");
  // Must be set before wlconf runs: the last check expects a name for the VAP listed here as well
  // as for the radio.
  ASSERT_EQ(nvram_set("wl0_vifs", "wl0.3"), 0);
  ASSERT_EQ(run({"wlconf", "eth1", "up"}), 0);
  const char* ifn = nvram_get("wl0_ifname");
  EXPECT_STREQ(ifn ? ifn : "", "eth1");
  const char* hw = nvram_get("wl0_hwaddr");
  // A missing key is turned into empty text first, because building a std::string from a null
  // pointer is undefined.
  EXPECT_EQ(std::string(hw ? hw : ""), kernelMac("eth1"));
  const char* vif = nvram_get("wl0.3_ifname");
  EXPECT_STREQ(vif ? vif : "", "wl0.3");
}

}  // namespace
