// The MAC filter's store and texts on the host: limits, duplicates, id rules,
// packed slots, the bindings a list change reaches, the association text and
// the MAC reader. The store never touches the driver, so no device is needed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/wireless/macfilter.h"

namespace {

// Builds an address that stays distinct for ids past 255: the id's second byte goes into the fifth
// MAC byte and callers pass its low byte as `last`. Id 300 gives 02:00:00:00:01:2c and id 44 gives
// 02:00:00:00:00:2c.
MacFilterEntry entry(int32_t id, int32_t listId, uint8_t last, uint8_t first = 0x02) {
  MacFilterEntry e{};
  e.id = id;
  e.listId = listId;
  const uint8_t mac[6] = {first, 0, 0, 0, static_cast<uint8_t>(id >> 8), last};
  memcpy(e.mac, mac, 6);
  return e;
}

// Reads through a snapshot and keeps the stored order, so comparing the result checks the order of
// the lists as well as their names.
std::vector<std::string> listNames() {
  std::vector<std::string> out;
  for (const MacFilterList& l : swMacFilterSnapshot().lists) out.emplace_back(l.name);
  return out;
}

// The lookup needs name and radio, since one name may exist on both bands. A failed lookup is
// recorded and hands back a zeroed struct, so the caller's comparisons still run.
MacFilterAssoc assocOf(const char* ssid, int32_t radio) {
  MacFilterAssoc a{};
  EXPECT_EQ(ucMacFilterGetAssociation(ssid, radio, &a), 0) << ssid;
  return a;
}

// Binds in the store alone, as the apply side does before its driver steps.
void bindInStore(const char* ssid, int32_t radio, int32_t listId, const char* listName, int32_t action) {
  // The name and radio say which association is meant, and the other fields are its new values.
  // Each test creates the association with ucMacFilterAssociationNew first.
  MacFilterAssoc a{};
  snprintf(a.ssid, sizeof a.ssid, "%s", ssid);
  snprintf(a.listName, sizeof a.listName, "%s", listName);
  a.radioId = radio;
  a.listId = listId;
  a.action = action;
  // An ASSERT in a helper leaves the helper, not the calling test, so after a failed bind the test
  // goes on and reports its later checks too.
  ASSERT_EQ(ucMacFilterModifyAssociation(&a), 0);
}

class MacFilterStore : public ::testing::Test {
 protected:
  // The store is shared by the whole process, so it is emptied on both sides of each test. What
  // one test adds would otherwise count towards the limits and ids of the next.
  void SetUp() override { ucMacFilterResetForTest(); }
  void TearDown() override { ucMacFilterResetForTest(); }
};

TEST_F(MacFilterStore, LimitsAndDuplicates) {
  // Each case is one refused call: `fill` builds the state, `op` makes the call and `rc` is the
  // error it must give. The results inside `fill` are not checked, so a broken fill shows up as a
  // wrong `rc`.
  struct Case {
    const char* what;
    std::function<void()> fill;
    std::function<int()> op;
    int rc;
  };
  const Case cases[] = {
      {"ninth list", [] { for (int i = 1; i <= 8; ++i) ucMacFilterAddMacList(i, ("l" + std::to_string(i)).c_str()); },
       [] { return ucMacFilterAddMacList(9, "l9"); }, MACFILTER_ERR_FULL},
      {"a taken name, also when full",
       [] { for (int i = 1; i <= 8; ++i) ucMacFilterAddMacList(i, ("l" + std::to_string(i)).c_str()); },
       [] { return ucMacFilterAddMacList(9, "l3"); }, MACFILTER_ERR_DUP},
      {"501st address",
       [] {
         ucMacFilterAddMacList(1, "a");
         // The cast wraps after 255, but entry() also stores the high byte of the id, so the 500
         // addresses differ and the duplicate check stays out of the way.
         for (int i = 1; i <= 500; ++i) {
           const MacFilterEntry e = entry(i, 1, static_cast<uint8_t>(i));
           ucMacListAddMacAddress(1, &e);
         }
       },
       [] {
         // The first byte 0x04 makes this an address no stored entry has, since they begin with
         // 0x02. The limit is then the one reason left to refuse it.
         const MacFilterEntry e = entry(501, 1, 0xfe, 0x04);
         return ucMacListAddMacAddress(1, &e);
       },
       MACFILTER_ERR_FULL},
      {"a held address, also when the list is full",
       [] {
         ucMacFilterAddMacList(1, "a");
         for (int i = 1; i <= 500; ++i) {
           const MacFilterEntry e = entry(i, 1, static_cast<uint8_t>(i));
           ucMacListAddMacAddress(1, &e);
         }
       },
       [] {
         // Rebuilds exactly the address stored at i = 7. The list holds 500 entries by then, so
         // getting the duplicate error rather than the full one shows which check comes first.
         const MacFilterEntry e = entry(7, 1, 7);
         return ucMacListAddMacAddress(1, &e);
       },
       MACFILTER_ERR_DUP},
      {"17th association",
       [] { for (int i = 0; i < 16; ++i) ucMacFilterAssociationNew(("s" + std::to_string(i)).c_str(), "wl0.1", 0x20); },
       [] { return ucMacFilterAssociationNew("s16", "wl1.1", 0x50); }, MACFILTER_ERR_ARG},
      {"an address into no list", [] {}, [] {
         const MacFilterEntry e = entry(1, 4, 1);
         return ucMacListAddMacAddress(4, &e);
       },
       MACFILTER_ERR_ARG},
      {"delete a missing list", [] { ucMacFilterAddMacList(1, "a"); }, [] { return ucMacFilterDelMacList(2); },
       MACFILTER_ERR_GONE},
      {"delete a missing address", [] { ucMacFilterAddMacList(1, "a"); },
       [] { return ucMacListDelMacAddress(1, 3); }, MACFILTER_ERR_GONE},
      {"change an address to one the list holds",
       [] {
         ucMacFilterAddMacList(1, "a");
         for (int i = 1; i <= 2; ++i) {
           const MacFilterEntry e = entry(i, 1, static_cast<uint8_t>(i));
           ucMacListAddMacAddress(1, &e);
         }
       },
       [] {
         // Keeps id 1 but carries the address ending in 02, which belongs to id 2. A change
         // reports this clash as ERR_ARG, while an add reports a held address as ERR_DUP.
         MacFilterEntry e = entry(1, 1, 2);
         return ucMacListModifyMacAddress(1, &e);
       },
       MACFILTER_ERR_ARG},
      {"null list name", [] {}, [] { return ucMacFilterAddMacList(1, nullptr); }, MACFILTER_ERR_ARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole table, so each case needs its own reset or it would start with
    // the lists of the case before.
    ucMacFilterResetForTest();
    c.fill();
    // Taken after the fill and before the refused call, so the comparison below shows that an
    // error leaves the store as it was.
    const MacFilterView before = swMacFilterSnapshot();
    EXPECT_EQ(c.op(), c.rc);
    const MacFilterView after = swMacFilterSnapshot();
    // The loop indexes `before` by the size of `after`, so a difference in size has to stop the
    // test here. The memcmp then covers whole list structs, entries included, while associations
    // are compared by count alone.
    ASSERT_EQ(after.lists.size(), before.lists.size());
    for (size_t i = 0; i < after.lists.size(); ++i)
      EXPECT_EQ(memcmp(&after.lists[i], &before.lists[i], sizeof(MacFilterList)), 0) << "list " << i;
    EXPECT_EQ(after.assocs.size(), before.assocs.size());
  }
}

TEST_F(MacFilterStore, IdRules) {
  EXPECT_EQ(ucMacFilterNewListId(), 1);
  EXPECT_EQ(ucMacFilterNewMacAddrId(), 1);
  ASSERT_EQ(ucMacFilterAddMacList(1, "one"), 0);
  ASSERT_EQ(ucMacFilterAddMacList(5, "five"), 0);
  // The next id follows the 5, giving 6; the gap from 2 to 4 is not filled.
  EXPECT_EQ(ucMacFilterNewListId(), 6);
  // Only the last entry of each list counts.
  for (int id : {9, 7}) {
    const MacFilterEntry e = entry(id, 1, static_cast<uint8_t>(id));
    ASSERT_EQ(ucMacListAddMacAddress(1, &e), 0);
  }
  // The ids were added as 9, then 7. The last entry is 7, so the answer is 8, although 9 is the
  // highest id in the list.
  EXPECT_EQ(ucMacFilterNewMacAddrId(), 8);
  ASSERT_EQ(ucMacListDelMacAddress(1, 7), 0);
  // With 7 gone, 9 is the last entry again and the next id is 10.
  EXPECT_EQ(ucMacFilterNewMacAddrId(), 10);
  ASSERT_EQ(ucMacListDelMacAddress(1, 9), 0);
  EXPECT_EQ(ucMacFilterNewMacAddrId(), 1);  // the empty list adds nothing
  int32_t listId = 0;
  const MacFilterEntry e = entry(3, 5, 3);
  ASSERT_EQ(ucMacListAddMacAddress(5, &e), 0);
  // Goes from an address id to the list that holds it: address 3 was put into list 5. Address id 4
  // is in no list and gives an error.
  EXPECT_EQ(ucMacListGetMacListId(3, &listId), 0);
  EXPECT_EQ(listId, 5);
  EXPECT_EQ(ucMacListGetMacListId(4, &listId), MACFILTER_ERR_ARG);
}

TEST_F(MacFilterStore, DeletingAListKeepsTheOthersInOrderAndUnbindsItsSsids) {
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(ucMacFilterAddMacList(i, ("L" + std::to_string(i)).c_str()), 0);
  ASSERT_EQ(ucMacFilterAssociationNew("office", "wl0.1", 0x20), 0);
  ASSERT_EQ(ucMacFilterAssociationNew("guest", "wl1.1", 0x50), 0);
  // One SSID is bound to the list about to be deleted and one to a list that stays, so the test
  // can tell unbinding the right one from unbinding both.
  bindInStore("office", 0x20, 2, "L2", 1);
  bindInStore("guest", 0x50, 3, "L3", 0);
  ASSERT_EQ(ucMacFilterDelMacList(2), 0);
  EXPECT_EQ(listNames(), (std::vector<std::string>{"L1", "L3"}));
  const MacFilterAssoc office = assocOf("office", 0x20);
  // "++++" is the list name of an association without a list; a new association starts with it as
  // well.
  EXPECT_STREQ(office.listName, "++++");
  EXPECT_EQ(office.listId, 2);  // the apply side clears it after its driver steps
  EXPECT_EQ(office.action, 1);
  EXPECT_STREQ(assocOf("guest", 0x50).listName, "L3");
}

TEST_F(MacFilterStore, RenameFollowsTheBindings) {
  ASSERT_EQ(ucMacFilterAddMacList(1, "A"), 0);
  ASSERT_EQ(ucMacFilterAddMacList(2, "B"), 0);
  ASSERT_EQ(ucMacFilterAssociationNew("office", "wl0.1", 0x20), 0);
  bindInStore("office", 0x20, 1, "A", 1);
  // Name B belongs to list 2 and id 3 does not exist; both give the same error. Renaming a list to
  // the name it already has is accepted, so the clash check must leave out the list itself.
  EXPECT_EQ(ucMacFilterModifyMacList(1, "B"), MACFILTER_ERR_ARG);
  EXPECT_EQ(ucMacFilterModifyMacList(3, "C"), MACFILTER_ERR_ARG);
  EXPECT_EQ(ucMacFilterModifyMacList(1, "A"), 0);
  EXPECT_EQ(ucMacFilterModifyMacList(1, "Renamed"), 0);
  EXPECT_EQ(listNames(), (std::vector<std::string>{"Renamed", "B"}));
  // The binding keeps its own copy of the list name, so a rename has to update it there too.
  EXPECT_STREQ(assocOf("office", 0x20).listName, "Renamed");
}

TEST_F(MacFilterStore, FullLengthNamesStayTerminatedAndLongerOnesAreCut) {
  // 32 characters is the longest name that is kept whole. The 40-character name loses its eight z
  // and is stored as 32 y.
  const std::string n32(32, 'x'), n40 = std::string(32, 'y') + "zzzzzzzz";
  ASSERT_EQ(ucMacFilterAddMacList(1, n32.c_str()), 0);
  ASSERT_EQ(ucMacFilterAddMacList(2, n40.c_str()), 0);
  EXPECT_EQ(listNames(), (std::vector<std::string>{n32, std::string(32, 'y')}));
  // The cut name is the stored one: adding it again is a duplicate.
  EXPECT_EQ(ucMacFilterAddMacList(3, (std::string(32, 'y') + "other").c_str()), MACFILTER_ERR_DUP);
  ASSERT_EQ(ucMacFilterAssociationNew("office", "wl0.1", 0x20), 0);
  bindInStore("office", 0x20, 1, n32.c_str(), 0);
  EXPECT_EQ(std::string(assocOf("office", 0x20).listName), n32);
  MacFilterList* l = nullptr;
  EXPECT_EQ(ucMacFilterGetMacListByName(n32.c_str(), &l), 0);
  // The lookup does not cut its argument as the add does: 33 characters match nothing, even though
  // the first 32 are a stored name.
  EXPECT_EQ(ucMacFilterGetMacListByName((n32 + "x").c_str(), &l), MACFILTER_ERR_ARG);
}

TEST_F(MacFilterStore, AssociationsFollowTheirSsids) {
  ASSERT_EQ(ucMacFilterAssociationNew("same", "wl0.1", 0x20), 0);
  ASSERT_EQ(ucMacFilterAssociationNew("same", "wl1.1", 0x50), 0);
  ASSERT_EQ(ucMacFilterAssociationNew("third", "wl0.2", 0x20), 0);
  // Two associations share this name, so the radio decides which one goes. The next check shows
  // that the one on 0x20 is still there.
  ASSERT_EQ(ucMacFilterAssociationDestory("same", 0x50), 0);
  EXPECT_STREQ(assocOf("same", 0x20).ifname, "wl0.1");
  // The change finds its association by interface name, so the SSID's old name is not needed. An
  // unknown interface is an error.
  ASSERT_EQ(ucMacFilterAssociationChange("wl0.2", "renamed"), 0);
  EXPECT_STREQ(assocOf("renamed", 0x20).ifname, "wl0.2");
  MacFilterAssoc a{};
  EXPECT_EQ(ucMacFilterGetAssociation("third", 0x20, &a), MACFILTER_ERR_ARG);
  EXPECT_EQ(ucMacFilterAssociationDestory("same", 0x50), MACFILTER_ERR_ARG);
  EXPECT_EQ(ucMacFilterAssociationChange("wl9.9", "x"), MACFILTER_ERR_ARG);
  const MacFilterView v = swMacFilterSnapshot();
  // Three were created and one destroyed. The two left keep the order they were created in, and
  // the rename did not move its entry.
  ASSERT_EQ(v.assocs.size(), 2u);
  EXPECT_STREQ(v.assocs[0].ssid, "same");
  EXPECT_STREQ(v.assocs[1].ssid, "renamed");
  EXPECT_STREQ(v.assocs[1].listName, "++++");
  EXPECT_EQ(v.assocs[1].action, 0);
}

TEST(MacFilterTexts, AssociationText) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::tuple<std::string, std::string, int32_t, int32_t>> records;
  };
  // A record is four lines: SSID, list name, action and band. A line counts once its line feed is
  // there, so a final "5GHz" without one drops the whole second record. An unreadable action and
  // an unknown band both become 0 and the record is kept.
  const Case cases[] = {
      {"two records", "office\nL1\n1\n2.4GHz\nguest\n++++\n0\n5GHz\n",
       {{"office", "L1", 1, 0x20}, {"guest", "++++", 0, 0x50}}},
      {"last record without its line feed", "office\nL1\n1\n2.4GHz\nguest\n++++\n0\n5GHz", {{"office", "L1", 1, 0x20}}},
      {"half a record", "office\nL1\n", {}},
      {"empty", "", {}},
      {"another band and a bad action", "s\nL\nx\n6GHz\n", {{"s", "L", 0, 0}}},
      {"empty lines", "\n\n\n\n", {{"", "", 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = macFilterParseAssocText(c.text);
    // The sizes must agree before the loop uses the index of `got` in c.records.
    ASSERT_EQ(got.size(), c.records.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const auto& [ssid, list, action, radio] = c.records[i];
      EXPECT_EQ(got[i].ssid, ssid);
      EXPECT_EQ(got[i].listName, list);
      EXPECT_EQ(got[i].action, action);
      EXPECT_EQ(got[i].radioId, radio);
    }
  }
}

TEST(MacFilterTexts, MacReader) {
  // Accepted are six groups of two hex digits in either case, joined by colons or by dashes.
  // Mixing the two, a short address or a trailing separator is refused.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"02:00:00:00:00:0a", true}, {"02-00-00-00-00-0A", true}, {"02:00:00:00:00", false},
      {"02:00:00:00:00:0g", false}, {"", false},  {"02:00:00:00:00:0a:", false},
      {"02:00-00:00:00:0a", false}, {"hello", false},
  };
  for (const auto& c : cases) {
    uint8_t mac[6] = {};
    EXPECT_EQ(macFilterReadMac(c.text, mac), c.ok) << c.text;
  }
  EXPECT_FALSE(macFilterReadMac(nullptr, nullptr));
  EXPECT_EQ(macFilterBandRadio("2.4GHz"), 0x20);
  EXPECT_EQ(macFilterBandRadio("5GHz"), 0x50);
  // The band text is matched with its exact case; an unknown text gives no radio at all rather
  // than 0.
  EXPECT_EQ(macFilterBandRadio("5ghz"), std::nullopt);
  // 0x21 is not the id that the text maps to, yet it still reads as 2.4GHz, so this direction
  // accepts more than the exact id.
  EXPECT_STREQ(macFilterBandText(0x21), "2.4GHz");
  EXPECT_STREQ(macFilterBandText(0x50), "5GHz");
}

}  // namespace
