// The SSID module inside a fresh device, in-process as core runs it: live and
// CLI operations against the simulated chipset and the kernel's bridges, the
// events it sends and handles, band-steering permissions, factory SSIDs, rate
// limits, the producer lines, the station table and eight threads at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/notify_events.h"
#include "core/network/netif_ops.h"
#include "core/wireless/bandwidth.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/notify.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog_sink.h"
#include "tests/support/test_util.h"
#include "tests/wireless/imi_capture.h"

namespace {

struct Log {
  LogId id;
  std::string text;
};
// Guards gLogs and gEvents. The sink and the event handlers append under it, because the
// eight-thread test runs operations in parallel.
std::mutex gMutex;
std::vector<Log> gLogs;
std::vector<std::pair<int, WlanSsidEvent>> gEvents;

void recordLog(const SyslogEntry& e) {
  std::lock_guard lock(gMutex);
  gLogs.push_back({e.logId, e.message});
}
// A handler gets the payload and its length but not the event number, so the number is a template
// argument and each event registers its own instance.
template <int Event>
void recordEvent(void* payload, int len) {
  ASSERT_EQ(len, static_cast<int>(sizeof(WlanSsidEvent)));
  WlanSsidEvent ev;
  // Copies the payload out, so the record does not depend on how long the sender's buffer lives.
  memcpy(&ev, payload, sizeof ev);
  std::lock_guard lock(gMutex);
  gEvents.emplace_back(Event, ev);
}

// Returns the messages with this id in the order they were logged since SetUp emptied the list, so
// tests can check how often something was logged as well as its text.
std::vector<std::string> logsOf(LogId id) {
  std::lock_guard lock(gMutex);
  std::vector<std::string> out;
  for (const Log& l : gLogs)
    if (l.id == id) out.push_back(l.text);
  return out;
}
// (event, type) pairs, in order.
std::vector<std::pair<int, uint32_t>> eventTypes() {
  std::lock_guard lock(gMutex);
  std::vector<std::pair<int, uint32_t>> out;
  for (const auto& [event, ev] : gEvents) out.emplace_back(event, ev.type);
  return out;
}

// Asks the kernel instead of the module: the sysfs link `master` points at the bridge a port
// belongs to, and the last part of its target is the bridge's name, so a target ending in /br20
// gives "br20". A port in no bridge has no such link and gives an empty string.
std::string masterOf(const std::string& ifname) {
  char buf[PATH_MAX] = {};
  const std::string link = "/sys/class/net/" + ifname + "/master";
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink does not terminate its result, so the string is built from the returned length.
  const std::string path(buf, static_cast<size_t>(n));
  return path.substr(path.rfind('/') + 1);
}
std::string bridgeLinks() { return testutil::runCommand("bridge link show 2>&1"); }

std::string vap(const std::string& ifname) { return testutil::runCommand("wlsim vap " + ifname + " 2>&1"); }
// Looks for a whole line. The added line feeds keep "up=1" from matching inside "xup=1" or
// "up=10", and let the first line of the output match too.
bool vapHas(const std::string& ifname, const std::string& line) {
  return ("\n" + vap(ifname)).find("\n" + line + "\n") != std::string::npos;
}

// Gives factory settings for one name and radio. Nothing is added to the device yet; tests change
// single fields and then pass the struct to an add.
MssidConfig fresh(uint8_t radioID, const char* name) {
  MssidConfig s{};
  s.radioID = radioID;
  snprintf(s.essid, sizeof s.essid, "%s", name);
  EXPECT_EQ(swMssidConfigSetDefault(&s), 0);
  return s;
}
// The struct is both the question and the answer: name and radio go in, the stored settings come
// out. Tests change one field and hand the whole struct back, so the other fields keep their
// stored values.
MssidConfig byName(uint8_t radioID, const char* name) {
  MssidConfig s{};
  s.radioID = radioID;
  snprintf(s.essid, sizeof s.essid, "%s", name);
  EXPECT_EQ(swMssidGetConfigByEssid(&s), 0) << name;
  return s;
}
// Changes the struct alone and does not check the passphrase, which lets a test use it to build a
// refused configuration.
void wpa2(MssidConfig& s, const char* pass) {
  s.security.authType = MSSID_AUTH_PSK;
  s.security.psk.wpaVersion = 2;
  s.security.psk.cipherSuit = MSSID_CIPHER_AES;
  snprintf(s.security.psk.pskKey, sizeof s.security.psk.pskKey, "%s", pass);
}

// Puts the producer behind the handler signature that IMI expects, so producerLines can call it by
// name; the parameters are ignored.
int producerHandler(imi_conn_env* env, imi_param_t*) { return ucMssid_setCfg(env); }
void registerNames() {
  imi_function_register(1, "test_mssid_cfg", producerHandler);
  swBandWidthCtrlInit();
}
// Runs the producer and returns what it printed. In the expected texts below, a | closes each
// captured piece of output. The result starts at -1, so a call that does not set it fails the
// check.
std::string producerLines() {
  int rc = -1;
  const std::string out = wltest::callCaptured("test_mssid_cfg", nullptr, &rc);
  EXPECT_EQ(rc, 0);
  return out;
}

class Mssid : public ::testing::Test {
 protected:
  // The modules start once for the whole suite and keep their state between tests, which is why
  // SetUp has to clear the SSIDs. The recording handlers are registered last, after every module
  // has started.
  static void SetUpTestSuite() {
    setenv("AP_MSSID_AUTH_WAIT_MS", "0", 1);  // tests not about the wait
    syslogSetSink(recordLog);
    ASSERT_EQ(wltest::startImi(registerNames), 0);
    ASSERT_EQ(swRegionInit(), 0);
    ASSERT_EQ(swRadioModuleInit(), 0);
    ASSERT_EQ(swNetifInit(), 0);
    ASSERT_EQ(mssidModuleInit(), 0);
    notify_reg(NOTIFY_WLAN_SSID, recordEvent<NOTIFY_WLAN_SSID>, 10);
    notify_reg(NOTIFY_WLAN_SSID_PORTAL, recordEvent<NOTIFY_WLAN_SSID_PORTAL>, 10);
    notify_reg(NOTIFY_WLAN_SSID_ACCESS_CTRL, recordEvent<NOTIFY_WLAN_SSID_ACCESS_CTRL>, 10);
  }
  static void TearDownTestSuite() { syslogSetSink(nullptr); }
  void SetUp() override {
    ASSERT_EQ(swMssidClearCfg(), 0);
    // The saved configuration decides whether factory SSIDs are made, so a file from an earlier
    // test must not stay behind.
    unlink("/mnt/rwfs/data/conf/config.mz");
    // Taken after the clear, not before: logs and events caused by clearing go through handlers
    // that lock this same mutex, and it cannot be locked twice by one thread. Emptying the lists
    // here also drops those records.
    std::lock_guard lock(gMutex);
    gLogs.clear();
    gEvents.clear();
  }
};

TEST_F(Mssid, LiveAndCliOperationsReachTheChipsetAndTheBridges) {
  MssidConfig keep = fresh(0x20, "keep");
  ASSERT_EQ(swMssidAddConfig(&keep), 0);
  // The high byte of a vapID is the radio and the low byte the index on it. Index 0 uses the
  // radio's own interface, eth1 here, and index 1 becomes wl0.1.
  EXPECT_EQ(keep.vapID, 0x2000);
  EXPECT_STREQ(keep.bssif, "eth1");

  MssidConfig office = fresh(0x20, "office");
  office.vlan = 20;
  wpa2(office, "correct horse battery");
  // Drops the events of the first add, so the check below sees those of "office" alone.
  gEvents.clear();
  ASSERT_EQ(swMssidAddConfig(&office), 0);
  EXPECT_EQ(office.vapID, 0x2001);
  EXPECT_STREQ(office.bssif, "wl0.1");
  EXPECT_EQ(office.key, keep.key + 1);
  EXPECT_TRUE(vapHas("wl0.1", "ssid=office")) << vap("wl0.1");
  EXPECT_TRUE(vapHas("wl0.1", "up=1"));
  EXPECT_TRUE(vapHas("wl0.1", "akm=psk2"));
  EXPECT_TRUE(vapHas("wl0.1", "crypto=aes"));
  EXPECT_EQ(masterOf("wl0.1"), "br20");
  EXPECT_NE(bridgeLinks().find("wl0.1"), std::string::npos);
  // The order is part of the check: event 41, which the rename and the delete below also send,
  // comes after 42 and 43.
  EXPECT_EQ(eventTypes(), (std::vector<std::pair<int, uint32_t>>{{42, 4}, {43, 7}, {41, 0}}));
  // No log line may contain the passphrase; one word of it is enough to find it.
  for (const Log& l : gLogs) EXPECT_EQ(l.text.find("horse"), std::string::npos) << l.text;

  // Rename: event 41 type 1 with both names.
  gEvents.clear();
  // The struct still carries the stored key and interface while its name is new, which makes this
  // a rename and not a second SSID.
  MssidConfig renamed = byName(0x20, "office");
  snprintf(renamed.essid, sizeof renamed.essid, "office2");
  ASSERT_EQ(swMssidSetConfig(&renamed), 0);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].second.type, NOTIFY_WLAN_SSID_CHANGE);
  EXPECT_STREQ(gEvents[0].second.essid, "office2");
  EXPECT_STREQ(gEvents[0].second.oldEssid, "office");
  EXPECT_STREQ(gEvents[0].second.bssif, "wl0.1");
  EXPECT_EQ(logsOf(0x60d20013), std::vector<std::string>{"Changed ssid name office to office2."});
  EXPECT_TRUE(vapHas("wl0.1", "ssid=office2"));

  // A name the radio's other SSID has is refused in both families.
  MssidConfig clash = byName(0x20, "office2");
  snprintf(clash.essid, sizeof clash.essid, "keep");
  EXPECT_EQ(swMssidSetConfig(&clash), -1);
  EXPECT_EQ(logsOf(0x30d10029), std::vector<std::string>{"Ssid keep already exist."});
  // After the refusal the SSID is still found under its own name with the key it got when it was
  // added.
  EXPECT_EQ(byName(0x20, "office2").key, office.key);

  // VLAN 20 -> 30 moves the port.
  MssidConfig moved = byName(0x20, "office2");
  moved.vlan = 30;
  ASSERT_EQ(swMssidSetConfig(&moved), 0);
  EXPECT_EQ(masterOf("wl0.1"), "br30");

  // Disabling takes it out of the bridge and off the air; the other SSID stays served.
  MssidConfig off = byName(0x20, "office2");
  ASSERT_EQ(swMssidDisable(&off), 0);
  EXPECT_EQ(masterOf("wl0.1"), "");
  EXPECT_TRUE(vapHas("wl0.1", "up=0")) << vap("wl0.1");
  // Checks the neighbour as well, because both SSIDs share one radio: eth1 must stay up and in br1
  // while wl0.1 goes down.
  EXPECT_TRUE(vapHas("eth1", "up=1")) << vap("eth1");
  EXPECT_EQ(masterOf("eth1"), "br1");
  EXPECT_EQ(byName(0x20, "office2").status, 0u);
  // Disabling a disabled SSID counts as success and is still logged, hence two messages for the
  // two calls.
  EXPECT_EQ(swMssidDisable(&off), 0) << "again: nothing applied";
  EXPECT_EQ(logsOf(0x20d10012).size(), 2u);

  // A CLI-made SSID on VLAN 30, enabled by a live set, ends in br30.
  MssidConfig cli{};
  cli.radioID = 0x20;
  snprintf(cli.essid, sizeof cli.essid, "cli");
  // A CLI add stores the SSID disabled: it gets an index and an interface, but its BSS is not
  // enabled.
  ASSERT_EQ(swMssidCliAddConfig(&cli), 0);
  EXPECT_EQ(cli.status, 0u);
  EXPECT_STREQ(cli.bssif, "wl0.2");
  EXPECT_TRUE(vapHas("wl0.2", "bss_enabled=0"));
  MssidConfig cliVlan = byName(0x20, "cli");
  cliVlan.vlan = 30;
  ASSERT_EQ(swMssidCliSetConfig(&cliVlan), 0);
  // The VLAN is stored, but a disabled SSID joins no bridge. The live set that enables it further
  // down has to pick up the stored VLAN 30.
  EXPECT_EQ(masterOf("wl0.2"), "");
  MssidConfig live = byName(0x20, "cli");
  live.status = 1;
  ASSERT_EQ(swMssidSetConfig(&live), 0);
  EXPECT_EQ(masterOf("wl0.2"), "br30");
  EXPECT_TRUE(vapHas("wl0.2", "up=1"));
  MssidConfig enabled = byName(0x20, "cli");
  // The same struct is sent twice. Unchanged it is refused because the SSID is enabled; with a new
  // description it is accepted.
  EXPECT_EQ(swMssidCliSetConfig(&enabled), -1) << "an enabled SSID takes no CLI change";
  snprintf(enabled.description, sizeof enabled.description, "desk");
  EXPECT_EQ(swMssidCliSetConfig(&enabled), 0) << "unless its description changes";

  // Delete: event 41 type 2, the index free again.
  gEvents.clear();
  ASSERT_EQ(swMssidDelConfigByEssid(0x20, "office2"), 0);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].second.type, NOTIFY_WLAN_SSID_DELETE);
  EXPECT_STREQ(gEvents[0].second.essid, "office2");
  uint32_t mask = 0;
  int num = 0;
  ASSERT_EQ(ucMssidRadioState(0x20, &mask, &num), 0);
  // 0x5 has bits 0 and 2 set: "keep" holds index 0 and "cli" index 2, while bit 1 was freed with
  // "office2".
  EXPECT_EQ(mask, 0x5u);
  EXPECT_EQ(num, 2);
  EXPECT_EQ(swMssidDelConfigByEssid(0x20, "office2"), -1);
  // Key 0 belongs to no SSID here, so there is no name to log and the message ends with an empty
  // one.
  EXPECT_EQ(swMssidDelConfigByKey(0), -1);
  EXPECT_EQ(logsOf(0x20d10010).back(), "Failed to delete ssid .");
}

TEST_F(Mssid, RefusedAddsLeaveTheRadioAsItWas) {
  MssidConfig bad = fresh(0x50, "bad");
  // A WPA passphrase has 8 to 63 characters; this one has five.
  wpa2(bad, "short");
  EXPECT_EQ(swMssidAddConfig(&bad), -1);
  MssidConfig a = fresh(0x50, "a");
  ASSERT_EQ(swMssidAddConfig(&a), 0);
  MssidConfig same = fresh(0x50, "a");
  EXPECT_EQ(swMssidAddConfig(&same), -1);
  EXPECT_EQ(swMssidCliAddConfig(&same), -1);
  MssidConfig reused = fresh(0x50, "b");
  // Name and radio are fine here, so the key already held by "a" is what gets the add refused.
  reused.key = a.key;
  EXPECT_EQ(swMssidAddConfig(&reused), -1) << "a key in use";
  MssidConfig otherBand = fresh(0x20, "a");
  EXPECT_EQ(swMssidAddConfig(&otherBand), 0) << "the same name on the other radio";
  uint32_t mask = 0;
  int num = 0;
  ASSERT_EQ(ucMssidRadioState(0x50, &mask, &num), 0);
  EXPECT_EQ(mask, 0x1u) << "refused adds keep no index";
  EXPECT_EQ(num, 1);
  // One message for each refused add: the short passphrase, the same name through the live and the
  // CLI call, and the used key.
  EXPECT_EQ(logsOf(0x20d10008).size(), 4u);
}

TEST_F(Mssid, AccessControlEventsReapplyEverySsidOfTheEntry) {
  // Both radios get an SSID that refers to the same entry, so the handler has to look beyond the
  // first match.
  for (uint8_t radio : {0x20, 0x50}) {
    MssidConfig s = fresh(radio, "acl");
    snprintf(s.accessCtrlName, sizeof s.accessCtrlName, "guests");
    ASSERT_EQ(swMssidAddConfig(&s), 0);
  }
  MssidConfig other = fresh(0x20, "plain");
  ASSERT_EQ(swMssidAddConfig(&other), 0);
  gEvents.clear();
  AccessCtrlNotify n{};
  n.op = ACCESS_CTRL_NOTIFY_RENAMED;
  snprintf(n.name, sizeof n.name, "guests");
  snprintf(n.newName, sizeof n.newName, "visitors");
  // The checks follow without a wait, so the handler has to finish its work inside notify_call.
  notify_call(NOTIFY_ACCESS_CTRL_CHANGE, &n, sizeof n);
  EXPECT_STREQ(byName(0x20, "acl").accessCtrlName, "visitors");
  EXPECT_STREQ(byName(0x50, "acl").accessCtrlName, "visitors");
  EXPECT_STREQ(byName(0x20, "plain").accessCtrlName, "");
  // Two SSIDs use the entry, so two events are expected; "plain" uses none and must not be applied
  // again.
  ASSERT_EQ(gEvents.size(), 2u);
  for (const auto& [event, ev] : gEvents) {
    EXPECT_EQ(event, NOTIFY_WLAN_SSID_ACCESS_CTRL);
    EXPECT_EQ(ev.type, NOTIFY_WLAN_SSID_ACCESS_CTRL_ENABLE);
    EXPECT_STREQ(ev.accessCtrlName, "visitors");
  }
  gEvents.clear();
  n.op = ACCESS_CTRL_NOTIFY_DELETED;
  // The delete has to name "visitors": after the rename no SSID refers to "guests" any more, and
  // the event would reach none of them.
  snprintf(n.name, sizeof n.name, "visitors");
  notify_call(NOTIFY_ACCESS_CTRL_CHANGE, &n, sizeof n);
  EXPECT_EQ(eventTypes(), (std::vector<std::pair<int, uint32_t>>{{43, 7}, {43, 7}}));
  EXPECT_STREQ(byName(0x50, "acl").accessCtrlName, "");
}

TEST_F(Mssid, ScheduleEventsActOnTheDriverOnly) {
  // The order of the adds fixes the interfaces that the table checks: "on" gets eth1 and "off"
  // gets wl0.1.
  MssidConfig on = fresh(0x20, "on");
  ASSERT_EQ(swMssidAddConfig(&on), 0);
  MssidConfig off = fresh(0x20, "off");
  ASSERT_EQ(swMssidAddConfig(&off), 0);
  ASSERT_EQ(swMssidDisable(&off), 0);
  // The message carries a radio index instead of a radio id: index 0 reaches the SSIDs on 0x20,
  // and 2 is used below as one that does not exist.
  auto send = [](uint32_t type, const char* name, uint8_t radioIndex) {
    ScheduleNotifyMsg m{};
    m.type = type;
    snprintf(m.info.ssid_msg.ssid, sizeof m.info.ssid_msg.ssid, "%s", name);
    m.info.ssid_msg.radioIndex = radioIndex;
    notify_call(NOTIFY_WLAN_SCHEDULE, &m, sizeof m);
  };
  // The rows build on each other and must stay in this order. The first turns eth1 off, so the
  // next four, which have to be ignored, would show "up=1" if one of them were acted on.
  const struct {
    const char* name;
    uint32_t type;
    const char* ssid;
    uint8_t radioIndex;
    const char* eth1;   // "up=" of the enabled SSID afterwards
    const char* wl01;   // and of the disabled one
  } cases[] = {
      {"one off", SCHEDULE_SSID_OFF, "on", 0, "up=0", "up=0"},
      {"unknown type", 9, "on", 0, "up=0", "up=0"},
      {"empty name", SCHEDULE_SSID_ON, "", 0, "up=0", "up=0"},
      {"bad radio index", SCHEDULE_SSID_ON, "on", 2, "up=0", "up=0"},
      {"no such SSID", SCHEDULE_SSID_ON, "nosuch", 0, "up=0", "up=0"},
      {"one on", SCHEDULE_SSID_ON, "on", 0, "up=1", "up=0"},
      {"a disabled one stays off", SCHEDULE_SSID_ON, "off", 0, "up=1", "up=0"},
      {"all off", SCHEDULE_ALL_OFF, "", 0, "up=0", "up=0"},
      {"all on", SCHEDULE_ALL_ON, "", 0, "up=1", "up=0"},
  };
  for (const auto& c : cases) {
    send(c.type, c.ssid, c.radioIndex);
    EXPECT_TRUE(vapHas("eth1", c.eth1)) << c.name;
    EXPECT_TRUE(vapHas("wl0.1", c.wl01)) << c.name;
  }
  // The all-on event could bring back "on" but not "off" because the stored status still tells
  // them apart.
  EXPECT_EQ(byName(0x20, "on").status, 1u) << "nothing stored";
  EXPECT_EQ(byName(0x20, "off").status, 0u);
}

TEST_F(Mssid, BandSteeringNeedsTheSameNameAndSecurityOnBothBands) {
  MssidConfig two = fresh(0x20, "roam");
  wpa2(two, "samepassword");
  ASSERT_EQ(swMssidAddConfig(&two), 0);
  MssidConfig five = fresh(0x50, "roam");
  wpa2(five, "samepassword");
  ASSERT_EQ(swMssidAddConfig(&five), 0);
  MssidConfig alone = fresh(0x50, "alone");
  ASSERT_EQ(swMssidAddConfig(&alone), 0);
  // Adding the 5 GHz SSID changes the setting on eth1 too, since the pair is complete from then
  // on. "alone" has no partner on the other band and stays at 0.
  EXPECT_TRUE(vapHas("eth1", "probsup=1"));
  EXPECT_TRUE(vapHas("eth2", "probsup=1"));
  EXPECT_TRUE(vapHas("wl1.1", "probsup=0"));
  MssidConfig changed = byName(0x50, "roam");
  snprintf(changed.security.psk.pskKey, sizeof changed.security.psk.pskKey, "otherpassword");
  ASSERT_EQ(swMssidSetConfig(&changed), 0);
  // The set was made on 5 GHz, yet the 2.4 GHz partner loses its setting as well. A change to one
  // SSID has to be carried over to its namesake on the other radio.
  EXPECT_TRUE(vapHas("eth1", "probsup=0"));
  EXPECT_TRUE(vapHas("eth2", "probsup=0"));
}

TEST_F(Mssid, FactorySsidsByTheSavedConfigurationsModel) {
  // `want` is the number of SSIDs afterwards: one for each radio if there is no saved file or its
  // first line names another model, none if the file is this model's own.
  const struct {
    const char* name;
    const char* firstLine;  // nullptr: no file
    int want;
  } cases[] = {
      {"no configuration", nullptr, 2},
      {"this model", "!AP-2200\n", 0},
      {"another model", "!AP-9999\n", 2},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(swMssidClearCfg(), 0);
    unlink("/mnt/rwfs/data/conf/config.mz");
    ASSERT_EQ(system("mkdir -p /mnt/rwfs/data/conf"), 0);
    if (c.firstLine) testutil::writeFile("/mnt/rwfs/data/conf/config.mz", std::string(c.firstLine) + "#\n");
    // Returns 0 in all three cases, also when it makes no SSID, so the count below is what shows
    // the decision.
    ASSERT_EQ(mssidFactorySsidInit(), 0) << c.name;
    auto all = mssidTableNew(16);
    ASSERT_EQ(swMssidGetTable(getRadioNum(), all.get()), 0);
    ASSERT_EQ(all->count, c.want) << c.name;
    if (c.want == 0) continue;
    uint8_t mac[2][6];
    ASSERT_EQ(adWlanGetMac("eth1", mac[0]), 0);
    ASSERT_EQ(adWlanGetMac("eth2", mac[1]), 0);
    const char* bands[] = {"2.4G", "5G"};
    for (int i = 0; i < 2; ++i) {
      char want[33];
      // The name ends in the last three bytes of that radio's own MAC address, so bytes 0a 0b 0c
      // end it in _0A0B0C. The two SSIDs therefore need not end alike.
      snprintf(want, sizeof want, "MORVANE_%s_%02X%02X%02X", bands[i], mac[i][3], mac[i][4], mac[i][5]);
      const MssidConfig& s = all->row[i];
      EXPECT_STREQ(s.essid, want);
      EXPECT_EQ(s.status, 1u);
      EXPECT_EQ(s.security.authType, MSSID_AUTH_NONE);
      EXPECT_EQ(s.vapID & 0xff, 0);
      EXPECT_TRUE(vapHas(s.bssif, std::string("ssid=") + want));
      EXPECT_TRUE(vapHas(s.bssif, "up=1"));
    }
    // Keys start at 1 again although earlier tests and cases used some, because clearing the
    // configuration restarts the count.
    EXPECT_EQ(all->row[0].key, 1u);
    EXPECT_EQ(all->row[1].key, 2u);
  }
}

TEST_F(Mssid, RateLimitsReachTheDriverOnlyForEnabledSsids) {
  // Takes eth1, so that the SSID under test gets wl0.1, the interface checked from here on.
  MssidConfig s = fresh(0x20, "first");
  ASSERT_EQ(swMssidAddConfig(&s), 0);
  MssidConfig limited = fresh(0x20, "limited");
  ASSERT_EQ(swMssidAddConfig(&limited), 0);
  ASSERT_STREQ(limited.bssif, "wl0.1");
  limited.rateLimit = 1;
  limited.upLimit = 512;
  limited.downLimit = 2048;
  // Works from the caller's struct and sets the driver without storing anything; the stored
  // rateLimit is still 0 further down. The driver's line shows the up limit first, then the down
  // limit.
  ASSERT_EQ(swBandWidthCtrlSetByIfname(&limited), 0);
  EXPECT_TRUE(vapHas("wl0.1", "bandwidth=512 2048")) << vap("wl0.1");
  limited.rateLimit = 0;
  ASSERT_EQ(swBandWidthCtrlSetByIfname(&limited), 0);
  EXPECT_TRUE(vapHas("wl0.1", "bandwidth=0 0"));
  // Both calls log the same numbers: switching the limit off sends 0 0 to the driver, but the
  // message prints the limits held in the struct.
  EXPECT_EQ(logsOf(0x61540002), (std::vector<std::string>{"Set Wireless limit limited(2.4G) uplimit 512, downlimit 2048 OK.",
                                                          "Set Wireless limit limited(2.4G) uplimit 512, downlimit 2048 OK."}));
  limited.status = 0;
  limited.rateLimit = 1;
  // A command sent to the driver would add to this log, so an unchanged file shows that none was.
  const std::string before = testutil::readFile("/tmp/log/commands.log");
  EXPECT_EQ(swBandWidthCtrlSetByIfname(&limited), 0);
  EXPECT_EQ(testutil::readFile("/tmp/log/commands.log"), before) << "a disabled SSID gets nothing";

  // The CLI refuses an enabled SSID; a disabled one stores, the enable applies.
  auto cli = [](const char* ssid, int status, int up, int down) {
    imi_param_t p;
    imi_param_clear(&p);
    imi_param_set_str(&p, "ssid", ssid);
    imi_param_set_int(&p, "status", status);
    imi_param_set_int(&p, "upLimit", up);
    imi_param_set_int(&p, "downLimit", down);
    imi_param_set_int(&p, "radioPort", 0x20);
    int rc = 0;
    const std::string out = wltest::callCaptured("imi_cli_mssid_bandWidthCtrlSet", &p, &rc);
    return std::make_pair(rc, out);
  };
  const auto refusedCli = cli("limited", 1, 100, 200);
  EXPECT_EQ(refusedCli.first, -1);
  EXPECT_EQ(refusedCli.second, "ssid is enable, please disable it first\n|");
  EXPECT_EQ(byName(0x20, "limited").rateLimit, 0u);
  MssidConfig off = byName(0x20, "limited");
  ASSERT_EQ(swMssidDisable(&off), 0);
  EXPECT_EQ(cli("limited", 1, 100, 200).first, 0);
  EXPECT_EQ(byName(0x20, "limited").upLimit, 100u);
  EXPECT_TRUE(vapHas("wl0.1", "bandwidth=0 0")) << "stored only";
  MssidConfig on = byName(0x20, "limited");
  // Here the stored limits first reach the driver: until the enable it still shows 0 0.
  ASSERT_EQ(swMssidEnable(&on), 0);
  EXPECT_TRUE(vapHas("wl0.1", "bandwidth=100 200"));

  // Controller items through imicall, each one IMI call of its own.
  auto item = [](const std::string& json) {
    const std::string out = testutil::runCommand("imicall imi_keltocs_bandWidthSet 'str:bandWidthCtrlItem=" + json +
                                                 "' 2>&1");
    return out;
  };
  // 32 characters is the longest name accepted. The same string with one more "n" is refused
  // below, although its first 32 characters name a real SSID.
  const std::string name32(32, 'n');
  MssidConfig longName = fresh(0x50, name32.c_str());
  ASSERT_EQ(swMssidAddConfig(&longName), 0);
  // The refused rows come first and each breaks one rule. Radio ids count from 0 here: 0 stands
  // for 0x20 and 1 for 0x50.
  const struct {
    const char* name;
    std::string json;
    bool applied;
  } items[] = {
      {"downLimit as a string", R"({"enable":true,"downLimit":"1","upLimit":2,"radioId":0,"ssidName":"limited"})", false},
      {"no ssidName", R"({"enable":true,"downLimit":1,"upLimit":2,"radioId":0})", false},
      {"not JSON", "{", false},
      {"33 characters", R"({"enable":true,"downLimit":1,"upLimit":2,"radioId":1,"ssidName":")" + name32 + "n\"}", false},
      {"radio 2", R"({"enable":true,"downLimit":1,"upLimit":2,"radioId":2,"ssidName":"limited"})", false},
      {"radioId 1 is 5 GHz", R"({"enable":true,"downLimit":64,"upLimit":32,"radioId":1,"ssidName":")" + name32 + "\"}",
       true},
      {"off", R"({"enable":false,"downLimit":5,"upLimit":6,"radioId":0,"ssidName":"limited"})", true},
  };
  for (const auto& c : items) {
    const std::string out = item(c.json);
    EXPECT_NE(out.find(c.applied ? "result: 0" : "result: -1"), std::string::npos) << c.name << ": " << out;
  }
  // The item had upLimit 32 and downLimit 64, and the driver shows them in that order.
  EXPECT_TRUE(vapHas(longName.bssif, "bandwidth=32 64")) << vap(longName.bssif);
  EXPECT_TRUE(vapHas("wl0.1", "bandwidth=0 0"));
  // Switching the limit off still stores the item's numbers: the driver has 0 0 while the stored
  // up limit went from 100 to 6.
  EXPECT_EQ(byName(0x20, "limited").upLimit, 6u);
}

TEST_F(Mssid, ProducerLinesCarryEveryByteOfNamesAndKeys) {
  MssidConfig office = fresh(0x20, "office");
  // The key has a space, a quote and a backslash. In the output it stands in quotes, with a
  // backslash before the quote and before the backslash, so the end of the key can still be found.
  wpa2(office, "pass phrase\"\\");
  ASSERT_EQ(swMssidAddConfig(&office), 0);
  EXPECT_EQ(producerLines(),
            "ssid \"office\" dot11radio 1/0/1|"
            "security wpa-psk version wpa2 encryption aes \"pass phrase\\\"\\\\\" gtk-rekey 0|"
            "status enable|#|");
  // The producer prints every SSID, so the first one has to go before the next output is compared.
  ASSERT_EQ(swMssidClearCfg(), 0);

  // Mixes the kinds of bytes a name can hold: quotes and the backslash get a backslash, the
  // control byte 01 is printed as \x01, and the two bytes above 0x7f pass unchanged.
  MssidConfig odd = fresh(0x50, "a \"b\"\\c\x01\xc3\xa9");
  odd.vlan = 7;
  odd.broadcast = 0;
  odd.isolation = 1;
  odd.portal = 1;
  odd.rateLimit = 1;
  odd.upLimit = 10;
  odd.downLimit = 20;
  snprintf(odd.accessCtrlName, sizeof odd.accessCtrlName, "None");
  odd.security.authType = MSSID_AUTH_RADIUS;
  // The server address is a number with its first part in the high byte: c0 a8 00 64 prints as
  // four decimal parts. Port 0 is printed like any other value.
  odd.security.radius = {1, 2, 0xc0a80064, 0, 30, "sec ret"};
  const MssidConfig want = odd;  // the CLI add starts from factory values
  ASSERT_EQ(swMssidCliAddConfig(&odd), 0);
  // Brings the wanted settings back in a second step, on top of the stored SSID. That is allowed
  // because an SSID made by the CLI starts disabled.
  MssidConfig set = byName(0x50, odd.essid);
  set.vlan = want.vlan;
  set.broadcast = 0;
  set.isolation = 1;
  set.portal = 1;
  set.rateLimit = 1;
  set.upLimit = 10;
  set.downLimit = 20;
  // Five bytes include the terminator. The expected output has no access-control part, so "None"
  // is treated as no entry.
  memcpy(set.accessCtrlName, "None", 5);
  set.security.authType = MSSID_AUTH_RADIUS;
  set.security.radius = want.security.radius;
  ASSERT_EQ(swMssidCliSetConfig(&set), 0);
  EXPECT_EQ(producerLines(),
            "ssid \"a \\\"b\\\"\\\\c\\x01\xc3\xa9\" dot11radio 1/1/1|hide-ssid|vlan 7|portal enable|"
            "client-isolation enable|bandwidth enable up 10 down 20|"
            "security wpa-radius version wpa encryption tkip ip 192.168.0.100 port 0 secret \"sec ret\" gtk-rekey 30|"
            "status disable|#|");
}

TEST_F(Mssid, StationTableIsCappedAndNamesSsidAndRadio) {
  MssidConfig a = fresh(0x20, "sta-a");
  ASSERT_EQ(swMssidAddConfig(&a), 0);
  MssidConfig b = fresh(0x50, "sta-b");
  ASSERT_EQ(swMssidAddConfig(&b), 0);
  MssidConfig c = fresh(0x50, "sta-c");
  ASSERT_EQ(swMssidAddConfig(&c), 0);
  MssidConfig d = fresh(0x20, "sta-d");
  ASSERT_EQ(swMssidAddConfig(&d), 0);
  ASSERT_EQ(swMssidDisable(&d), 0);
  // The whole table's room. Were it 256, each SSID would get 256 / 3 + 2 = 87 stations and the
  // three enabled ones 261, five more than fit.
  const int room = getRadioMaxSta() * getRadioNum();
  // Enough stations that the enabled SSIDs hold more than the table's room.
  const int per = room / 3 + 2;
  // A disabled SSID's BSS brought up behind the module's back still gives no rows.
  std::string script = std::string("wl -i ") + d.bssif + " bss up || exit 1\n";
  for (const MssidConfig* s : {&a, &b, &c, &d})
    for (int i = 0; i < per; ++i) {
      char mac[32];
      // The address holds the radio and the counter but not the SSID, so b and c get the same
      // stations. They have to be listed once for each BSS, and a row is told apart by its
      // interface.
      snprintf(mac, sizeof mac, "02:00:%02x:00:%02x:%02x", s->vapID >> 8, i >> 8, i & 0xff);
      // Each command ends the script on failure, so a station that could not be added fails the
      // test here and not as a wrong count later.
      script += std::string("wlsim sta add ") + s->bssif + " " + mac + " >/dev/null || exit 1\n";
    }
  ASSERT_EQ(system(script.c_str()), 0);
  auto table = mssidStaTableNew(room);
  ASSERT_EQ(swMssidGetStaTable(table.get()), 0);
  EXPECT_EQ(table->count, static_cast<uint32_t>(room));
  for (uint32_t i = 0; i < table->count; ++i) {
    const MssidStaRecord& r = table->row[i];
    // Rows come SSID by SSID: the first `per` belong to a, the next `per` to b and the rest to c,
    // whose rows are the ones cut off. With a room of 256 and 87 each, c keeps 82.
    const MssidConfig& want = i < static_cast<uint32_t>(per) ? a : i < 2u * per ? b : c;
    EXPECT_STREQ(r.essid, want.essid) << i;
    EXPECT_EQ(r.radioID, want.radioID) << i;
    EXPECT_STREQ(r.ifname, want.bssif) << i;
  }
  auto status = mssidStatusTableNew(16);
  ASSERT_EQ(swMssidGetStatusTable(status.get()), 0);
  ASSERT_EQ(status->count, 4u);
  // The status table is not bound by that room: c counts all its stations, and the disabled d has
  // a row with its count as well.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(status->row[i].staNum, static_cast<uint32_t>(per)) << i;
}

TEST_F(Mssid, EightThreadsKeepCountsAndVapMasksConsistent) {
  constexpr int kThreads = 8, kRounds = 4;
  // Counts failed reads. Refused adds are left out, since a full radio is a valid outcome.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      // Even threads work on 0x20 and odd ones on 0x50, so several threads compete for the indexes
      // of one radio.
      const uint8_t radio = t % 2 ? 0x50 : 0x20;
      for (int round = 0; round < kRounds; ++round) {
        char name[33];
        // Thread and round make each name different, so an add is not refused for a name clash.
        snprintf(name, sizeof name, "t%d-%d", t, round);
        MssidConfig s = fresh(radio, name);
        if (t % 4 == 3) {  // readers
          auto all = mssidTableNew(16);
          if (swMssidGetTable(getRadioNum(), all.get()) != 0 || all->count > 16) ++failures;
          auto sta = mssidStaTableNew(getRadioMaxSta() * getRadioNum());
          if (swMssidGetStaTable(sta.get()) != 0) ++failures;
          continue;
        }
        if (swMssidAddConfig(&s) != 0) continue;  // a full radio may refuse
        MssidConfig stored = s;
        stored.vlan = static_cast<uint16_t>(40 + t);
        swMssidSetConfig(&stored);
        // Rounds 0 and 2 delete what they added, so indexes are freed and taken again while other
        // threads are adding.
        if (round % 2 == 0) swMssidDelConfigByKey(s.key);
      }
    });
  }
  // The checks below compare separate reads of the module, which agree only when no thread is
  // still changing it.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Threads 3 and 7 read, and the other six keep at most the SSIDs of rounds 1 and 3 when their
  // deletes succeed, so twelve at the most fit the 16 rows.
  auto all = mssidTableNew(16);
  ASSERT_EQ(swMssidGetTable(getRadioNum(), all.get()), 0);
  std::set<uint32_t> keys;
  int total = 0;
  for (uint8_t radio : {0x20, 0x50}) {
    uint32_t mask = 0;
    int num = 0;
    ASSERT_EQ(ucMssidRadioState(radio, &mask, &num), 0);
    uint32_t want = 0;
    for (int i = 0; i < all->count; ++i)
      if (all->row[i].radioID == radio) want |= 1u << (all->row[i].vapID & 0xff);
    EXPECT_EQ(mask, want) << "every index held by a stored SSID, no other";
    EXPECT_EQ(__builtin_popcount(mask), num);
    total += num;
  }
  // Each SSID has to be counted by exactly one of the two radios.
  EXPECT_EQ(total, all->count);
  for (int i = 0; i < all->count; ++i) EXPECT_TRUE(keys.insert(all->row[i].key).second) << "keys unique";
}

TEST_F(Mssid, TheAuthenticatorGetsItsSecond) {
  MssidConfig s = fresh(0x20, "timed");
  // Takes the suite's 0 away for this one add. It is put back before the check, so other tests do
  // not have to wait.
  setenv("AP_MSSID_AUTH_WAIT_MS", "", 1);
  // A steady clock, so a change of the system time during the add cannot distort the measured
  // wait.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(swMssidAddConfig(&s), 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  setenv("AP_MSSID_AUTH_WAIT_MS", "0", 1);
  EXPECT_GE(elapsed, std::chrono::seconds(1)) << "a lower bound only";
}

}  // namespace
