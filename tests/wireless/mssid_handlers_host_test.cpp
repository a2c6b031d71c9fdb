// The web and controller requests as records: which requests are refused
// whole (nothing of them written), and what an accepted one writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/wireless/mssid_handlers.h"

namespace {

// The stored SSID a request starts from: WPA-PSK, WEP keys of its own.
MssidConfig stored() {
  MssidConfig s{};
  s.radioID = 0x20;
  // The requests in these tests carry no status, so a 1 found after an accepted one was written by
  // the parse.
  s.status = 0;
  strcpy(s.essid, "office");
  strcpy(s.accessCtrlName, "acl");
  s.vlan = 20;
  s.broadcast = 1;
  s.security.authType = MSSID_AUTH_PSK;
  // Filled by position, so reordering the fields of the type would shift these values.
  s.security.psk = {2, 3, "office pass", 0};
  for (int i = 0; i < 4; ++i) {
    MssidWepKey& k = s.security.wep.key[i];
    k.wepKeyFormat = MSSID_WEP_FORMAT_ASCII;
    k.wepKeyType = 5;
    // Gives "key00", "key10", "key20" and "key30": five characters each, in line with wepKeyType
    // 5, and all different, so a write to the wrong entry shows in a comparison.
    snprintf(k.wepKey, sizeof k.wepKey, "key%d0", i);
  }
  return s;
}

// Text wins over the number when it is not null. The unnamed namespace keeps this type apart from
// the one of the same name in the device test.
struct Param {
  const char* name;
  const char* text;  // nullptr: the number
  int32_t num;
};

// Each set is checked, so a text or name the block cannot take fails the test here. Otherwise a
// row could be refused for a missing parameter and not for the value it is about.
imi_param_t block(std::initializer_list<Param> ps) {
  imi_param_t p;
  imi_param_clear(&p);
  for (const Param& x : ps) {
    if (x.text != nullptr)
      EXPECT_EQ(imi_param_set_str(&p, x.name, x.text), 0) << x.name;
    else
      EXPECT_EQ(imi_param_set_int(&p, x.name, x.num), 0) << x.name;
  }
  return p;
}

// The longest secret or PSK and the longest name that are accepted. The refusal rows append one
// "x" to get just past them.
const std::string k64(64, 'k');
const std::string n32(32, 'n');

// The narrowing rows need the range check on the full number. 65556 - 65536 = 20 and 259 - 256 = 3
// are both legal, and are even the values already stored, so a check after narrowing would accept
// them.
TEST(MssidRequest, OutOfRangeValuesAndLongTextsAreRefusedWhole) {
  const struct {
    const char* what;
    // True for a controller request, false for a web one. The controller rows about other values
    // must carry accCtrlName, since its absence alone is refused, as the last row shows.
    bool zor;
    imi_param_t params;
  } cases[] = {
      {"vlan 4095", false, block({{"vlan", nullptr, 4095}})},
      {"vlan 65556 (20 when narrowed)", false, block({{"vlan", nullptr, 65556}})},
      {"vlan -1", true, block({{"accCtrlName", "None"}, {"vlan", nullptr, -1}})},
      {"authType 4", false, block({{"authType", nullptr, 4}})},
      {"authType 259 (3 when narrowed)", false, block({{"authType", nullptr, 259}})},
      {"broadcast 2", false, block({{"broadcast", nullptr, 2}})},
      {"isolation 2", true, block({{"accCtrlName", "None"}, {"isolation", nullptr, 2}})},
      {"portal 2", false, block({{"portal", nullptr, 2}})},
      {"33-character name", false, block({{"essid", (n32 + "x").c_str()}})},
      {"65-character PSK", false, block({{"authType", nullptr, 3}, {"pskKey", (k64 + "x").c_str()}})},
      {"65-character secret", false, block({{"authType", nullptr, 2}, {"secret", (k64 + "x").c_str()}})},
      {"33-character WEP key", false,
       block({{"authType", nullptr, 1}, {"wepDefKey", nullptr, 0}, {"wepKey", std::string(33, 'w').c_str()}})},
      {"wepDefKey 4", false, block({{"authType", nullptr, 1}, {"wepDefKey", nullptr, 4}, {"wepKey", "abcde"}})},
      {"wepDefKey -1", false, block({{"authType", nullptr, 1}, {"wepDefKey", nullptr, -1}, {"wepKey", "abcde"}})},
      {"WEP without its key", false, block({{"authType", nullptr, 1}, {"wepDefKey", nullptr, 1}})},
      {"wpaVersion 258", false, block({{"authType", nullptr, 3}, {"wpaVersion", nullptr, 258}})},
      {"negative gtkReky", false, block({{"authType", nullptr, 3}, {"gtkReky", nullptr, -5}})},
      {"radiusPort 65536", false, block({{"authType", nullptr, 2}, {"radiusPort", nullptr, 65536}})},
      {"controller without accCtrlName", true, block({{"essid", "x"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MssidConfig s = stored();
    const MssidConfig before = s;
    EXPECT_EQ(mssidParseRequest(&c.params, c.zor, &s), -1);
    // Compares the whole record because many rows put a valid field before the bad one. A legal
    // authType 3 must not be written when the pskKey after it is too long.
    EXPECT_TRUE(s == before);
  }
}

TEST(MssidRequest, TheLargestLegalRequestIsTakenWhole) {
  // Name, VLAN, port and secret sit on their upper limits: VLAN 4095 and port 65536 are refused
  // above.
  const imi_param_t p =
      block({{"essid", n32.c_str()}, {"vlan", nullptr, 4094}, {"broadcast", nullptr, 0}, {"authType", nullptr, 2},
             {"wpaVersion", nullptr, 3}, {"cipherSuit", nullptr, 1}, {"radiusPort", nullptr, 65535},
             {"secret", k64.c_str()}, {"gtkReky", nullptr, 86400}});
  uint32_t ip = 0x0a000005;
  imi_param_t q = p;
  ASSERT_EQ(imi_param_set_uint(&q, "radiusIp", ip), 0);
  MssidConfig s = stored();
  ASSERT_EQ(mssidParseRequest(&q, false, &s), 0);
  // The request has no status parameter: accepting it enables an SSID that was stored as disabled.
  EXPECT_EQ(s.status, 1u);
  EXPECT_EQ(std::string(s.essid), n32);
  EXPECT_EQ(s.vlan, 4094);
  EXPECT_EQ(s.broadcast, 0u);
  EXPECT_EQ(s.security.authType, MSSID_AUTH_RADIUS);
  EXPECT_EQ(std::string(s.security.radius.secret), k64);
  EXPECT_EQ(s.security.radius.radiusIp, ip);
  EXPECT_EQ(s.security.radius.radiusPort, 65535u);
  EXPECT_EQ(s.security.radius.gtkReky, 86400u);
  // The groups of the other types and the fields the web does not send stay.
  EXPECT_EQ(std::string(s.security.psk.pskKey), "office pass");
  EXPECT_EQ(std::string(s.accessCtrlName), "acl");
}

TEST(MssidRequest, EachRoadsOwnRules) {
  // Controller: VLAN 0 is VLAN 1, the binding's first 32 characters stay.
  const std::string acl40(40, 'a');
  // The 40-character binding is cut to 32 and accepted, whereas an essid that is too long refuses
  // the whole request.
  imi_param_t p = block({{"vlan", nullptr, 0}, {"accCtrlName", acl40.c_str()}});
  MssidConfig s = stored();
  ASSERT_EQ(mssidParseRequest(&p, true, &s), 0);
  EXPECT_EQ(s.vlan, 1);
  EXPECT_EQ(std::string(s.accessCtrlName), acl40.substr(0, 32));
  // The web keeps VLAN 0 and never touches the binding.
  p = block({{"vlan", nullptr, 0}, {"accCtrlName", "other"}});
  // Starts again from the stored record, whose VLAN is 20 and binding "acl". Without this, results
  // of the controller call would still be in s.
  s = stored();
  ASSERT_EQ(mssidParseRequest(&p, false, &s), 0);
  EXPECT_EQ(s.vlan, 0);
  EXPECT_EQ(std::string(s.accessCtrlName), "acl");
}

TEST(MssidRequest, AWepKeyEntryIsTheOneOfTheDefaultIndex) {
  // wepDefKey both becomes the default index and selects the entry that receives the key, its
  // format and its type. wepKeyType is the key length in bytes, so 13 goes with 26 hex digits.
  const imi_param_t p = block({{"authType", nullptr, 1}, {"wepSubType", nullptr, 2}, {"wepDefKey", nullptr, 2},
                               {"wepKeyFormat", nullptr, 1}, {"wepKeyType", nullptr, 13},
                               {"wepKey", "0102030405060708090a0b0c0d"}});
  MssidConfig s = stored();
  const MssidConfig before = s;
  ASSERT_EQ(mssidParseRequest(&p, false, &s), 0);
  EXPECT_EQ(s.security.wep.wepDefKey, 2);
  EXPECT_EQ(s.security.wep.wepSubType, 2);
  EXPECT_EQ(std::string(s.security.wep.key[2].wepKey), "0102030405060708090a0b0c0d");
  EXPECT_EQ(s.security.wep.key[2].wepKeyType, 13);
  // The three other entries keep their five-character keys, so one request can replace one key at
  // most.
  for (int i : {0, 1, 3}) EXPECT_TRUE(s.security.wep.key[i] == before.security.wep.key[i]) << i;
}

}  // namespace
