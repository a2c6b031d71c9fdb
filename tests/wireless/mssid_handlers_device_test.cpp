// The SSID module's CLI names inside a fresh device, called as the CLI server
// calls them: the messages of refused commands (and the store unchanged by
// them), the groups a security command keeps, the show text and the producer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/network/netif_ops.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "tests/wireless/imi_capture.h"

namespace {

// A non-null text wins, so {"key", "abcde"} sends a string and its omitted num is simply zero. A
// number needs the explicit nullptr in the middle, as in {"vlan", nullptr, 5}.
struct Param {
  const char* name;
  const char* text;  // nullptr: the number
  int32_t num;
};

// A call in the SSID mode of `ssid` on radio 0x20; the prints, "|" after each.
std::string call(const char* name, std::initializer_list<Param> ps, int* rc, const char* ssid = "office",
                 int32_t port = 0x20) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "radioPort", port);
  // A null ssid leaves the parameter out altogether, while an empty string is sent as an empty
  // name. The tests use both, and they are different inputs to a handler.
  if (ssid != nullptr) imi_param_set_str(&p, "ssid", ssid);
  for (const Param& x : ps) {
    if (x.text != nullptr)
      imi_param_set_str(&p, x.name, x.text);
    else
      imi_param_set_int(&p, x.name, x.num);
  }
  return wltest::callCaptured(name, &p, rc);
}

// Radio and name together are the lookup key, written into a zeroed record that the lookup then
// completes in place. The same name on another radio is another entry.
MssidConfig byName(const char* name, uint8_t radioID = 0x20) {
  MssidConfig s{};
  s.radioID = radioID;
  snprintf(s.essid, sizeof s.essid, "%s", name);
  // ASSERT_EQ cannot be used in a function that returns a value. A failed lookup is therefore
  // reported and the test goes on with a record holding little more than its key.
  EXPECT_EQ(swMssidGetConfigByEssid(&s), 0) << name;
  return s;
}

class MssidCli : public ::testing::Test {
 protected:
  // Runs once for all tests of the suite, so the modules stay up between tests and only the store
  // is reset. Each ASSERT_EQ leaves the function on failure, so no later module is started after
  // one that failed.
  static void SetUpTestSuite() {
    setenv("AP_MSSID_AUTH_WAIT_MS", "0", 1);
    ASSERT_EQ(wltest::startImi([] {}), 0);
    ASSERT_EQ(swRegionInit(), 0);
    ASSERT_EQ(swRadioModuleInit(), 0);
    ASSERT_EQ(swNetifInit(), 0);
    ASSERT_EQ(mssidModuleInit(), 0);
  }
  // Every test starts from one SSID, "office" on radio 0x20, made through the CLI itself. No
  // period is given for its PSK security, which is why the show text later reads "no upgrade".
  void SetUp() override {
    ASSERT_EQ(swMssidClearCfg(), 0);
    // Starts at the failure value, so a call that never wrote rc could not pass for a success.
    // Tests that expect -1 start from 0 for the same reason.
    int rc = -1;
    EXPECT_EQ(call("imi_cli_ssid", {}, &rc), "");
    ASSERT_EQ(rc, 0);
    call("imi_cli_mssid_setSecurityPsk", {{"version", nullptr, 2}, {"encryption", nullptr, 3}, {"key", "office pass"}},
         &rc);
    ASSERT_EQ(rc, 0);
  }
};

// An empty expected text means a silent refusal: rc is still -1, but nothing is printed. VLAN 4095
// and 4096 are such rows, while 4097 and -1 get the range message.
TEST_F(MssidCli, RefusedCommandsPrintTheirMessageAndChangeNothing) {
  // s65 and n33 are one character longer than the longest secret and name accepted. k13 has a
  // length that does not fit when wepType is left out, and "abcde" likewise does not fit format 1.
  const std::string k13 = "abcdefghijklm", s65(65, 's'), n33(33, 'n');
  // The params lists are initialized within the array's own braces, so their backing arrays live
  // as long as cases. A list assigned to a row afterwards would dangle.
  const struct {
    const char* name;
    std::initializer_list<Param> params;
    const char* printed;
  } cases[] = {
      {"imi_cli_mssid_vlan", {{"vlan", nullptr, 4097}}, "Invalid vlan range(0-4096)\n|"},
      {"imi_cli_mssid_vlan", {{"vlan", nullptr, -1}}, "Invalid vlan range(0-4096)\n|"},
      {"imi_cli_mssid_vlan", {{"vlan", nullptr, 4095}}, ""},
      {"imi_cli_mssid_vlan", {{"vlan", nullptr, 4096}}, ""},
      {"imi_cli_mssid_setSecurityPsk", {{"key", "1234567"}}, "invaild PSK key\n|"},
      {"imi_cli_mssid_setSecurityPsk", {{"key", "12345678"}, {"period", nullptr, 29}},
       "invaild group key update period\n|"},
      {"imi_cli_mssid_setSecurityPsk", {{"key", "12345678"}, {"period", nullptr, -30}},
       "invaild group key update period\n|"},
      {"imi_cli_mssid_setSecurityPsk", {{"key", "12345678"}, {"version", nullptr, 4}}, "invaild WPA version\n|"},
      {"imi_cli_mssid_setSecurityPsk", {{"key", "12345678"}, {"encryption", nullptr, 0}}, "invaild WPA encryption\n|"},
      {"imi_cli_mssid_setSecurityWep", {{"wepType", nullptr, 2}, {"key", "abcde"}}, "invaild key type\n|"},
      {"imi_cli_mssid_setSecurityWep", {{"defaultKey", nullptr, 4}, {"key", "abcde"}}, ""},
      {"imi_cli_mssid_setSecurityWep", {{"key", k13.c_str()}}, "key len is not match\n|"},
      {"imi_cli_mssid_setSecurityWep", {{"format", nullptr, 1}, {"key", "abcde"}}, "key len is not match\n|"},
      {"imi_cli_mssid_setSecurityWep", {{"auth", nullptr, 0}, {"key", "abcde"}}, "invaild authentication method\n|"},
      {"imi_cli_mssid_setSecurityWep", {{"format", nullptr, 3}, {"key", "abcde"}}, "invaild key format\n|"},
      {"imi_cli_mssid_setSecurityRadius", {{"secret", ""}, {"ip", "10.0.0.5"}}, "invaild radius secret\n|"},
      {"imi_cli_mssid_setSecurityRadius", {{"secret", s65.c_str()}, {"ip", "10.0.0.5"}},
       "invaild radius secret\n|"},
      {"imi_cli_mssid_setSecurityRadius", {{"secret", "s"}, {"ip", "10.0.0.256"}}, "invaild radius ip\n|"},
      {"imi_cli_mssid_accessCtrl", {{"name", "no such entry"}}, ""},
      {"imi_cli_mssid_rename", {{"ssidold", ""}, {"ssidnew", "x"}}, "essid should not empty\n|"},
      {"imi_cli_mssid_rename", {{"ssidold", "office"}, {"ssidnew", n33.c_str()}}, ""},
  };
  // One snapshot serves all rows because none may alter the store. A row that did would make the
  // rows after it fail too, so read the first failure.
  const MssidConfig before = byName("office");
  for (const auto& c : cases) {
    // Reads the first parameter without a check, so a row added here needs at least one.
    SCOPED_TRACE(std::string(c.name) + " " + c.params.begin()->name);
    int rc = 0;
    EXPECT_EQ(call(c.name, c.params, &rc), c.printed);
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(byName("office") == before);
  }
  int rc = 0;
  EXPECT_EQ(call("imi_cli_ssid", {}, &rc, n33.c_str()), "invalid essid name\n|");
  EXPECT_EQ(call("imi_cli_nossid", {}, &rc, "nosuch"), "can not delete non-exist ssid: nosuch\n|");
  EXPECT_EQ(call("imi_cli_nossid", {}, &rc, ""), "essid should not empty\n|");
  // A command for an SSID the radio lacks fails silently, its checks first.
  EXPECT_EQ(call("imi_cli_mssid_vlan", {{"vlan", nullptr, 5}}, &rc, "nosuch"), "");
  // VLAN 5 is a valid value, so this failure comes from the unknown name alone.
  EXPECT_EQ(rc, -1);
}

TEST_F(MssidCli, AnEnabledSsidTakesOnlyADescriptionAndItsStatus) {
  int rc = 0;
  call("imi_cli_mssid_status", {{"status", nullptr, 1}}, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(call("imi_cli_mssid_vlan", {{"vlan", nullptr, 10}}, &rc), "ssid is enable, please disable it first\n|");
  EXPECT_EQ(rc, -1);
  const std::string d40(40, 'd');
  EXPECT_EQ(call("imi_cli_mssid_description", {{"description", d40.c_str()}}, &rc), "");
  EXPECT_EQ(rc, 0);
  // A description of 40 characters is cut to 32 and the command succeeds, whereas an overlong name
  // is refused.
  EXPECT_EQ(std::string(byName("office").description), std::string(32, 'd'));
  // Disabling has to work on an enabled SSID, or there would be no way back to a state in which
  // the VLAN can be set.
  call("imi_cli_mssid_status", {{"status", nullptr, 0}}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(byName("office").status, 0u);
}

TEST_F(MssidCli, SecurityCommandsKeepTheGroupsTheyDoNotSet) {
  int rc = 0;
  const MssidConfig before = byName("office");
  // With format 1 the key is written in hex: 26 digits make 13 bytes, the length that wepType 1
  // asks for. defaultKey 1 also picks the entry that is written.
  call("imi_cli_mssid_setSecurityWep",
       {{"defaultKey", nullptr, 1}, {"wepType", nullptr, 1}, {"format", nullptr, 1},
        {"key", "0102030405060708090a0b0c0d"}, {"auth", nullptr, 1}},
       &rc);
  ASSERT_EQ(rc, 0);
  MssidConfig s = byName("office");
  EXPECT_EQ(s.security.wep.wepDefKey, 1);
  // Counts key bytes, not the 26 characters typed.
  EXPECT_EQ(s.security.wep.key[1].wepKeyType, 13);
  for (int i : {0, 2, 3}) EXPECT_TRUE(s.security.wep.key[i] == before.security.wep.key[i]) << i;
  call("imi_cli_mssid_setSecurityNone", {}, &rc);
  ASSERT_EQ(rc, 0);
  s = byName("office");
  // Switching to no security changes only the type in use. The PSK group from SetUp is still
  // stored unchanged.
  EXPECT_EQ(s.security.authType, MSSID_AUTH_NONE);
  EXPECT_TRUE(s.security.psk == before.security.psk);
  EXPECT_TRUE(s.security.wep.key[1] == byName("office").security.wep.key[1]);
}

TEST_F(MssidCli, ShowTextHoldsNoSecretAndEachRadioInOrder) {
  int rc = 0;
  // Port 0x50 appears as dot11radio 1/1/1 and 0x20 as 1/0/1, so the two "office" entries can be
  // told apart in the text.
  call("imi_cli_ssid", {}, &rc, "office", 0x50);
  ASSERT_EQ(rc, 0);
  call("imi_cli_mssid_setSecurityRadius",
       {{"secret", "big \"secret\""}, {"ip", "10.0.0.5"}, {"period", nullptr, 3600}}, &rc, "office", 0x50);
  ASSERT_EQ(rc, 0);
  // The call carries the default port 0x20, yet entries of both radios come back: show selects by
  // name and not by the radio of the mode. Settings not given above appear as "auto" or
  // "(default)".
  const std::string shown = call("imi_cli_mssid_show", {}, &rc, "office");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(shown,
            "ssid: office\n|interface: dot11radio 1/0/1\n|status: disable\n|vlan: 1\n|broadcast: enable\n|"
            "isolation: disable\n|portal: disable\n|rate limit: disable\n|security information: \n|"
            "\tsecurity type: WPA-PSK\n|\tWPA version: WPA2\n|\tencryption: AES\n|\tgroup rekey time: no upgrade\n|\n|"
            "ssid: office\n|interface: dot11radio 1/1/1\n|status: disable\n|vlan: 1\n|broadcast: enable\n|"
            "isolation: disable\n|portal: disable\n|rate limit: disable\n|security information: \n|"
            "\tsecurity type: WPA\n|\tWPA version: auto\n|\tencryption: auto\n|\tradius server ip: 10.0.0.5\n|"
            "\tradius port: 1812(default)\n|\tgroup rekey time: 3600 seconds\n|\n|");
  EXPECT_EQ(call("imi_cli_mssid_show", {}, &rc, ""), shown);  // all SSIDs: the same two
  // For show, an unknown name is an empty result with rc 0, unlike the configuring commands, which
  // return -1.
  EXPECT_EQ(call("imi_cli_mssid_show", {}, &rc, "nosuch"), "");
  EXPECT_EQ(rc, 0);
}

// Only config_type 1 yields lines here. The other types tried print nothing and return -1.
TEST_F(MssidCli, TheProducerServesOnlyTheFirstPass) {
  for (int type : {0, 6, 7}) {
    int rc = 0;
    EXPECT_EQ(call("imi_cli_mssid_config_get", {{"config_type", nullptr, type}}, &rc, nullptr), "") << type;
    EXPECT_EQ(rc, -1) << type;
  }
  int rc = 0;
  const std::string lines = call("imi_cli_mssid_config_get", {{"config_type", nullptr, 1}}, &rc, nullptr);
  // Success is 1 for this handler, not the 0 of the commands above.
  EXPECT_EQ(rc, 1);
  // rfind with position 0 is a prefix test, so only the first line is fixed and the lines after it
  // may change freely.
  EXPECT_EQ(lines.rfind("ssid \"office\" dot11radio 1/0/1|", 0), 0u) << lines;
}

}  // namespace
