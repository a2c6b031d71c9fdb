// Frames between keltocs's filter in the device and ctlsim on the wired LAN
// side, both ways, texts of 1 byte to 1 MiB.
#include "tests/keltocs/ctlsim_peer.h"

namespace {

constexpr const char* kLanAddr = "192.168.0.100";

TEST(CtlsimDevice, FramesBothWaysBetweenDeviceAndLan) {
  testutil::runCommand("ip addr add 192.168.0.254/24 dev eth0 2>&1");
  const std::string log = "/tmp/ctlsim.log";
  ctlsimpeer::exchangeAll("/usr/bin/nsenter",
                          {"nsenter", "--net=/tmp/.apdev/lan.netns", CTLSIM_BIN, "echo", "--listen", kLanAddr,
                           "--port", "0", "--key", ctlsimpeer::kKeyHex, "--log", log},
                          log, kLanAddr);
}

}  // namespace
