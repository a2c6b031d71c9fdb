// keltocs's status reads and client operation against fakecore standing for
// core (2), the log daemon (6) and the web server (4) in a device: what each
// operation sends, with the types, and what it makes of the reply.
#include <cjson/cJSON.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_clock.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_reg.h"
#include "tests/keltocs/fakeproc.h"
#include "tests/support/test_util.h"

namespace {

// The names the fake core is started with. imi_test_jumbo belongs to no operation in the table
// below; the jumbo test sends it directly through zor_imi_call.
const char* const kCoreNames[] = {
    "imi_keltocs_monitorSysmodRpmHtmLoad",        "imi_keltocs_monitorApDevinfoRpmHtmRead",
    "imi_keltocs_monitorApDevmiscRpmHtmRead",     "imi_keltocs_monitorApWsettingRpmHtmRead",
    "imi_keltocs_monitorApWsignalRpmHtmRead",     "imi_keltocs_monitorApLaninfoRpmHtmRead",
    "imi_keltocs_monitorApInterfaceRpmHtmRead",   "imi_keltocs_monitorSsidRpmHtmLoad",
    "imi_keltocs_monitorClientClientRpmHtmLoad",  "imi_keltocs_monitorClientPortaluserRpmHtmLoad",
    "imi_keltocs_PortalUnauthClient",             "imi_keltocs_PortalSetKeltocsPid",
    "imi_keltocs_PortalSetKeltocsManageMode",     "imi_keltocs_PortalSetKeltocsIpPort",
    "imi_test_jumbo",
};

// Starts a core for each test, so an answer scripted or a process stopped in one test does not
// carry over to the next. Tests reach it through core_.
class ZorDevice : public zortest::FakeCoreTest {
 protected:
  void SetUp() override {
    startCore(std::vector<std::string>(std::begin(kCoreNames), std::end(kCoreNames)), "/tmp/zor-test.log");
  }
};

const std::string kMac = "00-0a-eb-13-7b-00";
// `more` is pasted between the closing quote of the mac and the brace, so it must bring its own
// leading comma: `,"interface":"LAN"` gives {"mac":"00-0a-eb-13-7b-00","interface":"LAN"}.
std::string macItem(const std::string& more = "") { return R"({"mac":")" + kMac + "\"" + more + "}"; }
// Quotes and escapes the text as cJSON prints a string. The two quotes count: 299,998 letters come
// out as 300,000 bytes, the size asked for with replyBytes in the portal user row.
std::string json(const std::string& text) {
  ZorJson t(cJSON_CreateString(text.c_str()));
  ZorJsonText p(cJSON_PrintUnformatted(t.get()));
  return p.get();
}

TEST_F(ZorDevice, StatusReadsAndClientOperation) {
  // The reply is JSON text carried inside a JSON string, hence the escaped quotes.
  const std::string ok = R"({"reply":"{\"model\":\"AP-2200\"}"})";
  // The call itself succeeds here and only parsing can fail, which keeps that failure apart from a
  // refused call. System mode answers it with 0 and no item, the other operations tried with it
  // answer -1.
  const std::string notJson = R"({"reply":"model: AP-2200"})";
  // Where a radio is sent, its type differs by operation: wireless and signal derive a text from
  // the interface name (WIFI1 gives "1"), SSID stats passes the number on as an int. For an
  // interface with the digit first, 1WIFI, wireless sends "-1" but signal sends "0".
  const std::string dev = "imi_keltocs_monitorApDevinfoRpmHtmRead", ws = "imi_keltocs_monitorApWsettingRpmHtmRead",
                    sig = "imi_keltocs_monitorApWsignalRpmHtmRead", inf = "imi_keltocs_monitorApInterfaceRpmHtmRead",
                    ssid = "imi_keltocs_monitorSsidRpmHtmLoad", unauth = "imi_keltocs_PortalUnauthClient";
  const std::string apMac = " apMac:str=" + kMac;
  // A row holds its name, the operation and type, the item, the core's scripted answer, the calls
  // expected in order, the result, the item returned and a text looked for in the log. An empty
  // call list shows that the arguments were refused before anything was sent. Revocations go out
  // one call per client: when core refuses, both are still sent and the result is -1 beside a
  // success item, while a second client without a mac stops the operation after the first has been
  // sent.
  const zortest::OpCase cases[] = {
      {"system mode", 0, kZorOpGet, "", R"({"reply":"{\"multiRadio\":1}"})",
       {"imi_keltocs_monitorSysmodRpmHtmLoad"}, 0, R"({"multiRadio":1})", ""},
      {"system mode not JSON", 0, kZorOpGet, "", notJson, {"imi_keltocs_monitorSysmodRpmHtmLoad"}, 0, "none", ""},
      {"device info", 36, kZorOpGet, macItem(), ok, {dev + apMac}, 0, R"({"model":"AP-2200"})", ""},
      {"device info, member in capitals", 36, kZorOpGet, R"({"MAC":")" + kMac + "\"}", ok, {dev + apMac}, 0,
       R"({"model":"AP-2200"})", ""},
      {"device info not JSON", 36, kZorOpGet, macItem(), notJson, {dev + apMac}, -1, "none", "cJSON_Parse() fail."},
      {"device info, slow core", 36, kZorOpGet, macItem(), R"({"sleepMs":300,"reply":"{}"})", {dev + apMac}, 0,
       "{}", ""},
      {"no mac", 36, kZorOpGet, "{}", ok, {}, -1, "none", "no mac item found in cJSON."},
      {"empty mac", 36, kZorOpGet, R"({"mac":""})", ok, {}, -1, "none", "apMac string is NULL."},
      {"no item", 36, kZorOpGet, "", ok, {}, -1, "none", "Invalid args."},
      {"device misc", 37, kZorOpGet, macItem(), ok, {"imi_keltocs_monitorApDevmiscRpmHtmRead" + apMac}, 0,
       R"({"model":"AP-2200"})", ""},
      {"wireless 5 GHz", 38, kZorOpGet, macItem(R"(,"interface":"WIFI1")"), ok, {ws + apMac + " radioId:str=1"},
       0, R"({"model":"AP-2200"})", ""},
      {"wireless, digit first", 38, kZorOpGet, macItem(R"(,"interface":"1WIFI")"), ok,
       {ws + apMac + " radioId:str=-1"}, 0, R"({"model":"AP-2200"})", ""},
      {"wireless, no interface", 38, kZorOpGet, macItem(), ok, {}, -1, "none", "no interface item found in cJSON."},
      {"wireless not JSON", 38, kZorOpGet, macItem(R"(,"interface":"WIFI0")"), notJson,
       {ws + apMac + " radioId:str=0"}, -1, "none", "_wirelessInfo2Json() fail."},
      {"signal, digit first", 39, kZorOpGet, macItem(R"(,"interface":"1WIFI")"), ok,
       {sig + apMac + " radioId:str=0"}, 0, R"({"model":"AP-2200"})", ""},
      {"signal 2.4 GHz", 39, kZorOpGet, macItem(R"(,"interface":"WIFI0")"), ok, {sig + apMac + " radioId:str=0"},
       0, R"({"model":"AP-2200"})", ""},
      {"LAN info", 40, kZorOpGet, macItem(), ok, {"imi_keltocs_monitorApLaninfoRpmHtmRead" + apMac}, 0,
       R"({"model":"AP-2200"})", ""},
      {"traffic", 41, kZorOpGet, macItem(R"(,"interface":"LAN")"), ok, {inf + apMac + " interface:str=LAN"}, 0,
       R"({"model":"AP-2200"})", ""},
      {"traffic not JSON", 41, kZorOpGet, macItem(R"(,"interface":"WIFI1")"), notJson,
       {inf + apMac + " interface:str=WIFI1"}, -1, "none", "_devInfo2Json() fail."},
      {"SSID stats", 42, kZorOpGet, R"({"radioId":1})", R"({"reply":"[]"})", {ssid + " radioId:int=1"}, 0, "[]", ""},
      {"SSID stats, radio 2", 42, kZorOpGet, R"({"radioId":2})", ok, {}, -1, "none", "Invalid radioId:2."},
      {"SSID stats, radio as text", 42, kZorOpGet, R"({"radioId":"1"})", ok, {}, -1, "none",
       "no radioId found in cjson."},
      {"SSID stats refused", 42, kZorOpGet, R"({"radioId":0})", R"({"result":-1,"reply":"{}"})",
       {ssid + " radioId:int=0"}, -1, "none", "fail to keltocs_imi_execute"},
      {"clients", 43, kZorOpGet, "", R"({"reply":"[{\"mac\":\"x\"}]"})",
       {"imi_keltocs_monitorClientClientRpmHtmLoad"}, 0, R"([{"mac":"x"}])", ""},
      {"portal users, 300,000 bytes", 44, kZorOpGet, "", R"({"replyBytes":300000})",
       {"imi_keltocs_monitorClientPortaluserRpmHtmLoad"}, 0, json(std::string(299998, 'a')), ""},
      {"clients, 2 MiB", 43, kZorOpGet, "", R"({"replyBytes":2097152})",
       {"imi_keltocs_monitorClientClientRpmHtmLoad"}, -1, "none",
       "reply of imi_keltocs_monitorClientClientRpmHtmLoad is 2097152 bytes"},
      {"revoke none", 45, kZorOpSet, "[]", ok, {}, 0, R"({"success":true})", ""},
      {"revoke with SSID and radio", 45, kZorOpSet,
       R"([{"clientMac":"02:00:00:00:00:11","ssid":"Office","radioId":1},{"clientMac":"02:00:00:00:00:12"}])",
       R"({"result":0})",
       {unauth + " clientMac:str=02:00:00:00:00:11 ssid:str=Office radioId:int=1",
        unauth + " clientMac:str=02:00:00:00:00:12"},
       0, R"({"success":true})", ""},
      {"revoke refused by core", 45, kZorOpSet, R"([{"clientMac":"a"},{"clientMac":"b"}])", R"({"result":-1})",
       {unauth + " clientMac:str=a", unauth + " clientMac:str=b"}, -1, R"({"success":true})",
       "set(op:45,type:2) fail, ret=-1."},
      {"revoke, second without mac", 45, kZorOpSet, R"([{"clientMac":"a"},{"ssid":"x"}])", ok,
       {unauth + " clientMac:str=a"}, -1, "none", "no mac found in cjson."},
      {"revoke, mac not text", 45, kZorOpSet, R"([{"clientMac":5}])", ok, {}, -1, "none", "pMac is NULL."},
      {"revoke, not an array", 45, kZorOpSet, R"({"clientMac":"a"})", ok, {}, -1, "none", "Invalid args."},
  };
  zortest::runOpCases(*core_, cases, "/tmp/zor-test.log");
}

// A reply is kept only when the call completes. The text starts as "old" so that an untouched
// reply can be told from an emptied one.
TEST_F(ZorDevice, StoppedOrDyingCoreLeavesTheReply) {
  // The core prints an unfinished text and then ends during the call, so there is a partial reply
  // that could leak into the caller's storage.
  core_->answer(R"({"reply":"{\"half\":","die":true})");
  ZorReply reply;
  reply.text = "old";
  ZorBlock b;
  EXPECT_EQ(zor_imi_call(&reply, "imi_keltocs_monitorSysmodRpmHtmLoad", &b.p), IMI_ERR_UNREACHABLE);
  EXPECT_EQ(reply.text, "old") << "what a dying core printed is not kept";
  // The second call meets no process at all, where the first lost its process midway; both must
  // give the same error.
  core_->stop();
  EXPECT_EQ(zor_imi_call(&reply, "imi_keltocs_monitorSysmodRpmHtmLoad", &b.p), IMI_ERR_UNREACHABLE);
  EXPECT_EQ(reply.text, "old");
  // The item is valid, so the -1 comes from the failed call and not from the argument check, and
  // `out` must stay null.
  ZorJson item(cJSON_Parse(macItem().c_str()));
  cJSON* out = nullptr;
  EXPECT_EQ(ZOR_op_handler(36, kZorOpGet, item.get(), &out), -1);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ZorDevice, JumboTextsAndTheOtherProcesses) {
  core_->answer(R"({"reply":"{}"})");
  ZorBlock b;
  const std::string rules(3000, 'r');
  ASSERT_EQ(imi_param_set_jumbo_str(&b.p, "rule", rules.c_str()), 0);
  // One character over the limit is refused. The block stays usable: the call recorded below
  // carries `rule` alone, with no trace of `huge`.
  EXPECT_EQ(imi_param_set_jumbo_str(&b.p, "huge", std::string(IMI_JUMBO_STR_MAX + 1, 'h').c_str()), -1);
  ZorReply reply;
  EXPECT_EQ(zor_imi_call(&reply, "imi_test_jumbo", &b.p), 0);
  EXPECT_EQ(core_->calls(), std::vector<std::string>{"imi_test_jumbo rule:jumbo=" + rules});

  // Each process has its own number and knows a single name, so a call sent to the wrong one would
  // be missing from its list of calls.
  zortest::FakeProc web(IMI_PROC_WEB, {"imi_http_setManagedMode"});
  zortest::FakeProc syslog(IMI_PROC_SYSLOG, {"imi_keltocs_LogListGet"});
  ASSERT_TRUE(web.waitFor && syslog.waitFor);
  syslog.answer(R"({"reply":"[]"})");
  EXPECT_EQ(zor_imi_setManagedMode(1), 0);
  EXPECT_EQ(web.calls(), std::vector<std::string>{"imi_http_setManagedMode managedMode:uint=1"});
  // A null block is accepted and sends the bare name without parameters.
  EXPECT_EQ(zor_imi_call_syslog(&reply, "imi_keltocs_LogListGet", nullptr), 0);
  EXPECT_EQ(reply.text, "[]");
  EXPECT_EQ(syslog.calls(), std::vector<std::string>{"imi_keltocs_LogListGet"});
}

TEST_F(ZorDevice, DriverAndClockHook) {
  core_->answer(R"({"reply":"{\"model\":\"AP-2200\"}"})");
  // The driver is a separate program run through a shell, so the item stands in single quotes to
  // keep its double quotes intact.
  const std::string out = testutil::runCommand(std::string(ZOROP_BIN) + " get deviceInfo '" + macItem() + "'");
  EXPECT_EQ(out, "result: 0\nitem: {\"model\":\"AP-2200\"}\n");
  EXPECT_EQ(testutil::runCommand(std::string(ZOROP_BIN) + " get 19"), "result: -1\nitem: none\n");

  setenv("AP_KELTOCS_TIME_DIV", "10", 1);
  EXPECT_EQ(zor_time_div(), 10);
  EXPECT_EQ(zor_wait_time(std::chrono::seconds(270)), std::chrono::seconds(27));
  // 5 ms divided by 10 is 0 in whole milliseconds; the result is raised to 1 ms so that a short
  // wait does not vanish. The 270 seconds above divide evenly to 27.
  EXPECT_EQ(zor_wait_time(std::chrono::milliseconds(5)), std::chrono::milliseconds(1));
}

}  // namespace
