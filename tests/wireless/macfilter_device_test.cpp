// The MAC filter inside a fresh device, in-process as core runs it: the driver
// rules against the simulated chipset and its command log, bindings that follow
// the SSIDs, the 5 GHz flag, clear, stations refused by a list, and the names of
// the three roads with the refusals of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/notify_events.h"
#include "core/network/netif_ops.h"
#include "core/wireless/macfilter.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/notify.h"
#include "platform/rt/syslog_sink.h"
#include "tests/support/test_util.h"
#include "tests/wireless/imi_capture.h"

namespace {

constexpr const char* kCommandsLog = "/tmp/log/commands.log";
// Lower case with colons, the form in which the command log and the chipset print addresses, so
// the tests can compare them as plain text.
constexpr const char* A = "02:00:00:00:0a:01";
constexpr const char* B = "02:00:00:00:0b:02";
constexpr const char* C = "02:00:00:00:0c:03";

// Held for each access to gLogs, so that a message logged on another thread cannot collide with a
// test reading the list.
std::mutex gMutex;
std::vector<std::pair<uint32_t, std::string>> gLogs;

void recordLog(const SyslogEntry& e) {
  std::lock_guard lock(gMutex);
  gLogs.emplace_back(e.logId, e.message);
}
// Returns copies in order of arrival, so a caller can compare them after the lock is released.
std::vector<std::string> logsOf(uint32_t id) {
  std::lock_guard lock(gMutex);
  std::vector<std::string> out;
  for (const auto& [logId, text] : gLogs)
    if (logId == id) out.push_back(text);
  return out;
}

// Reads one value from the simulator's state of an interface. The line feed put in front lets a
// key on the very first line match, and searching for it with the key prevents a match inside a
// longer key. "?" means the key is missing, while "" is an empty value such as a list without
// addresses.
std::string vapValue(const char* ifname, const std::string& key) {
  const std::string all = "\n" + testutil::runCommand(std::string("wlsim vap ") + ifname + " 2>&1");
  const size_t at = all.find("\n" + key + "=");
  if (at == std::string::npos) return "?";
  // Skips the line feed, the key and the "=": for "macmode" that is 7 + 2 = 9 characters.
  const size_t from = at + key.size() + 2;
  return all.substr(from, all.find('\n', from) - from);
}
std::string modeOf(const char* ifname) { return vapValue(ifname, "macmode"); }
std::string listOf(const char* ifname) { return vapValue(ifname, "maclist"); }

std::vector<std::string> commandLines() {
  std::vector<std::string> out;
  std::istringstream in(testutil::readFile(kCommandsLog));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}
size_t commandCount() { return commandLines().size(); }
// A mark is a line count taken earlier. Limiting it to the present size keeps the range valid if
// the log has become shorter, and the result is then empty.
std::vector<std::string> commandsSince(size_t mark) {
  auto all = commandLines();
  return std::vector<std::string>(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
}
// Compares whole lines, so "wl -i eth1 mac none" does not count a command that merely contains it.
size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// An SSID with default settings that is not added yet; bssif is known only after swMssidAddConfig
// has run on it.
MssidConfig fresh(uint8_t radioID, const char* name) {
  MssidConfig s{};
  s.radioID = radioID;
  snprintf(s.essid, sizeof s.essid, "%s", name);
  EXPECT_EQ(swMssidConfigSetDefault(&s), 0);
  return s;
}

// Creates a list and returns the id the store gave it. The addresses go in one by one in the order
// written, which is also the order the chipset list is checked in.
int32_t addList(const char* name, std::initializer_list<const char*> macs) {
  int32_t id = 0;
  EXPECT_EQ(swMacListAdd(&id, name), 0) << name;
  for (const char* m : macs) {
    MacFilterEntry e{};
    e.listId = id;
    EXPECT_TRUE(macFilterReadMac(m, e.mac));
    EXPECT_EQ(swMacListAddMacAddress(&e), 0) << m;
  }
  return id;
}

// The list is named, not numbered: listId stays 0 and the call finds the list by its name. Action
// 1 allows only the listed stations and shows as macmode 2; action 0 denies them and shows as
// macmode 1.
int bind(const char* ssid, uint8_t radio, const char* list, int32_t action) {
  MacFilterAssoc a{};
  snprintf(a.ssid, sizeof a.ssid, "%s", ssid);
  snprintf(a.listName, sizeof a.listName, "%s", list);
  a.radioId = radio;
  a.action = action;
  return swMacListBandVap(&a);
}
// Gives no list name, since an SSID has one binding at most; the name in the log message comes
// from the stored record.
int unbind(const char* ssid, uint8_t radio, int32_t action) {
  MacFilterAssoc a{};
  snprintf(a.ssid, sizeof a.ssid, "%s", ssid);
  a.radioId = radio;
  a.action = action;
  return swMacListUnBandVap(&a);
}
// What the store holds, as opposed to modeOf and listOf, which ask the chipset. If there is no
// record, the test fails and gets an empty one.
MacFilterAssoc stored(const char* ssid, uint8_t radio) {
  MacFilterAssoc a{};
  EXPECT_EQ(ucMacFilterGetAssociation(ssid, radio, &a), 0) << ssid;
  return a;
}

struct Param {
  const char* name;
  const char* text;  // nullptr: the number
  int32_t num;
};
// Passes texts and numbers as parameters of one call. Texts built inside the call's own argument
// list remain valid, because temporaries live until the whole expression ends.
std::string call(const char* name, std::initializer_list<Param> ps, int* rc) {
  imi_param_t p;
  imi_param_clear(&p);
  for (const Param& x : ps) {
    if (x.text != nullptr) {
      // A text longer than an ordinary string parameter can hold goes in by the jumbo setter.
      if (strlen(x.text) > IMI_STR_MAX)
        imi_param_set_jumbo_str(&p, x.name, x.text);
      else
        imi_param_set_str(&p, x.name, x.text);
    } else {
      imi_param_set_int(&p, x.name, x.num);
    }
  }
  return wltest::callCaptured(name, &p, rc);
}

class MacFilter : public ::testing::Test {
 protected:
  // Runs once, as startImi allows only one call a process. The sink is set first so that messages
  // of the inits are caught too, and the filter's init comes after that of the SSID module, whose
  // SSIDs its bindings follow.
  static void SetUpTestSuite() {
    setenv("AP_MSSID_AUTH_WAIT_MS", "0", 1);
    syslogSetSink(recordLog);
    ASSERT_EQ(wltest::startImi([] {}), 0);
    ASSERT_EQ(swRegionInit(), 0);
    ASSERT_EQ(swRadioModuleInit(), 0);
    ASSERT_EQ(swNetifInit(), 0);
    ASSERT_EQ(mssidModuleInit(), 0);
    ASSERT_EQ(swMacFilterInit(), 0);
  }
  // Detaches the sink while gLogs still exists, so that a message logged during exit cannot reach
  // a destroyed list.
  static void TearDownTestSuite() { syslogSetSink(nullptr); }
  void SetUp() override {
    // The SSIDs go first: deleting them must also drop their associations, which the count below
    // proves before new SSIDs are added.
    ASSERT_EQ(swMssidClearCfg(), 0);
    ASSERT_EQ(swMacFilterClearAll(), 0);
    ASSERT_EQ(swMacFilterSetEnable(0), 0);
    ASSERT_EQ(ucMacFilterAssocCount(), 0) << "every SSID's deletion dropped its association";
    MssidConfig office = fresh(0x20, "office"), guest = fresh(0x50, "guest");
    ASSERT_EQ(swMssidAddConfig(&office), 0);
    ASSERT_EQ(swMssidAddConfig(&guest), 0);
    // The tests name eth1 and eth2 directly, so a different assignment has to stop them here.
    ASSERT_STREQ(office.bssif, "eth1");
    ASSERT_STREQ(guest.bssif, "eth2");
    std::lock_guard lock(gMutex);
    // Comes last, so that messages from the set-up do not count in a test.
    gLogs.clear();
  }
};

TEST_F(MacFilter, BindingFollowsTheSwitchAndTheAction) {
  addList("L", {A});
  EXPECT_EQ(modeOf("eth1"), "0") << "a new SSID starts unfiltered";

  // Off: the list is loaded, the mode stays 0.
  size_t mark = commandCount();
  // Action 1 would mean mode 2, but the switch is still off, so only the address list reaches the
  // chipset.
  ASSERT_EQ(bind("office", 0x20, "L", 1), 0);
  auto cmds = commandsSince(mark);
  // A load first empties the chipset's list, so one "mac none" stands for one load.
  EXPECT_EQ(countOf(cmds, "wl -i eth1 mac none"), 1u);
  EXPECT_EQ(countOf(cmds, "wl -i eth1 macmode 2"), 0u);
  EXPECT_EQ(listOf("eth1"), A);
  EXPECT_EQ(modeOf("eth1"), "0");
  EXPECT_EQ(logsOf(0x60e20009), std::vector<std::string>{"Associate Mac list L with Ssid office."});

  // On: mode 2, no reload.
  mark = commandCount();
  // The list was loaded when it was bound, so switching on needs only the mode.
  ASSERT_EQ(swMacFilterSetEnable(1), 0);
  cmds = commandsSince(mark);
  EXPECT_EQ(countOf(cmds, "wl -i eth1 mac none"), 0u);
  EXPECT_EQ(modeOf("eth1"), "2");
  EXPECT_EQ(modeOf("eth2"), "0") << "an unbound SSID stays off";
  EXPECT_EQ(swMacFilterIfnameIsFiltered("eth1"), 1);
  EXPECT_EQ(swMacFilterIfnameIsFiltered("eth2"), 0);

  // The same binding again does nothing.
  mark = commandCount();
  ASSERT_EQ(bind("office", 0x20, "L", 1), 0);
  // Not a single command may appear, and the message count stays at one, so a repeated binding
  // stops before both the driver and the log.
  EXPECT_TRUE(commandsSince(mark).empty());
  EXPECT_EQ(logsOf(0x60e20009).size(), 1u);

  // The other action changes the mode and reloads.
  mark = commandCount();
  // Going from allow to deny takes the mode from 2 to 1.
  ASSERT_EQ(bind("office", 0x20, "L", 0), 0);
  cmds = commandsSince(mark);
  EXPECT_EQ(countOf(cmds, "wl -i eth1 macmode 1"), 1u);
  EXPECT_EQ(countOf(cmds, "wl -i eth1 mac none"), 1u);
  EXPECT_EQ(modeOf("eth1"), "1");
  EXPECT_EQ(listOf("eth1"), A);

  // Unbinding: mode 0 while on, an empty list, the old name in the log.
  ASSERT_EQ(unbind("office", 0x20, 0), 0);
  EXPECT_EQ(modeOf("eth1"), "0");
  EXPECT_EQ(listOf("eth1"), "");
  EXPECT_EQ(logsOf(0x60e2000a), std::vector<std::string>{"Unassociate Mac list L with Ssid office."});
  EXPECT_EQ(swMacFilterIfnameIsFiltered("eth1"), 0);
  // An unbound SSID with another action: stored, logged with "++++".
  ASSERT_EQ(unbind("office", 0x20, 1), 0);
  EXPECT_EQ(stored("office", 0x20).action, 1);
  EXPECT_EQ(logsOf(0x60e2000a).back(), "Unassociate Mac list ++++ with Ssid office.");

  // Refusals change nothing.
  EXPECT_EQ(bind("office", 0x20, "nosuch", 1), -1);
  EXPECT_EQ(bind("nosuch", 0x20, "L", 1), -1);
  EXPECT_STREQ(stored("office", 0x20).listName, "++++");
}

TEST_F(MacFilter, AddressChangesReachEveryBoundSsid) {
  const int32_t id = addList("L", {A});
  ASSERT_EQ(bind("office", 0x20, "L", 0), 0);
  // One list bound on both radios, so every change below has to show on eth1 and eth2.
  ASSERT_EQ(bind("guest", 0x50, "L", 0), 0);
  ASSERT_EQ(swMacFilterSetEnable(1), 0);

  size_t mark = commandCount();
  MacFilterEntry e{};
  e.listId = id;
  ASSERT_TRUE(macFilterReadMac(B, e.mac));
  // Fills in e.id, which the copies below keep and which the deletion later uses on its own.
  ASSERT_EQ(swMacListAddMacAddress(&e), 0);
  auto cmds = commandsSince(mark);
  // A new address is sent by itself, once for each bound interface.
  EXPECT_EQ(countOf(cmds, std::string("wl -i eth1 mac ") + B), 1u);
  EXPECT_EQ(countOf(cmds, std::string("wl -i eth2 mac ") + B), 1u);
  EXPECT_EQ(listOf("eth1"), std::string(A) + " " + B);
  EXPECT_EQ(listOf("eth2"), std::string(A) + " " + B);

  // A change to an address the list holds: refused, the lists unchanged.
  MacFilterEntry clash = e;
  ASSERT_TRUE(macFilterReadMac(A, clash.mac));
  mark = commandCount();
  EXPECT_EQ(swMacListModifyMacAddress(&clash), -1);
  EXPECT_TRUE(commandsSince(mark).empty());
  EXPECT_EQ(listOf("eth1"), std::string(A) + " " + B);

  // A change to a new address reloads both.
  MacFilterEntry moved = e;
  ASSERT_TRUE(macFilterReadMac(C, moved.mac));
  ASSERT_EQ(swMacListModifyMacAddress(&moved), 0);
  // The new address takes the place of the old one, so the order of the list stays.
  EXPECT_EQ(listOf("eth1"), std::string(A) + " " + C);
  EXPECT_EQ(listOf("eth2"), std::string(A) + " " + C);

  // Deleting by id alone empties and reloads both (the reload empties once more
  // before its load), and logs the address.
  MacFilterEntry gone{};
  gone.id = moved.id;
  mark = commandCount();
  ASSERT_EQ(swMacListDelMacAddress(&gone), 0);
  cmds = commandsSince(mark);
  EXPECT_EQ(countOf(cmds, "wl -i eth1 mac none"), 2u);
  EXPECT_EQ(countOf(cmds, "wl -i eth2 mac none"), 2u);
  EXPECT_EQ(listOf("eth1"), A);
  EXPECT_EQ(listOf("eth2"), A);
  EXPECT_EQ(logsOf(0x60e20008), std::vector<std::string>{"Delet Mac address 02-00-00-00-0c-03 from Mac list L."});

  // Deleting the bound list: mode 0 and empty lists everywhere, even while off.
  ASSERT_EQ(swMacFilterSetEnable(0), 0);
  // With the switch off the mode is 0 already, but the addresses are still loaded, so the deletion
  // has to empty them all the same.
  ASSERT_EQ(swMacListDel(id), 0);
  for (const char* ifname : {"eth1", "eth2"}) {
    EXPECT_EQ(modeOf(ifname), "0") << ifname;
    EXPECT_EQ(listOf(ifname), "") << ifname;
  }
  const MacFilterAssoc office = stored("office", 0x20);
  EXPECT_STREQ(office.listName, "++++");
  // The binding falls back to "++++" and id 0, so no record points to a list that is gone.
  EXPECT_EQ(office.listId, 0);
  EXPECT_EQ(logsOf(0x60e10006), std::vector<std::string>{"Mac list L delete successfully."});
}

TEST_F(MacFilter, BindingsFollowTheSsidsAndTheBand) {
  addList("L", {A});
  ASSERT_EQ(bind("office", 0x20, "L", 1), 0);
  ASSERT_EQ(bind("guest", 0x50, "L", 1), 0);

  MssidConfig office{};
  office.radioID = 0x20;
  snprintf(office.essid, sizeof office.essid, "office");
  // Looks the SSID up by radio and name and fills in the rest, so that the change below sends a
  // complete record in which only the name differs.
  ASSERT_EQ(swMssidGetConfigByEssid(&office), 0);
  snprintf(office.essid, sizeof office.essid, "renamed");
  ASSERT_EQ(swMssidSetConfig(&office), 0);
  EXPECT_STREQ(stored("renamed", 0x20).listName, "L");

  // The association goes with the SSID. Adding one of the same name later starts unbound and
  // unfiltered, so an old binding cannot come back unnoticed.
  ASSERT_EQ(swMssidDelConfigByEssid(0x50, "guest"), 0);
  MacFilterAssoc a{};
  EXPECT_EQ(ucMacFilterGetAssociation("guest", 0x50, &a), -1);
  MssidConfig again = fresh(0x50, "guest");
  ASSERT_EQ(swMssidAddConfig(&again), 0);
  EXPECT_STREQ(stored("guest", 0x50).listName, "++++");
  EXPECT_EQ(modeOf(again.bssif), "0");

  // Event 40: the 5 GHz bindings leave the web reply while the band is unsupported.
  int rc = 0;
  // Tells whether the web reply mentions each band, 2.4 GHz first. At this point both bands have
  // an SSID.
  auto bands = [&] {
    const std::string out = call("imi_HttpMacFilterGetAssoc", {}, &rc);
    return std::make_pair(out.find("\"2.4GHz\"") != std::string::npos, out.find("\"5GHz\"") != std::string::npos);
  };
  EXPECT_EQ(bands(), std::make_pair(true, true));
  RadioChangeEvent ev{BAND_UNSUPPORTED, 0x50};
  // The flag is read right after the call, so the handler has to have finished when notify_call
  // returns.
  notify_call(NOTIFY_WLAN_RADIO_CHANGE, &ev, sizeof ev);
  EXPECT_EQ(swMacFilter5gAvailable(), 0);
  EXPECT_EQ(bands(), std::make_pair(true, false));
  // The same event type for radio 0x20: the handler has to look at the radio as well as the type.
  RadioChangeEvent other{BAND_UNSUPPORTED, 0x20};
  notify_call(NOTIFY_WLAN_RADIO_CHANGE, &other, sizeof other);
  EXPECT_EQ(swMacFilter5gAvailable(), 0) << "2.4 GHz events are not ours";
  ev.type = BAND_SUPPORTED;
  notify_call(NOTIFY_WLAN_RADIO_CHANGE, &ev, sizeof ev);
  EXPECT_EQ(bands(), std::make_pair(true, true));

  // Short or unknown payloads change nothing.
  notify_call(NOTIFY_WLAN_SSID, &ev, sizeof ev);
  WlanSsidEvent odd{};
  // The size is right this time, but the type is unknown.
  odd.type = 9;
  notify_call(NOTIFY_WLAN_SSID, &odd, sizeof odd);
  // Still the two records of "renamed" and "guest".
  EXPECT_EQ(ucMacFilterAssocCount(), 2);
}

TEST_F(MacFilter, ClearAllDeletesEveryListAndKeepsTheBindingsActions) {
  for (const char* n : {"one", "two", "three"}) addList(n, {A});
  ASSERT_EQ(bind("office", 0x20, "two", 1), 0);
  ASSERT_EQ(swMacFilterSetEnable(1), 0);
  // Clears while the switch is on and one of the three lists is bound. Each list logs its own
  // deletion, hence three messages.
  ASSERT_EQ(swMacFilterClearAll(), 0);
  EXPECT_EQ(logsOf(0x60e10006).size(), 3u);
  EXPECT_EQ(ucMacFilterListCount(), 0);
  const MacFilterAssoc office = stored("office", 0x20);
  EXPECT_STREQ(office.listName, "++++");
  // The stored action is still allow, but the mode is 0: an allow filter with an empty list would
  // refuse every station.
  EXPECT_EQ(office.action, 1);
  EXPECT_EQ(modeOf("eth1"), "0");
  int32_t on = 0;
  swMacFilterGetEnable(&on);
  EXPECT_EQ(on, 1) << "the switch stays";
}

TEST_F(MacFilter, ListsDisconnectTheStationsTheyRefuse) {
  const struct {
    const char* what;
    const char* listed;
    int32_t action;
  } cases[] = {{"deny B", B, 0}, {"allow A", A, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both rows run within one SetUp, so each has to remove the list and switch the filter off
    // itself; a filter still on could refuse the stations added next.
    swMacFilterClearAll();
    swMacFilterSetEnable(0);
    for (const char* m : {A, B}) {
      // Clears away a station left by the previous row. The result is not checked, as in the first
      // row there is none to delete.
      testutil::runCommand(std::string("wlsim sta del eth1 ") + m + " 2>&1");
      // The shell prints the exit status, so "0\n" means that the station was added.
      ASSERT_EQ(testutil::runCommand(std::string("wlsim sta add eth1 ") + m + " >/dev/null 2>&1; echo $?"), "0\n");
    }
    addList("L", {c.listed});
    ASSERT_EQ(bind("office", 0x20, "L", c.action), 0);
    // Both stations are connected until here; switching on must disconnect the one that the list
    // refuses.
    ASSERT_EQ(swMacFilterSetEnable(1), 0);
    // Both rows end alike: denying B and allowing only A each leave A connected and remove B.
    EXPECT_EQ(vapValue("eth1", "stations"), "1");
    const std::string all = testutil::runCommand("wlsim vap eth1");
    EXPECT_NE(all.find(std::string("sta=") + A), std::string::npos) << all;
    EXPECT_EQ(all.find(std::string("sta=") + B), std::string::npos) << all;
  }
}

// The names of the three roads in this process, with the refusals of bad input.
TEST_F(MacFilter, WebNamesAnswerWithTheStoreAndReportRefusals) {
  int rc = 0;
  std::string out = call("imi_HttpMacFilterAddMacList", {{"newMacList", R"({"maclistName":"L1"})"}}, &rc);
  EXPECT_EQ(rc, MACFILTER_WEB_APPLIED);
  EXPECT_NE(out.find("\"listName\":\t\"L1\""), std::string::npos) << out;
  // Forty characters go in. The reply holds the first 32 between quotes and no run of 33, so the
  // name was cut to 32 and not refused.
  const std::string n40(40, 'n');
  out = call("imi_HttpMacFilterAddMacList", {{"newMacList", ("{\"maclistName\":\"" + n40 + "\"}").c_str()}}, &rc);
  EXPECT_NE(out.find("\"" + std::string(32, 'n') + "\""), std::string::npos) << out;
  EXPECT_EQ(out.find(std::string(33, 'n')), std::string::npos);

  // A ninth list: the eight lists, success false with the store's code.
  for (int i = 3; i <= 8; ++i)
    call("imi_HttpMacFilterAddMacList", {{"newMacList", ("{\"maclistName\":\"x" + std::to_string(i) + "\"}").c_str()}},
         &rc);
  // L1, the cut name and x3 to x8 make eight lists, the maximum.
  out = call("imi_HttpMacFilterAddMacList", {{"newMacList", R"({"maclistName":"ninth"})"}}, &rc);
  // 0 and not MACFILTER_WEB_APPLIED: the request was answered, but nothing was changed.
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("\"success\":\tfalse"), std::string::npos) << out;
  EXPECT_NE(out.find("\"error\":\t-3"), std::string::npos) << out;
  EXPECT_NE(out.find("\"max_rules\":\t8"), std::string::npos) << out;
  EXPECT_EQ(logsOf(0x40e0000b), std::vector<std::string>{"Mac list number has reached maximum."});

  // The address goes in with colons and comes back with dashes.
  out = call("imi_HttpMacFilterAddMacAddr", {{"newMacAddr", R"({"listName":"L1","mac_addr":"02:00:00:00:0a:01"})"}}, &rc);
  EXPECT_EQ(rc, MACFILTER_WEB_APPLIED);
  EXPECT_NE(out.find("\"mac\":\t\"02-00-00-00-0a-01\""), std::string::npos) << out;
  // An empty list name still gets a full reply, with no addresses and the limit of 500 for a list.
  out = call("imi_HttpMacFilterGetMacAddr", {{"macListName", ""}}, &rc);
  EXPECT_NE(out.find("\"data\":\t[]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"max_rules\":\t500"), std::string::npos) << out;

  // The association text: the record without its line feed is ignored; "5GHz" is 0x50.
  out = call("imi_HttpMacFilterSetAssoc", {{"association", "guest\nL1\n1\n5GHz\noffice\nL1\n1\n2.4GHz"}}, &rc);
  EXPECT_EQ(rc, MACFILTER_WEB_APPLIED);
  EXPECT_STREQ(stored("guest", 0x50).listName, "L1");
  EXPECT_STREQ(stored("office", 0x20).listName, "++++");

  // Bad input: no reply or success false, and nothing changes.
  const MacFilterView before = swMacFilterSnapshot();
  // Rows with -1 print nothing, and that is so for all CLI and controller names. The web rows with
  // 0 print a reply that says success false. The parameter lists live as long as the array,
  // because its members are initialized directly from braces.
  const struct {
    const char* name;
    std::initializer_list<Param> params;
    int rc;
    bool replies;
  } bad[] = {
      {"imi_HttpMacFilterAddMacList", {{"newMacList", "{"}}, -1, false},
      {"imi_HttpMacFilterAddMacList", {{"newMacList", R"({"name":"x"})"}}, -1, false},
      {"imi_HttpMacFilterAddMacList", {{"newMacList", R"({"maclistName":5})"}}, -1, false},
      {"imi_HttpMacFilterModifyMacList", {{"macListId", nullptr, 1}, {"newMacList", "[]"}}, -1, false},
      {"imi_HttpMacFilterAddMacAddr", {{"newMacAddr", R"({"listName":"L1"})"}}, -1, false},
      {"imi_HttpMacFilterAddMacAddr", {{"newMacAddr", R"({"listName":"none","mac_addr":"02:00:00:00:00:01"})"}}, -1,
       false},
      {"imi_HttpMacFilterAddMacAddr", {{"newMacAddr", R"({"listName":"L1","mac_addr":"02:00:00:00:00"})"}}, 0, true},
      {"imi_HttpMacFilterAddMacAddr", {{"newMacAddr", R"({"listName":"L1","mac_addr":"02:00:00:00:0a:01"})"}}, 0,
       true},
      {"imi_HttpMacFilterModifyMacAddr",
       {{"macAddrId", nullptr, 99}, {"newMacAddr", R"({"listName":"L1","mac_addr":"02:00:00:00:00:09"})"}}, 0, true},
      {"imi_HttpMacFilterDelMacAddr", {{"macAddrId", nullptr, 99}}, 0, true},
      {"imi_HttpMacFilterDelMacList", {{"macListId", nullptr, 99}}, 0, true},
      {"imi_HttpMacFilterModifyMacList", {{"macListId", nullptr, 1}, {"newMacList", R"({"maclistName":"x3"})"}}, 0,
       true},
      {"imi_HttpMacFilterSetAssoc", {{"association", "office\nnosuch\n1\n2.4GHz\n"}}, 0, true},
      {"imi_HttpMacFilterSetAssoc", {{"association", "office\nL1\n1\n6GHz\n"}}, 0, true},
      {"imi_Cli_MacFilterAddMacList", {{"maclistName", "L1"}}, -1, false},
      {"imi_Cli_MacFilterMacListAddMacAddr", {{"maclistName", "L1"}, {"macAddr", "zz:00:00:00:00:01"}}, -1, false},
      {"imi_Cli_MacFilterMacListAddMacAddr", {{"maclistName", "none"}, {"macAddr", A}}, -1, false},
      {"imi_Cli_MacFilterMacListDelMacAddr", {{"maclistName", "L1"}, {"macAddr", B}}, -1, false},
      {"imi_Cli_MacFilterAssociation",
       {{"macListName", "L1"}, {"ssid", "office"}, {"action", "maybe"}, {"band", "2.4GHz"}}, -1, false},
      {"imi_Cli_MacFilterAssociation",
       {{"macListName", "L1"}, {"ssid", "office"}, {"action", "allow"}, {"band", "6GHz"}}, -1, false},
      {"imi_Cli_MacFilterAssociation",
       {{"macListName", "nosuch"}, {"ssid", "office"}, {"action", "allow"}, {"band", "2.4GHz"}}, -1, false},
      {"imi_KeltocsMacFilterAddMacAddr", {{"macListName", "L1"}, {"macAddr", "02:00:00:00:00:0x"}}, -1, false},
      {"imi_KeltocsMacFilterAddMacAddr", {{"macListName", "none"}, {"macAddr", B}}, -1, false},
      {"imi_KeltocsMacFilterAddMacList", {{"macListName", "L1"}}, -1, false},
      {"imi_KeltocsMacFilterDelMacList", {{"macListName", "nosuch"}}, -1, false},
      {"imi_KeltocsMacFilterModifyMacAddr", {{"macListName", "L1"}, {"macAddr", B}, {"oldMacAddr", C}}, -1, false},
      {"imi_KeltocsMacFilterSetAssoc", {{"association", "office\nL1\nx\n5GHz\n"}}, -1, false},
  };
  for (const auto& c : bad) {
    // Names the failing row. The first parameter can be a number, whose text is null, and a null
    // pointer must not be added to a string.
    SCOPED_TRACE(std::string(c.name) + " " + (c.params.begin()->text ? c.params.begin()->text : ""));
    out = call(c.name, c.params, &rc);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(!out.empty(), c.replies) << out;
    if (c.replies) {
      EXPECT_NE(out.find("\"success\":\tfalse"), std::string::npos) << out;
    }
    const MacFilterView after = swMacFilterSnapshot();
    // The sizes must agree before the loop below uses an index on both snapshots.
    ASSERT_EQ(after.lists.size(), before.lists.size());
    // Compares whole records byte by byte, so a refused call may not even touch the bytes behind
    // the end of a name.
    for (size_t i = 0; i < after.lists.size(); ++i)
      EXPECT_EQ(memcmp(&after.lists[i], &before.lists[i], sizeof(MacFilterList)), 0);
    ASSERT_EQ(after.assocs.size(), before.assocs.size());
    for (size_t i = 0; i < after.assocs.size(); ++i)
      EXPECT_EQ(memcmp(&after.assocs[i], &before.assocs[i], sizeof(MacFilterAssoc)), 0);
  }
}

TEST_F(MacFilter, CliAndControllerNamesAndTheProducer) {
  int rc = 0;
  EXPECT_EQ(call("imi_Cli_MacFilterAddMacList", {{"maclistName", "staff"}}, &rc), "");
  EXPECT_EQ(rc, 0);
  // Four addresses, one more than the list display puts on a row. rc keeps the result of the last
  // call only.
  for (const char* m : {A, B, C, "02:00:00:00:0d:04"})
    call("imi_Cli_MacFilterMacListAddMacAddr", {{"maclistName", "staff"}, {"macAddr", m}}, &rc);
  EXPECT_EQ(rc, 0);
  // The quotation marks in this name test how it is written in the saved configuration.
  EXPECT_EQ(call("imi_KeltocsMacFilterAddMacList", {{"macListName", "odd \"name\""}, {"macListId", nullptr, 7}}, &rc),
            "");
  // Success is MACFILTER_WEB_APPLIED for the controller names but 0 for the CLI names.
  EXPECT_EQ(rc, MACFILTER_WEB_APPLIED);
  // Sent with dashes; the producer below writes it with colons.
  call("imi_KeltocsMacFilterAddMacAddr", {{"macListName", "odd \"name\""}, {"macAddr", "02-00-00-00-0e-05"}}, &rc);
  EXPECT_EQ(rc, MACFILTER_WEB_APPLIED);
  call("imi_Cli_MacFilterAssociation",
       {{"macListName", "staff"}, {"ssid", "office"}, {"action", "allow"}, {"band", "2.4GHz"}}, &rc);
  EXPECT_EQ(rc, 0);
  // Uses the same four-line record as the web name: action 0 is deny, and 5GHz selects radio 0x50.
  call("imi_KeltocsMacFilterSetAssoc", {{"association", "guest\nodd \"name\"\n0\n5GHz\n"}}, &rc);
  EXPECT_EQ(rc, MACFILTER_WEB_APPLIED);
  call("imi_Cli_MacFilterEnable", {{"enable", nullptr, 1}}, &rc);
  EXPECT_EQ(logsOf(0x50e00003).size(), 1u);
  // Allow on office gives mode 2 and deny on guest gives mode 1, whichever road made the binding.
  EXPECT_EQ(modeOf("eth1"), "2");
  EXPECT_EQ(modeOf("eth2"), "1");

  // Every list comes with its addresses before the first association, so that replaying the lines
  // in order finds a list before it is bound. Quotation marks inside a name get a backslash,
  // without which the name would end early.
  EXPECT_EQ(call("imi_Cli_MacFilterConfig_get", {{"config_type", nullptr, 1}}, &rc),
            "mac-filter enable|"
            "mac-filter mac-list \"staff\"|"
            "mac-filter mac-list \"staff\" mac-rules 02:00:00:00:0a:01|"
            "mac-filter mac-list \"staff\" mac-rules 02:00:00:00:0b:02|"
            "mac-filter mac-list \"staff\" mac-rules 02:00:00:00:0c:03|"
            "mac-filter mac-list \"staff\" mac-rules 02:00:00:00:0d:04|"
            "mac-filter mac-list \"odd \\\"name\\\"\"|"
            "mac-filter mac-list \"odd \\\"name\\\"\" mac-rules 02:00:00:00:0e:05|"
            "mac-filter mac-list \"staff\" association 2.4GHz \"office\" allow|"
            "mac-filter mac-list \"odd \\\"name\\\"\" association 5GHz \"guest\" deny|");
  EXPECT_EQ(rc, 0);
  call("imi_Cli_MacFilterConfig_get", {{"config_type", nullptr, 6}}, &rc);
  EXPECT_EQ(rc, -1);

  // This display is for reading and not for replay, so names appear without quotes or backslashes.
  EXPECT_EQ(call("imi_Cli_MacFilterShow", {}, &rc),
            "macfilter status:\n|\tenabled\n|maclist in system:\n|\t staff\n|\t odd \"name\"\n|"
            "association in system:\n|\t2.4GHz ssid:office-->staff in allow mode\n|"
            "\t5GHz ssid:guest-->odd \"name\" in deny mode\n|");
  // Three addresses fill a row, separated by tabs. The fourth stands alone on the next one, where
  // the two empty places still print their tabs.
  EXPECT_EQ(call("imi_Cli_MacFilterMacListShow", {{"maclistName", "staff"}}, &rc),
            "maclist staff info:\n|with 4 mac addresses in list\n|"
            "02:00:00:00:0a:01\t02:00:00:00:0b:02\t02:00:00:00:0c:03\n|02:00:00:00:0d:04\t\t\n|");

  // Changes and deletions on the CLI and controller roads.
  call("imi_Cli_MacFilterMacListModifyMacAddr", {{"maclistName", "staff"}, {"oldAddr", C}, {"newAddr", "02:00:00:00:0f:06"}},
       &rc);
  EXPECT_EQ(rc, 0);
  call("imi_KeltocsMacFilterDelMacAddr", {{"macListName", "staff"}, {"oldMacAddr", A}}, &rc);
  EXPECT_EQ(rc, MACFILTER_WEB_APPLIED);
  // The change put the new address where C was, and the deletion removed A from the front, so the
  // order is B, the new one, then the fourth.
  EXPECT_EQ(listOf("eth1"), std::string(B) + " 02:00:00:00:0f:06 02:00:00:00:0d:04");
  // oldListName finds the list and macListName is the new name. The SSID stays bound and its
  // record takes the new name, so the next call can unbind it as "crew".
  call("imi_KeltocsMacFilterModifyMacList", {{"macListName", "crew"}, {"oldListName", "staff"}}, &rc);
  EXPECT_EQ(rc, MACFILTER_WEB_APPLIED);
  EXPECT_STREQ(stored("office", 0x20).listName, "crew");
  call("imi_Cli_MacFilterUnassociation",
       {{"macListName", "crew"}, {"ssid", "office"}, {"action", "allow"}, {"band", "2.4GHz"}}, &rc);
  EXPECT_EQ(rc, 0);
  // The switch is still on; the mode drops to 0 because the SSID has no list any more.
  EXPECT_EQ(modeOf("eth1"), "0");
  // Prints one line for each list removed, in the order in which they were created.
  EXPECT_EQ(call("imi_Cli_MacFilterCleanAllList", {}, &rc), "maclist crew removed\n|maclist odd \"name\" removed\n|");
  EXPECT_EQ(ucMacFilterListCount(), 0);
  // The switch outlasts the removal of all lists. The SSIDs still exist, but without a list they
  // get no association line.
  EXPECT_EQ(call("imi_Cli_MacFilterShow", {}, &rc),
            "macfilter status:\n|\tenabled\n|maclist in system:\n|\tempty!\n|association in system:\n|");
}

}  // namespace
