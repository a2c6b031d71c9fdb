// The portal store on the host: the normalisation of settings and free rules
// as tables of cases, the rule ids with their wrap, the kernel messages of
// each rule change (read back from a netlink socket of the test), and the
// running-configuration lines through the producer's own IMI road.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/access/portal.h"
#include "platform/imi/imi.h"
#include "platform/rt/profile.h"
#include "tests/portal/portal_test_util.h"

namespace {

// Registered during static initialisation, since gtest wants its environments before the tests
// run; gtest owns and deletes the object. The two producers are put under names of their own,
// which lines() then calls, and each output line ends in the "|" given here.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new portaltest::ImiSelf(
    [] {
      imi_function_register(1, "t_cfg", [](imi_conn_env* env, imi_param_t*) { return ucPortal_setCfg(env); });
      imi_function_register(1, "t_rules", [](imi_conn_env* env, imi_param_t*) { return ucPortal_setFreeRuleCfg(env); });
    },
    "|"));

std::string lines(const char* name) { return portaltest::ImiSelf::call(name); }

// Each test starts from a store that was just initialised, with a tap on the kernel messages that
// exists before the first of them can be sent. The tap is a member, so it is built before SetUp
// runs.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tap_.ready());
    ucPortalDeinit();
    ASSERT_EQ(ucPortalInit(), 0);
  }
  void TearDown() override { ucPortalDeinit(); }
  portaltest::KernelTap tap_;
};

// With auth type 1 these values print no running-configuration line: eight hours and the local
// page are the factory values. What a test finds in the output then comes from its own edits.
PortalCfg cfgOf(uint32_t auth) {
  PortalCfg c{};
  c.authType = auth;
  c.timeoutType = PORTAL_TIMEOUT_8H;
  c.serverType = PORTAL_SERVER_LOCAL;
  return c;
}

// The order matters because one correction leads to the next: radius with port 0 first becomes
// none, and only because of that are the external URL cleared and the server type set back to the
// local page. The complete radius case keeps its external server. Each case starts from cfgOf(1)
// and changes only what it needs.
TEST(PortalCfgRules, NormalisedInTheOrderGiven) {
  struct Case {
    const char* what;
    void (*edit)(PortalCfg&);
    void (*check)(const PortalCfg&);
  };
  const Case cases[] = {
      {"local without password -> none", [](PortalCfg& c) { c.authType = 2; },
       [](const PortalCfg& c) { EXPECT_EQ(c.authType, 1u); }},
      {"local with password stays",
       [](PortalCfg& c) {
         c.authType = 2;
         std::strcpy(c.password, "pw");
       },
       [](const PortalCfg& c) { EXPECT_EQ(c.authType, 2u); }},
      {"radius with port 0 -> none, external URL cleared",
       [](PortalCfg& c) {
         c.authType = 3;
         c.radiusServerIp = 0x0a000001;
         std::strcpy(c.radiusSecret, "s");
         std::strcpy(c.externalUrl, "http://x");
         c.serverType = 2;
       },
       [](const PortalCfg& c) {
         EXPECT_EQ(c.authType, 1u);
         EXPECT_STREQ(c.externalUrl, "");
         EXPECT_EQ(c.serverType, 1u);
       }},
      {"radius without address or secret -> none",
       [](PortalCfg& c) {
         // Port and secret are given, so the missing address alone turns radius off.
         c.authType = 3;
         c.radiusPort = 1812;
         std::strcpy(c.radiusSecret, "s");
       },
       [](const PortalCfg& c) { EXPECT_EQ(c.authType, 1u); }},
      {"complete radius with external portal stays",
       [](PortalCfg& c) {
         c.authType = 3;
         c.radiusServerIp = 0x0a000001;
         c.radiusPort = 1812;
         std::strcpy(c.radiusSecret, "s");
         std::strcpy(c.externalUrl, "http://x");
         c.serverType = 2;
       },
       [](const PortalCfg& c) {
         EXPECT_EQ(c.authType, 3u);
         EXPECT_EQ(c.serverType, 2u);
       }},
      {"custom 0/0/0 -> one hour", [](PortalCfg& c) { c.timeoutType = 5; },
       [](const PortalCfg& c) {
         EXPECT_EQ(c.timeoutType, 1u);
         EXPECT_EQ(portalTimeoutSecs(c), 3600u);
       }},
      {"redirect without URL -> off", [](PortalCfg& c) { c.redirect = 1; },
       [](const PortalCfg& c) { EXPECT_EQ(c.redirect, 0u); }},
      {"external server while local -> local page",
       [](PortalCfg& c) {
         // The password is set so that auth type 2 survives; what gets corrected is the external
         // server type, although a URL is given.
         c.authType = 2;
         std::strcpy(c.password, "pw");
         std::strcpy(c.externalUrl, "http://x");
         c.serverType = 2;
       },
       [](const PortalCfg& c) { EXPECT_EQ(c.serverType, 1u); }},
      {"unterminated texts end in their last byte",
       [](PortalCfg& c) {
         // Fills the whole array, terminator included. The expected 32 and 1024 show that the last
         // byte of each is overwritten with zero and the other characters stay.
         std::memset(c.title, 'T', sizeof c.title);
         std::memset(c.useTerm, 'U', sizeof c.useTerm);
       },
       [](const PortalCfg& c) {
         EXPECT_EQ(std::strlen(c.title), 32u);
         EXPECT_EQ(std::strlen(c.useTerm), 1024u);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PortalCfg c = cfgOf(1);
    k.edit(c);
    portalCfgNormalise(&c);
    k.check(c);
  }
}

TEST(PortalCfgRules, TimeoutSeconds) {
  struct Case {
    uint32_t type;
    uint16_t d, h, m;
    uint32_t want;
  };
  // Type 5 adds up the fields: 1/2/3 is 86400 + 7200 + 180 = 93780. 49711 days would be
  // 4295030400, more than 32 bits hold, so the result stops at 4294967295. Types 0 and 9 count as
  // one hour, whatever the fields say.
  const Case cases[] = {{1, 0, 0, 0, 3600},  {2, 0, 0, 0, 28800},    {3, 0, 0, 0, 86400}, {4, 0, 0, 0, 604800},
                        {5, 1, 2, 3, 93780}, {5, 29, 23, 59, 2591940}, {5, 49711, 0, 0, 4294967295u}, {5, 0, 0, 0, 3600},  {0, 0, 0, 0, 3600},
                        {9, 1, 1, 1, 3600}};
  for (const Case& k : cases) {
    PortalCfg c{};
    c.timeoutType = k.type;
    c.timeoutDays = k.d;
    c.timeoutHours = k.h;
    c.timeoutMinutes = k.m;
    EXPECT_EQ(portalTimeoutSecs(c), k.want) << k.type << " " << k.d << "/" << k.h << "/" << k.m;
  }
}

TEST(PortalFreeRuleRules, AddressesPrefixesMacAndStatus) {
  struct Case {
    const char* ip;
    uint32_t prefix;
    const char* wantIp;
    uint32_t wantPrefix;
  };
  const Case cases[] = {
      {"10.1.2.3", 16, "10.1.0.0", 16},  {"10.1.2.3", 0, "", 0},        {"10.1.2.3", 32, "10.1.2.3", 32},
      {"10.1.2.3", 33, "", 0},           {"0.0.0.0", 24, "", 0},        {"garbage", 8, "", 0},
      {"10.1.2", 8, "", 0},              {"", 24, "", 0},               {"192.168.1.77", 25, "192.168.1.0", 25},
      {"255.255.255.255", 1, "128.0.0.0", 1}, {"10.1.2.3 ", 8, "", 0},
  };
  for (const Case& k : cases) {
    PortalFreeRule r{};
    std::strncpy(r.srcIp, k.ip, sizeof r.srcIp - 1);
    r.srcPrefix = k.prefix;
    std::strncpy(r.dstIp, k.ip, sizeof r.dstIp - 1);
    r.dstPrefix = k.prefix;
    portalFreeRuleNormalise(&r);
    EXPECT_STREQ(r.srcIp, k.wantIp) << k.ip << "/" << k.prefix;
    EXPECT_EQ(r.srcPrefix, k.wantPrefix) << k.ip << "/" << k.prefix;
    EXPECT_STREQ(r.dstIp, k.wantIp) << k.ip << "/" << k.prefix;
    EXPECT_EQ(r.dstPrefix, k.wantPrefix) << k.ip << "/" << k.prefix;
  }
  // Both separators and either letter case are kept as typed; a MAC that does not parse in full is
  // emptied, not repaired.
  const struct {
    const char* mac;
    const char* want;
  } macs[] = {{"00:11:22:aa:BB:cc", "00:11:22:aa:BB:cc"}, {"00-11-22-33-44-55", "00-11-22-33-44-55"},
              {"00:11:22:33:44", ""}, {"00:11:22:33:44:5g", ""}, {"00:11:22:33:44:55\n", ""}, {"", ""}};
  for (const auto& m : macs) {
    PortalFreeRule r{};
    std::strncpy(r.srcMac, m.mac, sizeof r.srcMac);
    r.status = 7;
    portalFreeRuleNormalise(&r);
    EXPECT_STREQ(r.srcMac, m.want) << m.mac;
    EXPECT_EQ(r.status, 0u);
  }
}

// Disabled unless asked, so that adding it causes no kernel message, and with id 0, which lets the
// store pick one. The destination is already in normal form and is stored as it stands.
PortalFreeRule rule(const char* name, uint32_t status = 0, uint32_t id = 0) {
  PortalFreeRule r{};
  r.id = id;
  std::strncpy(r.name, name, sizeof r.name);
  std::strcpy(r.dstIp, "10.9.8.7");
  r.dstPrefix = 32;
  r.dstPort = 443;
  r.status = status;
  return r;
}

TEST_F(Store, FactoryValuesAndNoRunningConfig) {
  PortalCfg c;
  ASSERT_EQ(ucGetPortalEntry(&c), 0);
  EXPECT_EQ(c.authType, 1u);
  EXPECT_EQ(c.timeoutType, 2u);
  EXPECT_EQ(c.serverType, 1u);
  EXPECT_EQ(ucPortalGetTimeoutSecs(), 28800u);
  // The factory values are left out of the running configuration, so both producers are silent.
  EXPECT_EQ(lines("t_cfg"), "");
  EXPECT_EQ(lines("t_rules"), "");
  EXPECT_EQ(ucGetPortalEntry(nullptr), -1);
  EXPECT_EQ(ucSetPortalEntry(nullptr), -1);
}

TEST_F(Store, IdsCountFromTenAndWrapToTheLowestFree) {
  PortalFreeRule a = rule("a"), b = rule("b"), c = rule("c");
  ASSERT_EQ(ucAddPortalFreeRuleEntry(&a), 0);
  ASSERT_EQ(ucAddPortalFreeRuleEntry(&b), 0);
  ASSERT_EQ(ucAddPortalFreeRuleEntry(&c), 0);
  EXPECT_EQ(a.id, 10u);
  EXPECT_EQ(b.id, 11u);
  EXPECT_EQ(c.id, 12u);
  // Id 11 is free from here on, yet the next add gets 13: the counter moves on and does not fill
  // gaps until it wraps.
  ASSERT_EQ(ucDelPortalFreeRuleEntry(11), 0);
  // Walk the counter to the top of the range.
  for (uint32_t want = 13; want <= 65535; ++want) {
    // Removing each walker at once keeps the table at three entries or fewer, far below its 16
    // places, and frees the name for the next turn.
    PortalFreeRule t = rule("walker");
    ASSERT_EQ(ucAddPortalFreeRuleEntry(&t), 0);
    ASSERT_EQ(t.id, want);
    ASSERT_EQ(ucDelPortalFreeRuleEntry(t.id), 0);
  }
  PortalFreeRule d = rule("d"), e = rule("e");
  ASSERT_EQ(ucAddPortalFreeRuleEntry(&d), 0);
  EXPECT_EQ(d.id, 11u) << "10 is a's";
  ASSERT_EQ(ucAddPortalFreeRuleEntry(&e), 0);
  EXPECT_EQ(e.id, 13u) << "12 is c's";
  // A fresh name, so that only the id can be the reason for the refusal.
  PortalFreeRule dup = rule("f", 0, 10);
  EXPECT_EQ(ucAddPortalFreeRuleEntry(&dup), -1) << "a given id in use";
  PortalFreeRule low = rule("g", 0, 9);
  EXPECT_EQ(ucAddPortalFreeRuleEntry(&low), -1) << "below the range";
}

TEST_F(Store, RefusalsLeaveTheTableAsItWas) {
  for (int i = 0; i < 16; ++i) {
    // The rules get ids 10 to 25, so rN has id 10 + N; the numbers below follow from that.
    PortalFreeRule r = rule(("r" + std::to_string(i)).c_str());
    ASSERT_EQ(ucAddPortalFreeRuleEntry(&r), 0);
  }
  PortalFreeRuleTable before;
  ASSERT_EQ(ucGetPortalFreeRuleTable(&before), 0);
  PortalFreeRule r17 = rule("r16");
  EXPECT_EQ(ucAddPortalFreeRuleEntry(&r17), -1) << "the 17th";
  PortalFreeRule dupName = rule("r3");
  // Makes room: with a full table the refusals below could be put down to the missing place and
  // not to the name.
  EXPECT_EQ(ucDelPortalFreeRuleEntry(10), 0);
  EXPECT_EQ(ucAddPortalFreeRuleEntry(&dupName), -1) << "a name in use";
  PortalFreeRule noName = rule("");
  EXPECT_EQ(ucAddPortalFreeRuleEntry(&noName), -1);
  PortalFreeRule longName{};
  std::memset(longName.name, 'n', sizeof longName.name);
  EXPECT_EQ(ucAddPortalFreeRuleEntry(&longName), -1) << "a name without terminator";
  PortalFreeRule rename = rule("r5", 0, 11);
  EXPECT_EQ(ucUpdatePortalFreeRuleEntry(&rename), -1) << "another rule's name";
  PortalFreeRule unknown = rule("zz", 0, 999);
  EXPECT_EQ(ucUpdatePortalFreeRuleEntry(&unknown), -1);
  EXPECT_EQ(ucDelPortalFreeRuleEntry(999), -1);
  EXPECT_EQ(ucRemovePortaFreeRuleByName("nope"), -1);
  EXPECT_EQ(ucRemovePortaFreeRuleByName(nullptr), -1);
  PortalFreeRuleTable after;
  ASSERT_EQ(ucGetPortalFreeRuleTable(&after), 0);
  EXPECT_EQ(after.count, 15u);
  EXPECT_EQ(after.capacity, 16u);
  // Deleting r0 moved the others down one place, so the old rule[1] to rule[15] must equal the new
  // rule[0] to rule[14] byte for byte. This also shows that no refused call touched a rule.
  EXPECT_EQ(std::memcmp(&before.rule[1], &after.rule[0], 15 * sizeof(PortalFreeRule)), 0) << "moved down in order";
  // The second argument is the id to leave out of the search: r5 has id 15 and may keep its own
  // name, while for id 12 it is taken. A null name counts as taken.
  EXPECT_EQ(ucPortalFreeRuleNameExists("r5", 15), 0);
  EXPECT_EQ(ucPortalFreeRuleNameExists("r5", 12), 1);
  EXPECT_EQ(ucPortalFreeRuleNameExists(nullptr, 12), 1);
  PortalFreeRule got;
  EXPECT_EQ(ucGetPortalFreeRuleByName(&got, "r7"), 0);
  EXPECT_EQ(got.id, 17u);
  EXPECT_EQ(ucGetPortalFreeRuleByName(&got, std::string(33, 'x').c_str()), -1);
  EXPECT_EQ(ucGetPortalFreeRuleById(&got, 12), 0);
  EXPECT_STREQ(got.name, "r2");
}

TEST_F(Store, KernelSeesOnlyEnabledRulesAndEachChange) {
  using V = std::vector<uint16_t>;
  // Drops any messages sent while the store was set up, so that the checks below see only their
  // own.
  tap_.take();
  PortalFreeRule on = rule("on", 1), off = rule("off", 0);
  ASSERT_EQ(ucAddPortalFreeRuleEntry(&on), 0);
  ASSERT_EQ(ucAddPortalFreeRuleEntry(&off), 0);
  EXPECT_EQ(tap_.types(), V{8}) << "add: only the enabled one";

  struct Step {
    const char* what;
    uint32_t id;
    uint32_t status;
    V want;
  };
  // The steps build on each other. Type 8 adds and 9 deletes; an enabled rule is changed by
  // deleting it and adding it anew, in this order, as both messages carry the same id. The second
  // step passes the same contents as the first and still causes both messages.
  const Step steps[] = {{"enable", off.id, 1, V{8}},
                        {"change an enabled rule", off.id, 1, V{9, 8}},
                        {"disable", off.id, 0, V{9}},
                        {"change a disabled rule", off.id, 0, V{}}};
  for (const Step& s : steps) {
    PortalFreeRule r = rule("off", s.status, s.id);
    r.dstPort = 8000 + s.status;
    ASSERT_EQ(ucUpdatePortalFreeRuleEntry(&r), 0) << s.what;
    EXPECT_EQ(tap_.types(), s.want) << s.what;
  }
  // The add after a change carries the new contents; the delete only the id.
  PortalFreeRule changed = rule("on", 1, on.id);
  std::strcpy(changed.srcIp, "172.16.5.9");
  changed.srcPrefix = 12;
  ASSERT_EQ(ucUpdatePortalFreeRuleEntry(&changed), 0);
  const auto frames = tap_.take();
  ASSERT_EQ(frames.size(), 2u);
  PortalKernelFreeAuth del, add;
  ASSERT_EQ(frames[0].payload.size(), sizeof del);
  std::memcpy(&del, frames[0].payload.data(), sizeof del);
  std::memcpy(&add, frames[1].payload.data(), sizeof add);
  EXPECT_EQ(del.id, on.id);
  EXPECT_EQ(del.dstPort, 0u);
  EXPECT_EQ(add.id, on.id);
  EXPECT_EQ(add.srcIp, inet_addr("172.16.0.0"));
  EXPECT_EQ(add.srcMask, inet_addr("255.240.0.0"));
  EXPECT_EQ(add.dstPort, 443u);

  // The last step left this rule disabled, so the kernel does not hold it and needs no delete.
  ASSERT_EQ(ucDelPortalFreeRuleEntry(off.id), 0);
  EXPECT_EQ(tap_.types(), V{}) << "a disabled rule leaves silently";
  ASSERT_EQ(ucRemovePortaFreeRuleByName("on"), 0);
  EXPECT_EQ(tap_.types(), V{9});
}

TEST_F(Store, RunningConfigLines) {
  struct Case {
    const char* what;
    void (*edit)(PortalCfg&);
    const char* want;
  };
  const Case cases[] = {
      {"local password, quoted", [](PortalCfg& c) {
         c.authType = 2;
         std::strcpy(c.password, "pa ss");
       },
       "portal auth-type local-account \"pa ss\"|"},
      {"radius, local page, one hour",
       [](PortalCfg& c) {
         c.authType = 3;
         c.radiusServerIp = 0xc0a80064;
         c.radiusPort = 1812;
         std::strcpy(c.radiusSecret, "sec");
         c.timeoutType = 1;
         std::strcpy(c.title, "Hi");
       },
       "portal auth-type radius 192.168.0.100 1812 \"sec\"|portal time-out predefined 1HOUR|"
       "portal local-web title \"Hi\"|"},
      {"radius with external portal hides the local page",
       [](PortalCfg& c) {
         // Title and accept term are set below but must not show up, since the page is not the
         // local one.
         c.authType = 3;
         c.radiusServerIp = 0x0a000001;
         c.radiusPort = 18120;
         std::strcpy(c.radiusSecret, "s");
         c.serverType = 2;
         std::strcpy(c.externalUrl, "http://p/x");
         std::strcpy(c.title, "Hi");
         c.acceptTerm = 1;
       },
       "portal auth-type radius 10.0.0.1 18120 \"s\" \"http://p/x\"|"},
      {"controller mode, custom time, redirect, page",
       [](PortalCfg& c) {
         c.authType = 4;
         c.timeoutType = 5;
         c.timeoutDays = 2;
         c.timeoutHours = 3;
         c.timeoutMinutes = 4;
         c.redirect = 1;
         // A line break inside a text would split the command, so it is printed as a backslash and
         // an n.
         std::strcpy(c.redirectUrl, "http://r\n");
         std::strcpy(c.useTerm, "terms");
         c.acceptTerm = 1;
       },
       "portal auth-type controller 4|portal time-out custom 02/03/04|portal redirect \"http://r\\n\"|"
       "portal local-web term \"terms\"|portal local-web acceptterm enable|"},
      {"24 hours and 7 days", [](PortalCfg& c) { c.timeoutType = 3; }, "portal time-out predefined 24HOURS|"},
      {"7 days", [](PortalCfg& c) { c.timeoutType = 4; }, "portal time-out predefined 7DAYS|"},
  };
  for (const Case& k : cases) {
    PortalCfg c = cfgOf(1);
    k.edit(c);
    ASSERT_EQ(ucSetPortalEntry(&c), 0);
    EXPECT_EQ(lines("t_cfg"), k.want) << k.what;
  }
  PortalFreeRule a = rule("web one", 1);
  std::strcpy(a.srcIp, "10.1.2.3");
  a.srcPrefix = 16;
  std::strcpy(a.srcMac, "00:11:22:33:44:55");
  // Only a name is set, so the line ends after it: empty addresses, MAC, port and the disabled
  // status are left out.
  PortalFreeRule b{};
  std::strcpy(b.name, "any");
  ASSERT_EQ(ucAddPortalFreeRuleEntry(&a), 0);
  ASSERT_EQ(ucAddPortalFreeRuleEntry(&b), 0);
  EXPECT_EQ(lines("t_rules"),
            "portal free-rule \"web one\" src-ip 10.1.0.0 src-mask 16 dst-ip 10.9.8.7 dst-mask 32 "
            "src-mac 00:11:22:33:44:55 dst-port 443 status enable|portal free-rule \"any\"|");
}

TEST_F(Store, RadiusParametersForTheTask) {
  PortalCfg c = cfgOf(3);
  c.radiusServerIp = 0x7f000001;
  c.radiusPort = 18120;
  // With their terminator the 32 characters need all 33 bytes of the secret buffer below; the zero
  // after them comes from the zeroed struct.
  std::memset(c.radiusSecret, 'k', 32);
  // The task's queue does not exist in this process: the change is only not queued.
  ASSERT_EQ(ucSetPortalEntry(&c), 0);
  char ip[16], secret[33];
  uint16_t port = 0;
  ASSERT_EQ(portal_api_getRadiusParas(ip, &port, secret), 0);
  EXPECT_STREQ(ip, "127.0.0.1");
  EXPECT_EQ(port, 18120);
  EXPECT_EQ(std::string(secret), std::string(32, 'k'));
  EXPECT_EQ(portal_api_getRadiusParas(nullptr, &port, secret), -1);
}

}  // namespace
