// The schedule store on the host: the limits, renames, removal with its
// detaching, identical rules, the id allocators and the names every road refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/monitoring/schedule.h"

namespace {

// An id of 0 asks the store to allocate one. The name is cut one byte short of the field, so the
// zeroed last byte stays as its terminator; a test of an overlong name has to fill the field
// itself.
ScheduleProfile head(int32_t id, const std::string& name) {
  ScheduleProfile p{};
  p.profileId = id;
  memcpy(p.name, name.data(), std::min<size_t>(name.size(), sizeof p.name - 1));
  return p;
}

// The rule id stays 0, so the store allocates one unless the test sets it afterwards. The times
// are narrowed to 8 bits without a check, so callers must pass values up to 255.
ScheduleRule rule(int32_t profileId, uint32_t mask, int sh, int sm, int eh, int em, uint32_t allDay = 0) {
  ScheduleRule r{};
  r.profileId = profileId;
  r.dayMask = mask;
  r.dayOption = SCHEDULE_DAY_SELECT;
  r.allDay = allDay;
  r.startHour = static_cast<uint8_t>(sh);
  r.startMin = static_cast<uint8_t>(sm);
  r.endHour = static_cast<uint8_t>(eh);
  r.endMin = static_cast<uint8_t>(em);
  return r;
}

// The copy does not follow later changes, so tests take a new one after each change they look at.
// EXPECT is used because ASSERT only works in functions that return void.
ScheduleStore snapshot() {
  ScheduleStore s{};
  EXPECT_EQ(ucScheduleGetStruct(&s), 0);
  return s;
}

// Only the slots counted by profileNum are read, in table order, so this also shows whether a
// removal kept the order.
std::vector<std::string> profileNames() {
  const ScheduleStore s = snapshot();
  std::vector<std::string> out;
  for (int i = 0; i < s.hdr.profileNum; ++i) out.emplace_back(s.profiles[i].name);
  return out;
}

// The store writes the allocated id back into the struct it was given, and that is what is
// returned.
int32_t addProfile(const std::string& name) {
  ScheduleProfile p = head(0, name);
  return swScheduleAddProfile(&p) == 0 ? p.profileId : -1;
}

class ScheduleStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ucScheduleInit(), 0);
    // Empties the store and restarts the id counters, so the first profile of a test gets id 1.
    ucScheduleResetForTest();
  }
};

TEST_F(ScheduleStoreTest, NinthProfileIsRefusedButConsumesItsId) {
  for (int i = 0; i < 8; ++i) ASSERT_EQ(addProfile("p" + std::to_string(i)), i + 1);
  EXPECT_EQ(addProfile("p8"), -1);
  EXPECT_EQ(snapshot().hdr.profileNum, 8);
  // Deletion goes by the id alone; the empty name is not compared.
  ScheduleProfile first = head(1, "");
  ASSERT_EQ(swScheduleDelProfile(&first), 0);
  EXPECT_EQ(addProfile("p8"), 10);  // id 9 went with the refused add
}

TEST_F(ScheduleStoreTest, RenamesAndDeletingTheFirstOfThree) {
  // The declarators are initialised from left to right, so the ids are 1, 2 and 3 in the order of
  // the names.
  const int32_t a = addProfile("alpha"), b = addProfile("beta"), c = addProfile("gamma");
  ASSERT_EQ(ucScheduleAddSsid("net", 0), 0);
  ASSERT_EQ(ucScheduleAddSsid("net", 1), 0);  // the other radio: an entry of its own
  ASSERT_EQ(ucScheduleAddSsid("net", 1), -1);
  const uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
  ASSERT_EQ(ucScheduleAddAp(mac), 0);
  ScheduleSsidAsso s{};
  strcpy(s.ssid, "net");
  s.profileId = a;
  s.action = 1;
  ASSERT_EQ(ucScheduleEditAssoSsid(&s), 0);
  // The struct is reused with only the radio and the profile changed. The name is the same on both
  // radios, so the radio is what picks the second entry.
  s.radio = 1;
  s.profileId = c;
  ASSERT_EQ(ucScheduleEditAssoSsid(&s), 0);
  ScheduleApAsso ap{};
  memcpy(ap.mac, mac, 6);
  ap.profileId = a;
  ASSERT_EQ(ucScheduleEditAssoAp(&ap), 0);

  EXPECT_EQ(ucScheduleEditProfile(a, "alpha"), 0);   // its own name: no change
  EXPECT_EQ(ucScheduleEditProfile(a, "beta"), -1);   // another profile's name
  EXPECT_EQ(ucScheduleEditProfile(99, "delta"), -1);  // no such profile
  EXPECT_EQ(ucScheduleEditProfile(b, "Beta two"), 0);
  EXPECT_EQ(profileNames(), (std::vector<std::string>{"alpha", "Beta two", "gamma"}));

  ScheduleProfile del = head(a, "");
  ASSERT_EQ(swScheduleDelProfile(&del), 0);
  EXPECT_EQ(swScheduleDelProfile(&del), -1);
  // Read after the delete: the two remaining profiles have moved up one slot, which leaves index 2
  // as the freed one.
  const ScheduleStore st = snapshot();
  EXPECT_EQ(profileNames(), (std::vector<std::string>{"Beta two", "gamma"}));
  EXPECT_EQ(st.profiles[2].profileId, 0);  // the freed slot is cleared
  EXPECT_EQ(st.hdr.ssidNum, 2);
  // Removing a profile keeps the SSID and AP entries and only sets their profile to -1. The entry
  // tied to the third profile is untouched.
  EXPECT_EQ(st.ssids[0].profileId, -1);
  EXPECT_EQ(st.ssids[1].profileId, c);
  EXPECT_EQ(st.hdr.apNum, 1);
  EXPECT_EQ(st.aps[0].profileId, -1);
}

TEST_F(ScheduleStoreTest, IdenticalRulesAndRuleEdits) {
  const int32_t p = addProfile("work"), q = addProfile("other");
  // 0x7c sets bits 2 to 6 and the 0x03 used below sets bits 0 and 1, so the two rules of this
  // profile have no day in common.
  ScheduleRule timed = rule(p, 0x7c, 8, 0, 18, 0);
  ASSERT_EQ(swScheduleAddRule(&timed), 0);
  ScheduleRule allDay = rule(p, 0x7c, 8, 0, 18, 0, 1);  // same days and times, all-day
  EXPECT_EQ(swScheduleAddRule(&allDay), -1);
  // Rules are compared within one profile only, so the same days and times are accepted under
  // another.
  ScheduleRule elsewhere = rule(q, 0x7c, 8, 0, 18, 0);
  EXPECT_EQ(swScheduleAddRule(&elsewhere), 0);
  ScheduleRule second = rule(p, 0x03, 0, 0, 23, 59, 1);
  ASSERT_EQ(swScheduleAddRule(&second), 0);

  // The copy keeps the rule id that the add wrote into second, so the edit is aimed at that rule
  // and collides with the first one.
  ScheduleRule edit = second;
  edit.dayMask = 0x7c;
  edit.startHour = 8, edit.startMin = 0, edit.endHour = 18, edit.endMin = 0, edit.allDay = 0;
  EXPECT_EQ(ucScheduleEditRule(&edit), -1);  // equals the first rule
  ScheduleProfile got{};
  ASSERT_EQ(ucScheduleGetProfileByProfileId(p, &got), 0);
  EXPECT_EQ(got.rules[0].dayMask, 0x7cu);
  EXPECT_EQ(got.rules[1].dayMask, 0x03u);

  int32_t id = 0;
  ASSERT_EQ(ucScheduleGetRuleIdByRule(&second, &id), 0);
  EXPECT_EQ(id, second.ruleId);
  int32_t owner = 0;
  ASSERT_EQ(ucScheduleGetProfileIdByRuleId(elsewhere.ruleId, &owner), 0);
  EXPECT_EQ(owner, q);
  ASSERT_EQ(ucScheduleDelRule(timed.ruleId, p), 0);
  EXPECT_EQ(ucScheduleDelRule(timed.ruleId, p), -1);
  ASSERT_EQ(ucScheduleGetProfileByProfileId(p, &got), 0);
  EXPECT_EQ(got.ruleNum, 1);
  // The remaining rule moves into the first slot and the slot behind it is cleared.
  EXPECT_EQ(got.rules[0].ruleId, second.ruleId);
  EXPECT_EQ(got.rules[1].ruleId, 0);

  // Starts with one rule left and adds 0:00-0:30 up to 6:00-6:30, seven distinct rules, to reach
  // eight.
  for (int h = 0; got.ruleNum < 8; ++h) {
    ScheduleRule r = rule(p, 1, h, 0, h, 30);
    ASSERT_EQ(swScheduleAddRule(&r), 0);
    // The loop condition reads got, so it has to be refreshed after each add or the loop would run
    // on.
    ucScheduleGetProfileByProfileId(p, &got);
  }
  // 20:00-21:00 matches none of the stored rules, so only the limit can refuse it.
  ScheduleRule ninth = rule(p, 1, 20, 0, 21, 0);
  EXPECT_EQ(swScheduleAddRule(&ninth), -1);
}

TEST_F(ScheduleStoreTest, RuleChecksOnEveryRoad) {
  const int32_t p = addProfile("p");
  const struct {
    const char* what;
    ScheduleRule r;
    bool ok;
  } cases[] = {
      {"no day", rule(p, 0, 8, 0, 9, 0), false},
      {"mask past Monday", rule(p, 0x80, 8, 0, 9, 0), false},
      {"hour 24", rule(p, 1, 24, 0, 24, 0), false},
      {"minute 60", rule(p, 1, 8, 60, 9, 0), false},
      {"end before start", rule(p, 1, 18, 0, 8, 0), false},
      {"all-day 2", rule(p, 1, 0, 0, 23, 59, 2), false},
      {"empty range", rule(p, 1, 10, 30, 10, 30), true},
      {"whole week", rule(p, 0x7f, 0, 0, 23, 59, 1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is const and the add takes a pointer it writes the id through, so it gets a copy.
    ScheduleRule r = c.r;
    EXPECT_EQ(swScheduleAddRule(&r) == 0, c.ok);
  }
}

TEST_F(ScheduleStoreTest, AssociationLimits) {
  for (int i = 0; i < 16; ++i) ASSERT_EQ(ucScheduleAddSsid(("s" + std::to_string(i)).c_str(), 0), 0);
  EXPECT_EQ(ucScheduleAddSsid("s16", 0), -1);
  for (int i = 0; i < 24; ++i) {
    const uint8_t mac[6] = {2, 0, 0, 0, 0, static_cast<uint8_t>(i)};
    ASSERT_EQ(ucScheduleAddAp(mac), 0);
  }
  // The fifth byte is 1 where the 24 stored addresses have 0, so this is a new address and not a
  // duplicate.
  const uint8_t extra[6] = {2, 0, 0, 0, 1, 0};
  EXPECT_EQ(ucScheduleAddAp(extra), -1);
  ASSERT_EQ(ucScheduleModSsid("s3", "renamed", 0), 0);
  // The old name no longer exists after the first rename.
  EXPECT_EQ(ucScheduleModSsid("s3", "again", 0), -1);
  ASSERT_EQ(ucScheduleDelSsid("s0", 0), 0);
  const ScheduleStore s = snapshot();
  EXPECT_EQ(s.hdr.ssidNum, 15);
  // The entry was added as "s3" at index 3 and moved to 2 when "s0" was removed.
  EXPECT_STREQ(s.ssids[2].ssid, "renamed");
  EXPECT_EQ(s.ssids[15].ssid[0], '\0');
  EXPECT_EQ(s.hdr.reservedNum, 0);
  // Only 15 entries are in use here, so the length alone causes the refusal. The 32-byte name
  // below then takes the sixteenth slot.
  EXPECT_EQ(ucScheduleAddSsid(std::string(33, 'x').c_str(), 0), -1);  // past the field
  EXPECT_EQ(ucScheduleAddSsid(std::string(32, 'x').c_str(), 0), 0);
  ScheduleSsidAsso a{};
  strcpy(a.ssid, "renamed");
  a.profileId = 7;  // no such profile
  EXPECT_EQ(ucScheduleEditAssoSsid(&a), -1);
}

// The SSID module replays its SSIDs radio by radio at boot: the table keeps that
// order whatever order the SSIDs were made in, so it reads the same after a reboot.
TEST_F(ScheduleStoreTest, SsidAssociationsStayInRadioOrder) {
  // The five adds leave b2 d2 a5 c5 e5: radio 0 first, and within a radio the order of adding.
  // Once b2 is gone, f2 goes in after d2 and ahead of the radio 1 entries.
  for (const auto& [name, radio] : {std::pair{"a5", 1u}, {"b2", 0u}, {"c5", 1u}, {"d2", 0u}, {"e5", 1u}})
    ASSERT_EQ(ucScheduleAddSsid(name, radio), 0) << name;
  ASSERT_EQ(ucScheduleDelSsid("b2", 0), 0);
  ASSERT_EQ(ucScheduleAddSsid("f2", 0), 0);
  const ScheduleStore s = snapshot();
  std::string order;
  for (int i = 0; i < s.hdr.ssidNum; ++i) order += std::string(s.ssids[i].ssid) + " ";
  EXPECT_EQ(order, "d2 f2 a5 c5 e5 ");
  // An entry inserted in the middle must start without a profile.
  EXPECT_EQ(s.ssids[1].profileId, SCHEDULE_NO_PROFILE);
  EXPECT_EQ(s.ssids[5].ssid[0], '\0');
}

TEST_F(ScheduleStoreTest, NoneNameAndIdLookups) {
  const int32_t p = addProfile("named");
  // 5 is neither a result nor an error value, so it shows whether the lookup wrote to the
  // variable. A failed lookup leaves it as it was.
  int32_t id = 5;
  EXPECT_EQ(ucScheduleGetProfileIdByName("++++", &id), 0);
  EXPECT_EQ(id, -1);
  id = 5;
  EXPECT_EQ(ucScheduleGetProfileIdByName("missing", &id), -1);
  EXPECT_EQ(id, 5);
  char name[32];
  EXPECT_EQ(ucScheduleGetProfileNameById(-1, name), 0);
  EXPECT_STREQ(name, "++++");
  // No profile has this id. The buffer still holds the text of the call before, which shows that a
  // failure writes nothing.
  EXPECT_EQ(ucScheduleGetProfileNameById(p + 1, name), -1);
  EXPECT_STREQ(name, "++++");
  EXPECT_EQ(ucScheduleGetProfileNameById(p, name), 0);
  EXPECT_STREQ(name, "named");
}

TEST_F(ScheduleStoreTest, ProfileNamesEveryRoadRefuses) {
  const struct {
    std::string name;
    bool ok;
  } cases[] = {
      {"with blanks", true},
      {"caf\xc3\xa9 \xe6\x97\xa5", true},
      {std::string(31, 'n'), true},
      {std::string(32, 'n'), false},
      {"", false},
      {"++++", false},
      {"say \"hi\"", false},
      {"back\\slash", false},
      {"cr\r", false},
      {"lf\nscheduler enable", false},
      {"del\x7f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases all use profile id 1, so the store has to be empty again before each.
    ucScheduleResetForTest();
    ScheduleProfile p{};
    p.profileId = 1;
    memcpy(p.name, c.name.data(), std::min<size_t>(c.name.size(), sizeof p.name));  // 32 bytes: no terminator
    EXPECT_EQ(ucScheduleAddProfile(&p) == 0, c.ok);
    EXPECT_EQ(snapshot().hdr.profileNum, c.ok ? 1 : 0);
    if (c.ok) continue;
    // The refused add left neither a profile nor a used id behind, so this one gets id 1. It is
    // then the target of the rename.
    ASSERT_EQ(addProfile("ok"), 1);
    // The rename is tried for names that fit the field with a terminator, which leaves out the
    // 32-byte one.
    if (c.name.size() <= 31) {
      EXPECT_EQ(ucScheduleEditProfile(1, c.name.c_str()), -1);
    }
    EXPECT_EQ(profileNames(), std::vector<std::string>{"ok"});
  }
}

TEST_F(ScheduleStoreTest, IdsWrapSkipTakenAndExplicitIdsAreChecked) {
  ScheduleProfile p = head(INT32_MAX, "top");
  ASSERT_EQ(swScheduleAddProfile(&p), 0);  // an explicit id, as the controller names it
  ScheduleProfile one = head(1, "one");
  ASSERT_EQ(swScheduleAddProfile(&one), 0);
  // The counter is at 0: 1 is taken, so the next is 2.
  EXPECT_EQ(addProfile("next"), 2);
  // A taken id is refused at both ends of the range, and so are negative ids; -1 is also the value
  // that stands for no profile.
  const struct {
    int32_t id;
    const char* name;
  } refused[] = {{1, "dup"}, {-1, "neg"}, {-5, "neg2"}, {INT32_MAX, "dup2"}};
  for (const auto& c : refused) {
    ScheduleProfile r = head(c.id, c.name);
    EXPECT_EQ(swScheduleAddProfile(&r), -1) << c.id;
  }
  ScheduleRule r1 = rule(1, 1, 1, 0, 2, 0);
  r1.ruleId = INT32_MAX;
  ASSERT_EQ(swScheduleAddRule(&r1), 0);
  // The rule belongs to another profile and is still refused, because a rule id is unique across
  // the whole store.
  ScheduleRule taken = rule(2, 1, 1, 0, 2, 0);
  taken.ruleId = INT32_MAX;
  EXPECT_EQ(swScheduleAddRule(&taken), -1);
  ScheduleRule neg = rule(2, 1, 3, 0, 4, 0);
  neg.ruleId = -3;
  EXPECT_EQ(swScheduleAddRule(&neg), -1);
  // Deleting by id can only reach the one rule of that id.
  int32_t owner = 0;
  ASSERT_EQ(ucScheduleGetProfileIdByRuleId(INT32_MAX, &owner), 0);
  EXPECT_EQ(owner, 1);

  // The counters wrap from the largest id to 1 and skip ids in use.
  ucScheduleResetForTest(INT32_MAX - 1, INT32_MAX - 1);
  EXPECT_EQ(ucScheduleNextProfileId(), INT32_MAX);
  EXPECT_EQ(ucScheduleNextProfileId(), 1);
  EXPECT_EQ(ucScheduleNextRuleId(), INT32_MAX);
  EXPECT_EQ(ucScheduleNextRuleId(), 1);
  ucScheduleResetForTest(INT32_MAX - 1, 0);
  // The largest id and 1 are both taken by explicit adds, so the allocator has to step over one
  // before the wrap and one after it.
  ScheduleProfile top = head(INT32_MAX, "top");
  ASSERT_EQ(swScheduleAddProfile(&top), 0);
  ScheduleProfile first = head(1, "first");
  ASSERT_EQ(swScheduleAddProfile(&first), 0);
  EXPECT_EQ(addProfile("after wrap"), 2);
}

TEST(ScheduleTimeRange, ExactlyTwoClockTimesCheckedBeforeNarrowing) {
  // Hour 256 would narrow to 0 and 257 to 1, so 256:00-257:30 would pass as 00:00-01:30 if the
  // numbers were checked after they were stored.
  const struct {
    const char* text;
    bool ok;
    int sh, sm, eh, em;
    uint32_t allDay;
  } cases[] = {
      {"08:00-18:00", true, 8, 0, 18, 0, 0},
      {"00:00-23:59", true, 0, 0, 23, 59, 1},
      {"10:30-10:30", true, 10, 30, 10, 30, 0},
      {"18:00-08:00", true, 18, 0, 8, 0, 0},  // the order is the caller's check
      {"24:00-24:00", false},
      {"256:00-257:30", false},
      {"08:60-09:00", false},
      {"08:00", false},
      {"8:00-18:00", false},
      {"08:00-18:00 ", false},
      {"-1:00-02:00", false},
      {"08:00+18:00", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScheduleRule r{};
    ASSERT_EQ(scheduleParseTimeRange(c.text, &r), c.ok);
    if (!c.ok) {
      // The fields are unsigned and cannot cancel out, so a sum of 0 means that a refused text
      // left the four of them at their starting zeros.
      EXPECT_EQ(r.startHour + r.startMin + r.endHour + r.endMin, 0);
      continue;
    }
    EXPECT_EQ(r.startHour, c.sh);
    EXPECT_EQ(r.startMin, c.sm);
    EXPECT_EQ(r.endHour, c.eh);
    EXPECT_EQ(r.endMin, c.em);
    // The flag comes from the text: exactly 00:00-23:59 sets it, while an equal start and end does
    // not.
    EXPECT_EQ(r.allDay, c.allDay);
  }
}

}  // namespace
