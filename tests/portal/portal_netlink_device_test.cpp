// Every sender of the portal channel once against the module's stand-in in a
// fresh device: the frames it logs, byte for byte, against the layouts; its
// state; the report to keltocs; frames it must refuse; a channel that
// cannot open.
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/access/portal_netlink.h"
#include "platform/rt/profile.h"
#include "tests/support/test_util.h"

namespace {

using testutil::runCommand;
using testutil::waitFor;

const std::string kTool = PORTALKMOD_BIN;

// Header bytes as hex: length and type little-endian, flags, sequence and sender 0.
std::string hdr(uint32_t len, uint16_t type) {
  // A netlink header is 16 bytes: a 4-byte length that counts the header too, 2 bytes of type, 2
  // of flags, then 4 each for sequence and sender. hdr(20, 1) starts with 140000000100.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x%02x%02x", len & 0xff, len >> 8 & 0xff, len >> 16 & 0xff,
                len >> 24, type & 0xff, type >> 8);
  return std::string(buf) + "0000" + "00000000" + "00000000";
}
// A fixed-width text field as hex: shorter text is filled up with zero bytes, longer text is cut
// at width. "Guest" in 33 bytes gives 4775657374 and 28 bytes of 00.
std::string hexText(const std::string& text, size_t width) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < width; ++i) {
    // Without the cast a byte from 0x80 up would be sign-extended where char is signed, and its
    // two digits would come out as ff.
    std::snprintf(b, sizeof b, "%02x", i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    out += b;
  }
  return out;
}
std::string zeros(size_t n) { return std::string(2 * n, '0'); }

std::vector<std::string> logLines() {
  std::istringstream in(runCommand(kTool + " log"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}
// Takes what stands between " bytes=" (7 characters) and the next blank or the line's end, because
// decoded fields may follow the bytes, as http-port=8080 does. A line without the key gives an
// empty string, which matches no wanted frame.
std::string bytesOf(const std::string& line) {
  const size_t at = line.find(" bytes=");
  if (at == std::string::npos) return "";
  const size_t end = line.find(' ', at + 7);
  return line.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}

class PortalChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getPortalNlProtocol(), NETLINK_USERSOCK) << "the device's profile points the channel at the stand-in";
    pid_ = testutil::spawnProgram(kTool, {"portalkmod"}, "/tmp/portalkmod-test.log");
    ASSERT_GT(pid_, 0);
    // Only a hang guard: a loaded machine may take seconds to start it.
    ASSERT_TRUE(waitFor([] { return runCommand(kTool + " show 2>/dev/null").find("\"frames\"") != std::string::npos; },
                        60000))
        << testutil::readFile("/tmp/portalkmod-test.log");
    portal_netlinkClose();
    ASSERT_EQ(portal_netlinkOpen(), 0);
  }
  void TearDown() override {
    portal_netlinkClose();
    // pid_ is still -1 if SetUp failed before the spawn, and kill(-1, ...) would signal every
    // process the test may signal. waitpid holds the next test back until this process, and with
    // it its socket, is gone.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid_ = -1;
};

PortalFreeRule freeRule(uint32_t id, const char* src, uint32_t srcPrefix, const char* dst, uint32_t dstPrefix,
                        const char* mac, uint32_t port) {
  PortalFreeRule r{};
  r.id = id;
  std::strncpy(r.srcIp, src, sizeof r.srcIp);
  r.srcPrefix = srcPrefix;
  std::strncpy(r.dstIp, dst, sizeof r.dstIp);
  r.dstPrefix = dstPrefix;
  std::strncpy(r.srcMac, mac, sizeof r.srcMac);
  r.dstPort = port;
  r.status = 1;
  return r;
}

PortalAuthedClient authed(const char* ifName, uint32_t status) {
  PortalAuthedClient c{};
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(c.mac, mac, 6);
  std::strncpy(c.ifName, ifName, sizeof c.ifName);
  std::strcpy(c.ssid, "Guest");
  c.status = status;
  return c;
}

// All senders run first, then the log is read once and line i is held against case i, so the order
// of the table is the order on the wire. Addresses and masks are expected in network byte order,
// other numbers little-endian: 0xc0a80001 gives c0a80001, but port 80 gives 5000.
TEST_F(PortalChannel, EverySenderFramesItsPayloadAsLaidOut) {
  const std::string ssid32(32, 'S');
  const struct {
    const char* name;
    std::function<int()> send;
    // Frame lengths add up from the fields: an ssid rule is 16 + 33 + 16 + 3 padding + 4 = 72
    // bytes, a client 16 + 6 + 16 + 2 + 4 = 44, a free rule 16 + 4 + 4 * 4 + 6 + 2 + 4 = 48.
    std::string want;  // the whole frame, hex
  } cases[] = {
      {"interface address", [] { return portal_notifySetIp(0xc0a80001); }, hdr(20, 1) + "c0a80001"},
      {"http port, 18 bytes", [] { return portal_notifySetHttpPort(80); }, hdr(18, 2) + "5000"},
      {"device address", [] { return portal_notifySetPortalDevIp(0x0a000002); }, hdr(20, 3) + "0a000002"},
      {"ssid rule, 5 GHz", [] { return portal_notifyAddRule("Guest", "wlan1.1", 1); },
       hdr(72, 4) + hexText("Guest", 33) + hexText("wlan1.1", 16) + zeros(3) + "01000000"},
      {"16-character interface fills its field",
       [&] { return portal_notifyAddRule(ssid32.c_str(), "abcdefghijklmnop", 0); },
       hdr(72, 4) + hexText(ssid32, 33) + hexText("abcdefghijklmnop", 16) + zeros(3) + "00000000"},
      {"over-long texts are cut", [&] { return portal_notifyAddRule((ssid32 + "XY").c_str(), "abcdefghijklmnopq", 1); },
       hdr(72, 4) + hexText(ssid32, 33) + hexText("abcdefghijklmnop", 16) + zeros(3) + "01000000"},
      {"ssid rule removed", [] { return portal_notifyDelRule("Guest", "wlan1.1"); },
       hdr(72, 5) + hexText("Guest", 33) + hexText("wlan1.1", 16) + zeros(3) + "00000000"},
      {"client added",
       [] {
         const PortalAuthedClient c = authed("wlan0.2", 1);
         return portal_notifyAddUser(&c);
       },
       hdr(44, 6) + "021122334455" + hexText("wlan0.2", 16) + zeros(2) + "01000000"},
      {"client with a 16-character interface removed",
       [] {
         // Same MAC as the client added above, but another interface and status; the count of one
         // client at the end shows that this delete does not remove it.
         const PortalAuthedClient c = authed("abcdefghijklmnop", 2);
         return portal_notifyDelUser(&c);
       },
       hdr(44, 7) + "021122334455" + hexText("abcdefghijklmnop", 16) + zeros(2) + "02000000"},
      {"free rule /24 and '-' MAC",
       [] {
         const PortalFreeRule r = freeRule(10, "192.168.1.0", 24, "10.0.0.1", 32, "00-11-22-33-44-55", 8080);
         return portal_notifyAddFreeAuth(&r);
       },
       hdr(48, 8) + "0a000000" + "c0a80100" + "ffffff00" + "0a000001" + "ffffffff" + "001122334455" + zeros(2) +
           "901f0000"},
      {"free rule without addresses",
       [] {
         const PortalFreeRule r = freeRule(11, "", 0, "", 0, "", 0);
         return portal_notifyAddFreeAuth(&r);
       },
       hdr(48, 8) + "0b000000" + zeros(16) + zeros(6) + zeros(2) + "00000000"},
      {"free rule: prefix 0 with an address, bad text, bad MAC digit",
       [] {
         // An address with prefix 0 gets a full mask. "10.1.2" is no address and becomes zero
         // while its /24 mask stays. The MAC is read up to the bad pair zz, so ee and ff are
         // dropped too.
         const PortalFreeRule r = freeRule(12, "10.1.2.3", 0, "10.1.2", 24, "aa:BB:cc:zz:ee:ff", 53);
         return portal_notifyAddFreeAuth(&r);
       },
       hdr(48, 8) + "0c000000" + "0a010203" + "ffffffff" + "00000000" + "ffffff00" + "aabbcc000000" + zeros(2) +
           "35000000"},
      {"free rule removed: only its id",
       [] {
         const PortalFreeRule r = freeRule(10, "192.168.1.0", 24, "10.0.0.1", 32, "00:11:22:33:44:55", 8080);
         return portal_notifyDelFreeAuth(&r);
       },
       hdr(48, 9) + "0a000000" + zeros(28)},
      {"device MAC, 22 bytes",
       [] {
         const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x01};
         return portal_notifySetDevMac(mac);
       },
       hdr(22, 15) + "020000000001"},
      {"managed mode through the raw sender",
       [] {
         const int32_t on = 1;
         return portal_notifyToKernel(&on, sizeof on, PORTAL_KMSG_MANAGE_MODE);
       },
       hdr(20, 11) + "01000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.send(), 0) << c.name;
  EXPECT_EQ(portal_notifyAddRule("Guest", "wlan1.1", 2), -1);  // refused: nothing sent

  const std::vector<std::string> lines = logLines();
  // An equal count shows that the refused call left no line, and keeps cases[i] within the table.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(bytesOf(lines[i]), cases[i].want) << cases[i].name << "\n" << lines[i];
    EXPECT_EQ(lines[i].rfind("type=", 0), 0u) << cases[i].name << "\n" << lines[i];
  }

  // What the module holds afterwards.
  cJSON* j = cJSON_Parse(runCommand(kTool + " show").c_str());
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(cJSON_GetObjectItem(j, "httpPort")->valuedouble, 80);
  EXPECT_STREQ(cJSON_GetObjectItem(j, "devIp")->valuestring, "10.0.0.2");
  EXPECT_STREQ(cJSON_GetObjectItem(j, "portalIp")->valuestring, "192.168.0.1");
  EXPECT_STREQ(cJSON_GetObjectItem(j, "devMac")->valuestring, "02:00:00:00:00:01");
  // Three adds and one delete leave one entry: Guest was removed, and the over-long texts, once
  // cut, name the same ssid and interface as the 32-character rule.
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(j, "ssidRules")), 1);  // the 32-character one
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(j, "clients")), 1);    // the other was never added
  const cJSON* free = cJSON_GetObjectItem(j, "freeRules");
  ASSERT_EQ(cJSON_GetArraySize(free), 2);
  EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetArrayItem(free, 0), "id")->valuedouble, 11);
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(free, 1), "dst")->valuestring, "0.0.0.0/255.255.255.0");
  EXPECT_EQ(cJSON_GetObjectItem(j, "managedMode")->valuedouble, 1);
  EXPECT_EQ(cJSON_GetObjectItem(j, "refused")->valuedouble, 0);
  cJSON_Delete(j);
}

// A socket as keltocs opens it: bound with port id 0, the kernel picks it.
struct KeltocsSocket {
  KeltocsSocket() {
    fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
    sockaddr_nl a{};
    a.nl_family = AF_NETLINK;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    // bind does not tell which id the kernel chose; getsockname does. It is 0 if the bind failed,
    // which the test checks before use.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    portId = a.nl_pid;
    // If no report comes, recv gives up after 30 seconds and returns -1, where it would otherwise
    // block for good.
    timeval tmo{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tmo, sizeof tmo);
  }
  ~KeltocsSocket() { close(fd); }
  int fd;
  uint32_t portId;
};

// The module learns where to report from the type 10 message, so the same wait command must fail
// before it and succeed after it.
TEST_F(PortalChannel, WaitReportsTheClientToThePidOfType10) {
  EXPECT_NE(system((kTool + " wait 02:aa:bb:cc:dd:ee wlan0.1 Guest 1 2>/dev/null").c_str()), 0)
      << "no keltocs pid yet: nothing to send to";
  KeltocsSocket k;
  ASSERT_GT(k.portId, 0u);
  const int32_t pid = static_cast<int32_t>(k.portId);
  ASSERT_EQ(portal_notifyToKernel(&pid, sizeof pid, PORTAL_KMSG_KELTOCS_PID), 0);
  ASSERT_EQ(system((kTool + " wait 02:aa:bb:cc:dd:ee wlan0.1 Guest 1").c_str()), 0);
  unsigned char buf[128] = {};
  // 16 header + 6 MAC at 16 + 17 interface at 22 + 33 ssid at 39 + 1 byte at 72 = 73. The
  // interface field has 17 bytes here, not the 16 of the frames sent to the module.
  ASSERT_EQ(recv(k.fd, buf, sizeof buf, 0), 73);
  uint32_t len;
  uint16_t type;
  std::memcpy(&len, buf, 4);
  std::memcpy(&type, buf + 4, 2);
  EXPECT_EQ(len, 73u);
  EXPECT_EQ(type, 14);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 16), 6), "\x02\xaa\xbb\xcc\xdd\xee");
  EXPECT_STREQ(reinterpret_cast<char*>(buf + 22), "wlan0.1");
  EXPECT_STREQ(reinterpret_cast<char*>(buf + 39), "Guest");
  EXPECT_EQ(buf[72], 1);
  // One bad argument per entry: a MAC of five bytes, a 256 that the single byte at 72 cannot hold,
  // an interface of 17 characters.
  for (const char* bad : {"02:aa:bb:cc:dd wlan0.1 Guest 1", "02:aa:bb:cc:dd:ee wlan0.1 Guest 256",
                          "02:aa:bb:cc:dd:ee abcdefghijklmnopq Guest 1"})
    EXPECT_NE(system((kTool + " wait " + bad + " 2>/dev/null").c_str()), 0) << bad;
}

TEST_F(PortalChannel, MalformedDatagramsAreLoggedAndTheModuleGoesOn) {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  // The frames go to the port id the channel itself sends to; sendto on the raw socket skips the
  // senders, so the bytes arrive exactly as written.
  to.nl_pid = getPortalNlPortId();
  const auto sendRaw = [&](const std::string& bytes) {
    return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  EXPECT_EQ(sendRaw(std::string(10, '\0')), 10);
  EXPECT_EQ(sendRaw(std::string(3000, '\x7f')), 3000);
  // The explicit length 18 is needed because the literal contains zero bytes, at which the plain
  // constructor would stop. Byte 0x14 is the claimed length 20.
  std::string wrongLen("\x14\0\0\0\x02\0\0\0\0\0\0\0\0\0\0\0\x50\0", 18);  // says 20, is 18
  EXPECT_EQ(sendRaw(wrongLen), 18);
  close(fd);
  EXPECT_EQ(portal_notifySetHttpPort(8080), 0);
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("short frame"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("over-long frame"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("length field 20 but datagram of 18"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "type=2 len=18 bytes=" + hdr(18, 2) + "901f http-port=8080");
}

TEST(PortalChannelOpen, ProtocolThatDoesNotExistLeavesEverySenderFailing) {
  testutil::ScopedProfile profile("portal_nl_protocol=30\n");
  portal_netlinkClose();
  EXPECT_EQ(portal_netlinkOpen(), -1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(portal_notifySetHttpPort(80), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("type(2)"), std::string::npos);
}

// Opening needs no peer, so it succeeds; only the send finds that nobody holds the port id. With
// the test above this separates a failed open from a failed send.
TEST(PortalChannelOpen, SendingToAnAbsentModuleFails) {
  // The device's settings, but nothing bound at the port id.
  ASSERT_EQ(portal_netlinkOpen(), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(portal_notifySetHttpPort(80), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("type(2)"), std::string::npos);
  portal_netlinkClose();
}

}  // namespace
