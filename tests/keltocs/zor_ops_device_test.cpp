// The device-wide operations (LAN, clock, system commands, configuration
// version, LED, trunk, management VLAN, SSH) and the account, log and
// controller-address operations against fakecore standing for core and the
// log daemon: what each sends, with the types, what it answers and logs.
#include <cjson/cJSON.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_imi.h"
#include "keltocs/zor_json.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_reg.h"
#include "tests/keltocs/fake_proc.h"
#include "tests/support/test_util.h"

namespace {

// SetUp hands this list to the fake core, and the calls the tables expect from core are spelled as
// here. The spelling is part of what the tests hold fixed: the operation sends
// imi_cli_VlanMamage_VidGet under that very name, so changing it on one side alone breaks the
// match.
const std::vector<std::string> kCoreNames = {
    "imi_keltocs_LanCfgGet",       "imi_keltocs_LanCfgSet",      "imi_keltocs_DateTimeCfgSet",
    "imi_keltocs_DstCfgSet",       "imi_keltocs_rebootSys",      "imi_keltocs_resetSys",
    "imi_clear_running_config",    "imi_keltocs_UpgradeFirmware", "imi_keltocsLedGreenSet",
    "imi_keltocs_switchTrunkSet",  "imi_cli_vlanManageVid",      "imi_cli_vlanManageEnable",
    "imi_cli_VlanMamage_VidGet",   "imi_cli_sshEnable",          "imi_cli_sshPort",
    "imi_cli_ssh_config_get",      "imi_keltocs_LoginCheck",     "imi_keltocs_getUserAccount",
    "imi_keltocs_changeUserAccount",
};
// These two calls go to IMI_PROC_SYSLOG and not to core, which is why the fixture runs a second
// fake process.
const std::vector<std::string> kSyslogNames = {"imi_keltocs_LogListGet", "imi_keltocs_LogCfgSet"};

// SetUp points the logger here and empties the file, and run() passes the same path on; if they
// differed, the log checks would look into the wrong file.
constexpr const char* kLog = "/tmp/zor-test.log";
// Holds the version as two bytes, low byte first. The test removes and writes this real path, so
// /mnt/rwfs must exist and be writable where the tests run.
const std::string kVersionFile = "/mnt/rwfs/cs_cfg_version";
const std::string kCtrlFile = "/mnt/rwfs/controller_ip";

// The digests of these tests: none may show in a log.
const std::string kCurDigest = "21232F297A57A5A743894A0E4A801FC3";
const std::string kNewDigest = "5F4DCC3B5AA765D61D8327DEB882CF99";
// Travels inside the log settings text and not as a parameter of its own, so a line that quoted
// that text would give it away.
const std::string kMailPassword = "m41l-s3cret";

using fakeop::formatted;

const std::string ok = R"({"result":0})", refused = R"({"result":-1})";

// One table row, filled by position. The order is not that of OpCase: `only` stands before the
// calls here and last there, and run() does the reordering, so a new field needs its place in
// run() as well.
struct Case {
  const char* what;
  // The operation number and kZorOpGet or kZorOpSet; log lines print them as numbers, so a LAN set
  // shows as op:1,type:2.
  int op, type;
  std::string item;  // "" for none
  // JSON text with which the fakes answer a call: `result` for the outcome, `reply` for the text
  // handed back. The get rows that leave `result` out still expect 0, so a missing one counts as
  // success.
  std::string answer;
  // Lets one step of a two-call operation fail while the other succeeds, as when the login check
  // is refused but everything else is answered with ok.
  std::map<std::string, std::string> only;  // names answering otherwise
  std::vector<std::string> calls;           // core's, then the log daemon's
  // Kept apart from the reply, because the two can disagree: a refused LED set returns 0 and says
  // success false, a refused LAN set returns -1 and says the same.
  int result;
  std::string reply;  // "none" when no item was made
  std::string logged;
};

// The registry comes up once for the suite, the two fake processes anew for each test. Files under
// /mnt/rwfs are not reset here, so a test that depends on them starts by removing its own.
class ZorOpsDevice : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the suite's first test, so the operations are registered
  // before any handler call.
  static void SetUpTestSuite() { zorRegistryUp(); }
  void SetUp() override {
    zor_log_init(kLog);
    // Emptied so that log() shows lines of the present test and nothing left by an earlier one.
    testutil::writeFile(kLog, "");
    core_ = std::make_unique<FakeProc>(IMI_PROC_CORE, kCoreNames);
    syslog_ = std::make_unique<FakeProc>(IMI_PROC_SYSLOG, kSyslogNames);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tables are not run
    // after it.
    ASSERT_TRUE(core_->waitFor && syslog_->waitFor) << "fakecore did not come up";
  }
  static std::string log() { return testutil::readFile(kLog); }

  // Rewrites the rows as OpCase, moving `only` to the end. Core is passed before the log daemon,
  // which is the order a row's calls must follow.
  void run(const std::vector<Case>& cases) {
    std::vector<OpCase> all;
    for (const Case& c : cases)
      all.push_back({c.what, c.op, c.type, c.item, c.answer, c.calls, c.result, c.reply, c.logged, c.only});
    runOpCases(all, {core_.get(), syslog_.get()}, kLog, true);
  }

  // Made in SetUp and released with the fixture; run() lends out plain pointers and keeps the
  // ownership here.
  std::unique_ptr<FakeProc> core_, syslog_;
};

// Three ways of reporting a refusal have to be kept apart. LAN, daylight saving and firmware
// return core's result together with success false, so firmware's 3 comes back as 3. LED, trunk,
// management VLAN set and SSH set return 0 and tell it in the reply alone. Reboot and both resets
// return -1 and make no reply item.
TEST_F(ZorOpsDevice, NetworkTimeAndSystemOperations) {
  const std::string lan = R"({"connType":0,"ipAddr":"192.168.0.253","netmask":"255.255.255.0"})";
  const std::string time = R"({"timeZone":780,"date":"2026/12/17","time":"10:20:30"})";
  const std::string dst = R"({"dstEnable":false})";
  // One management VLAN set makes both calls, `vid` first, and the second repeats the id. A
  // refused first call does not stop the second: with id 4095 the enable call still goes out, and
  // the reply says success false.
  const std::string trunk = "imi_keltocs_switchTrunkSet", vid = "imi_cli_vlanManageVid",
                    ven = "imi_cli_vlanManageEnable", led = "imi_keltocsLedGreenSet";
  // The switch and the port travel in both SSH calls, and the enabling call goes first. Port 80
  // refused by the second call turns the whole reply into success false.
  const std::string sshOn = "imi_cli_sshEnable ssh-enable:uint=1 ssh-port:uint=80";
  const std::string sshPort = "imi_cli_sshPort ssh-enable:uint=1 ssh-port:uint=80";
  // The reply is JSON text inside a JSON string, hence the escaped quotes; the operation parses it
  // into an item. Text that does not parse gives 0 and no item for LAN, but -1 and a log line for
  // the management VLAN.
  const std::string lanReply = R"({"reply":"{\"connType\":1,\"netMask\":\"255.255.255.0\"}"})";
  // Switches given as text count as on for exactly "on": "ON" and "On" send 0, while the member
  // name may be written ENABLE. A boolean is refused by the LED but means off for the management
  // VLAN, where {} stands for VLAN 1, off. Trunk mode 7 is passed on, and core does the refusing.
  // Time and daylight saving answer a get with success and no call.
  run({
      {"LAN get", 1, kZorOpGet, "", lanReply, {}, {"imi_keltocs_LanCfgGet"}, 0,
       R"({"connType":1,"netMask":"255.255.255.0"})", ""},
      {"LAN get, not JSON", 1, kZorOpGet, "", R"({"reply":"lan"})", {}, {"imi_keltocs_LanCfgGet"}, 0, "none", ""},
      {"LAN set", 1, kZorOpSet, lan, ok, {}, {"imi_keltocs_LanCfgSet lanConfig:str=" + formatted(lan)}, 0,
       R"({"success":true})", ""},
      {"LAN set refused", 1, kZorOpSet, lan, refused, {}, {"imi_keltocs_LanCfgSet lanConfig:str=" + formatted(lan)},
       -1, R"({"success":false})", "set(op:1,type:2) fail, ret=-1."},
      {"LAN set, no item", 1, kZorOpSet, "", ok, {}, {}, -1, "none", "Invalid args."},
      {"LAN set, too long for the block", 1, kZorOpSet, "[\"" + std::string(1100, 'x') + "\"]", ok, {}, {}, -1,
       "none", "fail to set imi param lanConfig"},
      {"time set", 52, kZorOpSet, time, ok, {}, {"imi_keltocs_DateTimeCfgSet timeSetting:str=" + formatted(time)}, 0,
       R"({"success":true})", ""},
      {"time get", 52, kZorOpGet, "", ok, {}, {}, 0, R"({"success":true})", ""},
      {"daylight saving refused", 53, kZorOpSet, R"({"dstEnable":true})", refused,
       {}, {"imi_keltocs_DstCfgSet daylightSaveing:str=" + formatted(R"({"dstEnable":true})")}, -1,
       R"({"success":false})", "set(op:53,type:2) fail"},
      {"daylight saving off", 53, kZorOpSet, dst, ok, {}, {"imi_keltocs_DstCfgSet daylightSaveing:str=" + formatted(dst)},
       0, R"({"success":true})", ""},
      {"daylight saving get", 53, kZorOpGet, "", ok, {}, {}, 0, R"({"success":true})", ""},
      {"reboot", 54, kZorOpSet, R"({"action":0})", ok, {}, {"imi_keltocs_rebootSys"}, 0,
       R"({"action":0,"success":true})", ""},
      {"factory reset", 54, kZorOpSet, R"({"action":1})", ok, {}, {"imi_keltocs_resetSys"}, 0,
       R"({"action":1,"success":true})", ""},
      {"reboot refused", 54, kZorOpSet, R"({"action":0})", refused, {}, {"imi_keltocs_rebootSys"}, -1, "none",
       "Fuction------DO_REBOOT------Fail!"},
      {"reset refused", 54, kZorOpSet, R"({"action":1})", refused, {}, {"imi_keltocs_resetSys"}, -1, "none",
       "Fuction------DO_RESET------Fail!"},
      {"action 2 calls nothing", 54, kZorOpSet, R"({"action":2})", ok, {}, {}, -1, "none", "set(op:54,type:2) fail"},
      {"action as text calls nothing", 54, kZorOpSet, R"({"action":"0"})", ok, {}, {}, -1, "none",
       "set(op:54,type:2) fail"},
      {"no action", 54, kZorOpSet, "{}", ok, {}, {}, -1, "none", "action is NULL!"},
      {"system, no item", 54, kZorOpSet, "", ok, {}, {}, -1, "none", "Param in is NULL!"},
      {"reset for the controller, any item", 55, kZorOpSet, R"({"x":[1]})", ok, {}, {"imi_clear_running_config"}, 0,
       R"({"success":true})", ""},
      {"reset for the controller, no item", 55, kZorOpSet, "", ok, {}, {"imi_clear_running_config"}, 0,
       R"({"success":true})", ""},
      {"reset for the controller refused", 55, kZorOpSet, "", refused, {}, {"imi_clear_running_config"}, -1, "none",
       "Fuction------DO_RESET------Fail!"},
      {"firmware good", 59, kZorOpSet, "", ok, {}, {"imi_keltocs_UpgradeFirmware"}, 0, R"({"success":true})", ""},
      {"firmware refused", 59, kZorOpSet, "", R"({"result":3})", {}, {"imi_keltocs_UpgradeFirmware"}, 3,
       R"({"success":false})", "set(op:59,type:2) fail, ret=3."},
      {"LED on", 49, kZorOpSet, R"({"enable":"on"})", ok, {}, {led + " enable:uint=1"}, 0, R"({"success":true})", ""},
      {"LED off", 49, kZorOpSet, R"({"enable":"off"})", ok, {}, {led + " enable:uint=0"}, 0, R"({"success":true})", ""},
      {"LED ON is off", 49, kZorOpSet, R"({"ENABLE":"ON"})", ok, {}, {led + " enable:uint=0"}, 0,
       R"({"success":true})", ""},
      {"LED refused", 49, kZorOpSet, R"({"enable":"on"})", refused, {}, {led + " enable:uint=1"}, 0,
       R"({"success":false})", ""},
      {"LED, empty text", 49, kZorOpSet, R"({"enable":""})", ok, {}, {}, -1, "none", "The set string is null."},
      {"LED, boolean", 49, kZorOpSet, R"({"enable":true})", ok, {}, {}, -1, "none", "The set string is null."},
      {"LED, no item", 49, kZorOpSet, "", ok, {}, {}, -1, "none", "Param in is NULL!"},
      {"trunk", 63, kZorOpSet, R"({"enable":1,"mode":2})", ok, {}, {trunk + " trunkEnable:uint=1 trunkMode:uint=2"}, 0,
       R"({"success":true})", ""},
      {"trunk refused", 63, kZorOpSet, R"({"enable":1,"mode":7})", refused, {},
       {trunk + " trunkEnable:uint=1 trunkMode:uint=7"}, 0, R"({"success":false})", ""},
      {"trunk, no enable", 63, kZorOpSet, R"({"mode":2})", ok, {}, {}, -1, "none", "The set enable is null."},
      {"trunk, no mode", 63, kZorOpSet, R"({"enable":0})", ok, {}, {}, -1, "none", "The set mode is null."},
      {"trunk, mode as text", 63, kZorOpSet, R"({"enable":0,"mode":"1"})", ok, {}, {}, -1, "none",
       "The set mode is null."},
      {"trunk, no item", 63, kZorOpSet, "", ok, {}, {}, -1, "none", "Param in is NULL!"},
      {"management VLAN on", 64, kZorOpSet, R"({"managementVlanEnable":"on","managementVlanId":20})", ok, {},
       {vid + " vlanManage-vid:uint=20", ven + " vlanManage-vid:uint=20 vlanManage-enable:uint=1"}, 0,
       R"({"success":true})", ""},
      {"management VLAN {}: VLAN 1, off", 64, kZorOpSet, "{}", ok, {},
       {vid + " vlanManage-vid:uint=1", ven + " vlanManage-vid:uint=1 vlanManage-enable:uint=0"}, 0,
       R"({"success":true})", ""},
      {"management VLAN, switch as boolean", 64, kZorOpSet, R"({"managementVlanEnable":true,"managementVlanId":5})",
       ok, {}, {vid + " vlanManage-vid:uint=5", ven + " vlanManage-vid:uint=5 vlanManage-enable:uint=0"}, 0,
       R"({"success":true})", ""},
      {"management VLAN, id refused", 64, kZorOpSet, R"({"managementVlanEnable":"on","managementVlanId":4095})",
       R"({"result":0,"reply":" Invalid VLAN id."})", {{vid, R"({"result":-1,"reply":" Invalid VLAN id."})"}},
       {vid + " vlanManage-vid:uint=4095", ven + " vlanManage-vid:uint=4095 vlanManage-enable:uint=1"}, 0,
       R"({"success":false})", ""},
      {"management VLAN, no item", 64, kZorOpSet, "", ok, {}, {}, -1, "none", "Param in is NULL!"},
      {"management VLAN get", 64, kZorOpGet, "", R"({"reply":"{\"vlanId\":20}"})", {},
       {"imi_cli_VlanMamage_VidGet"}, 0, R"({"vlanId":20})", ""},
      {"management VLAN get, not JSON", 64, kZorOpGet, "", R"({"reply":"vlan 20"})", {}, {"imi_cli_VlanMamage_VidGet"},
       -1, "none", "cJSON_Parse() fail."},
      {"management VLAN get refused", 64, kZorOpGet, "", R"({"result":-1,"reply":"{\"vlanId\":1}"})", {},
       {"imi_cli_VlanMamage_VidGet"}, -1, "none", "get(op:64,type:1) fail."},
      {"SSH on, port refused", 65, kZorOpSet, R"({"sshenable":"on","sshserverPort":80})", ok,
       {{"imi_cli_sshPort", refused}}, {sshOn, sshPort}, 0, R"({"success":false})", ""},
      {"SSH On is off", 65, kZorOpSet, R"({"sshenable":"On","sshserverPort":22})", ok, {},
       {"imi_cli_sshEnable ssh-enable:uint=0 ssh-port:uint=22", "imi_cli_sshPort ssh-enable:uint=0 ssh-port:uint=22"},
       0, R"({"success":true})", ""},
      {"SSH, no switch", 65, kZorOpSet, R"({"sshserverPort":22})", ok, {}, {}, -1, "none", "The set string is null."},
      {"SSH, switch as number", 65, kZorOpSet, R"({"sshenable":1,"sshserverPort":22})", ok, {}, {}, -1, "none",
       "The set string is null."},
      {"SSH, no port", 65, kZorOpSet, R"({"sshenable":"on"})", ok, {}, {}, -1, "none", "Param in is NULL!"},
      {"SSH get refused", 65, kZorOpGet, "", refused, {}, {"imi_cli_ssh_config_get"}, -1, "none",
       "get(op:65,type:1) fail."},
      {"SSH get", 65, kZorOpGet, "", R"({"reply":"{\"sshenable\":\"on\"}"})", {}, {"imi_cli_ssh_config_get"}, 0,
       R"({"sshenable":"on"})", ""},
  });
}

// An account change takes two calls: the login check with the current pair, then the change. The
// current pair is looked at before anything is sent, the new pair after the login, so a missing
// new name still costs one login call.
TEST_F(ZorOpsDevice, AccountAndLogOperations) {
  const std::string login = "imi_keltocs_LoginCheck name:str=admin password:str=" + kCurDigest;
  // The item's newPassword is sent as newPwd, and the current pair goes along a second time.
  const std::string change = "imi_keltocs_changeUserAccount curUserName:str=admin curPassword:str=" + kCurDigest +
                             " newUserName:str=boss newPwd:str=" + kNewDigest;
  // Members without braces, so that rows can put their own new name and password behind them.
  const std::string cur = R"("curUserName":"admin","curPassword":")" + kCurDigest + "\"";
  const std::string full = "{" + cur + R"(,"newUserName":"boss","newPassword":")" + kNewDigest + "\"}";
  const std::string logCfg = R"({"mailEnable":true,"mailServer":"192.168.0.100","mailPassword":")" + kMailPassword +
                             R"(","logLevel":3})";
  // With a current name of 5 the log line shows user 0 and pw 1, telling which value was usable
  // without quoting either. The long list checks size: 299,998 letters and two quotes make the
  // 300,000 bytes asked for. Log settings travel as type jumbo where LAN and time use str.
  run({
      {"account get", 51, kZorOpGet, "", R"({"reply":"{\"curUserName\":\"admin\"}"})", {},
       {"imi_keltocs_getUserAccount"}, 0, R"({"curUserName":"admin"})", ""},
      {"account change", 51, kZorOpSet, full, ok, {}, {login, change}, 0, R"({"success":true})", ""},
      {"wrong current password", 51, kZorOpSet, full, ok, {{"imi_keltocs_LoginCheck", refused}}, {login}, -1,
       "none", "check user password Fail!"},
      {"change refused by core", 51, kZorOpSet, full, ok, {{"imi_keltocs_changeUserAccount", refused}},
       {login, change}, -1, R"({"success":false})", "set(op:51,type:2) fail, ret=-1."},
      {"no current password", 51, kZorOpSet, R"({"curUserName":"admin"})", ok, {}, {}, -1, "none",
       "no curUserName or curPassword found."},
      {"new password, no new name", 51, kZorOpSet, "{" + cur + R"(,"newPassword":")" + kNewDigest + "\"}", ok, {},
       {login}, -1, "none", "no newUserName or newPwd found."},
      {"new name not a text", 51, kZorOpSet, "{" + cur + R"(,"newUserName":5,"newPassword":")" + kNewDigest + "\"}",
       ok, {}, {login}, -1, "none", "newUserName or newPwd value is NULL."},
      {"current name not a text", 51, kZorOpSet, R"({"curUserName":5,"curPassword":")" + kCurDigest + "\"}", ok, {},
       {}, -1, "none", "user: 00000000, pw: 00000001"},
      {"log list", 46, kZorOpGet, "", R"({"reply":"[{\"logContent\":\"x\"}]"})", {}, {"imi_keltocs_LogListGet"}, 0,
       R"([{"logContent":"x"}])", ""},
      {"log list of 300,000 bytes", 46, kZorOpGet, "", R"({"replyBytes":300000})", {}, {"imi_keltocs_LogListGet"},
       0, "\"" + std::string(299998, 'a') + "\"", ""},
      {"log list, not JSON", 46, kZorOpGet, "", R"({"reply":"["})", {}, {"imi_keltocs_LogListGet"}, 0, "none", ""},
      {"log settings", 47, kZorOpSet, logCfg, ok, {}, {"imi_keltocs_LogCfgSet log_Config:jumbo=" + formatted(logCfg)},
       0, R"({"success":true})", ""},
      {"log settings refused", 47, kZorOpSet, logCfg, refused, {},
       {"imi_keltocs_LogCfgSet log_Config:jumbo=" + formatted(logCfg)}, 0, R"({"success":false})", ""},
      {"log settings, no item", 47, kZorOpSet, "", ok, {}, {}, -1, "none", "Invalid args."},
      {"log settings get", 47, kZorOpGet, "", ok, {}, {}, 0, R"({"success":true})", ""},
  });
  // Refusals above logged lines; none shows a secret.
  const std::string all = log() + testutil::readFile("/tmp/fake2.log") + testutil::readFile("/tmp/fake6.log");
  // The searched text joins the operation log with two more log files, so a secret written to one
  // of those fails as well.
  for (const std::string& secret : {kCurDigest, kNewDigest, kMailPassword})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;

  // Emptied so that the search below finds the line of the direct call and not one left by the
  // table.
  testutil::writeFile(kLog, "");
  core_->answer(ok, {{"imi_keltocs_LoginCheck", refused}});
  // This function answers 1 for a right password and 0 otherwise, the reverse of the operations,
  // where 0 is success.
  EXPECT_EQ(ZOR_check_user_pw("admin", kCurDigest.c_str()), 0);
  // Lower-case "fail!" here, "Fail!" from the account operation: the two lines differ, and the
  // search minds the case.
  EXPECT_NE(log().find("check user password fail!"), std::string::npos);
  core_->answer(ok);
  EXPECT_EQ(ZOR_check_user_pw("admin", kCurDigest.c_str()), 1);
  EXPECT_EQ(ZOR_check_user_pw(nullptr, kCurDigest.c_str()), 0);
  // One login for the calls since answer(ok): the right password sent it, and the null name was
  // turned down without asking core.
  EXPECT_EQ(core_->calls(), std::vector<std::string>{login});
  EXPECT_EQ(log().find(kCurDigest), std::string::npos);
}

// The version is kept in 16 bits, and larger numbers are cut, not refused: 70000 - 65536 = 4464,
// which is 0x1170 and lies in the file as 70 11.
TEST_F(ZorOpsDevice, ConfigurationVersionFile) {
  unlink(kVersionFile.c_str());
  cJSON* out = nullptr;
  ASSERT_EQ(ZOR_op_handler(56, kZorOpGet, nullptr, &out), 0);
  ZorJson got(out);
  // A missing file reads as version 0 and is no error. A reply without the member would fail here
  // too, since cJSON then gives NaN.
  EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(got.get(), "configVersion")), 0) << "no file";

  ZorJson v(cJSON_CreateNumber(70000));
  // The first reply belongs to `got` by now; clearing the pointer keeps a handler that sets
  // nothing from leaving the old item to be owned twice.
  out = nullptr;
  EXPECT_EQ(ZOR_op_handler(56, kZorOpSet, v.get(), &out), 0);
  ZorJson owned(out);
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(out, "success")));
  // The length is given so that exactly two bytes are compared.
  EXPECT_EQ(testutil::readFile(kVersionFile), std::string("\x70\x11", 2));
  struct stat sb{};
  ASSERT_EQ(stat(kVersionFile.c_str(), &sb), 0);
  // The file was removed at the start, so this is the mode the set operation creates it with:
  // owner read and write, nobody else.
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  out = nullptr;
  ASSERT_EQ(ZOR_op_handler(56, kZorOpGet, nullptr, &out), 0);
  got.reset(out);
  EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(got.get(), "configVersion")), 4464);

  // Not a number: refused, the stored version stays.
  ZorJson text(cJSON_CreateString("5"));
  EXPECT_EQ(ZOR_op_handler(56, kZorOpSet, text.get(), nullptr), -1);
  EXPECT_NE(log().find("Param in is error!"), std::string::npos);
  EXPECT_EQ(testutil::readFile(kVersionFile), std::string("\x70\x11", 2));
  ZorJson minus(cJSON_CreateNumber(-1));
  // Negative numbers are accepted and cut in the same way, -1 becoming ff ff. Passing null for the
  // reply is allowed.
  EXPECT_EQ(ZOR_op_handler(56, kZorOpSet, minus.get(), nullptr), 0);
  EXPECT_EQ(testutil::readFile(kVersionFile), std::string("\xff\xff", 2));
}

TEST_F(ZorOpsDevice, ControllerAddressFile) {
  unlink(kCtrlFile.c_str());
  // One byte more than the reader takes, so that a full read still leaves a closing zero in a
  // cleared buffer.
  char buf[kControllerIpRead + 1] = {};
  ASSERT_EQ(getControllerIp(buf), 0);
  // Eight bytes take in the closing zero behind the seven characters of the default address.
  EXPECT_EQ(std::string(buf, 8), std::string("0.0.0.0\0", 8));

  ZorJson item(cJSON_Parse(R"({"IP":"192.168.0.10"})"));
  cJSON* out = nullptr;
  EXPECT_EQ(ZOR_op_handler(60, kZorOpSet, item.get(), &out), 0);
  // Unlike the version set, this operation makes no reply, so there is nothing to free.
  EXPECT_EQ(out, nullptr) << "no reply item";
  EXPECT_EQ(testutil::readFile(kCtrlFile), std::string("192.168.0.10\0", 13));
  // Filled with x so that the end of the string has to come from the reader and not from an
  // already cleared buffer.
  std::fill(std::begin(buf), std::end(buf), 'x');
  ASSERT_EQ(getControllerIp(buf), 0);
  EXPECT_STREQ(buf, "192.168.0.10");

  const std::string label63 = std::string(63, 'a');
  struct Bad {
    const char* what;
    std::string item;
    const char* logged;
  } bad[] = {
      {"256 characters", R"({"ip":")" + std::string(256, 'a') + "\"}", "invalid ip"},
      {"label of 64", R"({"ip":")" + label63 + "a.example\"}", "invalid ip"},
      {"empty label", R"({"ip":"a..b"})", "invalid ip"},
      {"number", R"({"ip":3232235530})", "invalid ip = (not a text)"},
      {"empty", R"({"ip":""})", "invalid ip"},
      {"blank inside", R"({"ip":"ctl host"})", "invalid ip = ctl host"},
      {"no ip", R"({"addr":"1.2.3.4"})", "no ip found in json."},
  };
  for (const Bad& b : bad) {
    // Several rows look for the same "invalid ip", so the log must hold the present row's lines
    // alone.
    testutil::writeFile(kLog, "");
    ZorJson j(cJSON_Parse(b.item.c_str()));
    EXPECT_EQ(ZOR_op_handler(60, kZorOpSet, j.get(), nullptr), -1) << b.what;
    EXPECT_NE(log().find(b.logged), std::string::npos) << b.what << ": " << log();
    // A refused address must leave the stored one untouched: 12 characters and the zero, 13 bytes.
    EXPECT_EQ(testutil::readFile(kCtrlFile), std::string("192.168.0.10\0", 13)) << b.what;
  }
  EXPECT_EQ(ZOR_op_handler(60, kZorOpSet, nullptr, nullptr), -1);
  EXPECT_NE(log().find("in JSON is NULL."), std::string::npos);

  // Four labels of 63 and three dots make 255, which is accepted; with the zero the file has 256
  // bytes, just what the reader takes.
  const std::string longest = label63 + "." + label63 + "." + label63 + "." + label63;  // 255
  for (const std::string& ip : {label63 + ".ctl-1.example.", longest, std::string("10.0.0.1")}) {
    ZorJson j(cJSON_CreateObject());
    cJSON_AddStringToObject(j.get(), "ip", ip.c_str());
    EXPECT_EQ(ZOR_op_handler(60, kZorOpSet, j.get(), nullptr), 0) << ip.size();
    // The last address is far shorter than the one before it, so this also shows that nothing of
    // the longer text stays behind.
    EXPECT_EQ(testutil::readFile(kCtrlFile), ip + '\0');
  }
  // The reader takes 256 bytes of a longer file, whatever wrote it.
  testutil::writeFile(kCtrlFile, std::string(300, 'c'));
  // Cleared so that the byte after the 256 read ends the string.
  std::fill(std::begin(buf), std::end(buf), '\0');
  ASSERT_EQ(getControllerIp(buf), 0);
  EXPECT_EQ(std::string(buf), std::string(256, 'c'));
  EXPECT_EQ(getControllerIp(nullptr), -1);
}

// The wait is part of the operation even when the trunk is switched off. Both members are 0, which
// also shows that zero is not taken for missing.
TEST_F(ZorOpsDevice, TrunkAnswersAfterOneSecond) {
  core_->answer(ok);
  ZorJson item(cJSON_Parse(R"({"enable":0,"mode":0})"));
  // A steady clock does not jump when the system time is set, and with a lower bound alone a slow
  // machine cannot fail the test.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ZOR_op_handler(63, kZorOpSet, item.get(), nullptr), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(core_->calls(), std::vector<std::string>{"imi_keltocs_switchTrunkSet trunkEnable:uint=0 trunkMode:uint=0"});
}

}  // namespace
