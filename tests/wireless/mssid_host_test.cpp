// The SSID store and validation without a device: the allocation of keys and
// VAP indexes, refusals that must change nothing, the two table copies, and
// validation as one table of records (pass phrases cross-checked with wpa_passphrase).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "platform/rt/profile.h"

namespace {

// Builds a record complete enough to insert. The defaults run once radioID and essid are in place,
// because they depend on the radio and refuse an unknown one. VAP index and interface names
// follow, so the defaults cannot overwrite them.
MssidConfig record(uint8_t radioID, const char* name, uint16_t vapID = 0) {
  MssidConfig s{};
  s.radioID = radioID;
  snprintf(s.essid, sizeof s.essid, "%s", name);
  EXPECT_EQ(ucMssidConfigSetDefault(&s), 0);
  s.vapID = vapID;
  snprintf(s.radioif, sizeof s.radioif, "%s", radioID == 0x20 ? "eth1" : "eth2");
  // The low byte of vapID numbers the BSS interface: 0x2002 on radio 0x20 gives "wl0.2", and
  // 0x5000 on radio 0x50 gives "wl1.0".
  snprintf(s.bssif, sizeof s.bssif, "wl%d.%d", radioID == 0x20 ? 0 : 1, vapID & 0xff);
  return s;
}

// What the store counts for one radio. Bit n of mask stands for VAP index n and is set from
// allocation on, before any SSID is inserted, while num counts the stored SSIDs.
struct Radio {
  uint32_t mask;
  int num;
};
Radio state(uint8_t radioID) {
  Radio r{};
  EXPECT_EQ(ucMssidRadioState(radioID, &r.mask, &r.num), 0);
  return r;
}

class MssidStore : public ::testing::Test {
 protected:
  // The tests below write out keys, masks and table sizes for two radios of eight SSIDs, so the
  // profile is checked first. AP_PROFILE is dropped before the reload so that a setting in the
  // caller's environment cannot select another profile.
  static void SetUpTestSuite() {
    unsetenv("AP_PROFILE");
    profileReload();
    ASSERT_EQ(getRadioNum(), 2);
    ASSERT_EQ(getMssidNumPerRadio(), 8);
    ASSERT_EQ(ucRadioInit(), 0);
    ASSERT_EQ(ucMssidInit(), 0);
  }
  // Every SSID and every reserved index gone, both radios back to factory.
  void SetUp() override {
    // Sixteen rows hold two radios of eight SSIDs. Passing the number of radios as the index asks
    // for all of them, and the rows are a copy, so the deletes do not shift what the loop reads.
    auto table = mssidTableNew(16);
    ASSERT_EQ(ucMssidGetTable(getRadioNum(), table.get()), 0);
    for (int i = 0; i < table->count; ++i) ASSERT_EQ(ucMssidDelConfig(&table->row[i]), 0);
    // An index that was allocated but never inserted has no row in the table, so the deletes miss
    // it. This has to come after them, because freeing leaves the index of a stored SSID alone.
    // Radio 0x50 with v = 3 gives 0x5003.
    for (uint8_t radio : {0x20, 0x50})
      for (int v = 0; v < 8; ++v) ucMssidFreeID(static_cast<uint16_t>(radio << 8 | v));
    ASSERT_EQ(ucRadio_setFactory(), 0);
  }
  // Allocation then insert, as an add does; the allocated key.
  uint32_t add(uint8_t radioID, const char* name, uint32_t key = 0) {
    // The index is reserved first and the insert then uses it. With key 0 the store picks a key
    // and writes it into s, which is how the caller learns it; another value asks for that very
    // key. The key is set after record(), whose defaults zero it.
    const uint16_t vap = ucMssidAllocID(radioID);
    EXPECT_NE(vap, 0);
    MssidConfig s = record(radioID, name, vap);
    s.key = key;
    EXPECT_EQ(ucMssidAddConfig(&s), 0) << name;
    return s.key;
  }
  int del(uint8_t radioID, const char* name) {
    // Reads the stored record first, so the delete is given the key and VAP index the store holds
    // and not just a name.
    const MssidConfig s = byName(radioID, name);
    return ucMssidDelConfig(&s);
  }
  MssidConfig byName(uint8_t radioID, const char* name) {
    // Radio and name are the search fields. The lookup fills the rest of the same record in place.
    MssidConfig s{};
    s.radioID = radioID;
    snprintf(s.essid, sizeof s.essid, "%s", name);
    EXPECT_EQ(ucMssidGetConfigByEssid(&s), 0) << name;
    return s;
  }
};

// A new key is the largest one in use plus one, and a new VAP index is the lowest free bit of its
// radio. Deleting "b" (key 2) therefore leaves the next key at 4 but hands out index 1 again, and
// deleting key 4 brings the largest back to 3, so 4 returns.
TEST_F(MssidStore, KeysAndVapIndexesFollowTheAllocationSequence) {
  EXPECT_EQ(add(0x20, "a"), 1u);
  EXPECT_EQ(add(0x20, "b"), 2u);
  EXPECT_EQ(add(0x20, "c"), 3u);
  EXPECT_EQ(byName(0x20, "c").vapID, 0x2002);
  ASSERT_EQ(del(0x20, "b"), 0);
  EXPECT_EQ(add(0x20, "d"), 4u);
  EXPECT_EQ(byName(0x20, "d").vapID, 0x2001) << "the lowest free index";
  ASSERT_EQ(del(0x20, "d"), 0);
  EXPECT_EQ(add(0x20, "e"), 4u) << "the largest key is given out again";
  EXPECT_EQ(add(0x50, "a"), 5u) << "keys count over every radio";
  EXPECT_EQ(byName(0x50, "a").vapID, 0x5000);
  // "a", "e" and "c" hold indexes 0, 1 and 2, hence binary 111. The name "a" on the other radio is
  // no duplicate, since names are compared within one radio.
  EXPECT_EQ(state(0x20).mask, 0x7u);
  EXPECT_EQ(state(0x50).mask, 0x1u);
}

// One past 0xFFFFFFFF would wrap to 0, which is no key but the request to allocate one. The store
// then searches upward from 1: it gives 1, skips the inserted 3 by giving 2, and gives 4 once 1 to
// 3 are taken.
TEST_F(MssidStore, PastTheLargestKeyTheLowestFreeKeyFollows) {
  add(0x20, "top", 0xFFFFFFFF);
  EXPECT_EQ(add(0x20, "one"), 1u);
  add(0x20, "three", 3);
  EXPECT_EQ(add(0x20, "next"), 2u) << "1 and 3 taken";
  EXPECT_EQ(add(0x50, "more"), 4u);
}

TEST_F(MssidStore, RefusedAddsChangeNothing) {
  // Fills every slot of the first radio. On an empty store the keys run from 1 for s0 to 8 for s7,
  // which the reuse of key 3 further down counts on.
  for (int i = 0; i < 8; ++i) add(0x20, ("s" + std::to_string(i)).c_str());
  const Radio full = state(0x20);
  EXPECT_EQ(full.mask, 0xffu);
  EXPECT_EQ(ucMssidAllocID(0x20), 0) << "a full radio";
  // The allocation has already refused, so the record is given an index by hand to show that the
  // insert checks for a full radio's state itself.
  MssidConfig extra = record(0x20, "extra", 0x2007);
  EXPECT_EQ(ucMssidAddConfig(&extra), -1);
  EXPECT_EQ(state(0x20).mask, full.mask);
  EXPECT_EQ(state(0x20).num, 8);

  // One reserved index serves the refused and the accepted record alike: the refusal for the key
  // must leave the reservation usable, or the insert of "x" would fail.
  const uint16_t vap = ucMssidAllocID(0x50);
  MssidConfig reused = record(0x50, "reused", vap);
  reused.key = 3;  // s2's
  EXPECT_EQ(ucMssidAddConfig(&reused), -1) << "a key in use";
  MssidConfig dup = record(0x50, "x", vap);
  ASSERT_EQ(ucMssidAddConfig(&dup), 0);
  MssidConfig twice = record(0x50, "x", vap);
  EXPECT_EQ(ucMssidAddConfig(&twice), -1) << "a name the radio has";
  EXPECT_EQ(state(0x50).num, 1);

  // An unknown radio is told apart from a full one, which answered 0 above. Here the high digit
  // must name a band and the low digit a radio that exists in it.
  EXPECT_EQ(ucMssidAllocID(0x30), 0xffff) << "no such band";
  EXPECT_EQ(ucMssidAllocID(0x21), 0xffff) << "no second 2.4 GHz radio";
  MssidConfig noIf = record(0x50, "noif", vap);
  noIf.bssif[0] = '\0';
  EXPECT_EQ(ucMssidAddConfig(&noIf), -1);
}

// The bit is set at allocation, so a caller whose insert fails has to hand the index back or it
// stays taken. The second half shows that the same call cannot pull an index from under a stored
// SSID.
TEST_F(MssidStore, AFailedAddGivesItsIndexBack) {
  const uint16_t vap = ucMssidAllocID(0x20);
  EXPECT_EQ(state(0x20).mask, 1u);
  ucMssidFreeID(vap);
  EXPECT_EQ(state(0x20).mask, 0u);
  add(0x20, "kept");
  ucMssidFreeID(0x2000);
  EXPECT_EQ(state(0x20).mask, 1u) << "a stored SSID's index stays";
}

TEST_F(MssidStore, SlotsCloseUpAndTablesCopyByTheirForm) {
  add(0x20, "a");
  add(0x20, "b");
  add(0x20, "c");
  add(0x50, "five");
  ASSERT_EQ(del(0x20, "a"), 0);
  // The radio is chosen by radioID in the record and the slot by the index argument. With "a"
  // gone, "b" moves from slot 1 to 0 and "c" from 2 to 1, so a slot number does not identify an
  // SSID across a delete, while its key does.
  MssidConfig slot{};
  slot.radioID = 0x20;
  ASSERT_EQ(ucMssidGetConfigByIndex(0, &slot), 0);
  EXPECT_STREQ(slot.essid, "b");
  ASSERT_EQ(ucMssidGetConfigByIndex(1, &slot), 0);
  EXPECT_STREQ(slot.essid, "c");
  ASSERT_EQ(ucMssidGetConfigByIndex(2, &slot), 0);
  EXPECT_TRUE(slot == MssidConfig{}) << "a free slot reads as zeros";
  EXPECT_EQ(ucMssidGetConfigByIndex(8, &slot), -1);

  // An index below the number of radios copies that radio slot by slot, free slots included as
  // zeros. Index 1 is radio 0x50, and count gives the SSIDs in use, not the rows written.
  auto one = mssidTableNew(8);
  ASSERT_EQ(ucMssidGetTable(1, one.get()), 0);
  EXPECT_EQ(one->count, 1);
  EXPECT_STREQ(one->row[0].essid, "five");
  for (int i = 1; i < 8; ++i) EXPECT_TRUE(one->row[i] == MssidConfig{}) << i;

  // An index equal to the number of radios asks for the packed form, where no free slots stand
  // between the radios: "five" lands in row 2 although radio 0x50 would start at slot 8. One index
  // further is refused.
  auto all = mssidTableNew(16);
  ASSERT_EQ(ucMssidGetTable(2, all.get()), 0);
  ASSERT_EQ(all->count, 3);
  EXPECT_STREQ(all->row[0].essid, "b");
  EXPECT_STREQ(all->row[1].essid, "c");
  EXPECT_STREQ(all->row[2].essid, "five") << "packed, radio after radio";
  EXPECT_EQ(ucMssidGetTable(3, all.get()), -1);
}

// The slot is found by key together with radio, and each refusal spoils one of the two. The
// changed vlan travels with every attempt, and the read-back by key alone confirms that the
// accepted one stored it.
TEST_F(MssidStore, SetFindsItsSlotByKeyAndRadio) {
  const uint32_t key = add(0x20, "a");
  MssidConfig s = byName(0x20, "a");
  s.vlan = 20;
  s.key = 0;
  EXPECT_EQ(ucMssidSetConfig(&s), -1) << "key 0";
  s.key = 99;
  EXPECT_EQ(ucMssidSetConfig(&s), -1) << "no such key";
  s.key = key;
  s.radioID = 0x50;
  EXPECT_EQ(ucMssidSetConfig(&s), -1) << "an SSID never moves radio";
  s.radioID = 0x20;
  ASSERT_EQ(ucMssidSetConfig(&s), 0);
  MssidConfig back{};
  back.key = key;
  ASSERT_EQ(ucMssidGetConfigByKey(&back), 0);
  EXPECT_EQ(back.vlan, 20);
  // Three answers: 1 for present, 0 for absent on a valid radio, -1 for a radio that does not
  // exist. A caller testing for nonzero would read the last one as present.
  EXPECT_EQ(ucMssidEssidExist(0x20, "a"), 1);
  EXPECT_EQ(ucMssidEssidExist(0x50, "a"), 0);
  EXPECT_EQ(ucMssidEssidExist(0x40, "a"), -1);
}

TEST_F(MssidStore, FactoryValues) {
  MssidConfig s{};
  s.radioID = 0x50;
  // Stale values go in first to show which fields the defaults overwrite. The description and key
  // are cleared, while rateLimit survives, so a caller starting from an uninitialised record would
  // keep garbage there.
  snprintf(s.description, sizeof s.description, "old");
  s.key = 7;
  s.rateLimit = 1;
  ASSERT_EQ(ucMssidConfigSetDefault(&s), 0);
  EXPECT_EQ(s.status, 1u);
  EXPECT_EQ(s.broadcast, 1u);
  EXPECT_EQ(s.vlan, 1);
  EXPECT_EQ(s.key, 0u);
  EXPECT_EQ(s.description[0], '\0');
  EXPECT_EQ(s.rateLimit, 1u) << "left as the caller set it";
  EXPECT_EQ(s.security.authType, 0);
  EXPECT_EQ(s.security.wep.wepSubType, 3);
  // The factory key has five characters, matching type 5 in format 2. Switching a factory record
  // to WEP is thus valid without entering a key, which the WEP tests below make use of.
  for (const MssidWepKey& k : s.security.wep.key) {
    EXPECT_EQ(k.wepKeyFormat, 2);
    EXPECT_EQ(k.wepKeyType, 5);
    EXPECT_STREQ(k.wepKey, "qalin");
  }
  EXPECT_EQ(s.security.psk.wpaVersion, 3);
  EXPECT_EQ(s.security.radius.cipherSuit, 1);
  MssidConfig bad{};
  bad.radioID = 0x10;
  EXPECT_EQ(ucMssidConfigSetDefault(&bad), -1);
}

// ---- Validation -----------------------------------------------------------

bool wpaPassphraseTakes(const std::string& pass) {
  // The exit status is the verdict: system() returns 0 when the tool ran and accepted the pass
  // phrase. Where the tool is not installed the result is false as well, and the lengths 8 and 63
  // would then fail the comparison.
  const std::string cmd = "wpa_passphrase x '" + pass + "' >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

TEST_F(MssidStore, ValidationTable) {
  // Both have 64 characters and differ in the last one. 'g' is no hex digit, so the pair separates
  // a raw 64-digit key from text of the same length.
  const std::string hex64(64, 'a'), ascii64 = std::string(63, 'a') + "g";
  struct Case {
    const char* name;
    std::function<void(MssidConfig&)> set;
    int want;
    uint8_t radioMode = 0;  // 0: factory
  };
  // Fills key entry 0, the factory default entry, and leaves the others at their factory values.
  // The closure captures by copy because it outlives this call. The 33 bytes hold 32 hex digits
  // and the terminator.
  auto wep = [](uint8_t format, uint8_t type, const char* key) {
    return [=](MssidConfig& s) {
      s.security.authType = 1;
      s.security.wep.key[0] = {format, type, {}};
      snprintf(s.security.wep.key[0].wepKey, 33, "%s", key);
    };
  };
  // The closure owns its copy of the key. The limit of 65 leaves room for 64 characters and the
  // terminator, so the 64-character cases reach the validator uncut.
  auto psk = [](std::string key, uint8_t cipher = 3) {
    return [=](MssidConfig& s) {
      s.security.authType = 3;
      s.security.psk.cipherSuit = cipher;
      snprintf(s.security.psk.pskKey, 65, "%s", key.c_str());
    };
  };
  // The address is a plain number with the first octet on top, so 0x7f000001 is 127.0.0.1. A gtk
  // of 0 is accepted although it lies below the lower bound of 30.
  auto radius = [](uint32_t ip, uint32_t port, std::string secret, uint32_t gtk) {
    return [=](MssidConfig& s) {
      s.security.authType = 2;
      s.security.radius.radiusIp = ip;
      s.security.radius.radiusPort = port;
      s.security.radius.gtkReky = gtk;
      snprintf(s.security.radius.secret, 65, "%s", secret.c_str());
    };
  };
  constexpr uint32_t kServer = 0xc0a80064;  // 192.168.0.100
  // Each row changes a valid factory record, mostly in pairs on both sides of a limit. For WEP the
  // type is the key length in bytes, not in typed characters: type 5 takes 5 ASCII characters or
  // 10 hex digits, type 13 takes 13 or 26.
  const Case cases[] = {
      {"open", [](MssidConfig&) {}, 1},
      {"empty name", [](MssidConfig& s) { s.essid[0] = 0; }, 0},
      {"32 characters", [](MssidConfig& s) { memset(s.essid, 'n', 32); }, 1},
      {"33 bytes, no terminator", [](MssidConfig& s) { memset(s.essid, 'n', 33); }, 0},
      {"vlan 4094", [](MssidConfig& s) { s.vlan = 4094; }, 1},
      {"vlan 4095", [](MssidConfig& s) { s.vlan = 4095; }, 0},
      {"auth type 4", [](MssidConfig& s) { s.security.authType = 4; }, 0},
      {"wep64 ascii", wep(2, 5, "abcde"), 1},
      {"wep128 ascii", wep(2, 13, "abcdefghijklm"), 1},
      {"wep64 hex", wep(1, 5, "0123456789"), 1},
      {"wep128 hex", wep(1, 13, "0123456789abcdef0123456789"), 1},
      {"hex digits typed as type 10", wep(1, 10, "0123456789"), 0},
      {"hex with a non-digit", wep(1, 5, "012345678g"), 0},
      {"ascii key one short", wep(2, 5, "abcd"), 0},
      {"ascii type 6", wep(2, 6, "abcdef"), 0},
      {"format 3", wep(3, 5, "0123456789"), 0},
      {"wep152 never", wep(2, 16, "abcdefghijklmnop"), 0},
      {"wep152 hex never", wep(1, 16, "0123456789abcdef0123456789abcdef"), 0},
      {"wep sub type 0",
       [&](MssidConfig& s) {
         wep(2, 5, "abcde")(s);
         s.security.wep.wepSubType = 0;
       },
       0},
      {"wep default key 4",
       [&](MssidConfig& s) {
         wep(2, 5, "abcde")(s);
         s.security.wep.wepDefKey = 4;
       },
       0},
      {"wep default key 3 checks its own entry",
       [&](MssidConfig& s) {
         // Entry 0 now holds a key that is too short, yet the record passes: only the entry
         // selected as default is checked, and entry 3 still has its factory key.
         wep(2, 5, "x")(s);
         s.security.wep.wepDefKey = 3;
       },
       1},
      {"wep in mode 2", wep(2, 5, "abcde"), 0, 2},
      {"wep in mode 4", wep(2, 5, "abcde"), 1, 4},
      {"psk 7", psk(std::string(7, 'p')), 0},
      {"psk 8", psk(std::string(8, 'p')), 1},
      {"psk 63", psk(std::string(63, 'p')), 1},
      {"psk 64 hex", psk(hex64), 1},
      {"psk 64 not hex", psk(ascii64), 0},
      {"psk version 4",
       [&](MssidConfig& s) {
         psk("password")(s);
         s.security.psk.wpaVersion = 4;
       },
       0},
      {"tkip in mode 2", psk("password", 2), 0, 2},
      {"tkip in mode 8", psk("password", 2), 0, 8},
      {"tkip in mode 9", psk("password", 2), 0, 9},
      {"tkip in mode 10", psk("password", 2), 1, 10},
      {"auto cipher in mode 9", psk("password", 1), 1, 9},
      {"radius", radius(kServer, 1812, "s", 0), 1},
      {"radius loopback", radius(0x7f000001, 1812, "s", 0), 0},
      {"radius multicast", radius(0xe0000001, 1812, "s", 0), 0},
      {"radius 223.x", radius(0xdf000001, 1812, "s", 0), 1},
      {"radius no address", radius(0, 1812, "s", 0), 0},
      {"radius port 0", radius(kServer, 0, "s", 0), 1},
      {"radius port 65536", radius(kServer, 65536, "s", 0), 0},
      {"radius empty secret", radius(kServer, 0, "", 0), 0},
      {"radius secret 63", radius(kServer, 0, std::string(63, 's'), 0), 1},
      {"radius secret 64 hex", radius(kServer, 0, hex64, 0), 1},
      {"radius secret 64 not hex", radius(kServer, 0, ascii64, 0), 0},
      {"renewal 29", radius(kServer, 0, "s", 29), 0},
      {"renewal 30", radius(kServer, 0, "s", 30), 1},
      {"renewal 8640000", radius(kServer, 0, "s", 8640000), 1},
      {"renewal 8640001", radius(kServer, 0, "s", 8640001), 0},
      {"radius tkip in mode 8",
       [&](MssidConfig& s) {
         radius(kServer, 0, "s", 0)(s);
         s.security.radius.cipherSuit = 2;
       },
       0, 8},
  };
  for (const Case& c : cases) {
    // Each row sets the radio mode anew, so a mode from the row before does not leak in. The radio
    // is read first to keep its other settings. The SSID record is validated but not inserted,
    // which keeps the store empty and the rows independent.
    RadioConfig radio{};
    radio.radioID = 0x50;
    ASSERT_EQ(ucRadioGetConfig(&radio), 0);
    radio.mode = c.radioMode ? c.radioMode : radioFactoryMode(5);
    ASSERT_EQ(ucRadioSetConfig(&radio), 0);
    MssidConfig s = record(0x50, "v", 0x5000);
    c.set(s);
    EXPECT_EQ(swMssidConfigValid(&s), c.want) << c.name;
  }
  // The letter matters: 64 times 'k' is no hex key, so both sides refuse it, whereas 64 hex digits
  // would pass here as a raw key. The radio is still in mode 8 from the last row, so the default
  // cipher of psk() has to be valid in that mode.
  for (size_t len : {7u, 8u, 63u, 64u}) {
    const std::string pass(len, 'k');
    MssidConfig s = record(0x50, "v", 0x5000);
    psk(pass)(s);
    EXPECT_EQ(swMssidConfigValid(&s) == 1, wpaPassphraseTakes(pass)) << "pass phrase of " << len;
  }
}

TEST_F(MssidStore, OneWepSsidARadioAndTheRadioModeAgainstIt) {
  const uint32_t key = add(0x20, "wep");
  MssidConfig first = byName(0x20, "wep");
  first.security.authType = 1;
  ASSERT_EQ(swMssidConfigValid(&first), 1);
  ASSERT_EQ(ucMssidSetConfig(&first), 0);
  // The record is now stored as WEP itself. The search for another WEP SSID skips its own key, or
  // no WEP SSID could be edited again.
  EXPECT_EQ(swMssidConfigValid(&first), 1) << "its own key does not count";
  MssidConfig second = record(0x20, "other", 0x2001);
  second.security.authType = 1;
  EXPECT_EQ(swMssidConfigValid(&second), 0);
  MssidConfig fiveG = record(0x50, "other", 0x5000);
  fiveG.security.authType = 1;
  EXPECT_EQ(swMssidConfigValid(&fiveG), 1) << "the other radio";

  EXPECT_EQ(swMssidWepTkipIsSet(0x20), 1);
  EXPECT_EQ(swMssidWepTkipIsSet(0x50), 0);
  EXPECT_EQ(swMssidWepTkipIsSet(0x40), -1);
  RadioConfig radio{};
  radio.radioID = 0x20;
  ASSERT_EQ(ucRadioGetConfig(&radio), 0);
  // Width and power are set to values that are valid with this mode, leaving the WEP SSID as the
  // one reason to refuse. The same record passing after the delete proves it.
  radio.mode = RADIO_MODE_N;
  radio.chanWidth = RADIO_WIDTH_20;
  radio.txPower = 20;  // no region files here: the factory power is 0
  EXPECT_EQ(swRadioConfigValid(&radio), 0) << "mode 2 while a WEP SSID exists";
  first.key = key;
  ASSERT_EQ(ucMssidDelConfig(&first), 0);
  EXPECT_EQ(swRadioConfigValid(&radio), 1);
}

}  // namespace
