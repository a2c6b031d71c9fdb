// The portal channel without a socket: the mask rules of the free-rule
// payload, the refusals that send nothing, and the error and debug lines of
// every sender while the socket was never opened.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/access/portal_netlink.h"
#include "core/system/sys_debug.h"
#include "platform/imi/imi.h"
#include "platform/rt/pal.h"

namespace {

// Sets the portal's debug switch through the imi handler, which takes its parameters by name. A
// failed ASSERT leaves only this helper, not the test that called it.
void setPortalDebug(int on) {
  imi_param_t p{};
  imi_param_clear(&p);
  imi_param_set_str(&p, "moduleName", "portal");
  imi_param_set_int(&p, "status", on);
  ASSERT_EQ(imi_cli_sysDebugSetModules(nullptr, &p), 0);
}

std::string bytesOf(uint32_t word) {
  unsigned char b[4];
  // Copies the word as it lies in memory, so the text shows the bytes as they would go on the
  // wire, whatever the host's byte order.
  std::memcpy(b, &word, 4);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
  return hex;
}

TEST(PortalPrefixMask, BytesInNetworkOrderAndNoShiftBy32) {
  struct Case {
    uint32_t prefix;
    const char* addr;
    const char* want;
  };
  const Case cases[] = {
      {24, "192.168.1.0", "ffffff00"}, {1, "10.0.0.0", "80000000"},   {32, "10.0.0.1", "ffffffff"},
      {31, "10.0.0.0", "fffffffe"},    {24, "0.0.0.0", "ffffff00"},   {0, "10.0.0.1", "ffffffff"},
      {0, "0.0.0.0", "00000000"},      {33, "10.0.0.1", "00000000"},  {0xffffffff, "10.0.0.1", "00000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bytesOf(portalPrefixMask(c.prefix, inet_addr(c.addr))), c.want) << c.prefix << " " << c.addr;
}

// Each sender with valid arguments, and the type its error line names.
struct Sender {
  const char* name;
  std::function<int()> send;
  int type;
};

PortalAuthedClient client() {
  PortalAuthedClient c{};
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(c.mac, mac, 6);
  std::strcpy(c.ifName, "wlan1.2");
  c.status = 1;
  return c;
}

PortalFreeRule rule() {
  PortalFreeRule r{};
  r.id = 10;
  std::strcpy(r.srcIp, "192.168.1.0");
  r.srcPrefix = 24;
  return r;
}

std::vector<Sender> senders() {
  // Static, because the lambdas are called after this function has returned; objects with static
  // storage live on and need no capture.
  static const PortalAuthedClient c = client();
  static const PortalFreeRule r = rule();
  static const uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
  static const int32_t pid = 42;
  return {
      {"setIp", [] { return portal_notifySetIp(0xc0a80001); }, 1},
      {"httpPort", [] { return portal_notifySetHttpPort(80); }, 2},
      {"devIp", [] { return portal_notifySetPortalDevIp(0xc0a80001); }, 3},
      {"addRule", [] { return portal_notifyAddRule("Guest", "wlan0.1", 1); }, 4},
      {"delRule", [] { return portal_notifyDelRule("Guest", "wlan0.1"); }, 5},
      {"addUser", [] { return portal_notifyAddUser(&c); }, 6},
      {"delUser", [] { return portal_notifyDelUser(&c); }, 7},
      {"addFree", [] { return portal_notifyAddFreeAuth(&r); }, 8},
      {"delFree", [] { return portal_notifyDelFreeAuth(&r); }, 9},
      {"raw pid", [] { return portal_notifyToKernel(&pid, sizeof pid, PORTAL_KMSG_KELTOCS_PID); }, 10},
      {"devMac", [] { return portal_notifySetDevMac(mac); }, 15},
  };
}

class PortalChannelClosed : public ::testing::Test {
 protected:
  void SetUp() override {
    sysDebugModuleInit();
    // Another test in the same process may have opened the channel, while these tests need every
    // send to fail.
    portal_netlinkClose();
  }
  // A switch left on would put debug lines into the captured output of later tests.
  void TearDown() override { setPortalDebug(0); }
};

TEST_F(PortalChannelClosed, EverySenderFailsWithTheSendErrorLine) {
  for (const Sender& s : senders()) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.send(), -1) << s.name;
    const std::string out = testing::internal::GetCapturedStdout();
    // Every sender ends in portal_notifyToKernel, so the line carries that function's name and
    // only the type differs. What stands between the name and the arrow is not compared.
    const std::string want =
        "send data to portal kernel from user space fail: type(" + std::to_string(s.type) + ")\r\n";
    EXPECT_EQ(out.rfind("<portal>[error]portal_notifyToKernel(): ", 0), 0u) << s.name << ": " << out;
    EXPECT_NE(out.find("  -> " + want), std::string::npos) << s.name << ": " << out;
  }
}

TEST_F(PortalChannelClosed, MissingArgumentsSendNothingAndSayNothing) {
  const struct {
    const char* name;
    std::function<int()> send;
  } cases[] = {
      {"band 2", [] { return portal_notifyAddRule("Guest", "wlan0.1", 2); }},
      {"no ssid", [] { return portal_notifyAddRule(nullptr, "wlan0.1", 0); }},
      {"no ifName", [] { return portal_notifyDelRule("Guest", nullptr); }},
      {"no client", [] { return portal_notifyAddUser(nullptr); }},
      {"no client to delete", [] { return portal_notifyDelUser(nullptr); }},
      {"no rule", [] { return portal_notifyAddFreeAuth(nullptr); }},
      {"no rule to delete", [] { return portal_notifyDelFreeAuth(nullptr); }},
      {"no mac", [] { return portal_notifySetDevMac(nullptr); }},
  };
  setPortalDebug(1);
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.send(), -1) << c.name;
    // The -1 alone would prove little, since a send on the closed channel returns it too, but then
    // with an error line. No output means that the call turned back before the send and, with the
    // switch on, before its debug line as well.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
  }
}

TEST_F(PortalChannelClosed, AllocationFailureHasItsOwnLine) {
  // Makes the next allocation fail, which on this path is the one for the message, so the call
  // must end before the send; hence no "type(" in the output.
  pal_test_fail_next_allocs(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(portal_notifySetHttpPort(80), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  // Cleared before the checks, so that a failure not used up cannot hit a later allocation.
  pal_test_fail_next_allocs(0);
  EXPECT_NE(out.find("<portal>[error]portal_notifyToKernel(): "), std::string::npos) << out;
  EXPECT_NE(out.find("  -> alloc mem fail\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("type("), std::string::npos) << out;
}

TEST_F(PortalChannelClosed, DebugLinesOnlyWhileTheSwitchIsOn) {
  const struct {
    std::function<int()> send;
    const char* debug;  // after "  -> "; nullptr: the type has none
  } cases[] = {
      {[] { return portal_notifySetIp(0xc0a80001); }, nullptr},
      {[] { return portal_notifySetHttpPort(8080); }, "set kernel http port:8080.\n\r\n"},
      {[] { return portal_notifySetPortalDevIp(0xc0a80102); }, "set kernel dev ip:192.168.1.2.\n\r\n"},
      {[] { return portal_notifyAddRule("Guest", "wlan0.1", 0); }, "add kernel rule:Guest wlan0.1.\n\r\n"},
      {[] { return portal_notifyDelRule("Guest", "wlan0.1"); }, "del kernel rule:Guest wlan0.1.\n\r\n"},
      {[] {
         const PortalAuthedClient c = client();
         return portal_notifyAddUser(&c);
       },
       "add kernel user 02:11:22:33:44:55 ifName=wlan1.2 status=1\n\r\n"},
      {[] {
         const PortalAuthedClient c = client();
         return portal_notifyDelUser(&c);
       },
       "del kernel user 02:11:22:33:44:55 ifName=wlan1.2 status=1\n\r\n"},
      {[] {
         const PortalFreeRule r = rule();
         return portal_notifyAddFreeAuth(&r);
       },
       "add kernel free Auth entry\n\r\n"},
      {[] {
         const PortalFreeRule r = rule();
         return portal_notifyDelFreeAuth(&r);
       },
       "del kernel free Auth entry\n\r\n"},
      {[] {
         const uint8_t mac[6] = {0xaa, 0xbb, 0xcc, 0, 1, 0xff};
         return portal_notifySetDevMac(mac);
       },
       "notify dev mac aa:bb:cc:00:01:ff\r\n"},
  };
  for (int on : {0, 1}) {
    setPortalDebug(on);
    for (const auto& c : cases) {
      testing::internal::CaptureStdout();
      c.send();
      const std::string out = testing::internal::GetCapturedStdout();
      // The debug line comes first, then the send's error line.
      const bool hasDebug = out.rfind("<portal>[debug]", 0) == 0;
      // One comparison covers both directions: no debug line while the switch is off or the type
      // has none, and one in each other case. setIp is the only sender here without one.
      EXPECT_EQ(hasDebug, on == 1 && c.debug != nullptr) << out;
      // A null debug text must not be added to a std::string, which would happen if setIp printed
      // a line against expectation.
      if (hasDebug && c.debug) {
        EXPECT_NE(out.find(std::string("  -> ") + c.debug), std::string::npos) << out;
      }
    }
  }
}

TEST_F(PortalChannelClosed, OversizedOrMissingPayloadIsRefused) {
  static const char big[5000] = {};
  testing::internal::CaptureStdout();
  // Unlike the missing arguments above, refusals in the raw sender do print the error line, with
  // the type that was passed in, here 31 and 10. The null payload comes with a length of 4, which
  // must not lead to a read.
  EXPECT_EQ(portal_notifyToKernel(big, sizeof big, 31), -1);
  EXPECT_EQ(portal_notifyToKernel(nullptr, 4, 10), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("type(31)"), std::string::npos);
  EXPECT_NE(out.find("type(10)"), std::string::npos);
}

}  // namespace
