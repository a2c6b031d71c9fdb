// LED, reboot, reset and GPIO requests of core, reached through IMI, the
// notify bus and the web server from the LAN side, with the system service
// of the device recording what arrives. This process stands for core.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/notify_events.h"
#include "core/adapters/flash/partition.h"
#include "core/framework/config_file.h"
#include "core/framework/led_reset.h"
#include "core/framework/running_config.h"
#include "platform/flash/flash_dev.h"
#include "platform/imi/imi.h"
#include "platform/rt/notify.h"
#include "platform/sysservice/mzmsg.h"
#include "tools/mkflash/mkflash.h"
#include "tests/support/test_util.h"
#include "tests/support/web_session.h"

// Plays core for two child processes, the system service and the web server. Requests enter by a
// direct IMI call, by the notify bus or by curl from the LAN namespace, and end as lines in the
// service's log, which is where most tests look for the effect. The suite set-up has a fixed
// order: handlers registered, service ready, address added, web server answering, login. Tests
// share those processes, the files on disk and the flash image, so a test that changes one of
// these puts it back or plants it afresh.
extern char** environ;

namespace {

using testutil::readFile;
using testutil::writeFile;
using testutil::runCommand;
using testutil::spawnProgram;
// Every wait is a hang guard only: a loaded machine may take many seconds
// for a start that is quick when idle.
bool waitFor(const std::function<bool()>& cond) { return testutil::waitFor(cond, 60000); }

// Tests read this log from a remembered byte offset, so it may only grow while they run: if it
// shrank below the offset, substr in newRequests() would throw.
const char* const kSysLog = "/tmp/log/sysmsg.log";
// Must name the address that SetUpTestSuite adds to eth0, or no request reaches the web server.
const std::string kDevice = "http://192.168.0.254";

// A status of 0 means that no HTTP status line was read, for example because the server is not
// listening yet. The start-up wait relies on this to keep polling.
struct HttpReply {
  int status = 0;
  std::string result;  // X-Imi-Result
  std::string body;
};

// The test's web login (curl arguments with its cookie).
std::string gSession;

// curl from the LAN side of the device; `from` picks another LAN address, a
// browser without the test's session. The last word of `args` is the URL.
HttpReply http(const std::string& args, const std::string& from = "") {
  // Without a space rfind gives npos, and npos + 1 wraps to 0, so the whole of `args` is then
  // taken as the URL.
  const size_t url = args.rfind(' ') + 1;
  // Only the URL is put in quotes: its & and ? must not reach the shell bare, while the options
  // before it have to split into words, so that -d '' still means an empty body. A request with
  // `from` leaves out gSession and with it the cookie. The 30 seconds leave ample room for a
  // factory reset, which holds its reply back until it is done.
  const std::string cmd = "nsenter --net=/tmp/.apdev/lan.netns curl -s -i --max-time 30 " +
                          (from.empty() ? gSession : "--interface " + from + " ") + args.substr(0, url) + "'" +
                          args.substr(url) + "' 2>/dev/null";
  const std::string raw = runCommand(cmd);
  HttpReply r;
  // The first empty line ends the headers that -i puts before the body. If there is none, head
  // takes the whole text and the body stays empty.
  const size_t split = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, split);
  r.body = split == std::string::npos ? "" : raw.substr(split + 4);
  std::sscanf(head.c_str(), "HTTP/1.1 %d", &r.status);
  // 14 is the length of the header name with its colon and space. If this is the last header, its
  // line end was cut off with the split; find then gives npos and substr stops at the end of head.
  const size_t h = head.find("X-Imi-Result: ");
  if (h != std::string::npos) r.result = head.substr(h + 14, head.find("\r\n", h) - h - 14);
  return r;
}

// The tabs and line breaks count, as tests compare the whole body. ledReply(1, "off") gives error
// 1, success false and enable "off": a failed request still reports the current setting.
std::string ledReply(int error, const char* enable) {
  return std::string("{\n\t\"error\":\t") + std::to_string(error) + ",\n\t\"success\":\t" + (error ? "false" : "true") +
         ",\n\t\"data\":\t{\n\t\t\"enable\":\t\"" + enable + "\"\n\t}\n}";
}

// Calls a name of this process over IMI, as another process would.
struct Call {
  int rc;
  std::string printed;
};
// Global because printInto() makes no use of its context argument. It holds the text of one call
// at a time.
std::string gPrinted;
// Appends, so a handler that prints in several pieces is still seen whole.
void printInto(const void*, const char* text) { gPrinted += text; }
// Sends just the integers listed, so leaving one out is how a test asks for the missing-parameter
// case. The address of `key` identifies the connection, which exists for the length of this one
// call; being static, it is the same address each time.
Call call(const char* name, std::vector<std::pair<const char*, int32_t>> ints = {}) {
  imi_param_t p;
  imi_param_clear(&p);
  for (auto& [n, v] : ints) imi_param_set_int(&p, n, v);
  static const int key = 0;
  // Must come before the execute, or text from the previous call would be counted as this one's.
  gPrinted.clear();
  imi_add_conn_env(0, &key);
  const int rc = imi_execute(&key, 0, IMI_PROC_CORE, name, &p);
  imi_delete_conn_env(0, &key);
  return {rc, gPrinted};
}

// Handed to imi_process_init as the registration step. The login handlers belong here too, since
// the set-up logs in through the web server before the first test.
void coreRegister() {
  swLedInit();
  imiSysResetInit();
  testutil::webLoginRegister();
}

// Starting the two children is slow, so it happens once for the suite. Between tests just the LED
// state and the log offset are renewed.
class LedReset : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(imi_process_init(coreRegister, printInto, IMI_PROC_CORE), 0);
    // A marker left by an earlier run would end the wait below at once, before the new service can
    // take requests.
    unlink(SYSMSG_READY_FILE);
    // With --no-reboot the service logs a reboot request as "reboot (recorded only)" and carries
    // on, which lets a test send several.
    sysPid_ = spawnProgram(SYSSERVICE_BIN, {"sysservice", "--no-reboot"}, "/tmp/log/sysservice-test.log", {{}, false, false});
    ASSERT_TRUE(waitFor([] { return access(SYSMSG_READY_FILE, F_OK) == 0; })) << "system service not ready";
    ASSERT_EQ(system("ip addr add 192.168.0.254/24 dev eth0"), 0);
    webPid_ = spawnProgram(WEBSERVER_BIN, {"webserver"}, "/tmp/log/webserver-test.log", {{}, false, false});
    // This name is asked for because it answers 200 without a login; gSession is still empty at
    // this point.
    ASSERT_TRUE(waitFor([] { return http(kDevice + "/imi/imi_http_LoginDutInfo").status == 200; }))
        << readFile("/tmp/log/webserver-test.log");
    // From here on http() sends the session, except when a test gives another source address.
    gSession = testutil::webLogin(kDevice);
    ASSERT_NE(gSession, "") << readFile("/tmp/log/webserver-test.log");
  }
  static void TearDownTestSuite() {
    for (pid_t p : {webPid_, sysPid_}) {
      // The pids start at -1 and stay so if the set-up stops early. kill(-1, ...) would signal
      // every process this one may signal.
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    }
  }
  void SetUp() override {
    swLedResetForTest();
    // Taken after the LED reset, so anything that the reset might log is not counted for the test.
    mark_ = readFile(kSysLog).size();
  }
  // Lines the system service logged since the test began.
  std::string newRequests() const { return readFile(kSysLog).substr(mark_); }

  // Static because the suite-wide set-up and tear-down are static and run without a test object.
  static pid_t sysPid_, webPid_;
  // Byte offset into kSysLog. A test with several cases moves it forward itself.
  size_t mark_ = 0;
};
pid_t LedReset::sysPid_ = -1;
pid_t LedReset::webPid_ = -1;

TEST_F(LedReset, WebSetOffFromTheLanSide) {
  // Here the value travels in a POST body; the last line of the test sends it in the query string,
  // and both are accepted.
  const HttpReply r = http("-d enable=0 " + kDevice + "/imi/imi_HttpLedGreenSet");
  EXPECT_EQ(r.status, 200);
  // The result header and the body's error are separate values: 17893 in the one goes with error 0
  // and success true in the other.
  EXPECT_EQ(r.result, "17893");
  EXPECT_EQ(r.body, ledReply(0, "off"));
  EXPECT_EQ(newRequests(), "led gre off param=2\n");
  // The running-configuration line follows from the same stored setting, so a change made over the
  // web must show up here.
  EXPECT_EQ(call("imi_CliLedConfig_set", {{"config_type", RUN_CFG_MAIN}}).printed, "no led-on");

  const HttpReply get = http(kDevice + "/imi/imi_HttpLedGreenGet");
  EXPECT_EQ(get.result, "0");
  EXPECT_EQ(get.body, ledReply(0, "off"));
  EXPECT_EQ(http(kDevice + "/imi/imi_HttpLedGreenSet?enable=1").body, ledReply(0, "on"));
}

// Follows the value 5 through each reader: the set handler stores it and asks for "on", the get
// reports "error" in a reply that itself counts as a success, and the producer prints nothing,
// since it takes 0 alone as off.
TEST_F(LedReset, AnyOtherStoredValueReadsAsErrorAndLightsTheLed) {
  EXPECT_EQ(call("imi_keltocsLedGreenSet", {{"enable", 5}}).rc, 0);
  EXPECT_EQ(newRequests(), "led gre on param=2\n");
  EXPECT_EQ(http(kDevice + "/imi/imi_HttpLedGreenGet").body, ledReply(0, "error"));
  EXPECT_EQ(call("imi_CliLedConfig_set", {{"config_type", RUN_CFG_MAIN}}).printed, "");
}

TEST_F(LedReset, SetHandlersWithoutTheValueChangeNothing) {
  // Stores without a request to the service, as the empty log at the end shows. Starting from off
  // lets the replies and the final read prove that the setting was kept.
  swLedEnableSet(0);
  for (const char* name : {"imi_CliLedGreenSet", "imi_keltocsLedGreenSet"}) {
    const Call c = call(name);
    EXPECT_EQ(c.rc, -1) << name;
    EXPECT_EQ(c.printed, "% Missing parameter enable\r\n") << name;
  }
  // Posts an empty body, so the parameter is absent and the handler itself has to refuse.
  const HttpReply r = http("-d '' " + kDevice + "/imi/imi_HttpLedGreenSet");
  EXPECT_EQ(r.result, "-1");
  EXPECT_EQ(r.body, ledReply(1, "off"));
  EXPECT_EQ(swLedEnableGet(), 0);
  EXPECT_EQ(newRequests(), "");
}

// Phases other than RUN_CFG_MAIN give -1, while a LED that is on gives 0 with no text: nothing to
// print is not an error.
TEST_F(LedReset, ProducerPrintsOnlyInPhaseOneAndOnlyWhenOff) {
  struct Case {
    int32_t setting;
    int phase;
    int rc;
    const char* printed;
  } cases[] = {
      {0, RUN_CFG_GLOBAL, -1, ""}, {0, RUN_CFG_MAIN, 0, "no led-on"}, {0, RUN_CFG_RADIO, -1, ""},
      {0, RUN_CFG_TRAILER, -1, ""}, {1, RUN_CFG_MAIN, 0, ""},
  };
  for (const auto& c : cases) {
    swLedEnableSet(c.setting);
    const Call got = call("imi_CliLedConfig_set", {{"config_type", c.phase}});
    EXPECT_EQ(got.rc, c.rc) << c.setting << "/" << c.phase;
    EXPECT_EQ(got.printed, c.printed) << c.setting << "/" << c.phase;
  }
  EXPECT_EQ(call("imi_CliLedConfig_set").rc, -1) << "no phase";
  // Goes through the CLI handler this time, to show that it changes the setting the producer
  // reads.
  EXPECT_EQ(call("imi_CliLedGreenSet", {{"enable", 0}}).rc, 0);
  EXPECT_EQ(call("imi_CliLedConfig_set", {{"config_type", RUN_CFG_MAIN}}).printed, "no led-on");
}

TEST_F(LedReset, GpioPinsNotGivenGoAsMinusOne) {
  EXPECT_EQ(call("imi_cli_gpioConfig", {{"led_red_pin", 12}}).rc, 0);
  // Five different numbers, so that two swapped pins would show in the log line.
  EXPECT_EQ(call("imi_cli_gpioConfig", {{"led_red_pin", 1},
                                        {"led_green_pin", 2},
                                        {"led_yellow_pin", 3},
                                        {"key_reset_pin", 4},
                                        {"key_reboot_pin", 5}})
                .rc,
            0);
  EXPECT_EQ(newRequests(),
            "gpio red=12 green=-1 yellow=-1 reset=-1 reboot=-1\n"
            "gpio red=1 green=2 yellow=3 reset=4 reboot=5\n");
}

// Each of the three entries must lead to exactly one request; comparing the whole log text also
// catches a doubled one.
TEST_F(LedReset, RebootRequests) {
  const HttpReply r = http(kDevice + "/imi/imi_http_rebootSys");
  EXPECT_EQ(r.result, "0");
  EXPECT_EQ(r.body, "{\n\t\"success\":\ttrue,\n\t\"process\":\t\"reboot\",\n\t\"wholeTime\":\t50\n}");
  EXPECT_EQ(call("imi_cli_rebootSys").rc, 0);
  EXPECT_EQ(call("imi_keltocs_rebootSys").rc, 0);
  EXPECT_EQ(newRequests(), "reboot (recorded only)\nreboot (recorded only)\nreboot (recorded only)\n");
}

// The full order of a factory reset: each colour is switched off before the next one blinks, and
// the reboot comes last, when the rest is done.
const char* const kResetPattern =
    "led gre off param=2\nled red blink param=2\nled red off param=2\nled gre blink param=2\n"
    "led gre off param=2\nled yel blink param=2\nled yel off param=2\nreboot (recorded only)\n";

void plantControllerFiles() {
  writeFile(UC_CONFIG_FILE, "!AP\r\nno led-on\r\nend\r\n");
  // The file inside a subdirectory makes the reset remove a whole tree; removing a single file or
  // an empty directory would not be enough.
  std::filesystem::create_directories(std::string(UC_CS_CFG_VERSION) + "/sub");
  writeFile(std::string(UC_CS_CFG_VERSION) + "/sub/v", "7");
  writeFile(LED_CONTROLLER_IP_FILE, "10.1.1.1");
}

// Runs one reset per entry point and expects the same log and the same missing files from each, so
// that no entry can skip a step.
TEST_F(LedReset, FactoryResetFromEveryEntryRemovesTheFilesAndPlaysThePattern) {
  struct Case {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"cli", [] { EXPECT_EQ(call("imi_cli_resetSys").rc, 0); }},
      {"controller", [] { EXPECT_EQ(call("imi_keltocs_resetSys").rc, 0); }},
      {"event 37", [] { EXPECT_EQ(notify_call(NOTIFY_SYS_RESET, nullptr, 0), 1); }},
      {"web",
       [] {
         const HttpReply r = http(kDevice + "/imi/imi_http_resetSys");
         EXPECT_EQ(r.status, 200) << "a reset of about 3 s must not time out";
         EXPECT_EQ(r.result, "0");
         EXPECT_EQ(r.body,
                   "{\n\t\"success\":\ttrue,\n\t\"process\":\t\"reset\",\n\t\"resetTime\":\t5,\n\t"
                   "\"rebootTime\":\t50,\n\t\"defaultIP\":\t\"192.168.0.254\"\n}");
       }},
  };
  for (const auto& c : cases) {
    // Needed for each case, because the reset before it has deleted the files.
    plantControllerFiles();
    // SetUp ran once for the whole test. Without a new offset the second case would see the
    // pattern twice.
    mark_ = readFile(kSysLog).size();
    c.run();
    EXPECT_EQ(newRequests(), kResetPattern) << c.what;
    for (const char* f : {UC_CONFIG_FILE, UC_CS_CFG_VERSION, LED_CONTROLLER_IP_FILE})
      EXPECT_NE(access(f, F_OK), 0) << c.what << ": " << f << " left";
  }
}

TEST_F(LedReset, AddressChangeReachesTheWebResetReply) {
  // The payload is a 32-bit number in host order whose highest byte is printed first: 0x0A begins
  // the text as 10 and 0x01 ends it.
  uint32_t ip = 0x0A000001;
  notify_call(NOTIFY_MNG_IP_CHANGE, &ip, sizeof ip);
  EXPECT_EQ(sysResetDefaultIpGet(), "10.0.0.1");
  // Two bytes are too few for an address. The event after it claims the full length of 4 but has
  // no data, so length and pointer must both be checked.
  uint16_t shortPayload = 7;
  notify_call(NOTIFY_MNG_IP_CHANGE, &shortPayload, sizeof shortPayload);
  notify_call(NOTIFY_MNG_IP_CHANGE, nullptr, 4);
  EXPECT_EQ(sysResetDefaultIpGet(), "10.0.0.1") << "a short event changes nothing";
  // All bits set would show up a signed conversion of the bytes.
  ip = 0xFFFFFFFF;
  notify_call(NOTIFY_MNG_IP_CHANGE, &ip, sizeof ip);
  EXPECT_EQ(sysResetDefaultIpGet(), "255.255.255.255");
  ip = 0x0A000001;
  notify_call(NOTIFY_MNG_IP_CHANGE, &ip, sizeof ip);
  // This is a real reset, not a query: it plays the whole pattern before it answers.
  const HttpReply r = http(kDevice + "/imi/imi_http_resetSys");
  EXPECT_NE(r.body.find("\"defaultIP\":\t\"10.0.0.1\""), std::string::npos) << r.body;
}

TEST_F(LedReset, OperatorEditionRestoresItsConfiguration) {
  // Kept in memory because the image is overwritten below; the edition comes from the image, and
  // later tests need the first one back.
  const std::string original = readFile(kFlashImagePath);
  MkflashOptions opt;
  opt.operatorEdition = true;
  opt.mac = mkflash_localMac("operator");
  std::vector<uint8_t> image;
  // Both mkflash calls report failure as text, so an empty string means success and a failing test
  // prints the reason.
  ASSERT_EQ(mkflash_build(opt, image), "");
  ASSERT_EQ(mkflash_writeFile(kFlashImagePath, image, true), "");
  // The partition table in use still describes the old image until it is read again.
  ASSERT_EQ(nm_init(), 0) << "partition table of the new image";

  std::filesystem::create_directories(std::filesystem::path(UC_EDITION_DEFAULT).parent_path());
  struct Case {
    const char* what;
    const char* backup;   // nullptr: none
    const char* shipped;  // nullptr: none
    const char* config;   // nullptr: no config.mz afterwards
  } cases[] = {
      {"installed copy", "!AP\r\nbackup\r\n", "!AP\r\nshipped\r\n", "!AP\r\nbackup\r\n"},
      {"shipped default only", nullptr, "!AP\r\nshipped\r\n", "!AP\r\nshipped\r\n"},
      {"neither", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Both files go first, so that a nullptr in the table really means absent and not left over
    // from the previous case.
    unlink(UC_EDITION_BACKUP);
    unlink(UC_EDITION_DEFAULT);
    if (c.backup) writeFile(UC_EDITION_BACKUP, c.backup);
    if (c.shipped) writeFile(UC_EDITION_DEFAULT, c.shipped);
    writeFile(UC_CONFIG_FILE, "!AP\r\nuser\r\n");
    EXPECT_EQ(call("imi_keltocs_resetSys").rc, 0);
    if (c.config) {
      EXPECT_EQ(readFile(UC_CONFIG_FILE), c.config) << c.what;
      // A reset prefers the installed copy to the shipped default. With the shipped one alone it
      // also creates the copy, so both files then read "shipped".
      EXPECT_EQ(readFile(UC_EDITION_BACKUP), c.backup ? c.backup : c.shipped) << c.what;
    } else {
      EXPECT_NE(access(UC_CONFIG_FILE, F_OK), 0) << c.what;
    }
  }

  // The start installs the shipped default once; later starts keep the user's file.
  struct StartCase {
    const char* what;
    const char* backup;   // nullptr: none
    const char* shipped;  // nullptr: none
    const char* before;
    const char* after;
    bool installs;
  } starts[] = {
      {"first start", nullptr, "!AP\r\nshipped\r\n", "!AP\r\nuser\r\n", "!AP\r\nshipped\r\n", true},
      {"installed before", "!AP\r\nshipped\r\n", "!AP\r\nshipped\r\n", "!AP\r\nuser\r\n",
       "!AP\r\nuser\r\n", false},
      {"nothing shipped", nullptr, nullptr, "!AP\r\nuser\r\n", "!AP\r\nuser\r\n", false},
  };
  for (const auto& c : starts) {
    unlink(UC_EDITION_BACKUP);
    unlink(UC_EDITION_DEFAULT);
    if (c.backup) writeFile(UC_EDITION_BACKUP, c.backup);
    if (c.shipped) writeFile(UC_EDITION_DEFAULT, c.shipped);
    writeFile(UC_CONFIG_FILE, c.before);
    // The two printed messages tell the paths apart even where the files end up the same.
    testing::internal::CaptureStdout();
    ucRestoreEditionDefaultConfig();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(UC_CONFIG_FILE), c.after) << c.what;
    // The first message depends on the shipped file alone, the second on an installation taking
    // place. In "installed before" the first appears without the second and the user's
    // configuration stays.
    EXPECT_EQ(out.find("default config file exist!\n") != std::string::npos, c.shipped != nullptr) << c.what;
    EXPECT_EQ(out.find("restore default config for Brenvik 2.0!\n") != std::string::npos, c.installs) << c.what;
    if (c.shipped) {
      // The backup is what marks the default as installed: the first two cases differ in nothing
      // else that they plant.
      EXPECT_EQ(readFile(UC_EDITION_BACKUP), c.shipped) << c.what;
    } else {
      EXPECT_NE(access(UC_EDITION_BACKUP, F_OK), 0) << c.what;
    }
  }
  writeFile(kFlashImagePath, original);
  // Reading the table again makes the first image's edition count for the checks below.
  ASSERT_EQ(nm_init(), 0);
  // Any other edition leaves the shipped file alone.
  unlink(UC_EDITION_BACKUP);
  // The same files as in "first start", so the edition is the one difference that can keep them
  // unchanged.
  writeFile(UC_EDITION_DEFAULT, "!AP\r\nshipped\r\n");
  writeFile(UC_CONFIG_FILE, "!AP\r\nuser\r\n");
  ucRestoreEditionDefaultConfig();
  EXPECT_EQ(readFile(UC_CONFIG_FILE), "!AP\r\nuser\r\n");
  EXPECT_NE(access(UC_EDITION_BACKUP, F_OK), 0);
  unlink(UC_EDITION_DEFAULT);
  unlink(UC_CONFIG_FILE);
}

TEST_F(LedReset, BootSequenceWaitsForTheServiceAndRetriesARefusedBlink) {
  swLedEnableSet(0);
  // The service keeps running; with its marker gone, nothing but the wait for the marker holds the
  // boot sequence back.
  unlink(SYSMSG_READY_FILE);
  // Makes the service turn down the next two requests, so the third blink is the first to succeed.
  ASSERT_EQ(runCommand("sysmsg refuse 2"), "ok\n");
  // The sequence blocks until the marker appears, so it needs a thread of its own while the test
  // creates the file.
  std::thread boot(swLedBootSequence);
  // Long enough for a sequence that ignored the marker to have sent something.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(newRequests(), "") << "nothing before the ready marker";
  writeFile(SYSMSG_READY_FILE, "");
  boot.join();
  // Two refusals and one success for the blink, then the stored setting 0 is applied as "off". A
  // refused request is sent again, not skipped.
  EXPECT_EQ(newRequests(),
            "refused led gre blink param=1\nrefused led gre blink param=1\nled gre blink param=1\n"
            "led gre off param=2\n");
}

// Covers three kinds of refusal: 404 for a name that core does register but the web server does
// not offer, 400 for bad parameters, and 401 for a caller without a session.
TEST_F(LedReset, WebServerRefusesWhatItCannotServe) {
  struct Case {
    std::string args;
    std::string from;
    int status;
    const char* error;
  } cases[] = {
      {kDevice + "/imi/imi_cli_resetSys", "", 404, "the web server does not serve imi_cli_resetSys"},
      {kDevice + "/imi/imi_HttpLedGreenSet?enable=on", "", 400,
       "parameter enable needs a whole number from -2147483648 to 2147483647"},
      {kDevice + "/imi/imi_HttpLedGreenSet?enable=0&enable=1", "", 400, "parameter enable given more than once"},
      {kDevice + "/imi/imi_HttpLedGreenGet?x=1", "", 400, "unknown parameter x for imi_HttpLedGreenGet"},
      {kDevice + "/imi/imi_HttpLedGreenGet", "192.168.0.101", 401, "log in first"},
  };
  // curl can send from a second address only if the LAN side owns it; it is removed again after
  // the loop.
  ASSERT_EQ(system("nsenter --net=/tmp/.apdev/lan.netns ip addr add 192.168.0.101/24 dev lan0"), 0);
  for (const auto& c : cases) {
    const HttpReply r = http(c.args, c.from);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.body, std::string("{\n\t\"success\":\tfalse,\n\t\"error\":\t\"") + c.error + "\"\n}") << c.args;
  }
  system("nsenter --net=/tmp/.apdev/lan.netns ip addr del 192.168.0.101/24 dev lan0");
  EXPECT_EQ(newRequests(), "") << "no refused request reached core";
}

}  // namespace
