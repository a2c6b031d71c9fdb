// The portal in a device whose core is not started: the portal and its RADIUS
// task run in this program (queue 43 is the device's own), the kernel
// module's stand-in takes the frames, FreeRADIUS and the scripted responder
// answer on the LAN side, and the stations are the simulated chipset's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/notify_events.h"
#include "core/access/portal.h"
#include "core/access/radius_task.h"
#include "core/access/radius_task_priv.h"
#include "core/adapters/wlan/adwlan.h"
#include "core/adapters/wlan/adwlan_priv.h"
#include "core/monitoring/monitoring.h"
#include "core/system/sys_manage.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/nvram.h"
#include "platform/rt/notify.h"
#include "platform/wldrv/wlsim_state.h"
#include "tests/portal/portal_peers.h"
#include "tests/support/test_util.h"

namespace {

using testutil::readFile;
using testutil::runCommand;
using testutil::waitFor;

const std::string kTool = PORTALKMOD_BIN;
using portalpeers::kServerAddr;
constexpr int kFreeradiusPort = 21812;
constexpr int kResponderPort = 21813;
const std::string kSecret = "portal-secret-77";
const std::string kWork = "/tmp/portal-peers";
const std::string kFreeradiusLog = kWork + "/freeradius.log";
const std::string kResponderLog = kWork + "/responder.log";

// The three stay -1 until SetUp starts the programs. TearDown hands them to stop() in every case,
// because gtest tears an environment down even when its SetUp failed, in which case no test runs.
pid_t g_freeradius = -1, g_responder = -1, g_kmod = -1;

// The stand-in's log lines of one type, as "type=N ... bytes=HEX".
std::vector<std::string> kmodFrames() {
  // Each call runs the tool again and reads its whole log from the start, so index 0 is the oldest
  // frame the log holds. Lines without "type=" are dropped here, which lets the callers count and
  // index frames directly.
  std::istringstream in(runCommand(kTool + " log"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    if (l.find("type=") != std::string::npos) lines.push_back(l);
  return lines;
}
// The value starts 7 characters after the match, the length of " bytes=", and ends at the next
// space or at the end of the line. For "type=2 bytes=00ab len=4" the match is at 6 and the next
// space at 17, which gives the 4 characters "00ab". A line without the field gives an empty
// string.
std::string bytesOf(const std::string& line) {
  const size_t at = line.find(" bytes=");
  if (at == std::string::npos) return "";
  const size_t end = line.find(' ', at + 7);
  return line.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}
// atoi stops at the first character that is no digit, so the fields after the number do no harm.
// -1 marks a line without a type.
int typeOf(const std::string& line) {
  const size_t at = line.find("type=");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 5);
}

// Monitoring's stations, without the SSID module: the chipset's lists of the
// two test BSSs, each row with its BSS's SSID.
int chipsetStations(MssidStaTable* t) {
  // The count is cleared first because the rows below are appended through it. The total over both
  // BSSs is held to monitoringClientCapacity(), and stations beyond that are left out.
  t->count = 0;
  std::vector<MssidStaRecord> rows(ADWLAN_ASSOC_MAX);
  for (const char* bss : {"wl0.1", "wl0.2"}) {
    char name[16] = {};
    std::strncpy(name, bss, sizeof name - 1);
    uint32_t n = 0;
    // A BSS whose list cannot be read is skipped, so the other one still contributes its stations
    // and the function still returns 0.
    if (adWlanStationListGet(name, &n, rows) != 0) continue;
    const char* ssid = adWlanBssSsidGet(name);
    for (uint32_t i = 0; i < n && t->count < monitoringClientCapacity(); ++i) {
      MssidStaRecord& r = t->row[t->count++];
      r = rows[i];
      // The row copied from the chipset brings its own essid and ifname, so both are wiped before
      // they are set. Copying at most one character less than the field keeps the closing zero.
      // Without an SSID the essid stays empty.
      std::memset(r.essid, 0, sizeof r.essid);
      if (ssid) std::strncpy(r.essid, ssid, sizeof r.essid - 1);
      std::memset(r.ifname, 0, sizeof r.ifname);
      std::strncpy(r.ifname, bss, sizeof r.ifname - 1);
    }
  }
  return 0;
}

// One setup serves all the tests, so they share one portal, one RADIUS task and one log of frames.
// The letters in the test names keep them in the order they need: A enables the portal on "Guest",
// and the RADIUS logins in B, C and D depend on that rule, because a station on a non-portal SSID
// passes without any server.
class Device : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(ap_in_device(), 1) << "run through the device launcher";
    ASSERT_EQ(portalpeers::prepare(RADIUS_TEST_DIR, kWork, kFreeradiusPort, kSecret), "");
    g_freeradius = portalpeers::startFreeradius(kWork, kFreeradiusLog);
    g_responder = portalpeers::startResponder(RADIUS_TEST_DIR, kResponderPort, kSecret, kResponderLog);
    g_kmod = testutil::spawnProgram(kTool, {"portalkmod"}, "/tmp/portalkmod-test.log");
    ASSERT_GT(g_freeradius, 0);
    ASSERT_GT(g_responder, 0);
    ASSERT_GT(g_kmod, 0);
    // Hang guards only: a loaded machine may take long to start them.
    ASSERT_TRUE(portalpeers::freeradiusReady(kFreeradiusLog)) << readFile(kFreeradiusLog);
    ASSERT_TRUE(waitFor([] { return readFile(kResponderLog).find("ready") != std::string::npos; }, 60000));
    ASSERT_TRUE(waitFor([] { return runCommand(kTool + " show 2>/dev/null").find("\"frames\"") != std::string::npos; },
                        60000));

    // Stations on wl0.1 ("Guest", a portal SSID) and wl0.2 ("Office", not one).
    ASSERT_TRUE(wlsim::withState(true, [](wlsim::State& s) {
      wlsim::initState(s);
      s.radio[0].up = 1;
      s.radio[0].vap[1].up = 1;
      s.radio[0].vap[2].up = 1;
    }));
    // What the chipset's own tool writes at every radio start.
  for (const char* kv : {"wl0_ifname=eth1", "wl1_ifname=eth2", "wl0.1_ifname=wl0.1", "wl0.2_ifname=wl0.2"}) {
    // The text is split at the first '=', so "wl0.1_ifname=wl0.1" stores the value "wl0.1" under
    // the key "wl0.1_ifname".
    const std::string pair(kv);
    nvram_set(pair.substr(0, pair.find('=')).c_str(), pair.substr(pair.find('=') + 1).c_str());
  }
  // This follows the nvram writes and comes before the first call that names a BSS, so the lookups
  // below work with the names just stored.
  adwlan::resetIfnameMap();
    ASSERT_EQ(adWlanBssEnableSet("wl0.1", 1), 0);
    ASSERT_EQ(adWlanBssSsidSet("wl0.1", "Guest"), 0);
    ASSERT_EQ(adWlanBssEnableSet("wl0.2", 1), 0);
    ASSERT_EQ(adWlanBssSsidSet("wl0.2", "Office"), 0);

    // The order matters from here on. The MAC is loaded before the portal starts because the
    // second start-up frame carries it, and the station source is set before the tables and the
    // portal that look stations up.
    swSysManageLoadMac();
    monitoringSetStaSourceForTest(chipsetStations);
    ASSERT_EQ(monitoringInitTablesForTest(), 0);
    ASSERT_EQ(swPortalInit(), 0);
    ASSERT_EQ(radiusInit(), 0);
    // A return of 0 from radiusInit() is not taken as proof that the task can serve logins, so the
    // tests wait until it reports itself ready.
    ASSERT_TRUE(waitFor([] { return radiusTaskReady(); }, 60000));
  }
  void TearDown() override {
    portalpeers::stop(g_freeradius);
    portalpeers::stop(g_responder);
    portalpeers::stop(g_kmod);
  }
};
// The registration happens during static initialisation, before the tests run. gtest owns the
// object and deletes it.
const auto* const g_env = testing::AddGlobalTestEnvironment(new Device);

// Two hex digits hold values up to 255, and 17 characters plus the closing zero fill the buffer
// exactly. station(0x40) gives 02:00:00:00:01:40.
std::string station(int i) {
  char mac[18];
  std::snprintf(mac, sizeof mac, "02:00:00:00:01:%02x", i);
  return mac;
}
// The tool prints nothing on success, and 2>&1 brings its error text into the compared string. A
// failed assertion leaves only this helper, and the calling test goes on.
void associate(const std::string& mac, const char* bss = "wl0.1") {
  ASSERT_EQ(runCommand("wlsim sta add " + std::string(bss) + " " + mac + " 2>&1"), "") << mac;
}

// The stored configuration is read first and written back whole, so the fields not set here keep
// their values.
void useServer(int port, const std::string& secret) {
  PortalCfg c{};
  ASSERT_EQ(swPortalGetCfg(&c), 0);
  c.authType = PORTAL_AUTH_RADIUS;
  c.radiusServerIp = IpStr2Int(kServerAddr);
  c.radiusPort = static_cast<uint32_t>(port);
  std::snprintf(c.radiusSecret, sizeof c.radiusSecret, "%s", secret.c_str());
  ASSERT_EQ(swSetPortalEntry(&c), 0);
}

// The return value tells whether the call itself worked, and the outcome arrives in *result: 0 for
// let in, -1 for rejected, -2 when no outcome came while the login waited.
int login(const char* user, const char* password, const std::string& mac, int* result) {
  return swPortalAuthClient(user, password, mac.c_str(), result);
}

// Start-up first: the stand-in's first frames are the port and the MAC.
TEST(PortalDevice, A_StartUpFramesThenSsidRule) {
  const auto frames = kmodFrames();
  ASSERT_GE(frames.size(), 2u) << runCommand(kTool + " log");
  EXPECT_EQ(typeOf(frames[0]), 2);
  // The 16 header bytes are 32 hex digits. Port 80 is 0x0050, sent low byte first, so it reads
  // "5000".
  EXPECT_EQ(bytesOf(frames[0]).substr(32), "5000") << "after the 16-byte header";
  EXPECT_EQ(typeOf(frames[1]), 15);
  unsigned char mac[6];
  ASSERT_EQ(swSysGetDefaultMac(mac) & 0xff, 0u);
  char hex[13];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  EXPECT_EQ(bytesOf(frames[1]).substr(32), hex);

  WlanSsidEvent ev{};
  ev.type = NOTIFY_WLAN_SSID_PORTAL_ENABLE;
  ev.radioID = 0x21;
  std::strcpy(ev.essid, "Guest");
  std::strcpy(ev.bssif, "wl0.1");
  notify_call(NOTIFY_WLAN_SSID_PORTAL, &ev, sizeof ev);
  EXPECT_TRUE(waitFor([] { return runCommand(kTool + " show").find("\"Guest\"") != std::string::npos; }))
      << runCommand(kTool + " show");
}

TEST(PortalDevice, B_LoginsThroughRadius) {
  associate(station(1));
  associate(station(2), "wl0.2");
  useServer(kFreeradiusPort, kSecret);
  testing::internal::CaptureStdout();
  struct Case {
    const char* what;
    const char* user;
    const char* password;
    std::string mac;
    int rc, result;
  };
  // The rejected login has to come before the accepted one for the same station, since an
  // authenticated client is let through without asking the server again. The first station gets
  // result 0 with a meaningless password because "Office" has no portal.
  const Case cases[] = {
      {"not a portal SSID", "alice", "x", station(2), 0, 0},
      {"reject", "alice", "wonderlan", station(1), 0, -1},
      {"accept", "alice", "wonderland", station(1), 0, 0},
  };
  std::vector<std::pair<int, int>> got;
  for (const Case& c : cases) {
    // 9 is no expected outcome, so a call that leaves the result untouched shows up as a failure.
    int result = 9;
    const int rc = login(c.user, c.password, c.mac, &result);
    got.emplace_back(rc, result);
  }
  // What the portal and its task printed meanwhile (checked after the failures can show).
  const std::string printed = testing::internal::GetCapturedStdout();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, cases[i].rc) << cases[i].what;
    EXPECT_EQ(got[i].second, cases[i].result) << cases[i].what;
  }
  EXPECT_NE(printed.find("User-Password"), std::string::npos) << "the task prints the messages it sends";
  uint8_t m[6];
  str2ether(station(1).c_str(), m);
  EXPECT_EQ(swPortalIsClientAuthed(m, "Guest", "wl0.1"), 1);
  str2ether(station(2).c_str(), m);
  // Passing without a login is not the same as being authenticated: this station got result 0
  // above but has no authenticated entry.
  EXPECT_EQ(swPortalIsClientAuthed(m, "Office", "wl0.2"), 0);
  EXPECT_TRUE(waitFor([] { return runCommand(kTool + " show").find("02:00:00:00:01:01") != std::string::npos; }))
      << runCommand(kTool + " show");
  EXPECT_EQ(printed.find("wonderland"), std::string::npos) << "no password in what the portal prints";
  EXPECT_EQ(printed.find(kSecret), std::string::npos) << "no secret";
}

// A reply sealed with another secret, and a server that never answers.
TEST(PortalDevice, C_NoAuthenticAnswer) {
  associate(station(3));
  useServer(kFreeradiusPort, "not-" + kSecret);
  int result = 9;
  EXPECT_EQ(login("alice", "wonderland", station(3), &result), 0);
  EXPECT_EQ(result, -2) << "another secret: six polls without an outcome";

  useServer(kResponderPort, kSecret);
  associate(station(4));
  // The clock is read before the login, so the time measured below includes the first send and the
  // polls of the login itself.
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(login("silent", "pw", station(4), &result), 0);
  EXPECT_EQ(result, -2);
  uint8_t m[6];
  str2ether(station(4).c_str(), m);
  // The login has already given up with -2, but the task goes on retransmitting. The loop asks it
  // until the outcome changes from "none yet" to -3, the final failure.
  int outcome = -2;
  // The retransmissions run out about 27 s after the first send.
  ASSERT_TRUE(waitFor([&] { return radiusApiQueryResult(m, &outcome) == 0 && outcome != -2; }, 120000));
  EXPECT_EQ(outcome, -3);
  // The bound lies a little under the expected 27 seconds. It shows that the failure came from the
  // retransmissions running out and not from an early error.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(25));
}

TEST(PortalDevice, D_TwentyAtOnceAllAnsweredInTheWindow) {
  useServer(kFreeradiusPort, kSecret);
  constexpr int kN = 20;
  // The addresses end in 40 to 53 hex, apart from stations 1 to 4 of the earlier tests, so none of
  // these clients is authenticated already.
  for (int i = 0; i < kN; ++i) associate(station(0x40 + i));
  std::vector<int> results(kN, 9);
  std::vector<std::thread> threads;
  // Each thread gets its own copy of i and writes only its own element of results, so no lock is
  // needed. The values are read after all the threads have been joined.
  for (int i = 0; i < kN; ++i)
    threads.emplace_back([&, i] { login("alice", "wonderland", station(0x40 + i), &results[i]); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kN; ++i) EXPECT_EQ(results[i], 0) << station(0x40 + i);
  for (int i = 0; i < kN; ++i) {
    uint8_t m[6];
    str2ether(station(0x40 + i).c_str(), m);
    EXPECT_EQ(swPortalIsClientAuthed(m, "Guest", "wl0.1"), 1);
  }
}

}  // namespace
