// The controller's MAC filter and wireless schedule operations against
// fakecore standing for core in a device: what each item sends, with names
// and types, and what comes back; one table per group of operations.
#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_json.h"
#include "keltocs/zor_reg.h"
#include "tests/keltocs/fake_proc.h"

namespace {

// Given both to startCore and to each runOpCases, so the two must keep using the same file.
const char* const kLog = "/tmp/zor-c10-test.log";
// The two groups are spelt differently: MAC filter names begin with imi_Keltocs and a capital K,
// schedule names with imi_keltocs_ in small letters.
const std::vector<std::string> kNames = {
    "imi_KeltocsMacFilterSetEnable",   "imi_KeltocsMacFilterAddMacList",  "imi_KeltocsMacFilterModifyMacList",
    "imi_KeltocsMacFilterDelMacList",  "imi_KeltocsMacFilterAddMacAddr",  "imi_KeltocsMacFilterModifyMacAddr",
    "imi_KeltocsMacFilterDelMacAddr",  "imi_KeltocsMacFilterSetAssoc",    "imi_keltocs_scheduleGetBasic",
    "imi_keltocs_scheduleSetBasic",    "imi_keltocs_scheduleAddProfile",  "imi_keltocs_scheduleModProfile",
    "imi_keltocs_scheduleDelProfile",  "imi_keltocs_scheduleGetProfile",  "imi_keltocs_scheduleAddRule",
    "imi_keltocs_scheduleModRule",     "imi_keltocs_scheduleDelRule",     "imi_keltocs_scheduleGetRule",
    "imi_keltocs_scheduleGetAssoSsid", "imi_keltocs_scheduleSetAssoSsid", "imi_keltocs_scheduleGetAssoAp",
    "imi_keltocs_scheduleSetAssoAp",
};

class ZorOpsC10 : public FakeCoreTest {
 protected:
  void SetUp() override { startCore(kNames, kLog); }
};

// `element` as core receives it: printed formatted.
std::string printed(const std::string& element) {
  // Core gets such an element as cJSON_Print lays it out, with line breaks and tabs. Building the
  // expected text through the same parse and print keeps the tests from depending on that layout.
  ZorJson e(cJSON_Parse(element.c_str()));
  ZorJsonText t(cJSON_Print(e.get()));
  return t.get();
}

// The elements are pasted in as they are: the caller separates them with commas, and an empty text
// gives an empty array.
std::string rules(const std::string& elements) { return R"({"rule":[)" + elements + "]}"; }

// ---- MAC filter --------------------------------------------------------------------

// core answers 17893 when it applied a MAC-filter change.
const std::string kApplied = fakeAnswer("", 17893);
// The same empty reply with another result, so rows that differ only in this show what the handler
// makes of the result alone.
const std::string kRefused = fakeAnswer("", -1);

// A refusal by core is logged but does not fail these operations: the result stays 0. In this test
// -1 comes only from a missing item or from a `rule` that is absent or not an array.
TEST_F(ZorOpsC10, MacFilterSwitchAndRules) {
  // Also used bare: when `enable` is missing or is not a JSON boolean, the call still goes out,
  // but without the parameter.
  const std::string en = "imi_KeltocsMacFilterSetEnable";
  // The order of the parameters is part of the expected text. Deleting a list, for one, sends
  // macListId before macListName, the reverse of adding it.
  const std::string addList = "imi_KeltocsMacFilterAddMacList macListName:str=staff macListId:int=3";
  const std::string addAddr =
      "imi_KeltocsMacFilterAddMacAddr macListName:str=staff macAddr:str=aa:bb:cc:dd:ee:01 macAddrId:int=5";
  // The presence of `mac` makes a rule an address rule, whatever its value: a mac of 1 or null is
  // still refused with the address messages. Without the member the rule is about a list.
  const std::string addrRule = R"({"operation":1,"listName":"staff","mac":"aa:bb:cc:dd:ee:01","ruleId":5})";
  const std::string listRule = R"({"operation":1,"listName":"staff","listId":3})";
  // The form without macAddrId, expected when ruleId is absent or is a text. A list delete
  // differs: its listId may have any type, and the text "3" is sent as the int 0.
  const std::string delAddr = "imi_KeltocsMacFilterDelMacAddr macListName:str=staff oldMacAddr:str=aa:bb:cc:dd:ee:01";
  // Operation 1 adds, 2 deletes and 3 edits. The rules of one item are sent in the order given,
  // with list and address rules mixed. The optional last column gives single calls their own
  // answer in place of the row's, as where the list is refused and the address after it is still
  // sent. In the last row a 600-character name does not fit the parameter block: that rule is
  // dropped before its call, and the log names the parameter.
  const std::vector<OpCase> cases = {
      {"switch on", 22, kZorOpSet, R"({"enable":true})", kApplied, {en + " enable:int=1"}, 0, "none", ""},
      {"switch off", 22, kZorOpSet, R"({"enable":false})", kApplied, {en + " enable:int=0"}, 0, "none", ""},
      {"switch as the number 1: no enable", 22, kZorOpSet, R"({"enable":1})", kApplied, {en}, 0, "none", ""},
      {"no switch: no enable", 22, kZorOpSet, "{}", kApplied, {en}, 0, "none", ""},
      {"switch, core refuses", 22, kZorOpSet, R"({"enable":true})", kRefused, {en + " enable:int=1"}, 0, "none",
       "imi_KeltocsMacFilterSetEnable refused, result -1."},
      {"switch, no item", 22, kZorOpSet, "", kApplied, {}, -1, "none", "no macFilterGlobal found in cjson."},
      {"list add", 23, kZorOpSet, rules(listRule), kApplied, {addList}, 0, "none", ""},
      {"list edit", 23, kZorOpSet, rules(R"({"operation":3,"listName":"guests","listId":3,"oldListName":"staff"})"),
       kApplied, {"imi_KeltocsMacFilterModifyMacList macListName:str=guests macListId:int=3 oldListName:str=staff"}, 0,
       "none", ""},
      {"list delete, id of any type", 23, kZorOpSet, rules(R"({"operation":2,"listId":"3","listName":"staff"})"),
       kApplied, {"imi_KeltocsMacFilterDelMacList macListId:int=0 macListName:str=staff"}, 0, "none", ""},
      {"address add", 23, kZorOpSet, rules(addrRule), kApplied, {addAddr}, 0, "none", ""},
      {"address edit", 23, kZorOpSet,
       rules(R"({"operation":3,"listName":"staff","mac":"aa:bb:cc:dd:ee:02","ruleId":5,"oldMac":"aa:bb:cc:dd:ee:01"})"),
       kApplied,
       {"imi_KeltocsMacFilterModifyMacAddr macListName:str=staff macAddr:str=aa:bb:cc:dd:ee:02 macAddrId:int=5 "
        "oldMacAddr:str=aa:bb:cc:dd:ee:01"},
       0, "none", ""},
      {"address delete with its id", 23, kZorOpSet,
       rules(R"({"operation":2,"ruleId":5,"listName":"staff","mac":"aa:bb:cc:dd:ee:01"})"), kApplied,
       {"imi_KeltocsMacFilterDelMacAddr macAddrId:int=5 macListName:str=staff oldMacAddr:str=aa:bb:cc:dd:ee:01"}, 0,
       "none", ""},
      {"address delete without ruleId", 23, kZorOpSet,
       rules(R"({"operation":2,"listName":"staff","mac":"aa:bb:cc:dd:ee:01"})"), kApplied, {delAddr}, 0, "none", ""},
      {"address delete, ruleId as text", 23, kZorOpSet,
       rules(R"({"operation":2,"ruleId":"5","listName":"staff","mac":"aa:bb:cc:dd:ee:01"})"), kApplied, {delAddr}, 0,
       "none", ""},
      {"address operation 7, then a list add", 23, kZorOpSet,
       rules(R"({"operation":7,"listName":"staff","mac":"aa:bb:cc:dd:ee:01","ruleId":5},)" + listRule), kApplied,
       {addList}, 0, "none", "operation error!"},
      {"list and address in one list, in order", 23, kZorOpSet, rules(listRule + "," + addrRule), kApplied,
       {addList, addAddr}, 0, "none", ""},
      {"core refuses a list: the address still goes", 23, kZorOpSet, rules(listRule + "," + addrRule), kApplied,
       {addList, addAddr}, 0, "none", "imi_KeltocsMacFilterAddMacList refused, result -1.",
       {{"imi_KeltocsMacFilterAddMacList", kRefused}}},
      {"no rule", 23, kZorOpSet, R"({"rules":[]})", kApplied, {}, -1, "none", "no rule found in cjson."},
      {"rule not an array", 23, kZorOpSet, R"({"rule":{"operation":1}})", kApplied, {}, -1, "none",
       "no rule found in cjson."},
      {"list, no item", 23, kZorOpSet, "", kApplied, {}, -1, "none", "no macFilterList found in cjson."},
      {"a list name over a block's text is refused by name", 23, kZorOpSet,
       rules(R"({"operation":1,"listName":")" + std::string(600, 'n') + R"(","listId":3},)" + addrRule), kApplied,
       {addAddr}, 0, "none", "fail to set imi param macListName"},
  };
  runOpCases(cases, {core_.get()}, kLog, true);

  // Each refused rule is logged and skipped; the valid rule after it still goes.
  struct Refused {
    const char* rule;
    const char* logged;
  };
  // Each rule lacks one thing or has it in the wrong type. The texts are those the handler logs,
  // which need not name the member or operation at hand: a listName that is not a text in a delete
  // gives "oldListName is NULL.", and address edits and deletes also log under "Add MacAddr:".
  const Refused refused[] = {
      {R"({"listName":"staff","listId":3})", "no operation found in cjson."},
      {R"({"operation":4,"listName":"staff","listId":3})", "no operation argument:4 error in cjson."},
      {R"({"operation":1,"listId":3})", "maclistName is NULL."},
      {R"({"operation":1,"listName":"staff","listId":"3"})", "maclistId is NULL."},
      {R"({"operation":3,"listName":"staff","listId":3})", "oldListName is NULL."},
      {R"({"operation":2,"listName":"staff"})", "listId is NULL."},
      {R"({"operation":2,"listId":3,"listName":7})", "oldListName is NULL."},
      {R"({"mac":"aa:bb:cc:dd:ee:01","listName":"staff","ruleId":5})", "no operation found in cjson."},
      {R"({"operation":1,"mac":"aa:bb:cc:dd:ee:01","ruleId":5})", "Add MacAddr: listName Error."},
      {R"({"operation":1,"mac":1,"listName":"staff","ruleId":5})", "Add MacAddr: mac addr Error."},
      {R"({"operation":1,"mac":"aa:bb:cc:dd:ee:01","listName":"staff"})", "Add MacAddr: mac ruleId Error."},
      {R"({"operation":3,"mac":"aa:bb:cc:dd:ee:01","listName":"staff","ruleId":5})",
       "Add MacAddr: oldMac addr Error."},
      {R"({"operation":2,"mac":null,"listName":"staff"})", "Add MacAddr: oldMac addr Error."},
      {R"({"operation":2,"mac":"aa:bb:cc:dd:ee:01"})", "Add MacAddr: listName Error."},
  };
  std::vector<OpCase> skipped;
  // Puts a valid list rule behind each refused one. The single call expected and the result 0
  // prove that the bad rule sent nothing and did not end the walk.
  for (const Refused& r : refused)
    skipped.push_back({r.rule, 23, kZorOpSet, rules(std::string(r.rule) + "," + listRule), kApplied, {addList}, 0,
                       "none", r.logged});
  runOpCases(skipped, {core_.get()}, kLog, true);
}

// The whole rule list becomes one text sent in one call, so an element that cannot be taken stops
// everything, unlike the rules of operation 23, which are skipped one by one.
TEST_F(ZorOpsC10, MacFilterAssociationText) {
  // The text follows directly. Each element adds four lines, each closed by a newline: ssid, list
  // name, action and band.
  const std::string set = "imi_KeltocsMacFilterSetAssoc association:jumbo=";
  // The longest ssid and list name accepted; the rows with one letter more are refused.
  const std::string ssid35(35, 's'), list31(31, 'l');
  // 50 characters an element: 40 make 2000, 41 make 2050.
  std::string forty, fortyText;
  for (int i = 0; i < 40; ++i) {
    // The parentheses matter: they make the right side a std::string first, because two plain
    // literals cannot be joined with +. The comma is left out before the first element.
    forty += (i ? "," : "") + (R"({"ssid":")" + ssid35 + R"(","band":0,"action":1})");
    // With the newlines this is 36 + 5 + 2 + 7 = 50 characters. No listName is given, so ++++
    // stands in its place.
    fortyText += ssid35 + "\n++++\n1\n2.4GHz\n";
  }
  // The elements are counted from 0, so the 41st is reported as element 40. Its 50 characters
  // bring the text to 2050, over the 2047 allowed.
  const std::string fortyOne = forty + R"(,{"ssid":")" + ssid35 + R"(","band":0,"action":1})";
  // A missing ssid, action or band leaves its line empty, while a missing list name becomes ++++.
  // Band 0 is written as 2.4GHz and the other numbers tried, 1 and 7, as 5GHz; a band given as
  // text counts as missing. The action has room for three characters, so -99 and 999 pass, and
  // -100 and 1000 are refused. Where a length is exceeded nothing is sent, even if an earlier
  // element was good, as in the row with the ssid of 36.
  const std::vector<OpCase> cases = {
      {"two elements, eight lines", 24, kZorOpSet,
       rules(R"({"ssid":"office","band":0,"action":0,"listName":"staff"},{"ssid":"lab","band":1,"action":1})"),
       kApplied, {set + "office\nstaff\n0\n2.4GHz\nlab\n++++\n1\n5GHz\n"}, 0, "none", ""},
      {"empty rule list: an empty text", 24, kZorOpSet, rules(""), kApplied, {set}, 0, "none", ""},
      {"nothing given", 24, kZorOpSet, rules("{}"), kApplied, {set + "\n++++\n\n\n"}, 0, "none", ""},
      {"ssid and listName not texts count as absent; band 7 is 5 GHz", 24, kZorOpSet,
       rules(R"({"ssid":5,"listName":["x"],"band":7,"action":-99})"), kApplied, {set + "\n++++\n-99\n5GHz\n"}, 0,
       "none", ""},
      {"band as text gives no band", 24, kZorOpSet, rules(R"({"ssid":"a","band":"0","action":999})"), kApplied,
       {set + "a\n++++\n999\n\n"}, 0, "none", ""},
      {"longest texts fit", 24, kZorOpSet,
       rules(R"({"ssid":")" + ssid35 + R"(","listName":")" + list31 + R"(","band":0,"action":1})"), kApplied,
       {set + ssid35 + "\n" + list31 + "\n1\n2.4GHz\n"}, 0, "none", ""},
      {"2000 characters fit", 24, kZorOpSet, rules(forty), kApplied, {set + fortyText}, 0, "none", ""},
      {"ssid of 36: nothing sent", 24, kZorOpSet,
       rules(R"({"ssid":"ok","band":0,"action":1},{"ssid":")" + ssid35 + R"(s","band":0,"action":1})"), kApplied, {},
       -1, "none", "element 1: ssid, listName or action too long."},
      {"list name of 32: nothing sent", 24, kZorOpSet, rules(R"({"ssid":"a","listName":")" + list31 + R"(l"})"),
       kApplied, {}, -1, "none", "too long"},
      {"action 1000: nothing sent", 24, kZorOpSet, rules(R"({"ssid":"a","action":1000})"), kApplied, {}, -1, "none",
       "too long"},
      {"action -100: nothing sent", 24, kZorOpSet, rules(R"({"ssid":"a","action":-100})"), kApplied, {}, -1, "none",
       "too long"},
      {"2050 characters: nothing sent", 24, kZorOpSet, rules(fortyOne), kApplied, {}, -1, "none",
       "association text over 2047 characters at element 40."},
      {"core refuses", 24, kZorOpSet, rules(R"({"ssid":"a","band":0,"action":1})"), kRefused,
       {set + "a\n++++\n1\n2.4GHz\n"}, 0, "none", "imi_KeltocsMacFilterSetAssoc refused, result -1."},
      {"no rule", 24, kZorOpSet, "{}", kApplied, {}, -1, "none", "macFilterAssoc rule empty."},
      {"no item", 24, kZorOpSet, "", kApplied, {}, -1, "none", "no macFilterAssoc found in cjson."},
      {"get 22 is a placeholder", 22, kZorOpGet, "{}", kApplied, {}, 0, "none", ""},
      {"get 23 is a placeholder", 23, kZorOpGet, "", kApplied, {}, 0, "none", ""},
      {"get 24 is a placeholder", 24, kZorOpGet, "{}", kApplied, {}, 0, "none", ""},
  };
  runOpCases(cases, {core_.get()}, kLog, true);
}

// ---- Wireless schedule --------------------------------------------------------------

const std::string kOk = fakeAnswer("");
// Core's refusal. The switch passes it on as -1, whereas the profile, rule and association
// operations return 0 and only log it.
const std::string kNo = fakeAnswer("", -1);
// The items handed back to the caller, separate from the numeric result: a refused rule gives the
// result 0 together with success false.
const std::string kYes = R"({"success":true})", kFalse = R"({"success":false})";

TEST_F(ZorOpsC10, ScheduleSwitchProfilesAndRules) {
  // Both switch values go as uint. An `enable` that is not the JSON value true is sent as 0, so
  // the number 1 switches the schedule off.
  const std::string basic = "imi_keltocs_scheduleSetBasic schedule-status:uint=";
  // Has no dayOpt and so is handled as a profile. Its members are sent as separate typed
  // parameters.
  const std::string addNight = R"({"operation":1,"profileId":1,"profileName":"night"})";
  const std::string addNightCall = "imi_keltocs_scheduleAddProfile profileId:int=1 profileName:str=night";
  // Carries a profileName as a profile does, but also a dayOpt, and goes out as a rule. The rows
  // for rule edit and delete show that dayOpt without a profileName is enough.
  const std::string rule =
      R"({"operation":1,"ruleId":1,"profileName":"night","dayOpt":"Weekday","allTime":0,"startHour":22,"startMin":0,"endHour":23,"endMin":30})";
  // A rule is passed on whole, `operation` included, as one jumbo text. Its hours and days are
  // therefore not split into parameters here.
  const std::string ruleCall = "imi_keltocs_scheduleAddRule rule:jumbo=" + printed(rule);
  // The longest names accepted in an edit. The limits differ: 35 characters for the new name, 31
  // for the old one.
  const std::string name35(35, 'p'), old31(31, 'o');
  // In a set of operation 26 the success item reflects the last element that reached core: a
  // refused profile followed by an accepted rule gives true, the reverse gives false. If no
  // element reached core there is no item at all, yet the result is 0. In a get the element
  // selects the question: a profileName asks for the rules of that profile, neither name nor id
  // asks for every profile, and an id without a name is refused.
  const std::vector<OpCase> cases = {
      {"switch on, mode 2", 25, kZorOpSet, R"({"enable":true,"mode":2})", kOk, {basic + "1 schedule-type:uint=2"}, 0,
       kYes, ""},
      {"enable as the number 1 is off", 25, kZorOpSet, R"({"enable":1,"mode":1})", kOk,
       {basic + "0 schedule-type:uint=1"}, 0, kYes, ""},
      {"core refuses the switch", 25, kZorOpSet, R"({"enable":false,"mode":0})", kNo,
       {basic + "0 schedule-type:uint=0"}, -1, kFalse, "imi_keltocs_scheduleSetBasic refused, result -1."},
      {"mode as text", 25, kZorOpSet, R"({"enable":true,"mode":"1"})", kOk, {}, -1, "none", "mode error."},
      {"switch get", 25, kZorOpGet, "", fakeAnswer(R"({"enable":true,"mode":1})"), {"imi_keltocs_scheduleGetBasic"}, 0,
       R"({"enable":true,"mode":1})", ""},

      {"profile add, then a rule for it", 26, kZorOpSet, rules(addNight + "," + rule), kOk, {addNightCall, ruleCall},
       0, kYes, ""},
      {"the reply is the last element's: a refused rule", 26, kZorOpSet, rules(addNight + "," + rule), kOk,
       {addNightCall, ruleCall}, 0, kFalse, "imi_keltocs_scheduleAddRule refused, result -1.",
       {{"imi_keltocs_scheduleAddRule", kNo}}},
      {"a refused profile, then a rule that core takes", 26, kZorOpSet, rules(addNight + "," + rule), kOk,
       {addNightCall, ruleCall}, 0, kYes, "imi_keltocs_scheduleAddProfile refused, result -1.",
       {{"imi_keltocs_scheduleAddProfile", kNo}}},
      {"profile edit", 26, kZorOpSet,
       rules(R"({"operation":3,"profileId":1,"profileName":"day","oldProfileName":"night"})"), kOk,
       {"imi_keltocs_scheduleModProfile profileId:int=1 profileName:str=day oldProfileName:str=night"}, 0, kYes, ""},
      {"profile delete", 26, kZorOpSet, rules(R"({"operation":2,"profileId":1,"profileName":"day"})"), kOk,
       {"imi_keltocs_scheduleDelProfile profileId:int=1 profileName:str=day"}, 0, kYes, ""},
      {"rule edit and delete", 26, kZorOpSet,
       rules(R"({"operation":3,"dayOpt":"Daily","oldDayOpt":"Weekday"},{"operation":2,"dayOpt":"Daily"})"), kOk,
       {"imi_keltocs_scheduleModRule rule:jumbo=" + printed(R"({"operation":3,"dayOpt":"Daily","oldDayOpt":"Weekday"})"),
        "imi_keltocs_scheduleDelRule rule:jumbo=" + printed(R"({"operation":2,"dayOpt":"Daily"})")},
       0, kYes, ""},
      {"only element of operation 4: no reply item", 26, kZorOpSet,
       rules(R"({"operation":4,"profileId":1,"profileName":"x"})"), kOk, {}, 0, "none",
       "no operation argument:4 error in cjson."},
      {"rule of operation 4", 26, kZorOpSet, rules(R"({"operation":4,"dayOpt":"Daily"})"), kOk, {}, 0, "none",
       "no operation argument:4 error in cjson."},
      {"rule without operation", 26, kZorOpSet, rules(R"({"dayOpt":"Daily"})"), kOk, {}, 0, "none",
       "no operation found in cjson."},
      {"longest names fit", 26, kZorOpSet,
       rules(R"({"operation":3,"profileId":1,"profileName":")" + name35 + R"(","oldProfileName":")" + old31 + R"("})"),
       kOk, {"imi_keltocs_scheduleModProfile profileId:int=1 profileName:str=" + name35 + " oldProfileName:str=" + old31},
       0, kYes, ""},
      {"no rule", 26, kZorOpSet, "{}", kOk, {}, -1, "none", "no rule found in cjson."},

      {"rules of a profile", 26, kZorOpGet, rules(R"({"profileName":"night"})"), fakeAnswer(R"({"rule":[]})"),
       {"imi_keltocs_scheduleGetRule profileName:str=night"}, 0, R"({"rule":[]})", ""},
      {"every profile", 26, kZorOpGet, rules(R"({"other":1})"), fakeAnswer(R"({"rule":[]})"),
       {"imi_keltocs_scheduleGetProfile"}, 0, R"({"rule":[]})", ""},
      {"an id without a name", 26, kZorOpGet, rules(R"({"profileId":1})"), kOk, {}, -1, "none",
       "no profileName item found in cJSON."},
      {"an empty rule list", 26, kZorOpGet, rules(""), kOk, {}, -1, "none", "no rule found in cjson."},
      {"get, no rule", 26, kZorOpGet, "{}", kOk, {}, -1, "none", "no rule found in cjson."},
  };
  runOpCases(cases, {core_.get()}, kLog, true);

  // Refused without a line of the handler's own (the registry logs the result).
  const std::vector<OpCase> silent = {
      {"no enable", 25, kZorOpSet, R"({"mode":1})", kOk, {}, -1, "none", "set(op:25,type:2) fail, ret=-1."},
      {"no mode", 25, kZorOpSet, R"({"enable":true})", kOk, {}, -1, "none", "set(op:25,type:2) fail, ret=-1."},
      {"no item", 26, kZorOpSet, "", kOk, {}, -1, "none", "set(op:26,type:2) fail, ret=-1."},
  };
  // runOpCases returns the log text, which allows a check that something is absent; the table
  // itself can only ask for a text to be present.
  const std::string log = runOpCases(silent, {core_.get()}, kLog, true);
  // Log lines carry the name of the function that wrote them, so a line from the handler would
  // show up under this text.
  EXPECT_EQ(log.find("l_set_scheduler"), std::string::npos) << log;

  // A refused profile element is logged and skipped; the next still goes.
  struct Refused {
    // A std::string, not a pointer as in the MAC filter table, because some elements are joined at
    // run time and a pointer into such a temporary would dangle.
    std::string element;
    const char* logged;
  };
  // The long names are one character over their limits, 36 for profileName and 32 for
  // oldProfileName. The other rows leave out one member or give it the wrong type, so that each
  // check is reached by itself.
  const std::vector<Refused> refused = {
      {R"({"profileId":1,"profileName":"x"})", "no operation found in cjson."},
      {R"({"operation":1,"profileId":1,"profileName":")" + name35 + R"(p"})", "profileName too long."},
      {R"({"operation":3,"profileId":1,"profileName":"x","oldProfileName":")" + old31 + R"(o"})",
       "oldProfileName too long."},
      {R"({"operation":3,"profileId":1,"oldProfileName":"x","profileName":")" + name35 + R"(p"})",
       "profileName too long."},
      {R"({"operation":2,"profileId":1,"profileName":")" + name35 + R"(p"})", "profileName too long."},
      {R"({"operation":1,"profileId":"1","profileName":"x"})", "profileId error."},
      {R"({"operation":1,"profileId":1})", "profileName error."},
      {R"({"operation":3,"profileId":1,"profileName":"x"})", "oldProfileName error."},
      {R"({"operation":3,"oldProfileName":"x","profileId":1})", "profileName error."},
      {R"({"operation":3,"oldProfileName":"x","profileName":"y"})", "profileId error."},
      {R"({"operation":2,"profileName":"x"})", "profileId error."},
      {R"({"operation":2,"profileId":1,"profileName":1})", "profileName error."},
  };
  std::vector<OpCase> skipped;
  // The valid profile comes last, so the item says success even though the element before it was
  // refused; only the log tells of the refusal. The row's name points into `refused`, which has to
  // outlive the run.
  for (const Refused& r : refused)
    skipped.push_back(
        {r.element.c_str(), 26, kZorOpSet, rules(r.element + "," + addNight), kOk, {addNightCall}, 0, kYes, r.logged});
  runOpCases(skipped, {core_.get()}, kLog, true);
}

// Here a bad element ends the walk, where operation 26 skips it and goes on. What was sent before
// it stays in force, and the result is still 0 with success true, so the log is the only sign that
// later elements were dropped.
TEST_F(ZorOpsC10, ScheduleAssociations) {
  const std::string ssid = "imi_keltocs_scheduleSetAssoSsid ssid:str=";
  const std::string ap = "imi_keltocs_scheduleSetAssoAp mac:str=";
  // Has no profileName, for which ++++ is sent, the same filler as for a missing list name in the
  // MAC filter text.
  const std::string office = R"({"ssid":"office","band":1,"action":1})";
  const std::string officeCall = ssid + "office radio:uint=1 profileName:str=++++ action:uint=1";
  // The limits differ from those of the other operations: 32 characters for the ssid, against 35
  // in the MAC filter association, and 127 for the profile name, against 35 when a profile is
  // added.
  const std::string ssid32(32, 's'), profile127(127, 'p');
  // Given with colons, while the expected call below has dashes: the address is taken apart and
  // printed again, not copied.
  const std::string apOk = R"({"mac":"00:11:22:33:44:55","action":0})";
  const std::string apOkCall = ap + "00-11-22-33-44-55 profileName:str=++++ action:uint=0";
  // Many rows put a valid element before the bad one, behind it, or on both sides: those before it
  // must be sent and those behind it must not. A refusal by core is different and does not end the
  // walk, as the two calls for two refused access points show. A MAC must have 17 characters with
  // hexadecimal pairs in the usual places; what stands between the pairs is ignored, so aA.bB
  // cC_dD-eE:0f is sent as AA-BB-CC-DD-EE-0F.
  const std::vector<OpCase> cases = {
      {"no profile name sends ++++", 27, kZorOpSet, rules(office), kOk, {officeCall}, 0, kYes, ""},
      {"a profile, 2.4 GHz", 27, kZorOpSet, rules(R"({"ssid":"lab","band":0,"profileName":"night","action":0})"), kOk,
       {ssid + "lab radio:uint=0 profileName:str=night action:uint=0"}, 0, kYes, ""},
      {"longest texts fit", 27, kZorOpSet,
       rules(R"({"ssid":")" + ssid32 + R"(","band":0,"profileName":")" + profile127 + R"(","action":0})"), kOk,
       {ssid + ssid32 + " radio:uint=0 profileName:str=" + profile127 + " action:uint=0"}, 0, kYes, ""},
      {"core refuses: logged, still success", 27, kZorOpSet, rules(office), kNo, {officeCall}, 0, kYes,
       "imi_keltocs_scheduleSetAssoSsid refused, result -1."},
      {"no band ends the walk", 27, kZorOpSet, rules(office + R"(,{"ssid":"a","action":1},)" + office), kOk,
       {officeCall}, 0, kYes, "ssid, band or action missing."},
      {"ssid as a number ends the walk", 27, kZorOpSet, rules(office + R"(,{"ssid":1,"band":0,"action":1})"), kOk,
       {officeCall}, 0, kYes, "ssid, band or action missing."},
      {"no action ends the walk", 27, kZorOpSet, rules(R"({"ssid":"a","band":0},)" + office), kOk, {}, 0, kYes,
       "ssid, band or action missing."},
      {"ssid of 33 ends the walk", 27, kZorOpSet,
       rules(office + R"(,{"ssid":")" + ssid32 + R"(s","band":0,"action":1},)" + office), kOk, {officeCall}, 0, kYes,
       "ssid too long."},
      {"profile name of 128 ends the walk", 27, kZorOpSet,
       rules(R"({"ssid":"a","band":0,"action":1,"profileName":")" + profile127 + R"(p"},)" + office), kOk, {}, 0, kYes,
       "profileName too long."},
      {"no rule", 27, kZorOpSet, "{}", kOk, {}, -1, "none", "schedulerAssoc rule empty."},
      {"no item", 27, kZorOpSet, "", kOk, {}, -1, "none", "no schedulerAssoc found in cjson."},
      {"SSID bindings get", 27, kZorOpGet, "", fakeAnswer(R"({"rule":[]})"), {"imi_keltocs_scheduleGetAssoSsid"}, 0,
       R"({"rule":[]})", ""},

      {"MAC reprinted in capitals", 28, kZorOpSet, rules(R"({"mac":"aa:bb:cc:dd:ee:0f","action":1})"), kOk,
       {ap + "AA-BB-CC-DD-EE-0F profileName:str=++++ action:uint=1"}, 0, kYes, ""},
      {"separators are not looked at", 28, kZorOpSet,
       rules(R"({"mac":"aA.bB cC_dD-eE:0f","action":1,"profileName":"night"})"), kOk,
       {ap + "AA-BB-CC-DD-EE-0F profileName:str=night action:uint=1"}, 0, kYes, ""},
      {"16 characters end the walk", 28, kZorOpSet, rules(R"({"mac":"aa:bb:cc:dd:ee:0","action":1},)" + apOk), kOk,
       {}, 0, kYes, "mac is not six hexadecimal pairs."},
      {"18 characters end the walk", 28, kZorOpSet, rules(apOk + R"(,{"mac":"aa:bb:cc:dd:ee:0ff","action":1})"),
       kOk, {apOkCall}, 0, kYes, "mac is not six hexadecimal pairs."},
      {"a non-hexadecimal digit ends the walk", 28, kZorOpSet,
       rules(R"({"mac":"aa:bb:cc:dd:ee:0g","action":1},)" + apOk), kOk, {}, 0, kYes,
       "mac is not six hexadecimal pairs."},
      {"no action ends the walk", 28, kZorOpSet, rules(apOk + R"(,{"mac":"aa:bb:cc:dd:ee:0f"},)" + apOk), kOk,
       {apOkCall}, 0, kYes, "mac or action missing."},
      {"a MAC as a number ends the walk", 28, kZorOpSet, rules(R"({"mac":1,"action":1},)" + apOk), kOk, {}, 0, kYes,
       "mac or action missing."},
      {"AP profile name of 128 ends the walk", 28, kZorOpSet,
       rules(apOk + R"(,{"mac":"00:11:22:33:44:55","action":0,"profileName":")" + profile127 + R"(p"},)" + apOk), kOk,
       {apOkCall}, 0, kYes, "profileName too long."},
      {"AP profile name of 127 fits", 28, kZorOpSet,
       rules(R"({"mac":"00:11:22:33:44:55","action":0,"profileName":")" + profile127 + R"("})"), kOk,
       {ap + "00-11-22-33-44-55 profileName:str=" + profile127 + " action:uint=0"}, 0, kYes, ""},
      {"core refuses an AP: logged, still success", 28, kZorOpSet, rules(apOk + "," + apOk), kNo,
       {apOkCall, apOkCall}, 0, kYes, "imi_keltocs_scheduleSetAssoAp refused, result -1."},
      {"AP, no rule", 28, kZorOpSet, "{}", kOk, {}, -1, "none", "schedulerAssocAp rule empty."},
      {"AP, no item", 28, kZorOpSet, "", kOk, {}, -1, "none", "no schedulerAssocAp found in cjson."},
      {"AP bindings get", 28, kZorOpGet, "", fakeAnswer(R"({"rule":[]})"), {"imi_keltocs_scheduleGetAssoAp"}, 0,
       R"({"rule":[]})", ""},
  };
  runOpCases(cases, {core_.get()}, kLog, true);
}

}  // namespace
