// The schedule engine on the host: a test clock and a recording subscriber of
// event 45. The matcher and decision table, AP mode, the all-on restore, a
// cycle racing a switch-off, and the radio index of event 41.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/notify_events.h"
#include "core/monitoring/schedule.h"
#include "platform/rt/notify.h"

namespace {

// One received message. The type tells which fields count: for the whole-device types the SSID
// stays empty and the radio -1. The sending thread is kept so that the race case can tell a
// cycle's messages from those of a switch-off.
struct Sent {
  uint32_t type;
  std::string ssid;  // types 0 and 1
  int radio;
  std::thread::id from;
};

// Guards gSent, which two threads fill in the race case. gHook is not guarded: it is changed only
// while no other thread is sending.
std::mutex gMu;
std::condition_variable gCv;
std::vector<Sent> gSent;
void (*gHook)(const Sent&) = nullptr;

// Runs on the thread that sends the event, which the race case relies on. The message is stored
// and the lock released before the hook is called, because the hook takes gMu itself and would
// otherwise deadlock.
void record(void* payload, int len) {
  ASSERT_EQ(len, 40);
  ScheduleNotifyMsg m;
  memcpy(&m, payload, sizeof m);
  Sent s{m.type, "", -1, std::this_thread::get_id()};
  if (m.type <= SCHEDULE_SSID_ON) {
    // The length is bounded by 33, so a name that fills its field without a NUL is not read past
    // its end.
    s.ssid.assign(m.info.ssid_msg.ssid, strnlen(m.info.ssid_msg.ssid, 33));
    s.radio = m.info.ssid_msg.radioIndex;
  }
  {
    std::lock_guard lk(gMu);
    gSent.push_back(s);
  }
  gCv.notify_all();
  if (gHook) gHook(s);
}

// Copies out and empties in one locked step, so a call gives just what came since the last one.
// The cases also call it to throw away messages of their setup.
std::vector<Sent> takeSent() {
  std::lock_guard lk(gMu);
  return std::exchange(gSent, {});
}

const uint8_t kSelf[6] = {0x00, 0x1d, 0xaa, 0x01, 0x02, 0x03};

struct tm at(int wday, int h, int m, int s = 0) {
  struct tm t {};
  t.tm_wday = wday;  // 0 Sunday, 1 Monday ... 6 Saturday
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

// The engine keeps one store per process, so each case starts from a reset store, no hook and no
// recorded messages. Only the subscriber is registered once, for the whole suite.
class ScheduleEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { notify_reg(NOTIFY_WLAN_SCHEDULE, record, 10); }
  void SetUp() override {
    ASSERT_EQ(ucScheduleInit(), 0);
    ucScheduleResetForTest();
    gHook = nullptr;
    // Last, so that anything sent during the reset is not counted as the case's own.
    takeSent();
  }
  // Type 0 decides for each SSID, type 1 for the whole device.
  static void enable(uint32_t type) {
    const ScheduleBasic b{1, type};
    ASSERT_EQ(ucScheduleSetBasic(&b), 0);
  }
  // A profile of the given rules; gives its id.
  static int32_t profile(const char* name, std::vector<ScheduleRule> rules) {
    ScheduleProfile p{};
    strcpy(p.name, name);
    EXPECT_EQ(swScheduleAddProfile(&p), 0);
    // Rules are taken by value because each needs the id that the store gave the profile just
    // above.
    for (auto r : rules) {
      r.profileId = p.profileId;
      EXPECT_EQ(swScheduleAddRule(&r), 0);
    }
    return p.profileId;
  }
  // The association must exist before it can be edited: the add makes it from name and radio, the
  // edit then sets profile and action. A profileId of -1 means no profile.
  static void assoSsid(const char* ssid, uint32_t radio, int32_t profileId, uint32_t action) {
    ASSERT_EQ(ucScheduleAddSsid(ssid, radio), 0);
    ScheduleSsidAsso a{};
    strcpy(a.ssid, ssid);
    a.radio = radio;
    a.profileId = profileId;
    a.action = action;
    ASSERT_EQ(ucScheduleEditAssoSsid(&a), 0);
  }
};

// The end is exclusive: 8:00 to 18:00 still matches at 17:59:59 but not at 18:00:00.
ScheduleRule timed(uint32_t mask, int sh, int sm, int eh, int em) {
  ScheduleRule r{};
  r.dayMask = mask;
  r.dayOption = SCHEDULE_DAY_SELECT;
  r.startHour = static_cast<uint8_t>(sh), r.startMin = static_cast<uint8_t>(sm);
  r.endHour = static_cast<uint8_t>(eh), r.endMin = static_cast<uint8_t>(em);
  return r;
}
// The flag is needed besides the range: with an exclusive end, 0:00 to 23:59 alone would miss the
// last minute of the day, such as 23:59:59.
ScheduleRule allDay(uint32_t mask) {
  ScheduleRule r = timed(mask, 0, 0, 23, 59);
  r.allDay = 1;
  return r;
}

// The mask counts days backwards from tm_wday: Sunday is bit 0, Saturday bit 1 and Monday bit 6.
// For these days the bit is (7 - tm_wday) % 7, so Monday gives 6 and Saturday gives 1.
constexpr uint32_t kMon = 1u << 6, kSat = 1u << 1, kSun = 1u << 0;

// An SSID is on when "a rule matches" equals its action: Monday 9:00 inside 8:00-18:00 is a match,
// so action 1 gives on and action 0 gives off, and at 19:00 the two swap. One matching rule of
// several is enough. Without a profile, or with one that has no rules, the SSID is on whatever the
// action.
TEST_F(ScheduleEngineTest, DecisionTable) {
  // The same rule, once with a profile that has it and once reversed by action 0.
  const struct {
    const char* what;
    std::vector<ScheduleRule> rules;  // empty: a profile without rules
    bool hasProfile;
    struct tm now;
    uint32_t action;
    uint32_t want;
  } cases[] = {
      {"Mon 08:00:00 start inside", {timed(kMon, 8, 0, 18, 0)}, true, at(1, 8, 0, 0), 1, SCHEDULE_SSID_ON},
      {"Mon 17:59:59 inside", {timed(kMon, 8, 0, 18, 0)}, true, at(1, 17, 59, 59), 1, SCHEDULE_SSID_ON},
      {"Mon 18:00:00 end outside", {timed(kMon, 8, 0, 18, 0)}, true, at(1, 18, 0, 0), 1, SCHEDULE_SSID_OFF},
      {"Sun 12:00 other day", {timed(kMon, 8, 0, 18, 0)}, true, at(0, 12, 0), 1, SCHEDULE_SSID_OFF},
      {"action 0 reverses a match", {timed(kMon, 8, 0, 18, 0)}, true, at(1, 9, 0), 0, SCHEDULE_SSID_OFF},
      {"action 0 reverses a miss", {timed(kMon, 8, 0, 18, 0)}, true, at(1, 19, 0), 0, SCHEDULE_SSID_ON},
      {"10:30-10:30 never", {timed(0x7f, 10, 30, 10, 30)}, true, at(3, 10, 30), 1, SCHEDULE_SSID_OFF},
      {"all day at 23:59:59", {allDay(kMon)}, true, at(1, 23, 59, 59), 1, SCHEDULE_SSID_ON},
      {"all day at 00:00", {allDay(kMon)}, true, at(1, 0, 0), 1, SCHEDULE_SSID_ON},
      {"weekend rule on Saturday", {allDay(kSat | kSun)}, true, at(6, 12, 0), 1, SCHEDULE_SSID_ON},
      {"weekend rule on Sunday", {allDay(kSat | kSun)}, true, at(0, 12, 0), 1, SCHEDULE_SSID_ON},
      {"Sunday rule on Monday", {allDay(kSun)}, true, at(1, 0, 0), 1, SCHEDULE_SSID_OFF},
      {"Saturday rule on Sunday", {allDay(kSat)}, true, at(0, 0, 0), 1, SCHEDULE_SSID_OFF},
      {"second rule matches", {timed(kMon, 1, 0, 2, 0), timed(kMon, 8, 0, 9, 0)}, true, at(1, 8, 30), 1,
       SCHEDULE_SSID_ON},
      {"no profile", {}, false, at(1, 9, 0), 1, SCHEDULE_SSID_ON},
      {"no profile, action 0", {}, false, at(1, 9, 0), 0, SCHEDULE_SSID_ON},
      {"profile without rules", {}, true, at(1, 9, 0), 1, SCHEDULE_SSID_ON},
      {"profile without rules, action 0", {}, true, at(1, 9, 0), 0, SCHEDULE_SSID_ON},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row reuses the names "p" and "guest", so the store is emptied first. Enabling comes
    // after the reset so that the reset cannot undo it.
    ucScheduleResetForTest();
    enable(0);
    const int32_t id = c.hasProfile ? profile("p", c.rules) : -1;
    assoSsid("guest", 0, id, c.action);
    takeSent();
    swScheduleRunCycle(&c.now, kSelf);
    const auto sent = takeSent();
    // One SSID gives exactly one message, also when the answer is "on".
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, c.want);
    EXPECT_EQ(sent[0].ssid, "guest");
  }
}

// The store refuses such a rule; the matcher still never lets one run past midnight.
TEST(ScheduleMatcher, RangeThatEndsBeforeItStartsNeverMatches) {
  // All seven day bits are set, so a miss can only come from the hours. If the range wrapped,
  // 23:00 and 5:00 would match.
  const ScheduleRule r = timed(0x7f, 22, 0, 6, 0);
  for (int h = 0; h < 24; ++h)
    for (int m : {0, 59}) EXPECT_FALSE(swScheduleTimeInRule(at(3, h, m), r)) << h << ":" << m;
}

// Association "a" would be off at 12:00 under its 8:00-9:00 rule, so its "on" shows that the
// deleted profile no longer governs it. The second cycle shows that the state is sent each time,
// not only when it changes.
TEST_F(ScheduleEngineTest, UnknownAndDeletedProfilesGiveOnEveryCycle) {
  enable(0);
  const int32_t id = profile("gone", {timed(kMon, 8, 0, 9, 0)});
  assoSsid("a", 0, id, 1);
  assoSsid("b", 1, -1, 1);
  ScheduleProfile del{};
  del.profileId = id;
  ASSERT_EQ(swScheduleDelProfile(&del), 0);
  const struct tm now = at(1, 12, 0);
  for (int cycle = 0; cycle < 2; ++cycle) {
    swScheduleRunCycle(&now, kSelf);
    const auto sent = takeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, SCHEDULE_SSID_ON);
    EXPECT_EQ(sent[1].type, SCHEDULE_SSID_ON);
    EXPECT_EQ(sent[1].radio, 1);
  }
}

TEST_F(ScheduleEngineTest, NothingWhileOffOrWithoutTheTime) {
  // Without a profile this SSID would be sent as on in a running cycle, so silence below means
  // that the cycle decided nothing.
  assoSsid("a", 0, -1, 1);
  const struct tm now = at(1, 12, 0);
  swScheduleRunCycle(&now, kSelf);  // the schedule is off
  EXPECT_TRUE(takeSent().empty());
  enable(0);
  swScheduleRunCycle(nullptr, kSelf);  // the clock could not be read
  EXPECT_TRUE(takeSent().empty());
}

TEST_F(ScheduleEngineTest, ApModeSendsOneMessageForTheDeviceOnly) {
  enable(1);
  assoSsid("a", 0, -1, 1);
  const struct tm now = at(1, 12, 0);
  swScheduleRunCycle(&now, kSelf);
  EXPECT_TRUE(takeSent().empty());  // no AP association of the device

  // Another device's entry comes first, so the engine has to find its own by MAC and not just take
  // the first one.
  const uint8_t other[6] = {2, 2, 2, 2, 2, 2};
  ASSERT_EQ(ucScheduleAddAp(other), 0);
  ASSERT_EQ(ucScheduleAddAp(kSelf), 0);
  ScheduleApAsso a{};
  memcpy(a.mac, kSelf, 6);
  a.profileId = profile("day", {timed(kMon, 8, 0, 18, 0)});
  a.action = 1;
  ASSERT_EQ(ucScheduleEditAssoAp(&a), 0);
  // Monday 12:00 lies inside 8:00-18:00 and turns everything on; 20:00 lies outside and turns
  // everything off.
  const struct {
    struct tm now;
    uint32_t want;
  } cases[] = {{at(1, 12, 0), SCHEDULE_ALL_ON}, {at(1, 20, 0), SCHEDULE_ALL_OFF}};
  for (const auto& c : cases) {
    swScheduleRunCycle(&c.now, kSelf);
    const auto sent = takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, c.want);
  }
}

TEST_F(ScheduleEngineTest, SwitchingOffSendsOneAllOnBatch) {
  enable(0);
  assoSsid("a", 0, -1, 1);
  assoSsid("b", 1, -1, 0);
  // On to on is no switch-off, so nothing may be sent.
  const ScheduleBasic stillOn{1, 0};
  ASSERT_EQ(swScheduleSetBasic(&stillOn), 0);
  EXPECT_TRUE(takeSent().empty());
  const ScheduleBasic off{0, 0};
  ASSERT_EQ(swScheduleSetBasic(&off), 0);
  auto sent = takeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, SCHEDULE_SSID_ON);
  EXPECT_EQ(sent[0].ssid, "a");
  EXPECT_EQ(sent[1].type, SCHEDULE_SSID_ON);
  EXPECT_EQ(sent[1].radio, 1);

  enable(1);  // AP mode: one all-on, with or without an AP association
  const ScheduleBasic apOff{0, 1};
  // Type 1 is kept while switching off, and it selects the single whole-device message instead of
  // one per SSID.
  ASSERT_EQ(swScheduleSetBasic(&apOff), 0);
  sent = takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, SCHEDULE_ALL_ON);
}

// A switch-off that arrives while a cycle is sending its "off" messages: the
// restore must come after the whole cycle, so no "off" follows it.
TEST_F(ScheduleEngineTest, SwitchOffDuringACycleLeavesNothingOff) {
  enable(0);
  const int32_t id = profile("night", {timed(kMon, 1, 0, 2, 0)});
  for (const char* s : {"a", "b", "c", "d"}) assoSsid(s, 0, id, 1);  // every one "off" at noon
  // Static because gHook is a plain function pointer: its lambda cannot capture, so it can reach
  // only statics and globals.
  static std::thread switcher;
  static std::thread::id cycleThread;
  cycleThread = std::this_thread::get_id();
  gHook = [](const Sent& s) {
    // Acts on the cycle's first message only. Messages from the switch-off thread are skipped, and
    // once the thread has been started it stays joinable until the join below.
    if (s.from != cycleThread || switcher.joinable()) return;
    switcher = std::thread([] {
      const ScheduleBasic off{0, 0};
      swScheduleSetBasic(&off);
    });
    // Give the switch-off every chance to overtake the rest of the cycle; the
    // limit only guards against a hang.
    std::unique_lock lk(gMu);
    // Waiting releases gMu, so the other thread can record its messages. When the engine makes the
    // switch-off wait for the cycle, this runs its full 500 ms and times out, which is the
    // expected course. An early wake-up means that the restore overtook the cycle, and the order
    // checks below then fail.
    gCv.wait_for(lk, std::chrono::milliseconds(500),
                 [] { return !gSent.empty() && gSent.back().from != cycleThread; });
  };
  const struct tm now = at(1, 12, 0);
  swScheduleRunCycle(&now, kSelf);
  // The restore runs on this thread, so it must end before the hook is cleared and the messages
  // are taken.
  switcher.join();
  gHook = nullptr;
  const auto sent = takeSent();
  // Four SSIDs, each sent off by the cycle and then on by the restore.
  ASSERT_EQ(sent.size(), 8u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sent[i].type, SCHEDULE_SSID_OFF) << i;
  for (size_t i = 4; i < 8; ++i) EXPECT_EQ(sent[i].type, SCHEDULE_SSID_ON) << i;
  ScheduleBasic b{};
  ucScheduleGetBasic(&b);
  EXPECT_EQ(b.enable, 0u);
  // The switch-off must also last: a later cycle stays silent.
  swScheduleRunCycle(&now, kSelf);
  EXPECT_TRUE(takeSent().empty());
}

// Calls the handler directly with a series of events and checks the table they leave. "two" and
// "five" are added, the unknown band and the portal event change nothing, "two" is renamed in its
// place, and "three" is added and deleted again. Two entries remain, in the order they were added.
TEST_F(ScheduleEngineTest, SsidEventsKeepTheAssociationTable) {
  const struct {
    uint32_t type;
    uint8_t radioId;
    const char* essid;
    const char* oldEssid;
  } events[] = {
      {NOTIFY_WLAN_SSID_ADD, 0x20, "two", ""},
      {NOTIFY_WLAN_SSID_ADD, 0x50, "five", ""},      // band 5, index 0: radio 1 after the one 2.4 GHz radio
      {NOTIFY_WLAN_SSID_ADD, 0x30, "unknown", ""},   // no such band: ignored
      {NOTIFY_WLAN_SSID_PORTAL_ENABLE, 0x20, "x", ""},
      {NOTIFY_WLAN_SSID_CHANGE, 0x20, "two-b", "two"},
      {NOTIFY_WLAN_SSID_ADD, 0x20, "three", ""},
      {NOTIFY_WLAN_SSID_DELETE, 0x20, "three", ""},
  };
  for (const auto& e : events) {
    WlanSsidEvent ev{};
    ev.type = e.type;
    ev.radioID = e.radioId;
    strcpy(ev.essid, e.essid);
    strcpy(ev.oldEssid, e.oldEssid);
    swScheduleRecvSsidNotify(&ev, sizeof ev);
  }
  ScheduleStore s{};
  ASSERT_EQ(ucScheduleGetStruct(&s), 0);
  ASSERT_EQ(s.hdr.ssidNum, 2);
  EXPECT_STREQ(s.ssids[0].ssid, "two-b");
  EXPECT_EQ(s.ssids[0].radio, 0u);
  EXPECT_STREQ(s.ssids[1].ssid, "five");
  EXPECT_EQ(s.ssids[1].radio, 1u);
  EXPECT_EQ(s.ssids[1].profileId, -1);
  swScheduleRecvSsidNotify(&s, 4);  // short payload: ignored
  // 7 is no known operation, so the call fails.
  EXPECT_EQ(swScheduleApiSsidOp(7, "a", "b", 0), -1);
}

TEST_F(ScheduleEngineTest, RadioEventSetsTheFiveGigahertzFlag) {
  // The flag has to go both ways. The last type, 7, follows "unsupported", so the 1 it must give
  // cannot be left over: a type other than BAND_UNSUPPORTED counts as usable.
  for (uint32_t type : {uint32_t{BAND_UNSUPPORTED}, uint32_t{BAND_SUPPORTED}, uint32_t{BAND_UNSUPPORTED}, 7u}) {
    RadioChangeEvent ev{};
    ev.type = type;
    swScheduleRecvRadioNotify(&ev, sizeof ev);
    EXPECT_EQ(swScheduleGet5gUsable(), type == BAND_UNSUPPORTED ? 0 : 1);
  }
}

// Clearing removes the profiles but leaves the switch and the mode alone. The SSID keeps its
// entry, and its profileId goes back to -1 so that it does not name a deleted profile.
TEST_F(ScheduleEngineTest, ClearingDeletesProfilesAndKeepsAssociations) {
  const ScheduleBasic b{1, 1};
  ASSERT_EQ(ucScheduleSetBasic(&b), 0);
  const int32_t id = profile("p1", {allDay(kMon)});
  profile("p2", {});
  assoSsid("a", 0, id, 1);
  ASSERT_EQ(swScheduleClearCfg(), 0);
  ScheduleStore s{};
  ASSERT_EQ(ucScheduleGetStruct(&s), 0);
  EXPECT_EQ(s.hdr.profileNum, 0);
  EXPECT_EQ(s.hdr.enable, 1u);
  EXPECT_EQ(s.hdr.type, 1u);
  ASSERT_EQ(s.hdr.ssidNum, 1);
  EXPECT_EQ(s.ssids[0].profileId, -1);
}

}  // namespace
