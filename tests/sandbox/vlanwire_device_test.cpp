// The switch chip's VLAN wiring inside a device: <port>.<vid> made as a veth
// whose peer is a port of lanbr<vid> in the LAN namespace; what is refused.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/switchsim/vlanwire.h"
#include "tests/support/test_util.h"

namespace {

using testutil::runCommand;

std::string dev(const std::string& args) { return runCommand("ip " + args + " 2>/dev/null"); }
std::string lan(const std::string& args) {
  return runCommand("nsenter --net=/tmp/.apdev/lan.netns " + args + " 2>/dev/null");
}
bool devHas(const std::string& name) { return !dev("-o link show dev " + name).empty(); }
bool lanHas(const std::string& name) { return !lan("ip -o link show dev " + name).empty(); }
// The bridge `name` is a port of in the LAN namespace, "" for none.
std::string lanMaster(const std::string& name) {
  std::string out = lan("ip -o link show dev " + name);
  size_t at = out.find(" master ");
  if (at == std::string::npos) return "";
  at += 8;
  return out.substr(at, out.find(' ', at) - at);
}
std::string devMac(const std::string& name) {
  std::string out = dev("-o link show dev " + name);
  size_t at = out.find("link/ether ");
  return at == std::string::npos ? "" : out.substr(at + 11, 17);
}

// Returns errno of a failed call, 0 for success.
int errOf(int rc) { return rc == 0 ? 0 : errno; }

TEST(VlanWire, AvailableInsideTheDevice) { EXPECT_TRUE(switchsim::vlanWireAvailable()); }

TEST(VlanWire, AddWiresThePortToTheVlansBridge) {
  ASSERT_EQ(0, errOf(switchsim::vlanWireAdd("eth0", 5)));
  ASSERT_TRUE(devHas("eth0.5"));
  // Down, as an 802.1Q link starts; the port's MAC, as an 802.1Q link takes it.
  EXPECT_EQ(std::string::npos, dev("-o link show dev eth0.5").find(",UP"));
  EXPECT_EQ(devMac("eth0"), devMac("eth0.5"));
  EXPECT_NE(std::string::npos, dev("-d -o link show dev eth0.5").find("veth"));
  EXPECT_EQ("lanbr5", lanMaster("eth0.5"));
  EXPECT_NE(std::string::npos, lan("ip -d -o link show dev lanbr5").find("bridge"));
  EXPECT_NE(std::string::npos, lan("ip -o link show dev lanbr5").find(",UP"));
  EXPECT_NE(std::string::npos, lan("bridge link show").find("eth0.5"));

  EXPECT_EQ(EEXIST, errOf(switchsim::vlanWireAdd("eth0", 5)));

  ASSERT_EQ(0, errOf(switchsim::vlanWireDel("eth0.5")));
  EXPECT_FALSE(devHas("eth0.5"));
  EXPECT_FALSE(lanHas("eth0.5"));
  EXPECT_TRUE(lanHas("lanbr5"));
  // The bridge left behind is taken again.
  ASSERT_EQ(0, errOf(switchsim::vlanWireAdd("eth0", 5)));
  EXPECT_EQ("lanbr5", lanMaster("eth0.5"));
  EXPECT_EQ(0, errOf(switchsim::vlanWireDel("eth0.5")));
  EXPECT_EQ(ENODEV, errOf(switchsim::vlanWireDel("eth0.5")));
}

TEST(VlanWire, VlanOneSharesTheSegmentOfTheLanAddress) {
  ASSERT_EQ(0, errOf(switchsim::vlanWireAdd("eth0", 1)));
  EXPECT_EQ("lanbr1", lanMaster("eth0.1"));
  EXPECT_EQ("lanbr1", lanMaster("lan0"));
  EXPECT_NE(std::string::npos, lan("ip -4 -o addr show dev lanbr1").find("192.168.0.100/24"));
  EXPECT_EQ(0, errOf(switchsim::vlanWireDel("eth0.1")));
  EXPECT_EQ("lanbr1", lanMaster("lan0"));
}

TEST(VlanWire, AddRefusesBadArguments) {
  struct Case {
    const char* port;
    int vid;
    int err;
  } cases[] = {
      {"eth0", 0, EINVAL},       {"eth0", -1, EINVAL},      {"eth0", 4095, EINVAL},
      {nullptr, 5, EINVAL},      {"", 5, EINVAL},           {"eth0/x", 5, EINVAL},
      // "abcdefghijk.4094" does not fit the kernel's 16 bytes with its NUL.
      {"abcdefghijk", 4094, EINVAL}, {"nosuchport", 5, ENODEV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port ? c.port : "(null)") + " " + std::to_string(c.vid));
    EXPECT_EQ(c.err, errOf(switchsim::vlanWireAdd(c.port, c.vid)));
  }
  EXPECT_FALSE(lanHas("lanbr0"));
  EXPECT_FALSE(lanHas("lanbr4095"));
  EXPECT_TRUE(dev("-o link show").find("eth0.") == std::string::npos);
}

TEST(VlanWire, EdgeVidsAndTheLongestName) {
  ASSERT_EQ(0, errOf(switchsim::vlanWireAdd("eth0", 4094)));
  EXPECT_EQ("lanbr4094", lanMaster("eth0.4094"));
  EXPECT_EQ(0, errOf(switchsim::vlanWireDel("eth0.4094")));
  // A port name of 10 bytes and a vid of 4 digits: 15 bytes, the most that fits.
  ASSERT_EQ("", dev("link add abcdefghij type veth peer name abcpeer"));
  ASSERT_EQ(0, errOf(switchsim::vlanWireAdd("abcdefghij", 4094)));
  EXPECT_TRUE(devHas("abcdefghij.4094"));
  EXPECT_EQ(0, errOf(switchsim::vlanWireDel("abcdefghij.4094")));
  dev("link del abcdefghij");
}

TEST(VlanWire, DelTouchesOnlyWiresOfItsOwn) {
  // A veth of the device's own whose name looks like a wire: not ours.
  ASSERT_EQ("", dev("link add own.7 type veth peer name ownpeer"));
  struct Case {
    const char* name;
    int err;
  } cases[] = {
      {"eth0", EINVAL}, {"lo", EINVAL},         {"own.7", EINVAL},          {"eth0.77", ENODEV},
      {nullptr, EINVAL}, {"", EINVAL},          {"abcdefghijk.4094", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(c.err, errOf(switchsim::vlanWireDel(c.name)));
  }
  EXPECT_TRUE(devHas("eth0"));
  EXPECT_TRUE(devHas("own.7"));
  dev("link del own.7");
}

// Only the caller's own device: nothing without the device's marker, nothing
// from a thread that has moved into the LAN namespace.
TEST(VlanWire, RefusedOutsideItsDevice) {
  std::string id = getenv("AP_DEVICE");
  unsetenv("AP_DEVICE");
  bool available = switchsim::vlanWireAvailable();
  int addErr = errOf(switchsim::vlanWireAdd("eth0", 6));
  int delErr = errOf(switchsim::vlanWireDel("eth0.6"));
  setenv("AP_DEVICE", id.c_str(), 1);
  EXPECT_FALSE(available);
  EXPECT_EQ(ENODEV, addErr);
  EXPECT_EQ(ENODEV, delErr);

  int inLanErr = -1;
  bool inLanAvailable = true;
  std::thread t([&] {
    int fd = open("/tmp/.apdev/lan.netns", O_RDONLY | O_CLOEXEC);
    bool in = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
    if (!in) return;
    inLanAvailable = switchsim::vlanWireAvailable();
    inLanErr = errOf(switchsim::vlanWireAdd("lan0", 6));
  });
  t.join();
  EXPECT_FALSE(inLanAvailable);
  EXPECT_EQ(ENODEV, inLanErr);
  EXPECT_FALSE(devHas("eth0.6"));
  EXPECT_FALSE(lanHas("lan0.6"));
  EXPECT_FALSE(lanHas("lanbr6"));
}

}  // namespace
