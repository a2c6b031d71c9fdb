// The schedule's web and controller names through IMI in the test process:
// each name's reply and result as a table of steps on one store, the rule
// checks that keep the boot replay from losing a rule, and the log ids.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "common/notify_events.h"
#include "core/monitoring/schedule.h"
#include "core/monitoring/schedule_priv.h"
#include "core/system/sys_manage.h"
#include "platform/imi/imi.h"
#include "tests/support/imi_self.h"
#include "tests/support/log_capture.h"

namespace {

// The web names return this for a change that reached the store, whether the store took it or
// refused it, so a caller has to read the reply's error member to tell the two apart. A request
// the handler cannot use returns -1 with nothing printed.
constexpr int kApplied = 17893;

// Both sets are registered in one process, so a web test can also call a controller name on the
// same store, as the hidden band test does.
void registerNames() {
  schedule::registerWebNames();
  schedule::registerCtlNames();
}

// This runs during static initialisation, before the tests start. GoogleTest takes ownership of
// the environment, so nothing here deletes it.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new imiself::Env(registerNames, "schedule-handlers", ""));

// A type of its own, so that the variant can tell a long document from a plain text and hand it to
// jumbo() instead of s().
struct Jumbo {
  std::string text;
};
using Value = std::variant<const char*, int32_t, uint32_t, Jumbo>;
using Params = std::vector<std::pair<const char*, Value>>;

struct Call {
  int rc;
  std::string out;  // the reply as compact JSON, "" when nothing was printed
};

// The reply of `name` reprinted without layout, so a table can hold it.
Call call(const char* name, const Params& params = {}) {
  // One parameter list serves the four ways of adding a value. The type of the literal in the
  // table picks the way: {"profileId", 2} is an int32_t and goes through i(), {"radio", 1u} is a
  // uint32_t and goes through u().
  imiself::Params p;
  for (const auto& [k, v] : params) {
    // A variant holds one alternative at a time, so exactly one of these four get_if calls gives a
    // pointer and each parameter is added once.
    if (const auto* s = std::get_if<const char*>(&v)) p.s(k, *s);
    if (const auto* i = std::get_if<int32_t>(&v)) p.i(k, *i);
    if (const auto* u = std::get_if<uint32_t>(&v)) p.u(k, *u);
    if (const auto* j = std::get_if<Jumbo>(&v)) p.jumbo(k, j->text);
  }
  const auto [rc, printed] = imiself::call(name, p);
  if (printed.empty()) return {rc, ""};
  cJSON* j = cJSON_Parse(printed.c_str());
  // Output that does not parse comes back with a marker in front. The comparison in the table then
  // fails with the raw text visible, and the null tree is not printed.
  if (j == nullptr) return {rc, "<not JSON> " + printed};
  // cJSON prints members in the order they were parsed, so the expected texts also pin the order
  // in which a handler writes its members.
  char* text = cJSON_PrintUnformatted(j);
  // The text is copied before its buffer goes back. The buffer and the tree are separate
  // allocations, hence the two different release calls.
  std::string out = text;
  cJSON_free(text);
  cJSON_Delete(j);
  return {rc, out};
}

// One row of a table. Rows run in order on the same store, so a row may rely on what the rows
// above it left behind, and moving one can change the replies expected further down.
struct Step {
  const char* what;
  const char* name;
  Params params;
  int rc;
  std::string reply;              // compact JSON; "*" when not compared
  std::vector<uint32_t> logs;     // log ids of the call, in order
};

void run(const std::vector<Step>& steps) {
  // One capture covers the whole table and is emptied before each call, so the ids compared belong
  // to that row alone.
  testutil::LogCapture logs;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    logs.clear();
    const Call c = call(s.name, s.params);
    // EXPECT rather than ASSERT: after a mismatch the remaining rows still run, though they may
    // fail as a consequence when the store is no longer in the state they assume.
    EXPECT_EQ(c.rc, s.rc);
    // "*" leaves the reply unchecked, while "" demands that the call printed nothing.
    if (s.reply != "*") {
      EXPECT_EQ(c.out, s.reply);
    }
    // The log ids are compared even when the reply is not. An empty list in a row therefore states
    // that the call logs nothing.
    EXPECT_EQ(logs.ids(), s.logs);
  }
}

// The bytes behind the MAC texts of the AP steps and of the macText test. The replies print them
// as AA-BB-CC-00-11-22, whatever case and separators the request used.
const uint8_t kMac[6] = {0xaa, 0xbb, 0xcc, 0x00, 0x11, 0x22};

class ScheduleHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ucScheduleInit(), 0);
    // The tests share one process, so the store is emptied here. Without it the profiles and rules
    // of an earlier test would shift the ids that the tables spell out.
    ucScheduleResetForTest();
    // Radio 0 shows up as "2.4GHz" in web replies and as band 0 in controller replies; radio 1,
    // used for "lab", shows up as "5GHz" and band 1.
    ASSERT_EQ(ucScheduleAddSsid("lobby", 0), 0);
    ASSERT_EQ(ucScheduleAddSsid("lab", 1), 0);
    ASSERT_EQ(ucScheduleAddAp(kMac), 0);
    RadioChangeEvent ev{};
    // One test reports the band as unsupported, which hides "lab" from the web list. This event
    // makes it usable again, so the result does not depend on the order of the tests.
    ev.type = BAND_SUPPORTED;
    swScheduleRecvRadioNotify(&ev, sizeof ev);
  }
};

// Web rule document texts.
std::string webRule(const std::string& members) { return "{\"proName\":\"office\"" + members + "}"; }
// Web documents carry times as texts. The helper takes texts as well, so a case can post "0" or
// "00", "-1", or a number too long for an integer type.
std::string times(const char* sh, const char* sm, const char* eh, const char* em) {
  return std::string(",\"start_hour\":\"") + sh + "\",\"start_min\":\"" + sm + "\",\"end_hour\":\"" + eh +
         "\",\"end_min\":\"" + em + "\"";
}
// The tail of a web list reply. Its last brace closes the reply object itself, so the texts joined
// in front of it leave that object open.
const std::string kOthers = ",\"others\":{\"max_rules\":8}}";
// The profile is fixed to id 1 and "office", so these rows only describe rules of the first
// profile a test adds. The days come in as ready text because they sit in the middle of the row.
std::string ruleRow(int id, const char* opt, const char* days, int allDay, const char* start, const char* end) {
  return "{\"key\":" + std::to_string(id) + ",\"profileId\":1,\"dayOpt\":\"" + opt + "\",\"profile\":\"office\"," +
         days + ",\"allDay\":" + std::to_string(allDay) + ",\"tStart\":\"" + start + "\",\"tEnd\":\"" + end + "\"}";
}
constexpr const char* kWeekdays =
    "\"dayVal_mon\":1,\"dayVal_tue\":1,\"dayVal_wed\":1,\"dayVal_thu\":1,\"dayVal_fri\":1,\"dayVal_sat\":0,"
    "\"dayVal_sun\":0";
constexpr const char* kWeekend =
    "\"dayVal_mon\":0,\"dayVal_tue\":0,\"dayVal_wed\":0,\"dayVal_thu\":0,\"dayVal_fri\":0,\"dayVal_sat\":1,"
    "\"dayVal_sun\":1";
constexpr const char* kEvery =
    "\"dayVal_mon\":1,\"dayVal_tue\":1,\"dayVal_wed\":1,\"dayVal_thu\":1,\"dayVal_fri\":1,\"dayVal_sat\":1,"
    "\"dayVal_sun\":1";

TEST_F(ScheduleHandlers, WebNamesReplyAndRefuse) {
  // Posted as "8", "0", "18", "00" and without a weekDay. The reply pads the times to two digits
  // and shows the default day option, Weekday.
  const std::string r1 = ruleRow(1, "Weekday", kWeekdays, 0, "08:00", "18:00");
  // Posted with dayTime 0 and 0:0 to 23:59. On the web road that full range alone makes the rule
  // all-day, so allDay is 1 here.
  const std::string r2 = ruleRow(2, "Weekend", kWeekend, 1, "00:00", "23:59");
  const std::string two = "{\"error\":0,\"success\":true,\"data\":[" + r1 + "," + r2 + "]" + kOthers;
  // A refused add still prints the current rules, with error -1 in front of the same data.
  // Comparing against this text proves that the refusal stored nothing.
  const std::string twoRefused = "{\"error\":-1,\"success\":false,\"data\":[" + r1 + "," + r2 + "]" + kOthers;
  auto addRule = [](const std::string& doc) { return Params{{"rule", Jumbo{doc}}}; };
  // Rules that can be read but not accepted. Hour 256 would become 0 in 8 bits and 257 would
  // become 1, turning 256:00-257:30 into a valid 00:00-01:30, so the check has to come before the
  // narrowing. Two cases repeat a stored rule: "08" equals "8", and Saturday plus Sunday as select
  // days equals the weekend rule, since the days count and not the option.
  auto refusedRule = [&](const char* what, const std::string& doc) {
    return Step{what, "imi_http_scheduleAddRule", addRule(doc), kApplied, twoRefused, {0x3121000e}};
  };
  // The whole reply after the first profile, which gets id 1. The key repeats the profile id.
  const std::string profiles1 =
      "{\"error\":0,\"success\":true,\"data\":[{\"key\":1,\"profileId\":1,\"profileName\":\"office\",\"ruleCount\":0}]" +
      kOthers;
  // Only the list, without its envelope, because the same two profiles follow an accepted add and
  // two refused ones. The two escaped bytes are one UTF-8 letter and must come back unchanged.
  const std::string profiles2 =
      "[{\"key\":1,\"profileId\":1,\"profileName\":\"office\",\"ruleCount\":0},{\"key\":2,\"profileId\":2,"
      "\"profileName\":\"caf\xc3\xa9\",\"ruleCount\":0}]";
  // Refusals come in two kinds. A document that does not parse, a member of the wrong type, a
  // missing or unknown proName and weekDay 4 give -1, no reply and no log. A value or name the
  // store turns down gives kApplied; the list names then print their list with error -1. Later
  // rows depend on earlier ones: "office" is deleted only after "lab" was tied to it, so the last
  // row can show the SSID entry kept, with profileId -1 and its action still 1.
  run({
      {"basic, factory", "imi_http_scheduleGetBasic", {}, 0,
       R"({"error":0,"success":true,"data":{"status":"off","scheduler_type":0}})", {}},
      {"basic set", "imi_http_scheduleSetBasic", {{"schedule-status", 1u}, {"schedule-type", 1u}}, kApplied,
       R"({"error":0,"success":true,"data":{"status":"on","scheduler_type":1}})", {0x51200003, 0x51210005}},
      {"basic again: no change logged", "imi_http_scheduleSetBasic", {{"schedule-status", 1u}, {"schedule-type", 1u}},
       kApplied, "*", {}},
      {"basic without its type", "imi_http_scheduleSetBasic", {{"schedule-status", 0u}}, -1, "", {}},
      {"basic with a type the saved line cannot carry", "imi_http_scheduleSetBasic",
       {{"schedule-status", 0u}, {"schedule-type", 2u}}, kApplied,
       R"({"error":-1,"success":false,"data":{"status":"on","scheduler_type":1}})", {}},
      {"profile add", "imi_http_scheduleAddProfile", {{"profile", R"({"profileName":"office"})"}}, kApplied, profiles1,
       {0x61210006}},
      {"profile add, member name in another case", "imi_http_scheduleAddProfile",
       {{"profile", "{\"PROFILENAME\":\"caf\xc3\xa9\"}"}}, kApplied,
       "{\"error\":0,\"success\":true,\"data\":" + profiles2 + kOthers, {0x61210006}},
      {"profile name with a quote", "imi_http_scheduleAddProfile", {{"profile", R"({"profileName":"a\"b"})"}},
       kApplied, "{\"error\":-1,\"success\":false,\"data\":" + profiles2 + kOthers, {0x31200007}},
      {"profile name of 32 bytes", "imi_http_scheduleAddProfile",
       {{"profile", R"({"profileName":"12345678901234567890123456789012"})"}}, kApplied,
       "{\"error\":-1,\"success\":false,\"data\":" + profiles2 + kOthers, {0x31200007}},
      {"profile document that does not parse", "imi_http_scheduleAddProfile", {{"profile", "{\"profileName\":"}}, -1,
       "", {}},
      {"profile name not a text", "imi_http_scheduleAddProfile", {{"profile", R"({"profileName":5})"}}, -1, "", {}},
      {"profile rename", "imi_http_scheduleModProfile", {{"profileId", 2}, {"profile", R"({"profileName":"cafe"})"}},
       kApplied, "*", {}},
      {"profile rename onto another's name", "imi_http_scheduleModProfile",
       {{"profileId", 2}, {"profile", R"({"profileName":"office"})"}}, kApplied, "*", {0x3120000c}},
      {"rule without weekDay is a weekday rule", "imi_http_scheduleAddRule", addRule(webRule(times("8", "0", "18", "00"))),
       kApplied, "{\"error\":0,\"success\":true,\"data\":[" + r1 + "]" + kOthers, {0x6121000d}},
      {"rule 00:00-23:59 with dayTime 0 is all day", "imi_http_scheduleAddRule",
       addRule(webRule(",\"weekDay\":\"1\",\"dayTime\":\"0\"" + times("0", "0", "23", "59"))), kApplied, two,
       {0x6121000d}},
      refusedRule("select days without days", webRule(",\"weekDay\":\"3\"" + times("8", "0", "9", "0"))),
      refusedRule("08:00-17:60", webRule(times("8", "0", "17", "60"))),
      refusedRule("00:00-30:00", webRule(times("0", "0", "30", "0"))),
      refusedRule("18:00-08:00", webRule(times("18", "0", "8", "0"))),
      refusedRule("a negative hour", webRule(times("-1", "0", "8", "0"))),
      refusedRule("an hour past every width", webRule(times("99999999999999999999", "0", "8", "0"))),
      refusedRule("an hour that wraps to 8 bits as 0", webRule(times("256", "0", "257", "30"))),
      refusedRule("a day value of 2", webRule(",\"weekDay\":\"3\",\"dayVal_mon\":\"2\"" + times("8", "0", "9", "0"))),
      refusedRule("the same days and times", webRule(times("08", "00", "18", "00"))),
      refusedRule("custom days that are the weekend: the same rule",
                  webRule(",\"weekDay\":\"3\",\"dayVal_sat\":\"1\",\"dayVal_sun\":\"1\",\"dayTime\":\"1\"")),
      {"weekDay 4", "imi_http_scheduleAddRule", addRule(webRule(",\"weekDay\":\"4\"")), -1, "", {}},
      {"no proName", "imi_http_scheduleAddRule", addRule(R"({"weekDay":"1"})"), -1, "", {}},
      {"unknown proName", "imi_http_scheduleAddRule", addRule(R"({"proName":"nosuch"})"), -1, "", {}},
      {"a time as a number", "imi_http_scheduleAddRule", addRule(webRule(R"(,"start_hour":8)")), -1, "", {}},
      {"rule document not an object", "imi_http_scheduleAddRule", addRule("[1]"), -1, "", {}},
      {"rule change", "imi_http_scheduleModRule",
       {{"ruleId", 1}, {"rule", Jumbo{webRule(",\"weekDay\":\"2\"" + times("9", "5", "17", "0"))}}}, kApplied,
       "{\"error\":0,\"success\":true,\"data\":[" + ruleRow(1, "Daily", kEvery, 0, "09:05", "17:00") + "," + r2 +
           "]" + kOthers,
       {0x61210012}},
      {"rule change of an unknown id", "imi_http_scheduleModRule",
       {{"ruleId", 77}, {"rule", Jumbo{webRule(times("9", "0", "10", "0"))}}}, kApplied, "*", {0x31210013}},
      {"rule delete", "imi_http_scheduleDelRule", {{"ruleId", 1}}, kApplied,
       "{\"error\":0,\"success\":true,\"data\":[" + r2 + "]" + kOthers, {0x6121000f}},
      {"rule delete of an unknown id", "imi_http_scheduleDelRule", {{"ruleId", 1}}, -1, "", {}},
      {"rules of an unknown profile", "imi_http_scheduleGetRule", {{"profileName", "nosuch"}}, 0,
       "{\"error\":-1,\"success\":false,\"data\":[]" + kOthers, {}},
      {"rules by name", "imi_http_scheduleGetRule", {{"profileName", "office"}}, 0,
       "{\"error\":0,\"success\":true,\"data\":[" + r2 + "]" + kOthers, {}},
      {"SSID association", "imi_http_scheduleSetAssoSsid",
       {{"ssid", "lab"}, {"radio", 1u}, {"profileName", "office"}, {"action", 1u}}, kApplied, "", {0x61200014}},
      {"SSID association of an unknown SSID", "imi_http_scheduleSetAssoSsid",
       {{"ssid", "lab"}, {"radio", 0u}, {"profileName", "office"}, {"action", 1u}}, kApplied, "", {0x31200015}},
      {"SSID association with an unknown profile", "imi_http_scheduleSetAssoSsid",
       {{"ssid", "lab"}, {"radio", 1u}, {"profileName", "nosuch"}, {"action", 1u}}, -1, "", {}},
      {"SSID associations", "imi_http_scheduleGetAssoSsid", {}, 0,
       R"({"error":0,"success":true,"data":[{"ssid":"lobby","profileName":"++++","profileId":-1,"band":"2.4GHz","action":0},)"
       R"({"ssid":"lab","profileName":"office","profileId":1,"band":"5GHz","action":1}]})",
       {}},
      {"AP association, digits of either case", "imi_http_scheduleSetAssoAp",
       {{"mac", "aa-BB-cc-00-11-22"}, {"profileName", "cafe"}, {"action", 1u}}, kApplied, "", {0x61200016}},
      {"AP association of a short MAC", "imi_http_scheduleSetAssoAp",
       {{"mac", "aa-bb-cc-00-11-2"}, {"profileName", "cafe"}, {"action", 1u}}, -1, "", {}},
      {"AP association of a MAC with a bad digit", "imi_http_scheduleSetAssoAp",
       {{"mac", "aa-bb-cc-00-11-2g"}, {"profileName", "cafe"}, {"action", 1u}}, -1, "", {}},
      {"AP association of an unknown MAC", "imi_http_scheduleSetAssoAp",
       {{"mac", "aa:bb:cc:00:11:23"}, {"profileName", "cafe"}, {"action", 1u}}, kApplied, "", {0x31200017}},
      {"profile delete", "imi_http_scheduleDelProfile", {{"profileId", 1}}, kApplied,
       "{\"error\":0,\"success\":true,\"data\":[{\"key\":2,\"profileId\":2,\"profileName\":\"cafe\",\"ruleCount\":0}]" +
           kOthers,
       {}},
      {"profile delete of an unknown id", "imi_http_scheduleDelProfile", {{"profileId", 1}}, kApplied, "*",
       {0x31200009}},
      {"the deleted profile's association is detached", "imi_http_scheduleGetAssoSsid", {}, 0,
       R"({"error":0,"success":true,"data":[{"ssid":"lobby","profileName":"++++","profileId":-1,"band":"2.4GHz","action":0},)"
       R"({"ssid":"lab","profileName":"++++","profileId":-1,"band":"5GHz","action":1}]})",
       {}},
  });
  // The AP name in the reply is the system's own name, which differs between hosts, so the
  // expected text is built at run time.
  SysDescri d{};
  swSysGetSystemDescri(&d);
  const Call ap = call("imi_http_scheduleGetAssoAp");
  // The AP was tied to profile 2, so deleting profile 1 must leave this association alone.
  EXPECT_EQ(ap.out, "{\"error\":0,\"success\":true,\"data\":[{\"apName\":\"" + std::string(d.name) +
                        "\",\"mac\":\"AA-BB-CC-00-11-22\",\"profileName\":\"cafe\",\"profileId\":2,\"action\":1}]}");
}

TEST_F(ScheduleHandlers, WebNinthRuleAndTheHiddenBand) {
  // The profile goes straight into the store, so the test starts with the rule adds. As the first
  // one after the reset it gets id 1.
  ScheduleProfile p{};
  strcpy(p.name, "office");
  ASSERT_EQ(swScheduleAddProfile(&p), 0);
  // Eight rules, 0:00-23:00 up to 7:00-23:00. Their ranges overlap, which is allowed; only the
  // start hour has to differ so that none is a duplicate.
  for (int h = 0; h < 8; ++h) {
    const Call c = call("imi_http_scheduleAddRule",
                        {{"rule", Jumbo{webRule(times(std::to_string(h).c_str(), "0", "23", "0"))}}});
    // rfind with position 0 matches at the start only, which makes this a prefix test on the error
    // member.
    ASSERT_EQ(c.out.rfind("{\"error\":0,", 0), 0u) << h;
  }
  // Created after the eight adds, so the ids of the accepted rules are not in it.
  testutil::LogCapture logs;
  const std::string before = call("imi_http_scheduleGetRule", {{"profileName", "office"}}).out;
  // 9:00-23:00 equals none of the stored rules, so the limit is the only reason left to refuse it.
  const Call ninth = call("imi_http_scheduleAddRule", {{"rule", Jumbo{webRule(times("9", "0", "23", "0"))}}});
  EXPECT_EQ(ninth.rc, kApplied);
  // Everything from the data member on has to match the list read before the add; only the error
  // and success members differ.
  EXPECT_EQ(ninth.out, "{\"error\":-1,\"success\":false" + before.substr(before.find(",\"data\"")));
  EXPECT_EQ(logs.ids(), std::vector<uint32_t>{0x3121000e});

  // While the 5 GHz band is unusable the web leaves its associations out; the controller does not.
  RadioChangeEvent ev{};
  // The band event changes what the web shows and not what is stored, so the two calls that follow
  // read the same table and give different lists.
  ev.type = BAND_UNSUPPORTED;
  swScheduleRecvRadioNotify(&ev, sizeof ev);
  EXPECT_EQ(call("imi_http_scheduleGetAssoSsid").out,
            R"({"error":0,"success":true,"data":[{"ssid":"lobby","profileName":"++++","profileId":-1,"band":"2.4GHz","action":0}]})");
  // "lab" is still listed here, with its band as a number where the web prints a text.
  EXPECT_EQ(call("imi_keltocs_scheduleGetAssoSsid").out,
            R"({"rule":[{"ssid":"lobby","profileName":"++++","profileId":-1,"band":0,"action":0},)"
            R"({"ssid":"lab","profileName":"++++","profileId":-1,"band":1,"action":0}]})");
}

// Controller rule documents, with the times given.
std::string ctlRule(const std::string& members, int sh = 8, int sm = 0, int eh = 18, int em = 0) {
  // Controller documents carry times as JSON numbers, and ruleId 0 asks the store to pick an id.
  // The members under test go between the profile name and the times.
  return R"({"ruleId":0,"profileName":"ctl")" + members + ",\"startHour\":" + std::to_string(sh) +
         ",\"startMin\":" + std::to_string(sm) + ",\"endHour\":" + std::to_string(eh) +
         ",\"endMin\":" + std::to_string(em) + "}";
}
// As with ruleRow, the profile is fixed, here to id 1 and "ctl". The flag is called allTime and
// the times are four separate numbers.
std::string ctlRow(int id, const char* opt, const char* days, int allTime, int sh, int sm, int eh, int em) {
  return "{\"ruleId\":" + std::to_string(id) + ",\"profileId\":1,\"dayOpt\":\"" + opt +
         "\",\"profileName\":\"ctl\"," + days + ",\"allTime\":" + std::to_string(allTime) +
         ",\"startHour\":" + std::to_string(sh) + ",\"startMin\":" + std::to_string(sm) +
         ",\"endHour\":" + std::to_string(eh) + ",\"endMin\":" + std::to_string(em) + "}";
}
// Replies spell Saturday "daySta" while requests spell it "daySat". Both spellings belong to the
// interface under test, so the texts must not be made uniform.
constexpr const char* kCtlEvery =
    "\"dayMon\":1,\"dayTue\":1,\"dayWed\":1,\"dayThu\":1,\"dayFri\":1,\"daySta\":1,\"daySun\":1";
constexpr const char* kCtlWeekdays =
    "\"dayMon\":1,\"dayTue\":1,\"dayWed\":1,\"dayThu\":1,\"dayFri\":1,\"daySta\":0,\"daySun\":0";
// The days of the rule with id 57, posted with only dayMon and daySat. Days left out of a request
// come back as 0.
constexpr const char* kCtlMonSat =
    "\"dayMon\":1,\"dayTue\":0,\"dayWed\":0,\"dayThu\":0,\"dayFri\":0,\"daySta\":1,\"daySun\":0";
constexpr const char* kCtlWeekend =
    "\"dayMon\":0,\"dayTue\":0,\"dayWed\":0,\"dayThu\":0,\"dayFri\":0,\"daySta\":1,\"daySun\":1";

TEST_F(ScheduleHandlers, ControllerNamesReplyAndRefuse) {
  auto rule = [](const std::string& doc) { return Params{{"rule", Jumbo{doc}}}; };
  // The document can be read but the rule is turned down. Unlike the web names, the controller
  // names return -1 and print nothing, so the log id is what sets this kind apart from the one
  // below.
  auto refused = [&](const char* what, const std::string& doc) {
    return Step{what, "imi_keltocs_scheduleAddRule", rule(doc), -1, "", {0x3121000e}};
  };
  // The document is unusable before any rule is checked: a wrong type, a fraction, a number out of
  // range, a missing member or an unknown profile. No log id is expected.
  auto bad = [&](const char* what, const std::string& doc) {
    return Step{what, "imi_keltocs_scheduleAddRule", rule(doc), -1, "", {}};
  };
  // 5000 opening brackets exceed cJSON's default nesting limit of 1000, so the parser gives up
  // instead of recursing through them.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "[";
  // Rules are changed and deleted by their old days and times, not by ruleId: the change posted
  // with id 999 finds 8:00-18:00 every day and keeps id 1. Posting the same old content again
  // finds nothing, as the rule is now 9:05-17:00. The all-day flag does not count in the match, so
  // rule 57 is deleted by a timed 00:00-23:59. The weekend rule gets id 4 because calls in between
  // that stored nothing used up 2 and 3.
  run({
      {"basic, factory", "imi_keltocs_scheduleGetBasic", {}, 0, R"({"enable":false,"mode":0})", {}},
      {"basic set", "imi_keltocs_scheduleSetBasic", {{"schedule-status", 1u}, {"schedule-type", 0u}}, 0, "",
       {0x51200003}},
      {"basic read back", "imi_keltocs_scheduleGetBasic", {}, 0, R"({"enable":true,"mode":0})", {}},
      {"basic with a status the saved line cannot carry", "imi_keltocs_scheduleSetBasic",
       {{"schedule-status", 2u}, {"schedule-type", 0u}}, -1, "", {}},
      {"profile, id allocated", "imi_keltocs_scheduleAddProfile", {{"profileId", 0}, {"profileName", "ctl"}}, 0, "",
       {0x61210006}},
      {"profile with a taken id", "imi_keltocs_scheduleAddProfile", {{"profileId", 1}, {"profileName", "dup"}}, -1,
       "", {0x31200007}},
      {"profile with a negative id", "imi_keltocs_scheduleAddProfile", {{"profileId", -1}, {"profileName", "neg"}},
       -1, "", {0x31200007}},
      {"profile with a line break", "imi_keltocs_scheduleAddProfile", {{"profileId", 0}, {"profileName", "a\nb"}},
       -1, "", {0x31200007}},
      {"profile with its own id", "imi_keltocs_scheduleAddProfile", {{"profileId", 40}, {"profileName", "forty"}}, 0,
       "", {0x61210006}},
      {"profiles", "imi_keltocs_scheduleGetProfile", {}, 0,
       R"({"rule":[{"profileId":1,"profileName":"ctl","count":0},{"profileId":40,"profileName":"forty","count":0}]})",
       {}},
      {"\"Every Day\" is Everyday", "imi_keltocs_scheduleAddRule", rule(ctlRule(R"(,"dayOpt":"Every Day")")), 0, "",
       {0x6121000d}},
      {"rule with id 57", "imi_keltocs_scheduleAddRule",
       rule(R"({"ruleId":57,"profileName":"ctl","dayOpt":"Select Days","dayMon":1,"daySat":1,"allTime":1})"), 0, "",
       {0x6121000d}},
      {"rule id 57 again", "imi_keltocs_scheduleAddRule",
       rule(R"({"ruleId":57,"profileName":"forty","dayOpt":"Weekday","allTime":1})"), -1, "", {0x3121000e}},
      {"rules: Saturday read as daySta", "imi_keltocs_scheduleGetRule", {{"profileName", "ctl"}}, 0,
       "{\"rule\":[" + ctlRow(1, "Daily", kCtlEvery, 0, 8, 0, 18, 0) + "," +
           ctlRow(57, "Selectdays", kCtlMonSat, 1, 0, 0, 23, 59) + "]}",
       {}},
      {"\"Daily\" refused", "imi_keltocs_scheduleAddRule", rule(ctlRule(R"(,"dayOpt":"Daily")")), -1, "", {}},
      refused("dayOpt absent", ctlRule("")),
      refused("Select Days without days", ctlRule(R"(,"dayOpt":"Select Days")")),
      refused("08:00-17:60", ctlRule(R"(,"dayOpt":"Weekday")", 8, 0, 17, 60)),
      refused("00:00-30:00", ctlRule(R"(,"dayOpt":"Weekday")", 0, 0, 30, 0)),
      refused("18:00-08:00", ctlRule(R"(,"dayOpt":"Weekday")", 18, 0, 8, 0)),
      refused("allTime 2", ctlRule(R"(,"dayOpt":"Weekday","allTime":2)")),
      refused("a negative hour", ctlRule(R"(,"dayOpt":"Weekday")", -1, 0, 8, 0)),
      refused("a duplicate of rule 1", ctlRule(R"(,"dayOpt":"Everyday")")),
      refused("the same as rule 1 by its days", ctlRule(R"(,"dayOpt":"Select Days","dayMon":1,"dayTue":1,)"
                                                        R"("dayWed":1,"dayThu":1,"dayFri":1,"daySat":1,"daySun":1)")),
      bad("an hour of 1e30", R"({"ruleId":0,"profileName":"ctl","dayOpt":"Weekday","startHour":1e30})"),
      bad("an hour of 8.5", R"({"ruleId":0,"profileName":"ctl","dayOpt":"Weekday","startHour":8.5})"),
      bad("an hour as a text", R"({"ruleId":0,"profileName":"ctl","dayOpt":"Weekday","startHour":"8"})"),
      bad("no ruleId", R"({"profileName":"ctl","dayOpt":"Weekday","allTime":1})"),
      bad("no profileName", R"({"ruleId":0,"dayOpt":"Weekday","allTime":1})"),
      bad("an unknown profile", R"({"ruleId":0,"profileName":"nosuch","dayOpt":"Weekday","allTime":1})"),
      bad("does not parse", R"({"ruleId":0,)"),
      bad("deep nesting", deep),
      {"change found by content keeps its id", "imi_keltocs_scheduleModRule",
       rule(R"({"ruleId":999,"profileName":"ctl","oldDayOpt":"Everyday","oldStartHour":8,"oldEndHour":18,)"
            R"("dayOpt":"Weekday","startHour":9,"startMin":5,"endHour":17})"),
       0, "", {0x61210012}},
      {"change matching no rule", "imi_keltocs_scheduleModRule",
       rule(R"({"ruleId":1,"profileName":"ctl","oldDayOpt":"Everyday","oldStartHour":8,"oldEndHour":18,)"
            R"("dayOpt":"Weekday","startHour":9,"endHour":17})"),
       -1, "", {}},
      {"change to a refused rule", "imi_keltocs_scheduleModRule",
       rule(R"({"ruleId":1,"profileName":"ctl","oldDayOpt":"Weekday","oldStartHour":9,"oldStartMin":5,)"
            R"("oldEndHour":17,"dayOpt":"Weekday","startHour":9,"endHour":8})"),
       -1, "", {0x31210013}},
      {"an all-day rule deleted by 00:00-23:59", "imi_keltocs_scheduleDelRule",
       rule(R"({"profileName":"ctl","dayOpt":"Select Days","dayMon":1,"daySat":1,"allTime":0,)"
            R"("startHour":0,"startMin":0,"endHour":23,"endMin":59})"),
       0, "", {0x6121000f}},
      {"timed 00:00-23:59 stays timed", "imi_keltocs_scheduleAddRule",
       rule(ctlRule(R"(,"dayOpt":"Weekend","allTime":0)", 0, 0, 23, 59)), 0, "", {0x6121000d}},
      {"rules after the changes", "imi_keltocs_scheduleGetRule", {{"profileName", "ctl"}}, 0,
       "{\"rule\":[" + ctlRow(1, "Weekday", kCtlWeekdays, 0, 9, 5, 17, 0) + "," +
           ctlRow(4, "Weekend", kCtlWeekend, 0, 0, 0, 23, 59) + "]}",
       {}},
      {"rules of an unknown profile", "imi_keltocs_scheduleGetRule", {{"profileName", "nosuch"}}, 0,
       R"({"rule":[]})", {}},
      {"SSID association", "imi_keltocs_scheduleSetAssoSsid",
       {{"ssid", "lobby"}, {"radio", 0u}, {"profileName", "ctl"}, {"action", 1u}}, 0, "", {0x61200014}},
      {"SSID association of an unknown SSID", "imi_keltocs_scheduleSetAssoSsid",
       {{"ssid", "nosuch"}, {"radio", 0u}, {"profileName", "ctl"}, {"action", 1u}}, -1, "", {0x31200015}},
      {"SSID association with an unknown profile", "imi_keltocs_scheduleSetAssoSsid",
       {{"ssid", "lobby"}, {"radio", 0u}, {"profileName", "nosuch"}, {"action", 1u}}, -1, "", {}},
      {"AP association", "imi_keltocs_scheduleSetAssoAp",
       {{"mac", "AA:bb:CC:00:11:22"}, {"profileName", "forty"}, {"action", 0u}}, 0, "", {0x61200016}},
      {"AP association of an unknown MAC: no log", "imi_keltocs_scheduleSetAssoAp",
       {{"mac", "AA:bb:CC:00:11:33"}, {"profileName", "forty"}, {"action", 0u}}, -1, "", {}},
      {"AP association of a short MAC", "imi_keltocs_scheduleSetAssoAp",
       {{"mac", "AA:bb"}, {"profileName", "forty"}, {"action", 0u}}, -1, "", {}},
      {"rename of an unknown profile", "imi_keltocs_scheduleModProfile",
       {{"oldProfileName", "nosuch"}, {"profileName", "x"}}, -1, "", {}},
      {"rename", "imi_keltocs_scheduleModProfile", {{"oldProfileName", "forty"}, {"profileName", "forty two"}}, 0, "",
       {}},
      {"rename onto another's name", "imi_keltocs_scheduleModProfile",
       {{"oldProfileName", "forty two"}, {"profileName", "ctl"}}, -1, "", {0x3120000c}},
      {"delete of an unknown profile", "imi_keltocs_scheduleDelProfile", {{"profileName", "nosuch"}}, -1, "", {}},
      {"delete", "imi_keltocs_scheduleDelProfile", {{"profileName", "ctl"}}, 0, "", {}},
      {"SSID associations: the deleted profile's is detached", "imi_keltocs_scheduleGetAssoSsid", {}, 0,
       R"({"rule":[{"ssid":"lobby","profileName":"++++","profileId":-1,"band":0,"action":1},)"
       R"({"ssid":"lab","profileName":"++++","profileId":-1,"band":1,"action":0}]})",
       {}},
  });
  // The association was made while the profile was still called "forty". The reply shows "forty
  // two", so the name follows the profile id and a rename does not break the tie.
  SysDescri d{};
  swSysGetSystemDescri(&d);
  EXPECT_EQ(call("imi_keltocs_scheduleGetAssoAp").out,
            "{\"rule\":[{\"apName\":\"" + std::string(d.name) +
                "\",\"mac\":\"AA-BB-CC-00-11-22\",\"profileName\":\"forty two\",\"profileId\":40,\"action\":0}]}");
}

TEST_F(ScheduleHandlers, ControllerNinthProfileStoresNothing) {
  // Eight profiles named "0" to "7" fill the table, each asking for an allocated id.
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(call("imi_keltocs_scheduleAddProfile", {{"profileId", 0}, {"profileName", std::to_string(i).c_str()}}).rc,
              0);
  // The list is read before the refused add and compared afterwards, which catches a partly stored
  // profile as well as a ninth entry.
  const std::string before = call("imi_keltocs_scheduleGetProfile").out;
  EXPECT_EQ(call("imi_keltocs_scheduleAddProfile", {{"profileId", 0}, {"profileName", "ninth"}}).rc, -1);
  EXPECT_EQ(call("imi_keltocs_scheduleGetProfile").out, before);
}

// A plain function test without the fixture, since macText needs no store. Six pairs and five
// separators make 17 characters, and the third case shows that the separators may be any of
// several characters, even mixed.
TEST(ScheduleMacText, OnlySeventeenCharactersWithHexPairs) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"aa-BB-cc-00-11-22", true}, {"AA:BB:CC:00:11:22", true}, {"aaxBBycc.00/11_22", true},
      {"aa-BB-cc-00-11-2", false}, {"aa-BB-cc-00-11-222", false}, {"ga-BB-cc-00-11-22", false},
      {"aa-BB-cc-00-11-2 ", false}, {"", false},
  };
  for (const auto& c : cases) {
    // The array starts with known values, so that a write by a refused text shows up.
    uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(schedule::macText(c.text, mac), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(memcmp(mac, kMac, 6), 0) << c.text;
    } else {
      // The text ending in a blank has a valid first pair. A parser that stored bytes as it went
      // would have put 0xaa here before failing, so the value 1 shows that the first byte is not
      // written until the text is accepted.
      EXPECT_EQ(mac[0], 1) << c.text;
    }
  }
}

}  // namespace
