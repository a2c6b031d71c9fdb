// The portal core on the host: start-up frames, SSID rules from the events,
// the device values, logins in modes 1 and 2, the client table's life cycle
// with the ageing driven run by run, and the controller's list. The stations
// are a table of the test; the kernel module is a netlink socket of the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cjson/cJSON.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/notify_events.h"
#include "core/access/portal.h"
#include "core/access/portal_priv.h"
#include "core/system/sys_time.h"
#include "core/monitoring/monitoring.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "platform/rt/timer.h"
#include "tests/portal/portal_test_util.h"
#include "tests/support/log_capture.h"

namespace {

using portaltest::gStations;
using portaltest::testStations;

}  // namespace

namespace {

using portaltest::Frame;
using V = std::vector<uint16_t>;

// The station source is replaced before the monitoring tables are set up. The two registered
// commands wrap the controller's list and the readable client list, so that call() can fetch their
// printed output as text.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new portaltest::ImiSelf(
    [] {
      monitoringSetStaSourceForTest(testStations);
      monitoringInitTablesForTest();
      imi_function_register(1, "t_users", [](imi_conn_env* e, imi_param_t*) { return keltocsShowUserList(e); });
      imi_function_register(1, "t_show", [](imi_conn_env* e, imi_param_t*) { return swPortalShowUserList(e); });
    },
    ""));

std::string call(const char* name) { return portaltest::ImiSelf::call(name); }

// The event starts zeroed, so names shorter than their fields stay terminated. The default radio
// value 0x21 ends up as band 0 in the rule, while 0x51 gives band 1.
WlanSsidEvent ssidEvent(uint32_t type, const char* ssid, const char* bss, uint8_t radio = 0x21,
                        const char* old = "") {
  WlanSsidEvent ev{};
  ev.type = type;
  ev.radioID = radio;
  std::strncpy(ev.essid, ssid, sizeof ev.essid);
  std::strncpy(ev.oldEssid, old, sizeof ev.oldEssid);
  std::strncpy(ev.bssif, bss, sizeof ev.bssif);
  return ev;
}
// The event is passed by value, so its address stays valid for the whole of notify_call(). The
// tests look at the frames and logs straight after this returns.
void raise(int event, WlanSsidEvent ev) { notify_call(event, &ev, sizeof ev); }
void portalOn(const char* ssid, const char* bss, uint8_t radio = 0x21) {
  raise(NOTIFY_WLAN_SSID_PORTAL, ssidEvent(NOTIFY_WLAN_SSID_PORTAL_ENABLE, ssid, bss, radio));
}

// Status 0 is a waiting client, 1 an authenticated one and 2 one whose authentication was
// withdrawn. With a time-out of 0 an authenticated entry gets the configured one: 3600 seconds in
// the ageing test, 28800 in the controller list test. A report value of 1 marks the entry as still
// to be listed for the controller.
PortalAuthedClient client(const char* mac, const char* bss, const char* ssid, uint32_t status, uint32_t timeout = 0,
                          uint32_t elapsed = 0, uint32_t report = 1) {
  PortalAuthedClient c{};
  str2ether(mac, c.mac);
  std::strncpy(c.ifName, bss, sizeof c.ifName);
  std::strncpy(c.ssid, ssid, 32);
  c.status = status;
  c.timeout = timeout;
  c.elapsed = elapsed;
  c.reportPending = report;
  return c;
}

// State of the kernel frames of one type: the client record of a type 6 or 7.
PortalKernelClient clientOf(const Frame& f) {
  // The record starts zeroed and at most its own size is copied, so a shorter payload leaves the
  // remaining fields 0 and a longer one is cut. This allows a call on a frame before its type has
  // been looked at.
  PortalKernelClient k{};
  std::memcpy(&k, f.payload.data(), std::min(f.payload.size(), sizeof k));
  return k;
}

// Only the mode and the password change; the other settings are read first and written back. A
// failed assertion ends this helper but not the test that called it.
void setAuth(uint32_t type, const char* password = "") {
  PortalCfg c{};
  ASSERT_EQ(swPortalGetCfg(&c), 0);
  c.authType = type;
  std::strncpy(c.password, password, 32);
  ASSERT_EQ(swSetPortalEntry(&c), 0);
}

// Each test gets a newly started portal with an empty station table, and the ageing moves only
// when the test calls portal_ageingRun(). The frames and logs of the start itself are put aside,
// so a test begins with nothing in the tap or the log and can compare exact lists.
class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tap_.ready());
    gStations.clear();
    // Stopping first makes sure that swPortalInit() really starts afresh, whatever ran before in
    // this process.
    swPortalDeinit();
    ASSERT_EQ(swPortalInit(), 0);
    // The test counts the runs itself.
    ASSERT_EQ(del_timer(portalAgeingTimerId()), 0);
    // take() also empties the tap. The log needs its own clear(), which must come after the ids
    // have been saved.
    startFrames_ = tap_.take();
    startLogs_ = logs_.ids();
    logs_.clear();
  }
  void TearDown() override { swPortalDeinit(); }
  // The SSID passed here is a dummy. Entries stored under other names such as "Guest" or "G" are
  // still found, because the MAC and the interface identify them.
  int authed(const char* mac, const char* bss) {
    uint8_t m[6];
    str2ether(mac, m);
    return swPortalIsClientAuthed(m, "x", bss);
  }
  // The return code alone decides, so an entry counts as present in any status, a waiting one
  // included.
  bool present(const char* mac, const char* bss) {
    uint8_t m[6];
    uint32_t s;
    str2ether(mac, m);
    return swPortalGetClientAuthTime(m, "x", bss, &s) == 0;
  }
  // The value starts at 0, so a result of 0 does not by itself show that an entry exists.
  // present() is the check for that.
  uint32_t elapsed(const char* mac, const char* bss) {
    uint8_t m[6];
    uint32_t s = 0;
    str2ether(mac, m);
    swPortalGetClientAuthTime(m, "x", bss, &s);
    return s;
  }
  // The search covers everything logged since the last clear(), so a test that wants to tie an id
  // to one step has to clear the log before it.
  bool logged(uint32_t id) {
    const auto ids = logs_.ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  // Both are built together with the fixture object, before SetUp runs, so they already catch what
  // swPortalInit() sends and logs.
  portaltest::KernelTap tap_;
  testutil::LogCapture logs_;
  std::vector<Frame> startFrames_;
  std::vector<uint32_t> startLogs_;
};

TEST_F(Core, StartUpSendsThePortThenTheMac) {
  ASSERT_EQ(startFrames_.size(), 2u);
  EXPECT_EQ(startFrames_[0].type, 2);
  // The port travels as two bytes, low byte first: 80 is {80, 0}.
  EXPECT_EQ(startFrames_[0].payload, (std::vector<uint8_t>{80, 0}));
  EXPECT_EQ(startFrames_[1].type, 15);
  EXPECT_EQ(startFrames_[1].payload.size(), 6u);
  EXPECT_EQ(startLogs_, (std::vector<uint32_t>{0x60610005, 0x70600003, 0x70600001}));
  uint16_t port = 0;
  EXPECT_EQ(swPortalGetHttpPort(&port), 0);
  EXPECT_EQ(port, 80);
}

TEST_F(Core, DeviceValuesFromEventsAndCalls) {
  WebServerCtlCfg web{};
  // Port 80 is what the portal already holds from its start, so this event changes nothing and
  // must send nothing. The change to 8080 then sends one type 2 frame.
  web.httpPort = 80;
  notify_call(NOTIFY_WEB_SERVER_CHANGE, &web, sizeof web);
  EXPECT_EQ(tap_.types(), V{}) << "the kept port";
  web.httpPort = 8080;
  notify_call(NOTIFY_WEB_SERVER_CHANGE, &web, sizeof web);
  EXPECT_EQ(tap_.types(), V{2});
  EXPECT_TRUE(logged(0x60610005));
  notify_call(NOTIFY_WEB_SERVER_CHANGE, &web, 3);  // short payload: ignored
  EXPECT_EQ(tap_.types(), V{});

  // The event carries the address as a number in host order, and the type 1 frame carries its
  // bytes from the highest down: 0xc0a80005 becomes 192, 168, 0, 5. A type 3 frame goes out before
  // it.
  uint32_t ip = 0xc0a80005;
  notify_call(NOTIFY_MNG_IP_CHANGE, &ip, sizeof ip);
  const auto frames = tap_.take();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].type, 3);
  EXPECT_EQ(frames[1].type, 1);
  EXPECT_EQ(frames[1].payload, (std::vector<uint8_t>{192, 168, 0, 5}));
  const auto entries = logs_.entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().logId, 0x60610017u);
  uint32_t got = 0;
  EXPECT_EQ(swPortalGetDevIp(&got), 0);
  EXPECT_EQ(got, ip);

  int32_t mode;
  uint32_t ctrl;
  uint16_t ctrlPort;
  // The setter takes the address in network byte order and the getter returns it in host order,
  // hence the htonl() here and the plain 0x0a000001 in the comparison below.
  EXPECT_EQ(swPortalSetCtrlIp(static_cast<int32_t>(htonl(0x0a000001))), 0);
  EXPECT_EQ(swPortalSetCtrlPort(8443), 0);
  EXPECT_EQ(swPortalSetManageMode(1), 0);
  EXPECT_EQ(swPortalGetCtrlInfo(&mode, &ctrl, &ctrlPort), 0);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(ctrl, 0x0a000001u);
  EXPECT_EQ(ctrlPort, 8443);
  EXPECT_EQ(swPortalGetCtrlInfo(nullptr, &ctrl, &ctrlPort), -1);
}

TEST_F(Core, SsidRulesFollowTheEvents) {
  portalOn("Guest", "wl0.1", 0x21);
  portalOn("Guest5", "wl1.1", 0x51);
  auto frames = tap_.take();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].type, 4);
  PortalKernelSsidRule r{};
  // The payload is a plain byte vector, so the rule is copied into a struct of its own and not
  // read through a cast pointer.
  std::memcpy(&r, frames[1].payload.data(), sizeof r);
  EXPECT_EQ(r.band, 1u) << "5 GHz";
  uint32_t band = 9;
  EXPECT_EQ(swPortalGetSsidBand("wl0.1", &band), 0);
  EXPECT_EQ(band, 0u);
  EXPECT_EQ(swPortalGetSsidBand("w", &band), -1);

  portalOn("Guest", "wl0.1");
  EXPECT_EQ(tap_.types(), V{}) << "an existing SSID sends nothing";
  EXPECT_TRUE(logged(0x50610009));

  // "Guest" and "Guest5" are in place already, so these 14 names bring the table to its limit of
  // 16 rules. They all share wl0.2, which shows that a different SSID on the same interface makes
  // a separate rule.
  for (int i = 2; i < 16; ++i) portalOn(("S" + std::to_string(i)).c_str(), "wl0.2");
  EXPECT_EQ(tap_.types().size(), 14u);
  logs_.clear();
  portalOn("S17", "wl0.3");
  EXPECT_EQ(tap_.types(), V{}) << "the 17th";
  EXPECT_TRUE(logged(0x50600008));
  EXPECT_EQ(swPortalIsPortalSsid("S17", "wl0.3"), 0);

  // A rename moves the rule and drops the old rule's clients, one type 7 each.
  gStations["00:00:00:00:00:01"] = {"Guest", "wl0.1"};
  gStations["00:00:00:00:00:02"] = {"Guest", "wl0.1"};
  int result = 9;
  ASSERT_EQ(swPortalAuthClient("", "", "00:00:00:00:00:01", &result), 0);
  ASSERT_EQ(swPortalAuthClient("", "", "00:00:00:00:00:02", &result), 0);
  // This client belongs to "Guest5" on the other radio and is there to show that the rename below
  // removes only the clients of the renamed SSID.
  const PortalAuthedClient other = client("00:00:00:00:00:03", "wl1.1", "Guest5", 1);
  ASSERT_EQ(_portal_addAuthedUser(&other), 0);
  tap_.take();
  raise(NOTIFY_WLAN_SSID, ssidEvent(NOTIFY_WLAN_SSID_CHANGE, "Lobby", "wl0.1", 0x21, "Guest"));
  // The old rule goes first (5), then its two clients (7, 7), and only then is the rule for the
  // new name added (4).
  EXPECT_EQ(tap_.types(), (V{5, 7, 7, 4}));
  EXPECT_EQ(swPortalIsPortalSsid("Lobby", "wl0.1"), 1);
  EXPECT_EQ(swPortalIsPortalSsid("Guest", "wl0.1"), 0);
  EXPECT_FALSE(present("00:00:00:00:00:01", "wl0.1"));
  EXPECT_TRUE(present("00:00:00:00:00:03", "wl1.1")) << "another SSID's client stays";

  raise(NOTIFY_WLAN_SSID, ssidEvent(NOTIFY_WLAN_SSID_CHANGE, "New", "wl0.7", 0x21, "NotPortal"));
  raise(NOTIFY_WLAN_SSID, ssidEvent(NOTIFY_WLAN_SSID_ADD, "Guest5", "wl1.1", 0x51));
  EXPECT_EQ(tap_.types(), V{}) << "not a portal SSID; an addition is no change";
  raise(NOTIFY_WLAN_SSID, ssidEvent(NOTIFY_WLAN_SSID_DELETE, "Guest5", "wl1.1", 0x51));
  // Deleting the SSID withdraws its rule and then its one client, the entry that survived the
  // rename. "Lobby" has no clients left, so switching its portal off sends just the 5.
  EXPECT_EQ(tap_.types(), (V{5, 7}));
  raise(NOTIFY_WLAN_SSID_PORTAL, ssidEvent(NOTIFY_WLAN_SSID_PORTAL_DISABLE, "Lobby", "wl0.1"));
  EXPECT_EQ(tap_.types(), V{5});
  EXPECT_TRUE(logged(0x60610007));

  // An SSID may have 32 characters and an interface name 16, so 33 and 17 are refused. The third
  // call can succeed because two of the 16 rules were removed above. Deleting a rule that does not
  // exist counts as success, but a null name is an error.
  EXPECT_EQ(portal_api_addRule(std::string(33, 's').c_str(), "wl0.1", 0x21), -1);
  EXPECT_EQ(portal_api_addRule("s", "abcdefghijklmnopq", 0x21), -1);
  EXPECT_EQ(portal_api_addRule("s", "abcdefghijklmnop", 0x21), 0) << "16 characters fit";
  EXPECT_EQ(portal_api_delRule("gone", "wl0.1"), 0);
  EXPECT_EQ(portal_api_delRule(nullptr, "wl0.1"), -1);
}

// Mode 1 lets clients in without a password, mode 2 compares with the stored one, and mode 3 asks
// the RADIUS task, which does not run here. A wrong password is still a completed call, with
// return 0 and result -1, while an unknown station or a missing task makes the call itself return
// -1.
TEST_F(Core, LoginsByMode) {
  portalOn("Guest", "wl0.1");
  gStations["00:11:22:33:44:55"] = {"Guest", "wl0.1"};
  gStations["00:11:22:33:44:66"] = {"Office", "wl0.2"};
  tap_.take();
  struct Case {
    const char* what;
    uint32_t mode;
    const char* stored;
    const char* mac;
    const char* given;
    int rc, result;
    bool entry;
  };
  // The one login that passes has to stay last: its entry would let the same station through in
  // any later case without a check. The longer and the shorter password show that the whole string
  // must match, not just a common beginning.
  const Case cases[] = {
      {"not a portal SSID", 2, "pw", "00:11:22:33:44:66", "", 0, 0, false},
      {"not associated", 1, "", "00:11:22:33:44:77", "", -1, -1, false},
      {"not a MAC", 1, "", "00:11:22:33:44", "", -1, -1, false},
      {"local, wrong password", 2, "secret1", "00:11:22:33:44:55", "secret2", 0, -1, false},
      {"local, longer password", 2, "secret1", "00:11:22:33:44:55", "secret11", 0, -1, false},
      {"local, prefix of the password", 2, "secret1", "00:11:22:33:44:55", "secret", 0, -1, false},
      {"local, missing password", 2, "secret1", "00:11:22:33:44:55", nullptr, 0, -1, false},
      {"controller modes are no local login", 4, "", "00:11:22:33:44:55", "", 0, -1, false},
      {"radius without the task", 3, "", "00:11:22:33:44:55", "x", -1, -1, false},
      {"local, right password", 2, "secret1", "00:11:22:33:44:55", "secret1", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Server address, port and secret are all filled in, so that what is left to fail is the
    // missing task.
    if (c.mode == 3) {
      PortalCfg cfg{};
      swPortalGetCfg(&cfg);
      cfg.authType = 3;
      cfg.radiusServerIp = 0x7f000001;
      cfg.radiusPort = 1812;
      std::strcpy(cfg.radiusSecret, "s");
      ASSERT_EQ(swSetPortalEntry(&cfg), 0);
    } else if (c.mode == 4) {
      PortalCfg cfg{};
      swPortalGetCfg(&cfg);
      cfg.authType = 4;
      ASSERT_EQ(swSetPortalEntry(&cfg), 0);
    } else {
      setAuth(c.mode, c.stored);
    }
    int result = 9;
    EXPECT_EQ(swPortalAuthClient("user", c.given, c.mac, &result), c.rc);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(present(c.mac, "wl0.1"), c.entry);
  }
  // The tap has been collecting since before the loop, so a single frame here covers all the cases
  // at once: no refused login sent anything.
  const auto frames = tap_.take();
  ASSERT_EQ(frames.size(), 1u) << "only the passed login reaches the kernel";
  EXPECT_EQ(frames[0].type, 6);
  EXPECT_EQ(clientOf(frames[0]).state, 1u);
}

TEST_F(Core, ModeOneEntryAndASecondLoginUpdatesIt) {
  portalOn("Guest", "wl0.1");
  gStations["00:11:22:33:44:55"] = {"Guest", "wl0.1"};
  setAuth(1);
  tap_.take();
  int result = 9;
  ASSERT_EQ(swPortalAuthClient(nullptr, nullptr, "00:11:22:33:44:55", &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(authed("00:11:22:33:44:55", "wl0.1"), 1);
  EXPECT_EQ(elapsed("00:11:22:33:44:55", "wl0.1"), 0u);
  EXPECT_TRUE(logged(0x60610013));
  auto frames = tap_.take();
  ASSERT_EQ(frames.size(), 1u);
  const PortalKernelClient k = clientOf(frames[0]);
  EXPECT_EQ(k.state, 1u);
  // The name field is 16 bytes and a full one would have no closing zero. Building a string of
  // exactly 16 characters adds one, and c_str() then ends at the first zero.
  EXPECT_STREQ(std::string(k.ifName, 16).c_str(), "wl0.1");

  int need = 9;
  EXPECT_EQ(swPortalClientNeedAuth("00:11:22:33:44:55", &need), 0);
  EXPECT_EQ(need, 0) << "authenticated";
  // The client is already authenticated, so the call succeeds at once and the kernel hears nothing
  // new.
  EXPECT_EQ(swPortalAuthClient(nullptr, nullptr, "00:11:22:33:44:55", &result), 0);
  EXPECT_EQ(result, 0) << "no login needed";
  EXPECT_EQ(tap_.types(), V{});

  // Unauthenticated by the controller, then logging in again: the same entry.
  PortalAuthedClient un = client("00:11:22:33:44:55", "wl0.1", "Guest", 2);
  ASSERT_EQ(_portal_addAuthedUser(&un), 0);
  // Three runs of 5 seconds pass before the next login, so the 0 expected afterwards shows that
  // the count was restarted.
  for (int i = 0; i < 3; ++i) portal_ageingRun();
  EXPECT_EQ(swPortalClientNeedAuth("00:11:22:33:44:55", &need), 0);
  EXPECT_EQ(need, 1);
  tap_.take();
  ASSERT_EQ(swPortalAuthClient(nullptr, nullptr, "00:11:22:33:44:55", &result), 0);
  EXPECT_EQ(elapsed("00:11:22:33:44:55", "wl0.1"), 0u) << "updated, counted afresh";
  // If the first and the last position of the MAC in the list are the same, it is not printed
  // twice, so the login changed the old entry and did not add another.
  EXPECT_EQ(call("t_show").find("00:11:22:33:44:55"), call("t_show").rfind("00:11:22:33:44:55")) << "one entry";
  EXPECT_EQ(tap_.types(), V{6});
}

// One run stands for 5 seconds. The waiting client is set to status 2 in run 13, after 65 seconds,
// and removed in run 62, another 49 runs or 245 seconds later. The authenticated client goes in
// the run in which its time reaches the limit: 720 times 5 is 3600.
TEST_F(Core, AgeingCountsRuns) {
  const PortalAuthedClient waiting = client("02:00:00:00:00:01", "wl0.1", "G", 0, 0, 0, 0);
  PortalCfg cfg{};
  swPortalGetCfg(&cfg);
  cfg.timeoutType = 1;  // 3600 s
  ASSERT_EQ(swSetPortalEntry(&cfg), 0);
  const PortalAuthedClient authedOne = client("02:00:00:00:00:02", "wl0.1", "G", 1);
  ASSERT_EQ(_portal_addAuthedUser(&waiting), 0);
  ASSERT_EQ(_portal_addAuthedUser(&authedOne), 0);
  tap_.take();
  int unauthRun = 0, goneRun = 0, authedGoneRun = 0;
  // The loop goes past the last expected run, 720, so a removal that comes late is recorded with
  // its real number, and one that never comes leaves a 0.
  for (int run = 1; run <= 800; ++run) {
    portal_ageingRun();
    // The tap is emptied after each run, which ties every frame to the run that sent it. The last
    // byte of the MAC tells the two clients apart.
    for (const Frame& f : tap_.take()) {
      const PortalKernelClient k = clientOf(f);
      if (k.mac[5] == 1 && f.type == 6 && k.state == 2) unauthRun = run;
      if (k.mac[5] == 1 && f.type == 7) goneRun = run;
      if (k.mac[5] == 2 && f.type == 7) authedGoneRun = run;
    }
  }
  EXPECT_EQ(unauthRun, 13);
  EXPECT_EQ(goneRun, 62);
  EXPECT_EQ(authedGoneRun, 720);
  EXPECT_TRUE(logged(0x60600015));
}

TEST_F(Core, SeveralRemovalsInOneRunAgeEveryOtherEntry) {
  // Entries 1, 3, 5 go in the first run; 2, 4, 6 must still be aged in it.
  for (int i = 1; i <= 6; ++i) {
    const std::string mac = "02:00:00:00:00:0" + std::to_string(i);
    const PortalAuthedClient c =
        i % 2 ? client(mac.c_str(), "wl0.1", "G", 1, 10, 5) : client(mac.c_str(), "wl0.1", "G", 1, 3600, 0);
    ASSERT_EQ(_portal_addAuthedUser(&c), 0);
  }
  tap_.take();
  // The odd entries start at 5 seconds with a limit of 10, so this run takes them to exactly 10
  // and they go. The even ones move from 0 to 5, and a loop that skipped the neighbour of a
  // removed entry would leave one of them at 0.
  portal_ageingRun();
  EXPECT_EQ(tap_.types(), (V{7, 7, 7}));
  for (int i = 2; i <= 6; i += 2) {
    const std::string mac = "02:00:00:00:00:0" + std::to_string(i);
    EXPECT_EQ(elapsed(mac.c_str(), "wl0.1"), 5u) << mac;
  }
  // The full text is compared, so this also fixes the order: the remaining entries are listed as
  // they were added, without gaps where the others were.
  EXPECT_EQ(call("t_show"),
            "\t02:00:00:00:00:02\tG\t\tstatus( Authed )\t00 Days 00 Hours 00 Minutes 05 Seconds\r\n"
            "\t02:00:00:00:00:04\tG\t\tstatus( Authed )\t00 Days 00 Hours 00 Minutes 05 Seconds\r\n"
            "\t02:00:00:00:00:06\tG\t\tstatus( Authed )\t00 Days 00 Hours 00 Minutes 05 Seconds\r\n");
}

TEST_F(Core, TableFullRefusesNewEntriesOnly) {
  char mac[18];
  // The 200 addresses end in 00:00 to 00:c7, so the extra client ending in ff:ff cannot match an
  // existing entry, while the one ending in 00:07 does.
  for (int i = 0; i < 200; ++i) {
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i >> 8, i & 0xff);
    const PortalAuthedClient c = client(mac, "wl0.1", "G", 1);
    ASSERT_EQ(_portal_addAuthedUser(&c), 0) << i;
  }
  logs_.clear();
  const PortalAuthedClient extra = client("02:00:00:00:ff:ff", "wl0.1", "G", 1);
  EXPECT_EQ(_portal_addAuthedUser(&extra), -1);
  EXPECT_TRUE(logged(0x20610022));
  const PortalAuthedClient again = client("02:00:00:00:00:07", "wl0.1", "G", 2);
  EXPECT_EQ(_portal_addAuthedUser(&again), 0) << "an existing entry still changes";
  EXPECT_EQ(authed("02:00:00:00:00:07", "wl0.1"), 0);
  // The same MAC on another interface is another entry.
  EXPECT_EQ(present("02:00:00:00:00:07", "wl0.2"), false);

  // A list longer than the table is refused before anything is touched. The 200 removals counted
  // below prove it, as the old entries were still there for the next call to remove.
  std::vector<PortalAuthedClient> many(201);
  EXPECT_EQ(_portal_coverAuthedList(201, many.data()), -1);
  std::vector<PortalAuthedClient> two = {client("02:00:00:00:aa:01", "wl0.1", "G", 1),
                                         client("02:00:00:00:aa:02", "wl0.2", "H", 0)};
  tap_.take();
  // The new list replaces the old one completely: one type 7 frame for each of the 200 old entries
  // and one type 6 for each new one, the waiting client included.
  ASSERT_EQ(_portal_coverAuthedList(2, two.data()), 0);
  const V types = tap_.types();
  EXPECT_EQ(std::count(types.begin(), types.end(), 7), 200);
  EXPECT_EQ(std::count(types.begin(), types.end(), 6), 2);
  EXPECT_TRUE(present("02:00:00:00:aa:02", "wl0.2"));
  uint8_t m[6];
  str2ether("02:00:00:00:aa:02", m);
  // The interface is part of the key, so the deletion needs both values, and a null interface is
  // refused.
  EXPECT_EQ(swPortalDelAuthedUserForKeltocs(m, "wl0.2"), 0);
  EXPECT_FALSE(present("02:00:00:00:aa:02", "wl0.2"));
  EXPECT_EQ(swPortalDelAuthedUserForKeltocs(m, nullptr), -1);
}

TEST_F(Core, ControllerListReportsAuthorisedEntriesOnce) {
  // The two clock readings enclose the moment the list is made, so the start times can be checked
  // against a range, however slowly the test runs.
  uint32_t before = 0, after = 0;
  ASSERT_EQ(swSysTimeGetUtcSeconds(&before) & 0xff, 0u);
  // Local login (store's 8 hours), a controller's authorisation (its own end),
  // a waiting client relayed from the kernel.
  const PortalAuthedClient local = client("02:00:00:00:00:01", "wl0.1", "G", 1);
  const PortalAuthedClient ctrl = client("02:00:00:00:00:02", "wl1.1", "H", 1, 7200, 100);
  const PortalAuthedClient waiting = client("02:00:00:00:00:03", "wl0.1", "G", 0, 0, 0, 1);
  ASSERT_EQ(_portal_addAuthedUser(&local), 0);
  ASSERT_EQ(_portal_addAuthedUser(&ctrl), 0);
  ASSERT_EQ(_portal_addAuthedUser(&waiting), 0);
  portal_ageingRun();
  const std::string text = call("t_users");
  ASSERT_EQ(swSysTimeGetUtcSeconds(&after) & 0xff, 0u);
  cJSON* arr = cJSON_Parse(text.c_str());
  ASSERT_NE(arr, nullptr) << text;
  ASSERT_EQ(cJSON_GetArraySize(arr), 2) << text;
  struct Want {
    const char* mac;
    const char* ssid;
    double elapsed, timeout;
  };
  // One ageing run adds 5 seconds to each entry: the local client goes from 0 to 5 and the
  // controller's from 100 to 105. The local time-out is 8 times 3600, or 28800. The waiting client
  // has no row here because it must not be listed.
  const Want want[] = {{"02:00:00:00:00:01", "G", 5, 28800}, {"02:00:00:00:00:02", "H", 105, 7200}};
  for (int i = 0; i < 2; ++i) {
    const cJSON* o = cJSON_GetArrayItem(arr, i);
    EXPECT_STREQ(cJSON_GetObjectItem(o, "clientMac")->valuestring, want[i].mac);
    EXPECT_STREQ(cJSON_GetObjectItem(o, "ssid")->valuestring, want[i].ssid);
    const double start = cJSON_GetObjectItem(o, "startTime")->valuedouble;
    const double end = cJSON_GetObjectItem(o, "endTime")->valuedouble;
    // The start is the current time less the elapsed seconds. For the second client it has to lie
    // between before - 105 and after - 105.
    EXPECT_GE(start, before - want[i].elapsed);
    EXPECT_LE(start, after - want[i].elapsed);
    EXPECT_EQ(end - start, want[i].timeout) << "the end is the start plus the time-out";
  }
  cJSON_Delete(arr);
  EXPECT_EQ(call("t_users"), "[]") << "each entry once";
  // A new local login of the first client reports it again.
  const PortalAuthedClient relogin = client("02:00:00:00:00:01", "wl0.1", "G", 1);
  ASSERT_EQ(_portal_addAuthedUser(&relogin), 0);
  // The parsed tree holds its own copies of the strings, so the temporary text may go away after
  // this line.
  arr = cJSON_Parse(call("t_users").c_str());
  EXPECT_EQ(cJSON_GetArraySize(arr), 1);
  cJSON_Delete(arr);
}

TEST_F(Core, ClearingRemovesEveryFreeRule) {
  for (int i = 0; i < 3; ++i) {
    PortalFreeRule r{};
    std::snprintf(r.name, sizeof r.name, "r%d", i);
    // Rules 0 and 2 are enabled and rule 1 is not. Clearing sends a type 9 frame for each of the
    // two enabled rules and none for the disabled one, yet the count of 0 shows that all three
    // left the table.
    r.status = i == 1 ? 0 : 1;
    ASSERT_EQ(swAddPortaFreeRuleEntry(&r), 0);
  }
  tap_.take();
  ASSERT_EQ(swPortalClearFreeRules(), 0);
  EXPECT_EQ(tap_.types(), (V{9, 9}));
  PortalFreeRuleTable t{};
  ASSERT_EQ(swPortalGetFreeRuleTable(&t), 0);
  EXPECT_EQ(t.count, 0u);
}

}  // namespace
