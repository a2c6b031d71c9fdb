// The registry and body keys, and the shared pieces of every handler.
#include <cjson/cJSON.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_reg.h"
#include "tests/keltocs/zor_responder.h"
#include "tests/support/test_util.h"

namespace {

using zortest::TempLog;

// Checks the operation registry against its own expectations: dispatch by number and direction,
// registration and clearing, the mapping from body keys to numbers, and the JSON helpers shared by
// handlers. The registry is shared by the process, so the tests that dispatch clear it first and
// then register what they need. A stub handler with a recognisable result stands in for real ones,
// and its call counter shows how often dispatch reached it. Messages are read back from a
// temporary log, which is emptied at each read.
int g_calls = 0;
int returns3(const cJSON*, cJSON**) {
  ++g_calls;
  return 3;
}
// Both directions share one failing stub, so a difference between the get and set results below
// comes from the dispatcher, not from the handler.
constexpr ZorRegInfo kThrees{0, returns3, returns3};

TEST(ZorRegistry, DispatchAndItsErrors) {
  TempLog log;
  zortest::ScopedResponder s;
  ZOR_reg_op_clear();
  ASSERT_EQ(ZOR_reg_init(), 0);
  ASSERT_EQ(ZOR_reg_op(20, &kThrees), 0);  // 20 is never used by the product
  // A marker address that is compared but not dereferenced. If a refused or failed call wrote
  // anything to the output place, even null, the comparison would show it.
  cJSON* const untouched = reinterpret_cast<cJSON*>(0x1);
  // The two rows for operation 20 show how a handler's 3 is reported: a set passes it through and
  // logs it, while a get turns it into -1. A missing direction on a registered operation is no
  // error: it gives 0 and logs nothing.
  struct Case {
    int op, type;
    int want;
    const char* logged;  // "" for nothing
  } cases[] = {
      {45, kZorOpGet, 0, ""},     // set only: the output place stays
      {36, kZorOpSet, 0, ""},     // get only
      {19, kZorOpGet, -1, "op:19 is not inited yet."},
      {66, kZorOpGet, -1, "Invalid op: 66"},
      {-1, kZorOpSet, -1, "Invalid op: -1"},
      {0, 3, -1, "Invalid type: 3"},
      {20, kZorOpSet, 3, "set(op:20,type:2) fail, ret=3."},
      {20, kZorOpGet, -1, "get(op:20,type:1) fail."},
  };
  for (const Case& c : cases) {
    cJSON* out = untouched;
    EXPECT_EQ(ZOR_op_handler(c.op, c.type, nullptr, &out), c.want) << c.op << "/" << c.type;
    EXPECT_EQ(out, untouched) << c.op << "/" << c.type;
    // Reading also empties the log, so each case is judged by its own messages.
    const std::string text = log.take();
    if (*c.logged) {
      EXPECT_NE(text.find(std::string("ZOR_op_handler():") ), std::string::npos) << text;
      EXPECT_NE(text.find(c.logged), std::string::npos) << c.op << "/" << c.type << ": " << text;
    } else {
      EXPECT_EQ(text, "") << c.op << "/" << c.type;
    }
  }
  // Operations 45 and 36 are registered, yet asking for their missing direction must not fall
  // through to the other handler, which would leave a recorded call.
  EXPECT_TRUE(zortest::responder().calls.empty()) << "no handler of the product ran";
}

TEST(ZorRegistry, RegistrationRulesAndClear) {
  TempLog log;
  ZOR_reg_op_clear();
  EXPECT_EQ(ZOR_reg_op(66, &kThrees), -1);
  EXPECT_NE(log.take().find("Invalid op: 66"), std::string::npos);
  EXPECT_EQ(ZOR_reg_op(5, nullptr), -1);
  // The reason is logged before the summary of the failed check, so the two positions in the text
  // must be in that order.
  const std::string text = log.take();
  EXPECT_LT(text.find("info is NULL"), text.find("_check_reg_info() fail.")) << text;

  // Twice in a row, as band steering is: one slot, the same handlers.
  EXPECT_EQ(ZOR_reg_op(62, &kThrees), 0);
  EXPECT_EQ(ZOR_reg_op(62, &kThrees), 0);
  // The counter is shared with the dispatch test, so it starts again here. One call after two
  // registrations proves that the second replaced the first instead of adding to it.
  g_calls = 0;
  EXPECT_EQ(ZOR_op_handler(62, kZorOpSet, nullptr, nullptr), 3);
  EXPECT_EQ(g_calls, 1);

  ZOR_reg_op_clear();
  // Clearing drops the handlers, so the call that gave 3 just before is now refused before it
  // reaches the stub.
  EXPECT_EQ(ZOR_op_handler(62, kZorOpSet, nullptr, nullptr), -1);
  EXPECT_NE(log.take().find("op:62 is not inited yet."), std::string::npos);
}

TEST(ZorRegistry, BodyKeysMapExactly) {
  // An independent copy of the key table.
  const std::map<std::string, int> keys = {
      {"lanSetting", 1},         {"wirelessBasic_2G", 2},   {"wirelessBasic_5G", 3},
      {"wirelessAdv_2G", 4},     {"wirelessAdv_5G", 5},     {"ssid_2G", 6},
      {"ssid_5G", 7},            {"loadBalance_2G", 8},     {"loadBalance_5G", 9},
      {"region", 10},            {"bandSteering", 62},      {"limits_2G", 11},
      {"limits_5G", 12},         {"rssi_2G", 13},           {"rssi_5G", 14},
      {"clientOperation", 15},   {"portalConfig", 16},      {"portalFreePolicyConfig", 17},
      {"macFilterGlobal", 22},   {"macFilterList", 23},     {"macFilterAssoc", 24},
      {"schedulerGlobal", 25},   {"schedulerList", 26},     {"schedulerAssoc", 27},
      {"schedulerAssocAp", 28},  {"qosConfig_2G", 29},      {"qosConfig_5G", 30},
      {"rogueApGlobal", 31},     {"rogueApList", 32},       {"trustApList", 33},
      {"rogueApSetting", 34},    {"rogueApScan", 35},       {"deviceInfo", 36},
      {"deviceMisc", 37},        {"wirelessInfo", 38},      {"wirelessSignal", 39},
      {"lanInfo", 40},           {"interfaceTraffic", 41},  {"ssidStats", 42},
      {"clients", 43},           {"portalAuthClients", 44}, {"clientConfig", 45},
      {"logShow", 46},           {"logSetting", 47},        {"led", 49},
      {"userAccount", 51},       {"timeSetting", 52},       {"daylightSaving", 53},
      {"system", 54},            {"resetForCS", 55},        {"sysFirewareUpdate", 59},
      {"controllerInfo", 60},    {"accessControlRules", 61}, {"trunkConfig", 63},
      {"managementVlan", 64},    {"ssh", 65},
  };
  // A map swallows a repeated key silently; the count catches a duplicate or a lost line in the
  // table above.
  ASSERT_EQ(keys.size(), 56u);
  for (const auto& [key, op] : keys) EXPECT_EQ(ZOR_reg_name2regId(key.c_str()), op) << key;
  // Body keys are matched whole and with their capitals, unlike the object members below: a
  // changed case, a trailing blank or a bare prefix such as "ssid" gives -1.
  for (const char* bad : {"qosConfig_2g", "QOSCONFIG_2G", "deviceinfo", "sequenceId", "configVersion", "",
                          "ssid_2G ", "ssid"})
    EXPECT_EQ(ZOR_reg_name2regId(bad), -1) << bad;
  EXPECT_EQ(ZOR_reg_name2regId(nullptr), -1);
  // The table ends with a null name. Its number 66 is one past the highest operation, 65, and is
  // the same number that dispatch and registration refuse.
  EXPECT_EQ(kZorRegNames.back().name, nullptr);
  EXPECT_EQ(kZorRegNames.back().regId, 66);
}

TEST(ZorHandlerForm, MembersSwitchesAndElements) {
  TempLog log;
  ZorJson item(cJSON_Parse(R"({"RADIOID": 1, "t": true, "f": false, "one": 1, "on": "on", "list": [1, "x"]})"));
  ASSERT_TRUE(item);
  EXPECT_EQ(cJSON_GetNumberValue(zor_member(item.get(), "radioId")), 1) << "members ignore capitals";
  EXPECT_EQ(zor_member(item.get(), "missing"), nullptr);
  EXPECT_EQ(zor_member(cJSON_GetObjectItem(item.get(), "list"), "radioId"), nullptr) << "not an object";
  EXPECT_EQ(zor_member_text(item.get(), "one"), nullptr) << "a number is no text";
  EXPECT_STREQ(zor_member_text(item.get(), "ON"), "on");

  struct Switch {
    const char* member;
    bool on;
  } switches[] = {{"t", true}, {"f", false}, {"one", false}, {"on", false}, {"missing", false}};
  // Just a JSON true counts as on: the number 1, the text "on" and an absent member are all off.
  for (const Switch& s : switches) EXPECT_EQ(zor_is_on(zor_member(item.get(), s.member)), s.on) << s.member;
  // The parser sets valueint to 1 for true, but cJSON_CreateTrue sets just the type, so a test of
  // valueint would fail here.
  ZorJson made(cJSON_CreateTrue());  // its valueint is 0, yet it is on
  EXPECT_TRUE(zor_is_on(made.get()));

  cJSON* out = nullptr;
  zor_put_success(&out, false);
  // The reply object belongs to the caller, so it is wrapped at once and freed even if a later
  // check fails.
  ZorJson owned(out);
  ZorJsonText text(cJSON_PrintUnformatted(out));
  EXPECT_STREQ(text.get(), R"({"success":false})");
  zor_put_success(nullptr, true);  // no output place: nothing to do

  ZorBlock b;
  // 3000 characters fit the jumbo kind but not the plain text kind, which separates the two limits
  // with one value.
  ZorJson big(cJSON_CreateString(std::string(3000, 'a').c_str()));
  EXPECT_EQ(zor_param_set_element(&b.p, "rule", big.get(), ZorTextKind::Jumbo), 0);
  EXPECT_EQ(zor_param_set_element(&b.p, "entry", big.get(), ZorTextKind::Str), -1) << "over a text's room";
  EXPECT_NE(log.take().find("fail to set imi param entry"), std::string::npos);
  EXPECT_EQ(zor_param_set_element(&b.p, "list", cJSON_GetObjectItem(item.get(), "list"), ZorTextKind::Str), 0);
  // Elements are stored as JSON text, so the string keeps its quotes and the array has a blank
  // after its comma. The refused "entry" leaves no trace between its neighbours.
  EXPECT_EQ(zortest::describe(&b.p), "rule:jumbo=\"" + std::string(3000, 'a') + "\" list:str=[1, \"x\"]");
}

}  // namespace
