// The system service's reading of requests and its state, without a socket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sysservice/service_state.h"
#include "platform/sysservice/sysmsg_wire.h"

namespace {

// Tests turn request payloads into wire messages and hand them straight to a ServiceState, with no
// process or socket between. The usual path is led() or a hand-filled payload, then wireOf(), then
// request(), whose outcome carries a result, a log line and a reboot flag. What the service kept
// is read back as text through control("state"), which also shows the refusals left and the count
// of requests taken. Each test makes its own ServiceState, but the cases within a test share it,
// so their order matters.
SysMsgPayload led(const char* name, uint32_t state, uint32_t param) {
  SysMsgPayload p{};
  p.cmd = SYSMSG_CMD_LED;
  std::memcpy(p.u.led.name, name, std::strlen(name) + 1 > 4 ? 4 : std::strlen(name) + 1);
  p.u.led.state = state;
  p.u.led.param = param;
  return p;
}

// The header is built from a pointer to the payload, so encoding happens here while p is still
// alive. A failed encode is recorded as a test failure, yet the wire is still returned.
sysmsg::Wire wireOf(const SysMsgPayload& p) {
  const SysMsgHeader h = sysmsgHeader(&p);
  sysmsg::Wire w{};
  std::string why;
  EXPECT_TRUE(sysmsg::encode(h, w, why)) << why;
  return w;
}

TEST(SysMsgWire, HeaderBytesAreTheBoardLayoutWithoutTheAddress) {
  const SysMsgPayload p = led("gre", SYSMSG_LED_ON, 2);
  const sysmsg::Wire w = wireOf(p);
  // Bytes 12 to 15 hold the payload length, 132, least significant byte first. With these 16 bytes
  // in front, a whole message is 148 bytes.
  const unsigned char head[16] = {0, 9, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 132, 0, 0, 0};
  EXPECT_EQ(std::memcmp(w.data(), head, sizeof head), 0);
  // The payload follows the header unchanged, so byte n of the payload is byte 16 + n of the
  // message. The malformed cases further down patch messages by that offset.
  EXPECT_EQ(std::memcmp(w.data() + 16, &p, sizeof p), 0);
}

TEST(SysMsgWire, EncodeRefusesWhatIsNoSystemServiceRequest) {
  SysMsgPayload p{};
  // Each lambda starts from a valid header and spoils one field, so no other check can be the
  // cause of the refusal.
  struct Case {
    const char* what;
    SysMsgHeader h;
  } cases[] = {
      {"other class", [&] { auto h = sysmsgHeader(&p); h.msgClass = 8; return h; }()},
      {"other length", [&] { auto h = sysmsgHeader(&p); h.payloadLen = 128; return h; }()},
      {"no payload", sysmsgHeader(nullptr)},
  };
  for (const auto& c : cases) {
    sysmsg::Wire w{};
    // A fresh string per case, so a reason left by an earlier refusal cannot satisfy the check
    // below.
    std::string why;
    EXPECT_FALSE(sysmsg::encode(c.h, w, why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  EXPECT_EQ(mzmsg_send(nullptr), -1);
}

TEST(ServiceState, TakesRequestsAndKeepsLedStatesAndPins) {
  sysmsg::ServiceState s;
  SysMsgPayload gpio{};
  gpio.cmd = SYSMSG_CMD_GPIO;
  gpio.u.gpio = {12, -1, -1, -1, -1};
  SysMsgPayload reboot{};
  reboot.cmd = SYSMSG_CMD_REBOOT;
  struct Case {
    SysMsgPayload p;
    std::string line;
    bool reboot;
  } cases[] = {
      {led("gre", SYSMSG_LED_BLINK, 1), "led gre blink param=1", false},
      {led("yel", SYSMSG_LED_ON, 2), "led yel on param=2", false},
      {led("gre", SYSMSG_LED_OFF, 2), "led gre off param=2", false},
      {gpio, "gpio red=12 green=-1 yellow=-1 reset=-1 reboot=-1", false},
      {reboot, "reboot", true},
  };
  // All cases go to one service in order: "gre" is set to blink and later to off, and the later
  // request must win.
  for (const auto& c : cases) {
    const sysmsg::Wire w = wireOf(c.p);
    const auto o = s.request(w.data(), w.size());
    EXPECT_EQ(o.result, 0) << c.line;
    EXPECT_EQ(o.logLine, c.line);
    EXPECT_EQ(o.reboot, c.reboot) << c.line;
  }
  // The red LED got no request and still shows its starting state. The count of 5 includes the
  // gpio and reboot requests.
  EXPECT_EQ(s.control("state"),
            "led gre off param=2\nled red off param=0\nled yel on param=2\n"
            "gpio red=12 green=-1 yellow=-1 reset=-1 reboot=-1\nrefuse 0\ntaken 5\n");
}

TEST(ServiceState, MalformedRequestsAreRefusedAndChangeNothing) {
  // A message that would be accepted as it stands; the patched copies differ from it in one byte,
  // and the short case only in the length passed.
  const sysmsg::Wire good = wireOf(led("red", SYSMSG_LED_ON, 2));
  struct Case {
    const char* what;
    sysmsg::Wire w;
    size_t len;
    const char* why;
  } cases[] = {
      {"short", good, 100, "message of 100 bytes, not 148"},
      {"other class", [&] { auto w = good; w[1] = 7; return w; }(), good.size(), "not a system-service message"},
      {"bad length field", [&] { auto w = good; w[12] = 100; return w; }(), good.size(), "payload length 100, not 132"},
      {"unknown LED", wireOf(led("blu", SYSMSG_LED_ON, 2)), good.size(), "unknown LED name"},
      {"LED name without NUL", [&] { auto w = good; w[16 + 11] = 'x'; return w; }(), good.size(), "unknown LED name"},
      {"LED state 3", wireOf(led("red", 3, 2)), good.size(), "LED state 3"},
      {"command 7", [&] { auto w = good; w[16] = 7; return w; }(), good.size(), "unknown command 7"},
  };
  // One service sees every bad message, so a single wrongly accepted one would show in the final
  // count or in the red LED's state.
  sysmsg::ServiceState s;
  for (const auto& c : cases) {
    const auto o = s.request(c.w.data(), c.len);
    EXPECT_EQ(o.result, -1) << c.what;
    EXPECT_EQ(o.logLine, std::string("bad message: ") + c.why) << c.what;
    EXPECT_FALSE(o.reboot) << c.what;
  }
  EXPECT_NE(s.control("state").find("led red off param=0\n"), std::string::npos);
  EXPECT_NE(s.control("state").find("taken 0\n"), std::string::npos);
}

TEST(ServiceState, RefusesTheNextNRequestsThenTakesThemAgain) {
  sysmsg::ServiceState s;
  EXPECT_EQ(s.control("refuse 2"), "ok\n");
  const sysmsg::Wire blink = wireOf(led("gre", SYSMSG_LED_BLINK, 1));
  for (int i = 0; i < 2; ++i) {
    const auto o = s.request(blink.data(), blink.size());
    EXPECT_EQ(o.result, -1);
    // A refusal returns -1 like a malformed message does; the log line tells them apart, as it
    // still describes the request that was read.
    EXPECT_EQ(o.logLine, "refused led gre blink param=1");
  }
  EXPECT_NE(s.control("state").find("led gre off param=0\n"), std::string::npos) << "a refusal changes nothing";
  const auto o = s.request(blink.data(), blink.size());
  EXPECT_EQ(o.result, 0);
  EXPECT_NE(s.control("state").find("led gre blink param=1\n"), std::string::npos);
  // A malformed request does not use up a refusal.
  EXPECT_EQ(s.control("refuse 1"), "ok\n");
  // Ten bytes are too few for a message, so this fails as malformed. The full request after it is
  // still refused, which shows the count stayed at 1.
  EXPECT_EQ(s.request(blink.data(), 10).logLine.rfind("bad message", 0), 0u);
  EXPECT_EQ(s.request(blink.data(), blink.size()).result, -1);
}

TEST(ServiceState, ControlErrors) {
  sysmsg::ServiceState s;
  // These cover a missing count, a non-number, a negative, trailing text, a value too large for 32
  // bits, an unknown command and empty input.
  for (const char* text : {"refuse", "refuse x", "refuse -1", "refuse 5x", "refuse 99999999999", "reboot now", ""})
    EXPECT_EQ(s.control(text).rfind("error:", 0), 0u) << text;
  EXPECT_NE(s.control("state").find("refuse 0\n"), std::string::npos);
}

}  // namespace
