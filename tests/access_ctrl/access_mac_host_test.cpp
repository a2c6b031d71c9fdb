// The management-access MAC list on the host: the firewall batches against
// the rules the chains must hold, the log lines of each change, the CLI's
// limits, the producer and show texts, event 38, and the browser's MAC from
// the ARP table (arping only when the table does not know it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/access/access_mac.h"
#include "core/access/access_start.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "tests/support/imi_self.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"

namespace {

// Static initialisation registers the environment before RUN_ALL_TESTS starts; gEnv exists only so
// that the call has somewhere to run. GoogleTest owns the object and deletes it, so nothing here
// may.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new imiself::Env([] { swManagerAccessInit(); }, "acl-mac"));

std::vector<std::string> gBatches;
// Takes the runner's place in the MacList tests: every batch handed over is kept in order, so a
// test can compare its text and also count how often the rules were rebuilt. It reports success
// with 0.
int record(const std::string& batch) {
  gBatches.push_back(batch);
  return 0;
}
std::vector<std::string> gArpings;
int fakeArping(const char* ifName, const char* ip) {
  gArpings.push_back(std::string(ifName) + " " + ip);
  return 0;
}

// Slots that are not named stay all zero, which the module treats as empty. The slot number is
// used as an index without a range check, so callers must stay within macs; the CLI shows slots 0
// to 3.
ManagerAccessMacCfg listOf(int enable, std::vector<std::pair<int, const char*>> slots) {
  ManagerAccessMacCfg c{};
  c.enable = enable;
  for (auto [i, text] : slots) str2ether(text, c.macs[i]);
  return c;
}

// Gives each test a reset module whose two ways out, the firewall runner and the ARP lookup, lead
// to the recorders above.
class MacList : public ::testing::Test {
 protected:
  void SetUp() override {
    managerAccessResetForTest();
    managerAccessSetRunner(record);
    // The process id keeps test programs running at the same time off each other's file. Nothing
    // is written here: a test that needs an ARP table writes it itself.
    arp_ = "/tmp/acl-mac-arp-" + std::to_string(getpid());
    managerAccessSetArpSource(arp_.c_str(), fakeArping);
    // Cleared last, so that whatever the reset and the hook changes may record or log is not
    // counted in the test.
    gBatches.clear();
    gArpings.clear();
    logs_.clear();
  }
  void TearDown() override {
    managerAccessSetRunner(nullptr);
    managerAccessSetArpSource(nullptr, nullptr);
    unlink(arp_.c_str());
  }
  std::string arp_;
  testutil::LogCapture logs_;
};

TEST(MacBatches, HoldTheChainsRules) {
  // In iptables-restore input a chain declaration creates the chain or empties it, so the -A lines
  // that follow are its whole content and their order is the order of matching.
  const std::string head = "*filter\n:INPUT_MAC - [0:0]\n";
  const struct {
    const char* what;
    ManagerAccessMacCfg cfg;
    std::string batch;
  } cases[] = {
      {"off", listOf(0, {{0, "02:00:00:00:00:0a"}}), head + "-A INPUT_MAC -j RETURN\nCOMMIT\n"},
      {"on without MACs", listOf(1, {}), head + "-A INPUT_MAC -j PORTAL_URL\n-A INPUT_MAC -j DROP\nCOMMIT\n"},
      {"slots 0 and 2: the later slot leads, as inserts at the head leave it",
       listOf(7, {{0, "02:00:00:00:00:0a"}, {2, "02:00:00:00:00:0c"}}),
       head + "-A INPUT_MAC -m mac --mac-source 02:00:00:00:00:0c -j ACCEPT\n"
              "-A INPUT_MAC -m mac --mac-source 02:00:00:00:00:0a -j ACCEPT\n"
              "-A INPUT_MAC -j PORTAL_URL\n-A INPUT_MAC -j DROP\nCOMMIT\n"},
  };
  // An enabled list must end in PORTAL_URL and DROP after its ACCEPT rules, while a disabled one
  // is a lone RETURN even if a slot is filled. The value 7 shows that any nonzero enable tested
  // here counts as on.
  for (const auto& c : cases) EXPECT_EQ(managerAccessMacBatch(c.cfg), c.batch) << c.what;
  EXPECT_EQ(managerAccessPortBatch(8080, 8443),
            "*filter\n:INPUT_LAN_HTTP_CLIENT - [0:0]\n"
            "-A INPUT_LAN_HTTP_CLIENT -p tcp --dport 8080 -j INPUT_MAC\n"
            "-A INPUT_LAN_HTTP_CLIENT -p tcp --dport 8443 -j INPUT_MAC\nCOMMIT\n");
}

TEST(MacArpLine, FindsOnlyTheAddressAsked) {
  const struct {
    const char* line;
    const char* ip;
    const char* mac;
  } cases[] = {
      {"IP address       HW type     Flags       HW address            Mask     Device\n", "IP", ""},
      {"192.168.0.100    0x1         0x2         02:ab:cd:00:00:0f     *        br1\n", "192.168.0.100",
       "02-AB-CD-00-00-0F"},
      {"192.168.0.100    0x1         0x2         02:ab:cd:00:00:0f     *        br1\n", "192.168.0.10", ""},
      {"192.168.0.10     0x1         0x2         02:ab:cd:00:00:0f     *        br1\n", "192.168.0.100", ""},
      {"192.168.0.100    0x1\n", "192.168.0.100", ""},
      {"", "192.168.0.100", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(managerAccessArpLine(c.line, c.ip), c.mac) << c.line;
}

TEST_F(MacList, LogLinesOfEachChange) {
  const auto set = [](const ManagerAccessMacCfg& c) { return swManagerAccessMacSet(&c); };
  struct Step {
    const char* what;
    ManagerAccessMacCfg cfg;
    std::vector<uint32_t> ids;
  };
  // The steps build on each other, since each set is compared with the list the step before
  // stored. Replacing 0a by 0b in slot 0 therefore logs a delete and an add, and filling slot 1 a
  // further add. Switching on or off logs that one line alone, even when slot 0 is emptied by the
  // same call.
  const Step steps[] = {
      {"slots of a disabled list", listOf(0, {{0, "02:00:00:00:00:0a"}}), {}},
      {"switched on", listOf(1, {{0, "02:00:00:00:00:0a"}}), {kLogAccessMacOn}},
      {"slot 0 replaced, slot 1 filled", listOf(1, {{0, "02:00:00:00:00:0b"}, {1, "02:00:00:00:00:0c"}}),
       {kLogAccessMacDel, kLogAccessMacAdd, kLogAccessMacAdd}},
      {"slot 1 emptied", listOf(1, {{0, "02:00:00:00:00:0b"}}), {kLogAccessMacDel}},
      {"switched off", listOf(0, {}), {kLogAccessMacOff}},
  };
  for (const Step& s : steps) {
    logs_.clear();
    set(s.cfg);
    EXPECT_EQ(logs_.ids(), s.ids) << s.what;
  }
  EXPECT_TRUE(gBatches.empty()) << "storing applies nothing";
}

TEST_F(MacList, CliLimitsShowAndRunningConfig) {
  EXPECT_EQ(imiself::call("imi_CliManagerAccessEnable", imiself::Params().i("enable", 1)).first, 0);
  for (const char* mac : {"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03", "02:00:00:00:00:04"})
    EXPECT_EQ(imiself::call("imi_CliManagerAccessAddMac", imiself::Params().s("macAddr", mac)).first, 0);
  // A copy, because later batches are pushed onto the vector and may move its elements.
  const std::string last = gBatches.back();
  const size_t runs = gBatches.size();
  // A full list still answers 0, as does deleting an unknown MAC below, so only the unchanged
  // batch count shows that nothing was done.
  EXPECT_EQ(imiself::call("imi_CliManagerAccessAddMac", imiself::Params().s("macAddr", "02:00:00:00:00:05")).first, 0);
  EXPECT_EQ(gBatches.size(), runs) << "a fifth MAC changes nothing";
  EXPECT_EQ(imiself::call("imi_CliManagerAccessDelMac", imiself::Params().s("macAddr", "02:00:00:00:00:09")).first, 0);
  EXPECT_EQ(gBatches.size(), runs);
  EXPECT_EQ(imiself::call("imi_CliManagerAccessDelMac", imiself::Params().s("macAddr", "02:00:00:00:00:02")).first, 0);
  EXPECT_EQ(imiself::call("imi_CliManagerAccessDelMac", imiself::Params().s("macAddr", "02:00:00:00:00:04")).first, 0);
  // Slots 1 and 3 are now empty and the others have not moved up: 03 stays in slot 2 and so comes
  // before 01 from slot 0.
  EXPECT_EQ(gBatches.back(),
            "*filter\n:INPUT_MAC - [0:0]\n-A INPUT_MAC -m mac --mac-source 02:00:00:00:00:03 -j ACCEPT\n"
            "-A INPUT_MAC -m mac --mac-source 02:00:00:00:00:01 -j ACCEPT\n"
            "-A INPUT_MAC -j PORTAL_URL\n-A INPUT_MAC -j DROP\nCOMMIT\n");
  EXPECT_NE(last, gBatches.back());
  // The commands follow slot order, 01 before 03, the reverse of the rules in the batch, and empty
  // slots print no command.
  EXPECT_EQ(imiself::call("imi_CliManagerAccessConfig_set", imiself::Params().i("config_type", 1)),
            (std::pair<int, std::string>{0, "access-mac enable|access-mac mac-addr 02:00:00:00:00:01|"
                                            "access-mac mac-addr 02:00:00:00:00:03|"}));
  EXPECT_EQ(imiself::call("imi_CliManagerAccessConfig_set", imiself::Params().i("config_type", 0)).first, -1);
  EXPECT_EQ(imiself::call("imi_CliManagerAccessShow").second,
            "Manager access control status:\n|\tenabled\n|\taccess mac0 : 02:00:00:00:00:01\n|"
            "\taccess mac1 : empty\n|\taccess mac2 : 02:00:00:00:00:03\n|\taccess mac3 : empty\n|");
  EXPECT_EQ(imiself::call("imi_CliManagerAccessCleanMac").first, 0);
  EXPECT_EQ(imiself::call("imi_CliManagerAccessEnable", imiself::Params().i("enable", 0)).first, 0);
  EXPECT_EQ(imiself::call("imi_CliManagerAccessConfig_set", imiself::Params().i("config_type", 1)).second, "")
      << "a disabled list prints nothing";
}

TEST_F(MacList, WebPortsFollowEvent38) {
  WebServerCtlCfg web{1, 443, 80, 15, 0};
  notify_call(NOTIFY_WEB_SERVER_CHANGE, &web, sizeof web);
  notify_call(NOTIFY_WEB_SERVER_CHANGE, &web, sizeof web);
  // The event is also sent for settings that do not concern the firewall; only a changed port may
  // cause a new batch.
  web.sessionTimeout = 30;
  notify_call(NOTIFY_WEB_SERVER_CHANGE, &web, sizeof web);
  ASSERT_EQ(gBatches.size(), 1u) << "the first event rebuilds, the same ports do not";
  web.httpsPort = 8443;
  notify_call(NOTIFY_WEB_SERVER_CHANGE, &web, sizeof web);
  ASSERT_EQ(gBatches.size(), 2u);
  EXPECT_EQ(gBatches.back(), managerAccessPortBatch(80, 8443));
}

TEST_F(MacList, WebNamesAndTheBrowsersMac) {
  testutil::writeFile(arp_,
                      "IP address       HW type     Flags       HW address            Mask     Device\n"
                      "192.168.0.100    0x1         0x2         02:ab:cd:00:00:0f     *        br1\n");
  // Slot 1 here is "mac2" in the web answer, which counts from 1, while the CLI show counts from
  // 0.
  const ManagerAccessMacCfg list = listOf(1, {{1, "02:ab:cd:00:00:0f"}});
  auto [rc, out] = imiself::call("imi_HttpManagerAccessMacSet",
                                 imiself::Params().mem("managerMac", &list, sizeof list).s("hostip", "192.168.0.100"));
  EXPECT_EQ(rc, 17893);
  // Two spellings are expected in one answer: the browser's MAC in upper case, the listed ones in
  // lower case, both with dashes.
  EXPECT_NE(out.find("\"hostMac\":\t\"02-AB-CD-00-00-0F\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"mac2\":\t\"02-ab-cd-00-00-0f\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"mac1\":\t\"\""), std::string::npos) << out;
  EXPECT_TRUE(gArpings.empty());
  EXPECT_EQ(gBatches.size(), 1u);

  // Only a plain address missing from the table leads to an arping, and to just one. Text after
  // the address, or no address, leads to none, and hostMac is empty in all three cases.
  const struct {
    const char* hostip;
    std::vector<std::string> arpings;
  } cases[] = {
      {"192.168.0.77", {"br1 192.168.0.77"}},
      {"192.168.0.77; reboot", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    gArpings.clear();
    out = imiself::call("imi_HttpManagerAccessMacGet", imiself::Params().s("hostip", c.hostip)).second;
    EXPECT_NE(out.find("\"hostMac\":\t\"\""), std::string::npos) << out;
    EXPECT_EQ(gArpings, c.arpings) << c.hostip;
  }
  // A set without the record switches the list off and empties it.
  rc = imiself::call("imi_HttpManagerAccessMacSet", imiself::Params().s("hostip", "192.168.0.100")).first;
  EXPECT_EQ(rc, 17893);
  // The list stored above was enabled with one MAC, so both the flag and the lone RETURN rule come
  // from this second set.
  EXPECT_EQ(swManagerAccessGetCfg()->enable, 0);
  EXPECT_EQ(gBatches.back(), "*filter\n:INPUT_MAC - [0:0]\n-A INPUT_MAC -j RETURN\nCOMMIT\n");
}

}  // namespace
