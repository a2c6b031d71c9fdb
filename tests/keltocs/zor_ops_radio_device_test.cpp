// The controller's radio, region, WMM and SSID operations against fakecore
// standing for core in a device (one 2.4 GHz and one 5 GHz radio): what each
// item sends, with names and types, and what comes back; one table per group.
#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_imi.h"
#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_reg.h"
#include "platform/rt/profile.h"
#include "tests/keltocs/fake_proc.h"
#include "tests/support/test_util.h"

namespace {


// Another path than the device-wide tests use, so the lines of the two do not mix.
const char* const kLog = "/tmp/zor-ops-test.log";
// Handed to the fake core in SetUp; the calls the tables below expect carry these names.
const std::vector<std::string> kNames = {
    "imi_keltocs_qosGet",        "imi_keltocs_qosSet",         "imi_zor_region_get_code",
    "imi_zor_region_set_code",   "imi_zor_radio_get_basic",    "imi_zor_radio_set_basic",
    "imi_zor_radio_get_advance", "imi_zor_radio_set_advance",  "imi_zor_radio_get_lb",
    "imi_zor_radio_set_lb",      "imi_zor_mssid_get_config",   "imi_zor_mssid_add_config",
    "imi_zor_mssid_set_config",  "imi_zor_mssid_del_config",
};

// The base class brings the fake core and startCore(). The tables rest on a fixed radio layout, so
// SetUp checks that before it starts anything.
class ZorOps : public FakeCoreTest {
 protected:
  void SetUp() override {
    // With two radios the valid indexes are 0 and 1, and index 2 is the first one the tables
    // expect to be refused. A profile with another count ends the test here and not in a string of
    // puzzling row failures.
    ASSERT_EQ(getRadioNum(), 2);
    ASSERT_EQ(getRadioNum2g(), 1);
    startCore(kNames, kLog);
  }
};

// `base` with the members of `patch` put in (null removes one).
std::string with(const std::string& base, const std::string& patch) {
  // Both texts must be valid JSON. The two trees are owned here and freed on return, `p` with all
  // its members.
  ZorJson b(cJSON_Parse(base.c_str())), p(cJSON_Parse(patch.c_str()));
  const cJSON* m = nullptr;
  cJSON_ArrayForEach(m, p.get()) {
    // cJSON_AddItemToObject appends without replacing, so the old member has to go first;
    // otherwise the object would hold the name twice and a lookup would find the old value.
    cJSON_DeleteItemFromObjectCaseSensitive(b.get(), m->string);
    // A deep copy, because `p` still owns `m` and frees it at the end; adding `m` itself would
    // give it two owners.
    if (!cJSON_IsNull(m)) cJSON_AddItemToObject(b.get(), m->string, cJSON_Duplicate(m, true));
  }
  ZorJsonText t(cJSON_PrintUnformatted(b.get()));
  // The return value is a std::string made from the text before `t` frees it.
  return t.get();
}

using fakeop::answer;

// ---- WMM -------------------------------------------------------------------------

// The 32 EDCA numbers, written out here from the member table, group by group.
const char* const kEdca = R"({"apVoAifs":1,"apVoCwMin":3,"apVoCwMax":7,"apVoMaxBurst":0,
 "apViAifs":1,"apViCwMin":7,"apViCwMax":15,"apViMaxBurst":0,
 "apBeAifs":3,"apBeCwMin":15,"apBeCwMax":63,"apBeMaxBurst":0,
 "apBkAifs":7,"apBkCwMin":15,"apBkCwMax":1023,"apBkMaxBurst":0,
 "staVoAifs":2,"staVoCwMin":3,"staVoCwMax":7,"staVoTxopLimit":1504,
 "staViAifs":2,"staViCwMin":7,"staViCwMax":15,"staViTxopLimit":3008,
 "staBeAifs":3,"staBeCwMin":15,"staBeCwMax":1023,"staBeTxopLimit":0,
 "staBkAifs":7,"staBkCwMin":15,"staBkCwMax":1023,"staBkTxopLimit":0,
 "radioId":1,"wmmEnable":true,"noAckEnable":false,"uapsdEnable":true})";

// The call a valid WMM item has to produce. The four numbers of a group go out as one text in the
// order Aifs, CwMin, CwMax, then burst or TXOP limit. The defaults match kEdca, and the arguments
// cover what rows change: apBeCwMin 1023 turns the best-effort text into "3 1023 63 0".
std::string qosSet(int radio, const std::string& be = "3 15 63 0", const std::string& staVi = "2 7 15 3008",
                   int uapsd = 1) {
  return "imi_keltocs_qosSet radioIdx:uint=" + std::to_string(radio) +
         " wmm_enable:uint=1 ap_vo_parameters:str=1 3 7 0 ap_vi_parameters:str=1 7 15 0 ap_be_parameters:str=" + be +
         " ap_bk_parameters:str=7 15 1023 0 sta_vo_parameters:str=2 3 7 1504 sta_vi_parameters:str=" + staVi +
         " sta_be_parameters:str=3 15 1023 0 sta_bk_parameters:str=7 15 1023 0 noAck_enable:uint=0 uapsd_enable:uint=" +
         std::to_string(uapsd);
}

// The radio is named by radioId, not by operation 29 or 30: either one reaches either radio. A bad
// or missing radioId gives -1 and no reply item. A fault in the other members returns 0 with
// success false and sends nothing, so core does not see a half-checked set.
TEST_F(ZorOps, WmmParameters) {
  const std::string ok = fakeAnswer("{}"), yes = R"({"success":true})", no = R"({"success":false})";
  // With WMM off the call ends after the switch; the EDCA texts and the other two switches are
  // left out.
  const std::string off0 = "imi_keltocs_qosSet radioIdx:uint=0 wmm_enable:uint=0";
  // Bounds are tried from both sides: CwMin and CwMax run from 1 to 1023, TXOP and burst end at
  // 8192, Aifs at 15. The value is judged before it is narrowed, so 65536 does not pass as 0, and
  // 1.5 is not cut to 1. CwMin is not compared with CwMax: 1023 beside 63 goes out. A missing
  // switch is logged and counts as off, one of the wrong type is refused, and a number given as
  // text is logged like a missing one.
  const std::vector<OpCase> cases = {
      {"all 32 numbers, radio 1 under the 2.4 GHz key", 29, kZorOpSet, kEdca, ok, {qosSet(1)}, 0, yes, ""},
      {"5 GHz key, radio 0", 30, kZorOpSet, with(kEdca, R"({"radioId":0})"), ok, {qosSet(0)}, 0, yes, ""},
      {"WMM off alone", 29, kZorOpSet, R"({"radioId":0,"wmmEnable":false})", ok, {off0}, 0, yes, ""},
      {"WMM off: the rest is not read", 29, kZorOpSet,
       R"({"radioId":0,"wmmEnable":false,"apBeCwMin":0,"noAckEnable":7})", ok, {off0}, 0, yes, ""},
      {"WMM missing counts as off", 29, kZorOpSet, R"({"radioId":0})", ok, {off0}, 0, yes,
       "wmmEnable string is NULL."},
      {"WMM as text", 29, kZorOpSet, with(kEdca, R"({"wmmEnable":"on"})"), ok, {}, 0, no,
       "wmmEnable is not on/off, check it!"},
      {"CwMin 0", 29, kZorOpSet, with(kEdca, R"({"apBeCwMin":0})"), ok, {}, 0, no,
       "apBeCwMin is not in the range of (0,1024)."},
      {"CwMin 1023", 29, kZorOpSet, with(kEdca, R"({"apBeCwMin":1023})"), ok, {qosSet(1, "3 1023 63 0")}, 0, yes,
       ""},
      {"CwMax 1024", 29, kZorOpSet, with(kEdca, R"({"staBkCwMax":1024})"), ok, {}, 0, no,
       "staBkCwMax is not in the range of (0,1024)."},
      {"TXOP 8192", 29, kZorOpSet, with(kEdca, R"({"staViTxopLimit":8192})"), ok, {qosSet(1, "3 15 63 0", "2 7 15 8192")},
       0, yes, ""},
      {"TXOP 8193", 29, kZorOpSet, with(kEdca, R"({"staViTxopLimit":8193})"), ok, {}, 0, no,
       "staViTxopLimit is not in the range of [0,8192]."},
      {"burst -1", 29, kZorOpSet, with(kEdca, R"({"apVoMaxBurst":-1})"), ok, {}, 0, no,
       "apVoMaxBurst is not in the range of [0,8192]."},
      {"Aifs 16", 29, kZorOpSet, with(kEdca, R"({"apVoAifs":16})"), ok, {}, 0, no,
       "apVoAifs is not in the range of [0,15]."},
      {"Aifs 65536 does not wrap to 0", 29, kZorOpSet, with(kEdca, R"({"apBkAifs":65536})"), ok, {}, 0, no,
       "apBkAifs is not in the range of [0,15]."},
      {"Aifs 1.5", 29, kZorOpSet, with(kEdca, R"({"apViAifs":1.5})"), ok, {}, 0, no,
       "apViAifs is not in the range of [0,15]."},
      {"Aifs missing", 29, kZorOpSet, with(kEdca, R"({"apVoAifs":null})"), ok, {}, 0, no, "apVoAifs string is NULL."},
      {"Aifs as text", 29, kZorOpSet, with(kEdca, R"({"staBkAifs":"7"})"), ok, {}, 0, no,
       "staBkAifs string is NULL."},
      {"U-APSD missing", 29, kZorOpSet, with(kEdca, R"({"uapsdEnable":null})"), ok,
       {qosSet(1, "3 15 63 0", "2 7 15 3008", 0)}, 0, yes, "uapsdEnable string is NULL."},
      {"no-ack as number", 29, kZorOpSet, with(kEdca, R"({"noAckEnable":1})"), ok, {}, 0, no,
       "noAckEnable is not on/off, check it!"},
      {"core refuses", 29, kZorOpSet, kEdca, fakeAnswer("", -1), {qosSet(1)}, 0, no,
       "imi_keltocs_qosSet refused, result -1."},
      {"radio 2", 29, kZorOpSet, with(kEdca, R"({"radioId":2})"), ok, {}, -1, "none", "Invalid radioId:2."},
      {"radio missing", 30, kZorOpSet, with(kEdca, R"({"radioId":null})"), ok, {}, -1, "none",
       "no radioId found in cjson."},
      {"no item", 29, kZorOpSet, "", ok, {}, -1, "none", "Invalid args."},
      {"get", 30, kZorOpGet, R"({"radioId":0})", fakeAnswer(R"({"radioId":0,"wmmEnable":true})"),
       {"imi_keltocs_qosGet radioIdx:uint=0"}, 0, R"({"radioId":0,"wmmEnable":true})", ""},
      {"get, radio as text", 29, kZorOpGet, R"({"radioId":"1"})", ok, {}, -1, "none", "no radioId found in cjson."},
      {"get, radio -1", 29, kZorOpGet, R"({"radioId":-1})", ok, {}, -1, "none", "Invalid radioId:-1."},
  };
  // runOpCases hands back the log text of the run, which allows checks across rows.
  const std::string log = runOpCases(cases, {core_.get()}, kLog, false);
  // The refused rows of set and get must each leave a line that carries the name of its own
  // handler.
  for (const char* handler : {">l_set_qos():", ">l_get_qos():"})
    EXPECT_NE(log.find(handler), std::string::npos) << "lines name the handler: " << log;
}

// ---- Region and radios -----------------------------------------------------------

TEST_F(ZorOps, RegionAndRadios) {
  // The fake gives this same text to whichever call comes. Its radioID 80 also returns for index
  // 0, whose ID is 32: the operation passes core's reply on and does not compare it with the
  // request.
  const std::string settings = R"({"radioID":80,"channel":36})";
  const std::string ok = fakeAnswer(settings);
  // The set needs all of these members. Rows take one out or change its type and expect -1, no
  // reply item and no call to core.
  const std::string basic = R"({"radioId":1,"wirelessMode":10,"chanWidth":3,"channel":36,"txPower":17,"radioEnable":true})";
  const std::string adv = R"({"radioId":1,"beaconInterval":100,"dtimPeriod":1,"rtsThreshold":2347,"fragThreshold":2346,"airtimeFairness":true})";
  // Stops before the enable parameter, because rows differ in it: true sends 1, the number 1 sends
  // 0.
  const std::string setBasic80 = "imi_zor_radio_set_basic radioID:int=80 mode:int=10 chanwidth:int=3 channel:int=36 power:int=17";
  // Ends before the atf parameter, which the row adds from airtimeFairness.
  const std::string setAdv80 = "imi_zor_radio_set_advance radioID:int=80 beacon:int=100 dtim:int=1 rts:int=2347 frag:int=2346";
  // The item's radioId is an index that becomes core's radio ID: 0 gives 32, 1 gives 80. An index
  // outside that range becomes -1, and the log shows both numbers. An index of 0.5 is refused
  // although the line prints it as 0. Load balance passes maxAssocClient -1 on unchecked. A
  // refused basic set still returns 0 but has no reply item. Region differs twice: result 17893
  // passes while 0 counts as refused, and a refusal still hands back the item.
  const std::vector<OpCase> cases = {
      {"basic get, index 0", 2, kZorOpGet, R"({"radioId":0})", ok, {"imi_zor_radio_get_basic radioID:int=32"}, 0,
       settings, ""},
      {"basic get, index 1", 3, kZorOpGet, R"({"radioId":1})", ok, {"imi_zor_radio_get_basic radioID:int=80"}, 0,
       settings, ""},
      {"basic set, 2.4 GHz key with index 1", 2, kZorOpSet, basic, ok, {setBasic80 + " enable:int=1"}, 0, settings,
       ""},
      {"basic set, enable as number 1", 3, kZorOpSet, with(basic, R"({"radioEnable":1})"), ok,
       {setBasic80 + " enable:int=0"}, 0, settings, ""},
      {"basic set, index 2", 2, kZorOpSet, with(basic, R"({"radioId":2})"), ok, {}, -1, "none",
       "Invalid radioId:-1, index:2."},
      {"basic set, index -1", 3, kZorOpSet, with(basic, R"({"radioId":-1})"), ok, {}, -1, "none",
       "Invalid radioId:-1, index:-1."},
      {"basic set, index 0.5", 3, kZorOpSet, with(basic, R"({"radioId":0.5})"), ok, {}, -1, "none",
       "Invalid radioId:-1, index:0."},
      {"basic set, no index", 2, kZorOpSet, with(basic, R"({"radioId":null})"), ok, {}, -1, "none",
       "no value(radioId) found in cjson."},
      {"basic set, no power", 2, kZorOpSet, with(basic, R"({"txPower":null})"), ok, {}, -1, "none",
       "no value(txPower) found in cjson."},
      {"basic set, channel as text", 2, kZorOpSet, with(basic, R"({"channel":"36"})"), ok, {}, -1, "none",
       "no value(channel) found in cjson."},
      {"basic set refused: no reply, still 0", 2, kZorOpSet, basic, fakeAnswer("", -1), {setBasic80 + " enable:int=1"},
       0, "none", "imi_zor_radio_set_basic refused, result -1."},
      {"basic set, no item", 2, kZorOpSet, "", ok, {}, -1, "none", "Invalid args."},
      {"advanced set", 5, kZorOpSet, adv, fakeAnswer(settings, 17893), {setAdv80 + " atf:int=1"}, 0, settings, ""},
      {"advanced set without frag", 5, kZorOpSet, with(adv, R"({"fragThreshold":null})"), ok, {}, -1, "none",
       "no value(fragThreshold) found in cjson."},
      {"advanced set, index 2", 4, kZorOpSet, with(adv, R"({"radioId":2})"), ok, {}, -1, "none",
       "Invalid radioId:-1 index:2."},
      {"advanced get", 4, kZorOpGet, R"({"radioId":0})", ok, {"imi_zor_radio_get_advance radioID:int=32"}, 0,
       settings, ""},
      {"load balance set", 8, kZorOpSet, R"({"radioId":0,"enable":true,"maxAssocClient":12})", ok,
       {"imi_zor_radio_set_lb radioID:int=32 enable:int=1 maxsta:int=12"}, 0, settings, ""},
      {"load balance, enable as text", 9, kZorOpSet, R"({"radioId":1,"enable":"on","maxAssocClient":-1})", ok,
       {"imi_zor_radio_set_lb radioID:int=80 enable:int=0 maxsta:int=-1"}, 0, settings, ""},
      {"load balance without enable", 9, kZorOpSet, R"({"radioId":1,"maxAssocClient":3})", ok, {}, -1, "none",
       "no value(enable) found in cjson."},
      {"load balance get", 9, kZorOpGet, R"({"radioId":1})", ok, {"imi_zor_radio_get_lb radioID:int=80"}, 0,
       settings, ""},
      {"reply not JSON", 8, kZorOpGet, R"({"radioId":0})", fakeAnswer("radio: on"),
       {"imi_zor_radio_get_lb radioID:int=32"}, 0, "none", ""},
      {"region set", 10, kZorOpSet, "840", fakeAnswer(R"({"region":840})", 17893),
       {"imi_zor_region_set_code regionCode:int=840"}, 0, R"({"region":840})", ""},
      {"region refused: the item all the same", 10, kZorOpSet, "9999", fakeAnswer(R"({"region":9999})", 0),
       {"imi_zor_region_set_code regionCode:int=9999"}, 0, R"({"region":9999})",
       "imi_zor_region_set_code refused, result 0."},
      {"region as text", 10, kZorOpSet, R"("840")", ok, {}, -1, "none", "region code error in cjson."},
      {"region get", 10, kZorOpGet, "", fakeAnswer(R"({"region":276})"), {"imi_zor_region_get_code"}, 0,
       R"({"region":276})", ""},
  };
  const std::string log = runOpCases(cases, {core_.get()}, kLog, false);
  // Searches for the function name with the characters around it, so that a mention elsewhere in a
  // message does not satisfy the check.
  for (const char* handler : {">_setRadioBasic():", ">_setRadioAdv():", ">_setRadioLdBalance():", ">_setRegion():"})
    EXPECT_NE(log.find(handler), std::string::npos) << "lines name the handler: " << log;
}

// ---- SSIDs -----------------------------------------------------------------------

const char* const kPsk = "Psk-Secret-0123";
// Each kind of key has a text of its own, so a failure of the log check at the end tells which one
// got out.
const char* const kRadiusSecret = "Radius-Secret-4567";
// Placed in the second key slot of the WEP entry, while the first holds "other"; finding this text
// in the call shows that the right slot was read.
const char* const kWepKey = "Wep-Key-89abc";

// An SSID entry with the common members; `more` adds or replaces members.
std::string entry(int operation, const std::string& more) {
  // An open network without an operation. The id, the name and the switches show up in the
  // expected calls as key, essid and the int parameters.
  const std::string base = R"({"id":3,"ssidName":"Guest","vlanId":5,"ssidBcast":true,"ssidIsolation":false,
      "portal":false,"accessControlRuleName":"","securityMode":0})";
  // The operation goes in last, so it wins over one that `more` might bring.
  return with(with(base, more), R"({"operation":)" + std::to_string(operation) + "}");
}
// Joins the entries as plain text, which means each must be valid JSON by itself. No entries give
// an empty list, a valid item that changes nothing and merely asks core for the current list.
std::string ssidItem(int radio, const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& e : entries) list += (list.empty() ? "" : ",") + e;
  return R"({"radioId":)" + std::to_string(radio) + R"(,"ssid":[)" + list + "]}";
}

// Entries are applied in order, and core's list is fetched once afterwards as the reply. An entry
// that fails its checks, or that core refuses, is passed over and the result stays 0. An entry
// without an operation is different: it ends the whole set with -1 and no list, while entries sent
// before it stay applied, as the add in the three-entry row shows.
TEST_F(ZorOps, SsidEntries) {
  // The fake returns this for the add, edit and delete calls too, so the reply alone does not
  // prove that the list was fetched; the expected calls do that.
  const std::string listText = R"({"ssid":[{"ssidName":"Guest"}]})";
  const std::string ok = fakeAnswer(listText);
  // The closing call of a set, and the one call of a get. The item's radio index 1 stands for 80
  // and index 0 for 32.
  const std::string list80 = "imi_zor_mssid_get_config radioID:int=80", list32 = "imi_zor_mssid_get_config radioID:int=32";
  // Shared by add and edit, which differ in what goes before it: the key for an add, the old name
  // for an edit. The security parameters follow it.
  const std::string common = " essid:str=Guest vlan:int=5 broadcast:int=1 isolation:int=0 portal:int=0 accCtrlName:str=";
  const std::string add80 = "imi_zor_mssid_add_config radioID:int=80 key:int=3" + common;
  // PSK and RADIUS members have names of their own in the item but share parameters in the call:
  // pskVer and wpaVer both become wpaVersion, and the two update times both become gtkReky.
  const std::string psk = std::string(R"({"securityMode":3,"pskVer":2,"pskCipher":1,"pskKey":")") + kPsk +
                          R"(","pskKeyUpdate":3600})";
  const std::string radius = std::string(R"({"securityMode":2,"wpaVer":3,"wpaCipher":2,"wpaServer":"10.0.0.1",)") +
                             R"("wpaPort":1812,"wpaKey":")" + kRadiusSecret + R"(","wpaKeyUpdate":86400})";
  // wepKeyIndex counts from 1 and picks the members with that digit, here wepKeyFormat2,
  // wepKeyType2 and wepKeyValue2. Core gets it counted from 0, so index 2 is sent as wepDefKey 1.
  // The 9s in the first slot would show up if the wrong one were read.
  const std::string wep = std::string(R"({"securityMode":1,"wepMode":1,"wepKeyIndex":2,"wepKeyFormat1":9,"wepKeyType1":9,)") +
                          R"("wepKeyValue1":"other","wepKeyFormat2":1,"wepKeyType2":2,"wepKeyValue2":")" + kWepKey +
                          R"(","oldSsidName":"Old"})";
  // Operation 1 adds, 2 deletes and 3 edits; 4 is logged and skipped, and the next entry is still
  // applied. A delete needs just the name. Security modes 0 to 3 are open, WEP, RADIUS and PSK.
  // Over-long texts drop the entry and are not cut: a PSK or RADIUS secret of 65 characters, a WEP
  // key or SSID of 33. An ACL name of 1100 characters fails later, when the parameter no longer
  // fits the block.
  const std::vector<OpCase> cases = {
      {"empty list answers the current one", 6, kZorOpSet, ssidItem(1, {}), ok, {list80}, 0, listText, ""},
      {"open add on the 5 GHz radio under the 2.4 GHz key", 6, kZorOpSet, ssidItem(1, {entry(1, "{}")}), ok,
       {add80 + " authType:int=0", list80}, 0, listText, ""},
      {"PSK add", 7, kZorOpSet, ssidItem(0, {entry(1, psk)}), ok,
       {"imi_zor_mssid_add_config radioID:int=32 key:int=3" + common +
            " authType:int=3 wpaVersion:int=2 cipherSuit:int=1 pskKey:str=" + kPsk + " gtkReky:int=3600",
        list32},
       0, listText, ""},
      {"RADIUS add: the server's first octet on top", 7, kZorOpSet, ssidItem(1, {entry(1, radius)}), ok,
       {add80 + " authType:int=2 wpaVersion:int=3 cipherSuit:int=2 radiusIp:int=167772161 radiusPort:int=1812 secret:str=" +
            kRadiusSecret + " gtkReky:int=86400",
        list80},
       0, listText, ""},
      {"WEP edit with key 2", 7, kZorOpSet, ssidItem(1, {entry(3, wep)}), ok,
       {"imi_zor_mssid_set_config radioID:int=80 oldEssid:str=Old" + common +
            " authType:int=1 wepSubType:int=1 wepDefKey:int=1 wepKeyFormat:int=1 wepKeyType:int=2 wepKey:str=" + kWepKey,
        list80},
       0, listText, ""},
      {"delete", 6, kZorOpSet, ssidItem(1, {R"({"operation":2,"ssidName":"Guest"})"}), ok,
       {"imi_zor_mssid_del_config radioID:int=80 essid:str=Guest", list80}, 0, listText, ""},
      {"operation 4 skipped, the next applied", 6, kZorOpSet,
       ssidItem(1, {entry(4, "{}"), R"({"operation":2,"ssidName":"Guest"})"}), ok,
       {"imi_zor_mssid_del_config radioID:int=80 essid:str=Guest", list80}, 0, listText, "unknown operation: 4"},
      {"second of three without operation", 6, kZorOpSet,
       ssidItem(1, {entry(1, "{}"), R"({"ssidName":"B"})", R"({"operation":2,"ssidName":"Guest"})"}), ok,
       {add80 + " authType:int=0"}, -1, "none", "no value(operation) found in cjson."},
      {"broadcast as number 1", 6, kZorOpSet, ssidItem(1, {entry(1, R"({"ssidBcast":1})")}), ok,
       {"imi_zor_mssid_add_config radioID:int=80 key:int=3 essid:str=Guest vlan:int=5 broadcast:int=0 isolation:int=0 "
        "portal:int=0 accCtrlName:str= authType:int=0",
        list80},
       0, listText, ""},
      {"PSK of 65 characters: entry not sent", 6, kZorOpSet,
       ssidItem(1, {entry(1, with(psk, R"({"pskKey":")" + std::string(65, 'k') + "\"}"))}), ok, {list80}, 0,
       listText, ""},
      {"PSK key as number", 6, kZorOpSet, ssidItem(1, {entry(1, with(psk, R"({"pskKey":5})"))}), ok, {list80}, 0,
       listText, "no string(pskKey) found in cjson."},
      {"RADIUS server not an address", 6, kZorOpSet,
       ssidItem(1, {entry(1, with(radius, R"({"wpaServer":"10.0.0"})"))}), ok, {list80}, 0, listText, ""},
      {"RADIUS secret of 65 characters", 6, kZorOpSet,
       ssidItem(1, {entry(1, with(radius, R"({"wpaKey":")" + std::string(65, 's') + "\"}"))}), ok, {list80}, 0,
       listText, ""},
      {"WEP key 5: no key names", 6, kZorOpSet, ssidItem(1, {entry(3, with(wep, R"({"wepKeyIndex":5})"))}), ok,
       {list80}, 0, listText, "Invalid wepKeyIndex: 5"},
      {"WEP key of 33 characters", 6, kZorOpSet,
       ssidItem(1, {entry(3, with(wep, R"({"wepKeyValue2":")" + std::string(33, 'w') + "\"}"))}), ok, {list80}, 0,
       listText, ""},
      {"WEP key 2 missing its type", 6, kZorOpSet, ssidItem(1, {entry(3, with(wep, R"({"wepKeyType2":null})"))}), ok,
       {list80}, 0, listText, "no value(wepKeyType2) found in cjson."},
      {"security mode 4", 6, kZorOpSet, ssidItem(1, {entry(1, R"({"securityMode":4})")}), ok, {list80}, 0, listText,
       "Invalid security type: 4"},
      {"SSID of 33 characters", 6, kZorOpSet,
       ssidItem(1, {entry(1, R"({"ssidName":")" + std::string(33, 'n') + "\"}")}), ok, {list80}, 0, listText, ""},
      {"add without id", 6, kZorOpSet, ssidItem(1, {entry(1, R"({"id":null})")}), ok, {list80}, 0, listText,
       "no value(id) found in cjson."},
      {"edit without old name", 6, kZorOpSet, ssidItem(1, {entry(3, "{}")}), ok, {list80}, 0, listText,
       "no string(oldSsidName) found in cjson."},
      {"no ACL name", 6, kZorOpSet, ssidItem(1, {entry(1, R"({"accessControlRuleName":null})")}), ok, {list80}, 0,
       listText, "no string(accessControlRuleName) found in cjson."},
      {"ACL name over the block's room", 6, kZorOpSet,
       ssidItem(1, {entry(1, R"({"accessControlRuleName":")" + std::string(1100, 'a') + "\"}")}), ok, {list80}, 0,
       listText, "fail to set imi param accCtrlName"},
      {"core refuses the add", 6, kZorOpSet, ssidItem(1, {entry(1, "{}")}), fakeAnswer(listText, -1),
       {add80 + " authType:int=0", list80}, 0, listText, "imi_zor_mssid_add_config refused, result -1."},
      {"radio index equal to the count", 6, kZorOpSet, ssidItem(2, {}), ok, {}, -1, "none",
       "Invalid radioId:-1, index:2."},
      {"no ssid list", 7, kZorOpSet, R"({"radioId":0})", ok, {}, -1, "none", "no ssid found in cjson."},
      {"get", 7, kZorOpGet, R"({"radioId":0})", ok, {list32}, 0, listText, ""},
      {"get without radio", 7, kZorOpGet, "{}", ok, {}, -1, "none", "no value(radioId) found in cjson."},
  };
  // The text covers accepted and refused entries alike, so the search below sees the error lines
  // as well.
  const std::string log = runOpCases(cases, {core_.get()}, kLog, false);
  // Two of the over-long keys are searched for too, because a refusal message is where a rejected
  // value might easily be quoted. The vector type is spelled out since the list mixes character
  // pointers with strings.
  for (const std::string& secret : std::vector<std::string>{kPsk, kRadiusSecret, kWepKey, std::string(65, 'k'), std::string(33, 'w')})
    EXPECT_EQ(log.find(secret), std::string::npos) << "a key in the log: " << log;
}

}  // namespace
