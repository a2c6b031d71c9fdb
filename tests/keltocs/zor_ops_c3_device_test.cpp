// The controller's portal, access-control, rogue-AP, client-action and
// radio-tuning operations against fakecore standing for core in a device:
// what each item sends, with names and types, what comes back and what is
// logged; one table per group.
#include <cjson/cJSON.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_json.h"
#include "keltocs/zor_reg.h"
#include "tests/keltocs/fake_proc.h"

namespace {

// startCore and runOpCases both get this same path, so the log text a table checks is read from
// the file that was set up for the fake core.
const char* const kLog = "/tmp/zor-c3-test.log";
// Names handed to the fake core at start. Each function that an expected call names is listed
// here, and the spelling has to match those call texts letter for letter, as with the extra "l" in
// RaListlGet. A new row that reaches another core function needs its name added here.
const std::vector<std::string> kNames = {
    "imi_keltocs_PortalSet",      "imi_keltocs_PortalFreeRulesSet", "imi_keltocs_PortalSetUser",
    "imi_keltocs_PortalGetUsers", "imi_keltocs_PortalUnauthClient", "imi_keltocs_accessCtrl_entry",
    "imi_keltocs_RADGlobalGet",   "imi_keltocs_RADGlobalSet",       "imi_keltocs_RaListlGet",
    "imi_keltocs_TaListlGet",     "imi_keltocs_TrustApSet",         "imi_keltocs_ScanSet",
    "imi_keltocs_macblock_set",   "imi_keltocs_rssiFilterSet",      "imi_keltocs_bandWidthSet",
    "imi_zor_bandsteer_get",      "imi_zor_bandsteer_set",
};

// Fixture for the four tables and the marker test. GoogleTest builds a fresh object for each test,
// so every group starts its own fake core and no scripted replies or recorded calls carry over in
// the fixture.
class ZorOpsC3 : public FakeCoreTest {
 protected:
  void SetUp() override { startCore(kNames, kLog); }
  // Plays a whole table through runOpCases, then searches the log text it returns for each handler
  // name. The search covers the table and not each row, so one logged line per handler is enough.
  // A handler belongs in the list only if some row makes it log; that is why the plain gets of 31,
  // 32 and 33 are not named.
  void run(const std::vector<OpCase>& cases, std::initializer_list<const char*> handlers) {
    const std::string log = runOpCases(cases, {core_.get()}, kLog, true);
    // The pattern includes the leading ">" and the trailing "():", so a handler name that appears
    // merely inside another name or message does not count. EXPECT_NE lets the loop go on, so one
    // run reports every absent handler.
    for (const char* h : handlers)
      EXPECT_NE(log.find(std::string(">") + h + "():"), std::string::npos) << "lines name the handler: " << log;
  }
};

using fakeop::answer;
using fakeop::formatted;

// Scripted replies for the fake core: result 0 means the call was accepted, -1 that it was
// refused.
const std::string ok = R"({"result":0})", refused = R"({"result":-1})";
// Results are used up in call order: the first call gets 0 and the second -1. Rows with three
// elements use it to show whether the third is still sent after a refusal.
const std::string secondRefused = R"({"results":[0,-1]})";
// Reply items a set operation is expected to hand back. Rows expecting "none" are a different
// outcome: no reply item at all.
const std::string yes = R"({"success":true})", no = R"({"success":false})";

// A JSON text of `n` characters holding a JSON string.
std::string longText(size_t n, char fill = 'x') { return "\"" + std::string(n, fill) + "\""; }

// ---- Portal and access control ----------------------------------------------------

TEST_F(ZorOpsC3, PortalAndAccessControl) {
  // Written compactly here, while the expected calls pass it through formatted(), so the rows
  // compare against the laid-out text and not these exact characters.
  const std::string cfg = R"({"portalEnable":true,"authType":1,"redirectUrl":"http://portal.example/"})";
  // A long terms-of-use text goes whole, as one jumbo text.
  std::string terms;
  // The loop ends on length, not on i. Clauses 0 to 9 have 34 characters each and those from 10 on
  // have 35, so 10 x 34 + 76 x 35 gives 3000 after clause 85.
  for (int i = 0; terms.size() < 3000; ++i) terms += "Clause " + std::to_string(i) + ": use the network fairly. ";
  // With the present wording the text is already exactly 3000 characters long; the resize keeps it
  // so if the clause text is changed.
  terms.resize(3000);
  ZorJson big(cJSON_Parse(cfg.c_str()));
  // cJSON copies the string and adds the member to the object that big holds, so terms need not
  // outlive the call and nothing is released separately.
  cJSON_AddStringToObject(big.get(), "termsOfUse", terms.c_str());
  // The printed text is a separate allocation. It is copied into the std::string while the
  // temporary ZorJsonText still holds it, that is, before the end of this statement.
  const std::string cfgTerms = ZorJsonText(cJSON_PrintUnformatted(big.get())).get();
  // The value alone is 70,002 characters with its quotes. The row using it expects no call, -1 and
  // no reply item, so the size has to be caught before anything is sent.
  const std::string cfgHuge = R"({"termsOfUse":)" + longText(70000) + "}";

  // Each rule has a different second member, so the expected calls show which element was sent and
  // in what order. r3 is used only behind a refused rule, where it must not turn up as a call.
  const std::string r1 = R"({"ruleId":1,"dstIp":"10.0.0.1"})", r2 = R"({"ruleId":2,"dstUrl":"example.org"})",
                    r3 = R"({"ruleId":3,"dstPort":443})";
  // Builds the expected record of one call: function name, parameter name, its kind and the value.
  // Each rule travels alone as a str parameter, so an array of two rules means two calls.
  auto free = [](const std::string& r) { return "imi_keltocs_PortalFreeRulesSet portalFreePolicyItem:str=" + formatted(r); };
  // Inserts the rules text as it is, so the caller decides its JSON type: "[" + r1 + "]" gives a
  // valid array, while r1 alone gives the object that the handler must turn down.
  auto freeItem = [](const std::string& rules) { return R"({"portalFreePolicy":)" + rules + "}"; };
  const std::string u1 = R"({"clientMac":"02:00:00:00:10:01","ssid":"guest","radioId":0})",
                    u2 = R"({"clientMac":"02:00:00:00:10:02","ssid":"guest","radioId":1})";
  auto user = [](const std::string& u) { return "imi_keltocs_PortalSetUser keltocsAuthedUser:str=" + formatted(u); };
  // a2 has an empty rules array and is still sent, so an entry is passed on whatever its rules
  // hold. a3 stands last in the rows that stop early and must never appear among the calls.
  const std::string a1 = R"({"name":"acl1","rules":[{"proto":"tcp","port":22,"action":"deny"}]})",
                    a2 = R"({"name":"acl2","rules":[]})", a3 = R"({"name":"acl3"})";
  // These entries go as jumbo, unlike the free rules and users, which go as str. The limit differs
  // too: free rules fail with a 600-character member, access entries are tested with 70,000.
  auto acl = [](const std::string& a) { return "imi_keltocs_accessCtrl_entry accessCtrl_entry:jumbo=" + formatted(a); };
  // Sits between a1 and a3 in its row: a1 has already been sent and stays, this one cannot be
  // printed, and a3 is not tried.
  const std::string aclHuge = R"({"name":)" + longText(70000) + "}";
  // Used both as the core's answer and as the expected output, so the get must return the list
  // without changing it.
  const std::string users = R"([{"clientMac":"02:00:00:00:10:01","userName":"guest1"}])";

  // Each row gives a title, the operation number, get or set, the item text ("" for no item), the
  // core's reply, the calls expected in order, the return value, the item handed back and the
  // expected log text. Failures differ by operation: an oversized free rule returns -1 with no
  // reply item, an oversized access entry returns -1 with success false, and 18 gives no reply
  // item even when its set succeeds.
  run({
      {"portal settings", 16, kZorOpSet, cfg, ok, {"imi_keltocs_PortalSet portalConfig:jumbo=" + formatted(cfg)}, 0,
       yes, ""},
      {"3,000-character terms of use whole", 16, kZorOpSet, cfgTerms, ok,
       {"imi_keltocs_PortalSet portalConfig:jumbo=" + formatted(cfgTerms)}, 0, yes, ""},
      {"portal settings refused", 16, kZorOpSet, cfg, refused,
       {"imi_keltocs_PortalSet portalConfig:jumbo=" + formatted(cfg)}, -1, no, "imi_keltocs_PortalSet refused, result -1."},
      {"portal settings over the jumbo limit", 16, kZorOpSet, cfgHuge, ok, {}, -1, "none", "cJSON_Print item fail."},
      {"portal settings, no item", 16, kZorOpSet, "", ok, {}, -1, "none", "Invalid args."},

      {"free rules", 17, kZorOpSet, freeItem("[" + r1 + "," + r2 + "]"), ok, {free(r1), free(r2)}, 0, yes, ""},
      {"free rules, member capitals ignored", 17, kZorOpSet, R"({"PortalFreePolicy":[)" + r1 + "]}", ok, {free(r1)},
       0, yes, ""},
      {"free rules, second refused: third not sent", 17, kZorOpSet, freeItem("[" + r1 + "," + r2 + "," + r3 + "]"),
       secondRefused, {free(r1), free(r2)}, -1, no, "imi_keltocs_PortalFreeRulesSet refused, result -1."},
      {"free rules as an object", 17, kZorOpSet, freeItem(r1), ok, {}, -1, "none", "portalFreePolicy error."},
      {"free rules missing", 17, kZorOpSet, R"({"rules":[]})", ok, {}, -1, "none", "portalFreePolicy error."},
      {"free rules empty", 17, kZorOpSet, freeItem("[]"), ok, {}, 0, yes, ""},
      {"free rule over a text parameter: the first stays", 17, kZorOpSet,
       freeItem("[" + r1 + R"(,{"dstUrl":)" + longText(600) + "}]"), ok, {free(r1)}, -1, "none",
       "cJSON_Print item fail."},
      {"free rules, no item", 17, kZorOpSet, "", ok, {}, -1, "none", "Invalid args."},

      {"authorised users: no reply item", 18, kZorOpSet, R"({"authedUsers":[)" + u1 + "," + u2 + "]}", ok,
       {user(u1), user(u2)}, 0, "none", ""},
      {"authorised users, second refused", 18, kZorOpSet, R"({"authedUsers":[)" + u1 + "," + u2 + "," + u1 + "]}",
       secondRefused, {user(u1), user(u2)}, -1, "none", "imi_keltocs_PortalSetUser refused, result -1."},
      {"body without authorised users", 18, kZorOpSet, R"({"users":[)" + u1 + "]}", ok, {}, -1, "none",
       "portal authed Users Array error."},
      {"authorised users as an object", 18, kZorOpSet, R"({"authedUsers":)" + u1 + "}", ok, {}, -1, "none",
       "portal authed Users Array error."},
      {"authorised users empty", 18, kZorOpSet, R"({"authedUsers":[]})", ok, {}, 0, "none", ""},
      {"new users", 18, kZorOpGet, "", answer(users), {"imi_keltocs_PortalGetUsers"}, 0, users, ""},
      {"new users, reply not JSON", 18, kZorOpGet, "", answer("users:"), {"imi_keltocs_PortalGetUsers"}, -1, "none",
       "cJSON_Parse() fail."},
      {"new users refused", 18, kZorOpGet, "", answer(users, -1), {"imi_keltocs_PortalGetUsers"}, -1, "none",
       "imi_keltocs_PortalGetUsers refused, result -1."},

      {"access control", 61, kZorOpSet, "[" + a1 + "," + a2 + "]", ok, {acl(a1), acl(a2)}, 0, yes, ""},
      {"access control, second refused: third not sent", 61, kZorOpSet, "[" + a1 + "," + a2 + "," + a3 + "]",
       secondRefused, {acl(a1), acl(a2)}, -1, no, "imi_keltocs_accessCtrl_entry refused, result -1."},
      {"access control empty", 61, kZorOpSet, "[]", ok, {}, 0, yes, ""},
      {"access rule over the jumbo limit is a failure", 61, kZorOpSet, "[" + a1 + "," + aclHuge + "," + a3 + "]", ok,
       {acl(a1)}, -1, no, "cJSON_Print item fail."},
      {"access control as an object", 61, kZorOpSet, a1, ok, {}, -1, "none", "Invalid args."},
      {"access control, no item", 61, kZorOpSet, "", ok, {}, -1, "none", "Invalid args."},
  },
      {"l_set_portal_cfg", "l_set_portal_free_policy", "l_set_portal_user", "l_get_portal_user",
       "l_set_accessCtrl_entry"});
}

// The gets of 16 and 17 are never asked by a message: they print a marker,
// call nothing and leave the output place as it was.
TEST_F(ZorOpsC3, PortalGetsPrintTheirMarker) {
  // The core is given a good reply although no call is expected, so a stray call would show up in
  // calls() below and not merely as a failed operation.
  core_->answer(ok);
  // std::pair{16, "..."} deduces int and const char*, the array decaying to a pointer. Both
  // elements therefore have one type despite names of different lengths, which the braced list
  // needs.
  for (const auto& [op, name] : {std::pair{16, "l_get_portal_cfg"}, std::pair{17, "l_get_portal_free_policy"}}) {
    // A marker address that is neither null nor a real object. It tells "left alone" apart from
    // "set to null", and it must never be dereferenced or freed.
    cJSON* const before = reinterpret_cast<cJSON*>(0x1);
    cJSON* out = before;
    // Capture has to begin before the handler runs, since the marker goes to standard output and
    // not to the log.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZOR_op_handler(op, kZorOpGet, nullptr, &out), 0);
    // Pushes text still held in the stdio buffer out to the captured stream before it is read.
    std::fflush(stdout);
    // The whole output is compared, so any extra print fails as well. Reading it also ends the
    // capture, which lets the next turn of the loop start a new one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(name) + "****************FIXME****************\n");
    EXPECT_EQ(out, before) << op;
  }
  // Checked once after the loop, so it covers both operations.
  EXPECT_TRUE(core_->calls().empty());
}

// ---- Rogue-AP detection -----------------------------------------------------------

TEST_F(ZorOpsC3, RogueApDetection) {
  const std::string global = R"({"rogueApGlobal":{"enable":true}})";
  const std::string list = R"([{"bssid":"02:00:00:00:20:01","ssid":"cafe","channel":6,"rssi":-61}])";
  // The MAC is expected as a mem parameter: six bytes, shown as twelve hex digits without
  // separators. "02:00:00:00:20:01" becomes 020000002001.
  auto trust = [](const std::string& hex, int t) {
    return "imi_keltocs_TrustApSet bssid:mem=" + hex + " trust:int=" + std::to_string(t);
  };
  // Takes the trust value as raw JSON, so text must bring its own quotes. The MAC ends in a
  // capital 0A while the expected bytes read 0a, so each of these rows also covers upper-case
  // digits.
  auto setting = [](const std::string& trustJson) {
    return R"([{"mac":"02:00:00:00:20:0A","trust":)" + trustJson + "}]";
  };
  const std::string t1 = trust("02000000200a", 1);
  // Trust alternates true, false, true and the MACs differ, so a skipped, repeated or reordered
  // call shows in the comparison.
  const std::string three =
      R"([{"mac":"02:00:00:00:20:01","trust":true},{"mac":"02:00:00:00:20:02","trust":false},)"
      R"({"mac":"02:00:00:00:20:03","trust":true}])";
  // The two switches read JSON differently. For 31 only true gives 1; the number 1 or a missing
  // member gives 0. For 34 the value's type is sent: false 0, true 1, null 2, number 3, text 4,
  // array 5, object 6. Current cJSON keeps types as bits, so these are bit positions, not the
  // library's constants. A refusal in 34 does not stop the list: all three calls go out, the
  // return is 0 and only the reply says false. A bad MAC does stop it, with -1 and no reply.
  run({
      {"switch get", 31, kZorOpGet, "", answer(global), {"imi_keltocs_RADGlobalGet"}, 0, global, ""},
      {"switch get, reply not JSON", 31, kZorOpGet, "", answer("on"), {"imi_keltocs_RADGlobalGet"}, 0, "none", ""},
      {"switch on", 31, kZorOpSet, R"({"enable":true})", ok, {"imi_keltocs_RADGlobalSet enable:int=1"}, 0, yes, ""},
      {"switch off", 31, kZorOpSet, R"({"enable":false})", ok, {"imi_keltocs_RADGlobalSet enable:int=0"}, 0, yes, ""},
      {"switch 1 is not true", 31, kZorOpSet, R"({"enable":1})", ok, {"imi_keltocs_RADGlobalSet enable:int=0"}, 0, yes,
       ""},
      {"switch missing is off", 31, kZorOpSet, "{}", ok, {"imi_keltocs_RADGlobalSet enable:int=0"}, 0, yes, ""},
      {"switch refused", 31, kZorOpSet, R"({"enable":true})", refused, {"imi_keltocs_RADGlobalSet enable:int=1"}, -1,
       no, "imi_keltocs_RADGlobalSet refused, result -1."},
      {"switch, no item", 31, kZorOpSet, "", ok, {}, -1, "none", "Invalid args."},

      {"rogue list", 32, kZorOpGet, "", answer(list), {"imi_keltocs_RaListlGet"}, 0, list, ""},
      {"rogue list past 20480 bytes arrives whole", 32, kZorOpGet, "", R"({"replyBytes":30000})",
       {"imi_keltocs_RaListlGet"}, 0, longText(29998, 'a'), ""},
      {"trusted list", 33, kZorOpGet, "", answer(list), {"imi_keltocs_TaListlGet"}, 0, list, ""},
      {"trusted list empty", 33, kZorOpGet, "", answer("[]"), {"imi_keltocs_TaListlGet"}, 0, "[]", ""},

      // "trust" carries the old cJSON type number: only JSON true trusts.
      {"trust true", 34, kZorOpSet, setting("true"), ok, {t1}, 0, yes, ""},
      {"trust false", 34, kZorOpSet, setting("false"), ok, {trust("02000000200a", 0)}, 0, yes, ""},
      {"trust null", 34, kZorOpSet, setting("null"), ok, {trust("02000000200a", 2)}, 0, yes, ""},
      {"trust 1 is a number", 34, kZorOpSet, setting("1"), ok, {trust("02000000200a", 3)}, 0, yes, ""},
      {"trust as text", 34, kZorOpSet, setting(R"("yes")"), ok, {trust("02000000200a", 4)}, 0, yes, ""},
      {"trust as array", 34, kZorOpSet, setting("[]"), ok, {trust("02000000200a", 5)}, 0, yes, ""},
      {"trust as object", 34, kZorOpSet, setting("{}"), ok, {trust("02000000200a", 6)}, 0, yes, ""},
      {"dash MAC", 34, kZorOpSet, R"([{"mac":"02-00-00-00-20-0a","trust":true}])", ok, {t1}, 0, yes, ""},
      {"second refused: all sent, success false", 34, kZorOpSet, three, secondRefused,
       {trust("020000002001", 1), trust("020000002002", 0), trust("020000002003", 1)}, 0, no,
       "imi_keltocs_TrustApSet refused, result -1."},
      {"bad MAC after a good one", 34, kZorOpSet,
       R"([{"mac":"02:00:00:00:20:0a","trust":true},{"mac":"02:00:00:00:20","trust":true}])", ok, {t1}, -1, "none",
       "The format of mac is wrong, check."},
      {"MAC missing", 34, kZorOpSet, R"([{"trust":true}])", ok, {}, -1, "none", "no mac found in cjson."},
      {"MAC empty", 34, kZorOpSet, R"([{"mac":"","trust":true}])", ok, {}, -1, "none", "macAddr string is NULL."},
      {"MAC as number", 34, kZorOpSet, R"([{"mac":2,"trust":true}])", ok, {}, -1, "none", "macAddr string is NULL."},
      {"trust missing", 34, kZorOpSet, R"([{"mac":"02:00:00:00:20:0a"}])", ok, {}, -1, "none",
       "no mac found in cjson."},
      {"trust setting as object", 34, kZorOpSet, R"({"mac":"02:00:00:00:20:0a","trust":true})", ok, {}, -1, "none",
       "Invalid args."},
      {"trust setting empty", 34, kZorOpSet, "[]", ok, {}, 0, yes, ""},

      {"scan", 35, kZorOpSet, "", ok, {"imi_keltocs_ScanSet"}, 0, "none", ""},
      {"scan refused still 0", 35, kZorOpSet, "", refused, {"imi_keltocs_ScanSet"}, 0, "none",
       "imi_keltocs_ScanSet refused, result -1."},
  },
      {"l_set_radGlobal", "l_set_trustAp", "l_set_scan"});
}

// ---- Client actions ---------------------------------------------------------------

TEST_F(ZorOpsC3, ClientOperation) {
  const std::string m1 = "02:00:00:00:30:01", m2 = "02:00:00:00:30:02", m3 = "02:00:00:00:30:03";
  // Writes operation as a JSON number; a separate row shows that the text "1" is treated as if the
  // member were absent.
  auto el = [](int op, const std::string& mac) {
    return R"({"operation":)" + std::to_string(op) + R"(,"clientMac":")" + mac + "\"}";
  };
  // The operation number is passed on unchanged and the MAC goes as text, not as the six bytes
  // used for the trust calls.
  auto block = [](int op, const std::string& mac) {
    return "imi_keltocs_macblock_set operation:int=" + std::to_string(op) + " mac:str=" + mac;
  };
  // Operation 3 needs ssid and radioId besides the MAC; rows below leave out each of them in turn
  // and expect -1 with no call.
  const std::string unauth = R"({"operation":3,"clientMac":")" + m2 + R"(","ssid":"guest","radioId":1})";
  // Operation 3 goes to a different core function, and the operation number itself is not among
  // the parameters.
  const std::string unauthCall = "imi_keltocs_PortalUnauthClient clientMac:str=" + m2 + " ssid:str=guest radioId:int=1";
  // A refusal and a malformed element both end the list but return differently. With three blocks
  // and replies 0 and -1, two calls are made and the return is still 0, the refusal showing only
  // in the log. An element lacking a member returns -1, and blocks sent before it stay sent. No
  // row expects a reply item.
  run({
      {"block and unblock", 15, kZorOpSet, "[" + el(0, m1) + "," + el(1, m2) + "]", ok, {block(0, m1), block(1, m2)},
       0, "none", ""},
      {"three blocks, second refused: third not sent, still 0", 15, kZorOpSet,
       "[" + el(0, m1) + "," + el(0, m2) + "," + el(0, m3) + "]", secondRefused, {block(0, m1), block(0, m2)}, 0,
       "none", "imi_keltocs_macblock_set refused, result -1."},
      // Each call gets only its own parameters.
      {"block, portal revocation, unblock", 15, kZorOpSet, "[" + el(0, m1) + "," + unauth + "," + el(1, m3) + "]",
       ok, {block(0, m1), unauthCall, block(1, m3)}, 0, "none", ""},
      {"portal revocation refused", 15, kZorOpSet, "[" + unauth + "," + el(0, m1) + "]", refused, {unauthCall}, 0,
       "none", "imi_keltocs_PortalUnauthClient refused, result -1."},
      {"revocation without ssid", 15, kZorOpSet, R"([{"operation":3,"clientMac":"02:00:00:00:30:02","radioId":1}])",
       ok, {}, -1, "none", "no ssid found in cjson."},
      {"revocation, ssid as number", 15, kZorOpSet,
       R"([{"operation":3,"clientMac":"02:00:00:00:30:02","ssid":5,"radioId":1}])", ok, {}, -1, "none",
       "pSsid is NULL."},
      {"revocation without radio", 15, kZorOpSet,
       R"([{"operation":3,"clientMac":"02:00:00:00:30:02","ssid":"guest"}])", ok, {}, -1, "none",
       "no radioId found in cjson."},
      {"malformed element after a good one", 15, kZorOpSet, "[" + el(0, m1) + R"(,{"clientMac":"02:00:00:00:30:02"}])",
       ok, {block(0, m1)}, -1, "none", "no operation found in cjson."},
      {"operation as text", 15, kZorOpSet, R"([{"operation":"1","clientMac":"02:00:00:00:30:02"}])", ok, {}, -1,
       "none", "no operation found in cjson."},
      {"client MAC missing", 15, kZorOpSet, R"([{"operation":0}])", ok, {}, -1, "none",
       "no clientMac found in cjson."},
      {"client MAC as number", 15, kZorOpSet, R"([{"operation":0,"clientMac":7}])", ok, {}, -1, "none",
       "pMac is NULL."},
      {"not an array", 15, kZorOpSet, el(0, m1), ok, {}, -1, "none", "no data found in cjson"},
      {"empty", 15, kZorOpSet, "[]", ok, {}, 0, "none", ""},
      {"get", 15, kZorOpGet, "", ok, {}, 0, "none", ""},
  },
      {"l_set_MacBlock"});
}

// ---- RSSI filter, rate limits, band steering --------------------------------------

TEST_F(ZorOpsC3, RadioTuning) {
  const std::string rssi = "imi_keltocs_rssiFilterSet";
  // Each limit names its own radioId. The row for 12 sends l1, whose radioId is 0, and expects it
  // unchanged, so the operation number neither filters nor rewrites the items.
  const std::string l1 = R"({"enable":true,"downLimit":2048,"upLimit":512,"radioId":0,"ssidName":"guest"})",
                    l2 = R"({"enable":false,"downLimit":0,"upLimit":0,"radioId":1,"ssidName":"staff"})";
  auto limit = [](const std::string& l) { return "imi_keltocs_bandWidthSet bandWidthCtrlItem:str=" + formatted(l); };
  const std::string steer = R"({"enable":true,"connectionThreshold":30,"differenceThreshold":4,"maxFailures":5})";
  // The members of steer under the core's parameter names: enable true becomes status 1,
  // connectionThreshold 30 threshold, differenceThreshold 4 gap, and maxFailures 5 maxreject.
  const std::string steerCall = "imi_zor_bandsteer_set status:int=1 threshold:int=30 gap:int=4 maxreject:int=5";
  // The core's answer to a band-steering set or get. The set hands this text back in place of a
  // success flag.
  const std::string held = R"({"enable":true,"connectionThreshold":30,"differenceThreshold":4,"maxFailures":5})";
  // The operation picks the RSSI radio: 14 sends radioId 1 and 13 sends 0, while the threshold
  // stays signed, as in -70. RSSI returns 0 on every path here, even with a missing member or a
  // refusal, so the log is the only sign of failure. Limits stop at the first refusal with -1 and
  // success false. A refused steering set still returns 0 with the core's own answer, "{}". A
  // steering get needs an item, though an empty object will do; without one it fails before any
  // call.
  run({
      {"RSSI 5 GHz", 14, kZorOpSet, R"({"enable":true,"threshold":-70})", ok,
       {rssi + " radioId:uint=1 enable:uint=1 threshold:int=-70"}, 0, "none", ""},
      {"RSSI 2.4 GHz off", 13, kZorOpSet, R"({"enable":false,"threshold":-85})", ok,
       {rssi + " radioId:uint=0 enable:uint=0 threshold:int=-85"}, 0, "none", ""},
      {"RSSI enable 1 is off", 13, kZorOpSet, R"({"enable":1,"threshold":-85})", ok,
       {rssi + " radioId:uint=0 enable:uint=0 threshold:int=-85"}, 0, "none", ""},
      {"RSSI without threshold still 0", 13, kZorOpSet, R"({"enable":true})", ok, {}, 0, "none",
       "no threshold found in rule list."},
      {"RSSI threshold as text", 14, kZorOpSet, R"({"enable":true,"threshold":"-70"})", ok, {}, 0, "none",
       "no threshold found in rule list."},
      {"RSSI without enable", 14, kZorOpSet, R"({"threshold":-70})", ok, {}, 0, "none",
       "no enable item found in list."},
      {"RSSI, no item", 13, kZorOpSet, "", ok, {}, 0, "none", "no data found in cjson."},
      {"RSSI refused still 0", 14, kZorOpSet, R"({"enable":true,"threshold":-70})", refused,
       {rssi + " radioId:uint=1 enable:uint=1 threshold:int=-70"}, 0, "none",
       "imi_keltocs_rssiFilterSet refused, result -1."},

      {"limits empty", 11, kZorOpSet, "[]", ok, {}, 0, yes, ""},
      {"limits", 11, kZorOpSet, "[" + l1 + "," + l2 + "]", ok, {limit(l1), limit(l2)}, 0, yes, ""},
      {"limits 5 GHz, second refused: third not sent", 12, kZorOpSet, "[" + l2 + "," + l1 + "," + l2 + "]",
       secondRefused, {limit(l2), limit(l1)}, -1, no, "imi_keltocs_bandWidthSet refused, result -1."},
      {"limit over a text parameter: the first stays", 12, kZorOpSet,
       "[" + l1 + R"(,{"ssidName":)" + longText(600) + "}]", ok, {limit(l1)}, -1, "none", "cJSON_Print item fail."},
      {"limits as an object", 11, kZorOpSet, l1, ok, {}, -1, "none", "Invalid args."},
      {"limits, no item", 12, kZorOpSet, "", ok, {}, -1, "none", "Invalid args."},
      {"limits get", 12, kZorOpGet, "", ok, {}, 0, "none", ""},

      {"band steering", 62, kZorOpSet, steer, answer(held), {steerCall}, 0, held, ""},
      {"band steering, members by any capitals", 62, kZorOpSet,
       R"({"Enable":true,"CONNECTIONTHRESHOLD":30,"differencethreshold":4,"maxFailures":5})", answer(held),
       {steerCall}, 0, held, ""},
      {"band steering, enable as number", 62, kZorOpSet,
       R"({"enable":0,"connectionThreshold":20,"differenceThreshold":8,"maxFailures":2})", answer("{}"),
       {"imi_zor_bandsteer_set status:int=0 threshold:int=20 gap:int=8 maxreject:int=2"}, 0, "{}", ""},
      {"band steering refused: core's empty answer", 62, kZorOpSet, steer, answer("{}", -1), {steerCall}, 0, "{}",
       "imi_zor_bandsteer_set refused, result -1."},
      {"band steering without maxFailures", 62, kZorOpSet,
       R"({"enable":true,"connectionThreshold":30,"differenceThreshold":4})", ok, {}, -1, "none",
       "no value(maxFailures) found in cjson."},
      {"band steering, threshold as text", 62, kZorOpSet,
       R"({"enable":true,"connectionThreshold":"30","differenceThreshold":4,"maxFailures":5})", ok, {}, -1, "none",
       "no value(connectionThreshold) found in cjson."},
      {"band steering, no item", 62, kZorOpSet, "", ok, {}, -1, "none", "Invalid args."},
      {"band steering get", 62, kZorOpGet, "{}", answer(held), {"imi_zor_bandsteer_get"}, 0, held, ""},
      {"band steering get, no item", 62, kZorOpGet, "", answer(held), {}, -1, "none", "Invalid args."},
  },
      {"l_set_rssiFilter", "l_set_bandwidthctl", "_setBandSteer"});
}

}  // namespace
