// The management address's rules without a device: masks and host
// addresses, validation and its log, the producer's lines, the CLI's one-field
// sets, the web normalisation, the controller's JSON and the link watch's edges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/network/lan.h"
#include "platform/rt/helpers.h"
#include "tests/support/log_capture.h"

namespace {

// Packs four octets with the first in the top byte, so A(192, 168, 0, 254) is 0xc0a800fe, the
// value form the address functions here take. The casts come before the shifts so that an octet of
// 128 or more is not shifted into the sign bit of an int.
constexpr uint32_t A(int a, int b, int c, int d) {
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
}
constexpr uint32_t M24 = A(255, 255, 255, 0);

// The factory record of the default profile, written out independently.
constexpr lan_cfg kFactory{A(192, 168, 0, 254), M24, 1, 1, A(192, 168, 0, 254), M24, 0, A(192, 168, 0, 1)};

// Compares raw bytes, so every field of the record counts and a difference in any one of them
// fails the test.
bool same(const lan_cfg& a, const lan_cfg& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Builds the record of a static setup by position: address, mask, type 0, useFallback 1, the
// fallback's address, mask and gateway, then the gateway. The fallback repeats the static values,
// so a change to the field order of lan_cfg must be followed here and in the literal records
// below.
lan_cfg staticCfg(uint32_t ip, uint32_t mask, uint32_t gw) { return lan_cfg{ip, mask, 0, 1, ip, mask, gw, gw}; }

TEST(LanRules, PrefixLengthsAndHostAddresses) {
  const struct {
    // The length is not a count of set bits: 0xff00ff00 has 16 of them but gives 24, the position
    // of its lowest set bit from the top. Contiguity must therefore be checked separately, as the
    // host table does.
    uint32_t mask, len;
  } lens[] = {{0, 0}, {0x80000000, 1}, {M24, 24}, {0xfffffffe, 31}, {0xffffffff, 32}, {0xff00ff00, 24}};
  for (const auto& c : lens) EXPECT_EQ(swLanMaskLen(c.mask), c.len) << std::hex << c.mask;

  const struct {
    uint32_t ip, mask;
    int rc;
  } hosts[] = {
      {A(192, 168, 0, 254), M24, 0},         {A(192, 168, 0, 0), M24, -1},   {A(192, 168, 0, 255), M24, -1},
      {A(10, 0, 0, 1), 0xff000000, 0},       {A(0, 1, 2, 3), 0xff000000, -1}, {A(127, 0, 0, 1), 0xff000000, -1},
      {A(224, 0, 0, 1), M24, -1},            {A(192, 168, 0, 7), 0, -1},      {A(192, 168, 0, 7), 0xff00ff00, -1},
      {A(192, 168, 0, 1), 0xfffffffe, 0},    {A(192, 168, 0, 0), 0xfffffffe, 0}, {A(192, 168, 0, 9), 0xffffffff, 0},
  };
  for (const auto& c : hosts) EXPECT_EQ(chkLegalHostAddr(c.ip, c.mask), c.rc) << std::hex << c.ip << "/" << c.mask;
}

TEST(LanRules, ValidationRefusesWithTheAddressInTheLog) {
  const struct {
    lan_cfg cfg;
    int rc;
    const char* logged;  // the address named by 0x40100002, or nullptr
  } cases[] = {
      {staticCfg(A(192, 168, 1, 2), M24, A(192, 168, 1, 1)), 0, nullptr},
      {staticCfg(A(192, 168, 1, 2), M24, 0), 0, nullptr},
      {staticCfg(A(192, 168, 1, 2), M24, A(10, 0, 0, 1)), -1, "192.168.1.2"},
      {staticCfg(A(192, 168, 1, 0), M24, 0), -1, "192.168.1.0"},
      {staticCfg(0, 0, 0), -1, "0.0.0.0"},
      {lan_cfg{0, 0, 1, 0, 0, 0, 0, 0}, 0, nullptr},  // dynamic without fallback: anything
      {lan_cfg{0, 0, 1, 1, A(10, 1, 1, 1), 0xffff0000, A(10, 1, 0, 1), 0}, 0, nullptr},
      {lan_cfg{0, 0, 1, 1, A(10, 1, 1, 1), 0xffff0000, A(10, 2, 0, 1), 0}, -1, "10.1.1.1"},
  };
  for (const auto& c : cases) {
    // Each case gets its own capture, so the entry count below belongs to one validation only.
    testutil::LogCapture log;
    EXPECT_EQ(swChkLanCfg(&c.cfg), c.rc);
    const auto entries = log.entries();
    if (c.logged == nullptr) {
      EXPECT_TRUE(entries.empty());
      continue;
    }
    // A refusal logs exactly once. The assertion also stops the test before entries[0] is read
    // from an empty list.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].logId, 0x40100002u);
    EXPECT_NE(std::string(entries[0].message).find(c.logged), std::string::npos) << entries[0].message;
  }
  EXPECT_EQ(swChkLanCfg(nullptr), -1);
}

TEST(LanProducer, LinesOnlyForFieldsOffFactory) {
  lan_cfg dynFb = kFactory;
  dynFb.fallbackIp = A(10, 0, 0, 2), dynFb.fallbackGateway = A(10, 0, 0, 1);
  lan_cfg dynNoFb = kFactory;
  dynNoFb.useFallback = 0, dynNoFb.fallbackIp = A(10, 0, 0, 2);  // not printed while the fallback is off
  const struct {
    lan_cfg cfg;
    // The lines are compared in order. The type has to come before the address, because the CLI
    // refuses an ip while the record is dynamic. In the first static row the mirrored fallback
    // gateway differs from the factory's 0, yet gives no line: the fallback is left out while
    // static.
    std::vector<std::string> lines;
  } cases[] = {
      {kFactory, {}},
      {staticCfg(A(192, 168, 0, 254), M24, A(192, 168, 0, 1)), {"lan-cfg-set lantype 0"}},
      {staticCfg(A(172, 16, 0, 2), 0xffff0000, 0),
       {"lan-cfg-set lantype 0", "lan-cfg-set ip 172.16.0.2", "lan-cfg-set mask 255.255.0.0",
        "lan-cfg-set gateway 0.0.0.0"}},
      {dynFb, {"lan-cfg-set fallback_ip 10.0.0.2", "lan-cfg-set fallback_gateway 10.0.0.1"}},
      {dynNoFb, {"lan-cfg-set fallback 0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lanConfigLines(c.cfg, kFactory), c.lines);
}

TEST(LanCli, OneFieldAtATime) {
  const lan_cfg st = staticCfg(A(192, 168, 0, 9), M24, A(192, 168, 0, 1));
  lan_cfg noFb = kFactory;
  // Only the flag is cleared, so the refusal of fallback_gateway below comes from the fallback
  // being off and not from the connection type.
  noFb.useFallback = 0;
  const struct {
    const char* what;
    lan_cfg live;
    // Selects the field: 0 and 2 are the static address and gateway, 3 the connection type, 4 the
    // fallback switch, 5 and 7 the fallback's address and gateway. Types 3 and 4 take their value
    // from number, the address fields from text.
    int type;
    const char* text;
    int32_t number;
    bool applies;
    lan_cfg want;
  } cases[] = {
      {"static ip, fallback mirrored", st, 0, "192.168.0.8", 0, true,
       staticCfg(A(192, 168, 0, 8), M24, A(192, 168, 0, 1))},
      {"empty gateway sets 0", st, 2, "", 0, true, staticCfg(A(192, 168, 0, 9), M24, 0)},
      {"ip while dynamic", kFactory, 0, "192.168.0.8", 0, false, {}},
      {"bad text", st, 1, "255.255.255.256", 0, false, {}},
      {"to static mirrors", kFactory, 3, "", 0, true, staticCfg(A(192, 168, 0, 254), M24, A(192, 168, 0, 1))},
      {"fallback 0 clears the fallback", kFactory, 4, "", 0, true,
       lan_cfg{kFactory.ip, M24, 1, 0, 0, 0, 0, kFactory.gateway}},
      {"fallback while static", st, 4, "", 1, false, {}},
      {"fallback_ip", kFactory, 5, "10.0.0.2", 0, true,
       lan_cfg{kFactory.ip, M24, 1, 1, A(10, 0, 0, 2), M24, 0, kFactory.gateway}},
      {"fallback_gateway with the fallback off", noFb, 7, "10.0.0.1", 0, false, {}},
      {"unknown type", kFactory, 8, "1.2.3.4", 0, false, {}},
  };
  for (const auto& c : cases) {
    lan_cfg out{};
    ASSERT_EQ(lanCliApply(c.live, c.type, c.text, c.number, &out), c.applies) << c.what;
    if (c.applies) EXPECT_EQ(memcmp(&out, &c.want, sizeof out), 0) << c.what;
  }
}

TEST(LanWeb, NormalisedAgainstTheLiveRecord) {
  // The posted records below use 1 to 6 as field values, so each number in a result shows which
  // posted field it came from. They are no usable addresses: normalising does not validate.
  const lan_cfg live = staticCfg(A(192, 168, 0, 9), M24, A(192, 168, 0, 1));
  // Dynamic without fallback: the static triple and the fallback come from live.
  lan_cfg n = lanWebNormalise(lan_cfg{1, 2, 1, 0, 3, 4, 5, 6}, live);
  EXPECT_TRUE(same(n, lan_cfg{live.ip, live.mask, 1, 0, live.fallbackIp, live.fallbackMask, live.fallbackGateway,
                              live.gateway}));
  // Dynamic with fallback: the posted fallback stays.
  n = lanWebNormalise(lan_cfg{1, 2, 1, 1, 3, 4, 5, 6}, live);
  EXPECT_TRUE(same(n, lan_cfg{live.ip, live.mask, 1, 1, 3, 4, 5, live.gateway}));
  // Static: the triple mirrored into the fallback, live's useFallback kept.
  lan_cfg liveNoFb = live;
  // Differs from the posted 1, so the 0 in the result can only come from the live record.
  liveNoFb.useFallback = 0;
  n = lanWebNormalise(lan_cfg{1, 2, 0, 1, 3, 4, 5, 6}, liveNoFb);
  EXPECT_TRUE(same(n, lan_cfg{1, 2, 0, 0, 1, 2, 6, 6}));
}

TEST(LanController, JsonRecords) {
  const struct {
    const char* json;
    bool ok;
    lan_cfg want;
  } cases[] = {
      {R"({"connType":0,"ipAddr":"10.0.0.2","netMask":"255.0.0.0","gateway":"10.0.0.1"})", true,
       lan_cfg{A(10, 0, 0, 2), 0xff000000, 0, 0, A(10, 0, 0, 2), 0xff000000, 0, A(10, 0, 0, 1)}},
      {R"({"connType":1,"useFallBack":true,"fallBackIp":"10.0.0.3","fallBackMask":"255.0.0.0"})", true,
       lan_cfg{A(10, 0, 0, 3), 0xff000000, 1, 1, A(10, 0, 0, 3), 0xff000000, 0, 0}},
      {R"({"connType":1,"useFallBack":1,"fallbackGateway":"10.0.0.1","ipAddr":"9.9.9.9"})", true,
       lan_cfg{0, 0, 1, 1, 0, 0, A(10, 0, 0, 1), 0}},
      {R"({"connType":1,"useFallBack":2})", true, lan_cfg{0, 0, 1, 0, 0, 0, 0, 0}},
      {R"({"connType":0,"ipAddr":"10.0.0.300","netMask":7})", true, lan_cfg{}},
      {R"({"ipAddr":"10.0.0.2"})", false, {}},
      {R"({"connType":"0"})", false, {}},
      {"not json", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    lan_cfg out{};
    ASSERT_EQ(lanCfgFromCsJson(c.json, &out), c.ok) << c.json;
    if (c.ok) EXPECT_EQ(memcmp(&out, &c.want, sizeof out), 0) << c.json;
  }
  EXPECT_FALSE(lanCfgFromCsJson(nullptr, nullptr));
}

TEST(LanController, RecordsThatWouldLeaveTheDeviceUnreachableAreRefused) {
  // The first three name a connection type but lack an address or a mask, which validation
  // refuses; the last has no connType at all.
  for (const char* json : {R"({"connType":0,"gateway":"10.0.0.1"})", R"({"connType":0,"ipAddr":"10.0.0.2"})",
                           R"({"connType":1,"useFallBack":true,"fallBackIp":"10.0.0.3"})", "{}"}) {
    imi_param_t p;
    imi_param_clear(&p);
    imi_param_set_str(&p, "lanConfig", json);
    EXPECT_EQ(imi_keltocs_LanCfgSet(nullptr, &p), -1) << json;
  }
}

TEST(LanLinkWatch, EdgesStartTheClientOnce) {
  struct Poll {
    // The expected start is true only when the link goes from no port up to at least one up. A
    // second port joining, or one returning while the other stayed up, gives false.
    bool p0, p1, start;
  };
  const struct {
    const char* what;
    int ports;
    std::vector<Poll> polls;
  } cases[] = {
      {"one port: each plug-in", 1, {{true, false, true}, {true, false, false}, {false, false, false}, {true, false, true}}},
      {"two: port 1 up, then port 0: once", 2, {{false, true, true}, {true, true, false}}},
      {"two: both at once: once", 2, {{true, true, true}, {true, true, false}}},
      {"two: one unplugged while the other stays up", 2, {{true, true, true}, {false, true, false}, {true, true, false}}},
      {"two: both down, then one back", 2,
       {{true, false, true}, {false, false, false}, {false, false, false}, {true, false, true}}},
      {"two: port 0 alone flapping", 2, {{true, false, true}, {false, false, false}, {true, false, true}}},
  };
  for (const auto& c : cases) {
    // The state carries over from poll to poll within a case, and each case begins with both ports
    // down.
    LanLinkState s{{false, false}, true};
    for (size_t i = 0; i < c.polls.size(); ++i) {
      const bool up[2] = {c.polls[i].p0, c.polls[i].p1};
      EXPECT_EQ(lanLinkPoll(s, c.ports, up), c.polls[i].start) << c.what << ", poll " << i;
    }
  }
}

}  // namespace
