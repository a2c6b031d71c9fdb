// core's start inside the device: mode choice, the order of the module
// starts, the finished flag as another process sees it, IRQ affinity; the
// configuration names (clear, producer registration, show and save failures)
// against daemons that come and go; stale save files at start.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/imi/imi.h"
#include "platform/rt/nvram.h"
#include "platform/sysservice/mzmsg.h"
#include "tests/support/test_util.h"

// Starts the real core binary in each test and judges it from outside: by its trace and log, by
// the files it changes and by its answers to calls. The fixture keeps a system service running
// beside it. A test settles the nvram flag first, then starts core, waits until it answers and
// then waits for a trace length or the finished flag. Calls go out from this process, which can
// gather the printed text in a shared buffer, or through a client tool in another process. Objects
// own the child processes and kill them on destruction, so scope decides how long each one lives.
extern char** environ;

namespace {

using testutil::readFile;
using testutil::spawnProgram;
// Every wait is a hang guard only: a loaded machine may take many seconds
// for a start that is quick when idle.
bool waitFor(const std::function<bool()>& cond) { return testutil::waitFor(cond, 60000); }

// While this file exists, a core started with its path in AP_CORE_HOLD stops just before it raises
// the finished flag.
const char* const kHoldFile = "/tmp/core-test.hold";
const char* const kCoreLog = "/tmp/log/core-test.log";

// "mode step name" of every line of core's last run.
std::vector<std::string> lastRunTrace() {
  // The file can hold several runs one after another, so a "main" line drops what was gathered
  // before it. Until a new core has written that line, the result is still the previous run's.
  std::vector<std::string> run;
  std::istringstream in(readFile("/tmp/log/core-start.log"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string mode, step, name;
    words >> mode >> step >> name;
    if (mode == "main") run.clear();
    run.push_back(mode + " " + step + " " + name);
  }
  return run;
}

// What core printed to this process's calls.
std::mutex gPrintedMu;
// collectPrint appends, callCoreWithText clears and copies; touch it only under gPrintedMu.
std::string gPrinted;
void collectPrint(const void*, const char* text) {
  std::lock_guard lock(gPrintedMu);
  gPrinted += text;
}

// The address of the static key identifies the connection, which is added and deleted around each
// single call. params stays null for a name that takes none.
int callCore(const char* name, imi_param_t* params = nullptr) {
  static const int key = 0;
  imi_add_conn_env(0, &key);
  const int rc = imi_execute(&key, 0, IMI_PROC_CORE, name, params);
  imi_delete_conn_env(0, &key);
  return rc;
}

// The result and the text of one call.
std::pair<int, std::string> callCoreWithText(const char* name, imi_param_t* params = nullptr) {
  {
    // The lock must end with this block: collectPrint takes the same non-recursive mutex while the
    // call runs, so holding it across callCore could block the first printed line for good.
    std::lock_guard lock(gPrintedMu);
    gPrinted.clear();
  }
  const int rc = callCore(name, params);
  std::lock_guard lock(gPrintedMu);
  // The text is copied into the pair before the lock is released.
  return {rc, gPrinted};
}

// The client tool's answer, as a user at the device sees it.
int imicallResult(const char* name) {
  FILE* f = popen((std::string("imicall -p 2 ") + name + " 2>/dev/null").c_str(), "r");
  if (!f) return IMI_ERR_UNREACHABLE;
  // Stays as it is when the tool prints no result line. Lines that do not match leave it alone,
  // and of several matching lines the last one counts.
  int result = IMI_ERR_UNREACHABLE;
  char line[256];
  while (std::fgets(line, sizeof line, f)) std::sscanf(line, "result: %d", &result);
  pclose(f);
  return result;
}

// A program of the device run by the test, killed at the end.
class DeviceProcess {
 public:
  DeviceProcess(const char* bin, std::vector<std::string> args, std::vector<std::string> extraEnv, const char* log)
      : pid_(spawnProgram(bin, std::move(args), log, {std::move(extraEnv), true, true})) {}
  ~DeviceProcess() {
    // After a failed spawn there is nothing to kill, and kill with pid -1 would signal every
    // process the test is allowed to signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // Reaping makes sure the old process is gone before the next one starts.
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class CoreProcess : public DeviceProcess {
 public:
  explicit CoreProcess(std::vector<std::string> extraEnv = {})
      : DeviceProcess(CORE_BIN, {"core"}, std::move(extraEnv), kCoreLog) {}
  // Waits until core serves its names.
  bool reachable() const {
    // Any answer counts, even the -1 this name gives in calibration mode; only an unreachable core
    // keeps the wait going.
    return waitFor([] { return callCore("imi_is_system_init_finished") != IMI_ERR_UNREACHABLE; });
  }
};

// These 49 steps and the "main 0 start" line make a full trace of 50 lines. Held before
// system-init-finished it has 47 lines, the start line and 46 steps. While swLedBootSequence is
// still running it has 49, because a step's line appears before the step ends. Adding or removing
// a step here shifts those numbers in the tests as well.
const std::vector<std::string> kNormalOrder = {
    "coreImiProcessInit", "notify_init", "switchMzInit", "timer_init", "imi_httpWebV4HeadInit", "ucCfgMutexInit",
    "swSwitchInit", "swSysTimeInit", "swUpgradeInit", "swSysManageInit", "swSshInit", "swHttpSessionInit",
    "swLedInit", "swVlanManageInit", "imiSysResetInit", "swNetifInit", "swWebServerCtlInit", "swManagerAccessInit",
    "swMacFilterInit", "swScheduleInit", "swUserInit", "swRogueApDetectInit", "swPortalInit", "radiusInit",
    "swAccessCtrlInit", "swBandWidthCtrlInit", "swQosInit", "swQorvdInit", "swRegionInit", "swRadioModuleInit",
    "mssidModuleInit", "swBandSteerInit", "swMacBlockInit", "swMonitoringInit", "swLanInit", "swDhcpsInit",
    "swSnmpInit", "swRssiFilterInit", "sysDebugModuleInit", "ucRestoreEditionDefaultConfig", "usrParseConfig",
    "config-restored", "swLanApplyAfterConfig", "swUserDefaultAdd", "mssidFactorySsidInit", "swSwitchEnablePorts",
    "system-init-finished", "swLedBootSequence", "idle"};

// Steps count from 1 after the fixed start line: mode "calibration" with four names gives "main 0
// start", "calibration 1 coreImiProcessInit" and so on to "calibration 4 idle".
std::vector<std::string> expectedTrace(const std::string& mode, const std::vector<std::string>& names) {
  std::vector<std::string> t = {"main 0 start"};
  for (size_t i = 0; i < names.size(); ++i) t.push_back(mode + " " + std::to_string(i + 1) + " " + names[i]);
  return t;
}

class CoreStart : public ::testing::Test {
 protected:
  // Runs once before the first test, so the print callback is in place for every call.
  static void SetUpTestSuite() { imi_client_init(collectPrint); }
  // The boot LED sequence, the last step, waits for the system service.
  void SetUp() override {
    // There is no TearDown: the service dies with the fixture, after the core that lives in the
    // test body.
    service_ = std::make_unique<DeviceProcess>(SYSSERVICE_BIN, std::vector<std::string>{"sysservice", "--no-reboot"},
                                               std::vector<std::string>{}, "/tmp/log/sysservice-test.log");
  }
  std::unique_ptr<DeviceProcess> service_;
};

TEST_F(CoreStart, NormalModeRunsTheTableInOrderAndRaisesTheFlagLast) {
  ASSERT_EQ(nvram_set("rftestflag", "1"), 0);
  // The temporary stream closes at the end of this statement, so the file is on disk before core
  // starts and looks for it.
  std::ofstream(kHoldFile).put('\n');
  CoreProcess core({std::string("AP_CORE_HOLD=") + kHoldFile});
  ASSERT_GT(core.pid(), 0);
  ASSERT_TRUE(core.reachable());
  // Held right before the flag: every earlier step has run.
  ASSERT_TRUE(waitFor([] { return lastRunTrace().size() == 47; }));
  // Core already answers here, but the flag must still read 0, both from another process and from
  // this one.
  EXPECT_EQ(imicallResult("imi_is_system_init_finished"), 0);
  EXPECT_EQ(callCore("imi_is_system_init_finished"), 0);

  // Lets core go on to raise the flag and finish the last steps.
  unlink(kHoldFile);
  ASSERT_TRUE(waitFor([] { return imicallResult("imi_is_system_init_finished") == 1; }));
  ASSERT_TRUE(waitFor([] { return lastRunTrace().size() == 50; }));
  EXPECT_EQ(lastRunTrace(), expectedTrace("normal", kNormalOrder));
  EXPECT_THAT(readFile(kCoreLog), testing::HasSubstr("[core] Enter normal mode!\n"));

  // Pinned to the first processor.
  EXPECT_THAT(readFile("/proc/" + std::to_string(core.pid()) + "/status"),
              testing::ContainsRegex("Cpus_allowed_list:\t0\n"));
}

TEST_F(CoreStart, FinishedWhileTheBootLedSequenceWaitsForTheService) {
  ASSERT_EQ(nvram_set("rftestflag", "1"), 0);
  service_.reset();
  // The service was killed with SIGKILL and had no chance to remove its ready file, so the test
  // does it before core starts.
  unlink(SYSMSG_READY_FILE);
  CoreProcess core;
  ASSERT_TRUE(core.reachable());
  ASSERT_TRUE(waitFor([] { return imicallResult("imi_is_system_init_finished") == 1; }));
  // Waits for at least 49 lines, so that a sequence that wrongly ran through to 50 fails at the
  // exact check below instead of hanging here.
  ASSERT_TRUE(waitFor([] { return lastRunTrace().size() >= 49; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // room for a sequence that does not wait
  ASSERT_EQ(lastRunTrace().size(), 49u) << "the LED sequence still waits";
  EXPECT_EQ(lastRunTrace().back(), "normal 48 swLedBootSequence");
  EXPECT_EQ(callCore("imi_is_system_init_finished"), 1);

  SetUp();  // the service comes up: the sequence ends
  EXPECT_TRUE(waitFor([] { return lastRunTrace().size() == 50; }));
}

TEST_F(CoreStart, CalibrationModeStartsOnlyUpgradeAndTestProtocol) {
  // The cast gives all elements one type; a bare nullptr would keep the list's type from being
  // deduced. Null stands for a flag that is not set at all.
  for (const char* flag : {static_cast<const char*>(nullptr), "", "0", "2"}) {
    SCOPED_TRACE(flag ? flag : "(absent)");
    if (flag) {
      ASSERT_EQ(nvram_set("rftestflag", flag), 0);
    } else {
      ASSERT_EQ(nvram_unset("rftestflag"), 0);
    }
    CoreProcess core;
    ASSERT_TRUE(core.reachable());
    ASSERT_TRUE(waitFor([] { return lastRunTrace().size() == 5; }));
    EXPECT_EQ(lastRunTrace(), expectedTrace("calibration", {"coreImiProcessInit", "swUpgradeInit", "swQorvdInit", "idle"}));
    EXPECT_THAT(readFile(kCoreLog), testing::HasSubstr("[core] Enter calibration mode!\n"));
    // No mutexes and no start-up here: the process-level names refuse.
    for (const char* name : {"cli_show_running_config", "cli_save_running_config", "imi_cli_running_config_register",
                             "imi_is_system_init_finished", "imi_clear_running_config"}) {
      // These names are registered in this mode and answer with a refusal.
      EXPECT_EQ(callCore(name), -1) << name;
    }
    for (const char* name : {"imi_cli_sysDebugSetModules", "imi_HttpLedGreenGet", "imi_CliLedConfig_set",
                             "imi_cli_rebootSys"}) {
      // These are not registered at all, hence a different code from the -1 above.
      EXPECT_EQ(callCore(name), IMI_ERR_NO_NAME) << name;
    }
  }
}

TEST_F(CoreStart, IrqAffinityOnlyWithSeveralProcessors) {
  ASSERT_EQ(nvram_set("rftestflag", "1"), 0);
  // The affinity is a bit mask of processors: 3 allows processors 0 and 1, 2 only processor 1.
  // With one processor the mask written beforehand must survive.
  const struct {
    int cpus;
    const char* affinity;  // of both interrupts afterwards
  } cases[] = {{1, "3\n"}, {2, "2\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpus);
    // Both masks start from 3 in each case, so a result of the previous case cannot pass for one
    // of this case.
    for (const char* irq : {"163", "169"}) std::ofstream(std::string("/proc/irq/") + irq + "/smp_affinity") << "3\n";
    const std::string profile = "/tmp/core-test.profile";
    {
      std::ofstream out(profile);
      std::istringstream in(readFile("/mnt/morvane/etc/profile"));
      for (std::string line; std::getline(in, line);) {
        // Drops the device's own cpu_count line, so that the one appended below is the only one.
        if (line.rfind("cpu_count", 0) != 0) out << line << "\n";
      }
      out << "cpu_count=" << c.cpus << "\n";
    }
    // The log keeps the commands of earlier runs; only what follows this offset belongs to this
    // case.
    const size_t before = readFile("/tmp/log/commands.log").size();
    {
      CoreProcess core({"AP_PROFILE=" + profile});
      ASSERT_TRUE(core.reachable());
      ASSERT_TRUE(waitFor([] { return lastRunTrace().size() == 50; }));
    }
    EXPECT_EQ(readFile("/proc/irq/163/smp_affinity"), c.affinity);
    EXPECT_EQ(readFile("/proc/irq/169/smp_affinity"), c.affinity);
    std::string ran;
    std::istringstream log(readFile("/tmp/log/commands.log").substr(before));
    for (std::string line; std::getline(log, line);) {
      // Core runs other commands during its start, so only those on interrupts are compared, in
      // their order.
      if (line.find("/proc/irq") != std::string::npos) ran += line + "\n";
    }
    if (c.cpus > 1) {
      EXPECT_EQ(ran, "echo 2 > /proc/irq/163/smp_affinity\necho 2 > /proc/irq/169/smp_affinity\n");
    } else {
      EXPECT_EQ(ran, "");
    }
  }
}

// ---- the configuration names against daemons that come and go ----

constexpr char kDaemonProducer[] = "imi_test_config_get";

// Runs in the forked daemon. The type starts at -1 and only type 1 gets the line, which the test
// later looks for in config.mz.
int daemonProducer(imi_conn_env* env, imi_param_t* params) {
  int32_t type = -1;
  imi_param_get_int(params, "config_type", &type);
  if (type != 1) return -1;
  imi_print(env, "test daemon line");
  return 1;
}

// A daemon of the log daemon's number: a child of this test that serves the
// producer, or (bare) answers without it.
class Daemon {
 public:
  // Returns only after the child has reported over the pipe, so a call made next finds the daemon
  // serving. If pipe fails, pid_ stays -1 and the destructor does nothing.
  explicit Daemon(bool withProducer) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child must not outlive a test run that ends without running destructors.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      // Neither lambda captures anything, so both convert to the same function pointer type and
      // the conditional can choose between them.
      const int rc = imi_process_init(
          withProducer ? [] { imi_function_register(1, kDaemonProducer, daemonProducer); } : [] {}, nullptr,
          IMI_PROC_SYSLOG);
      (void)!write(fds[1], rc == 0 ? "1" : "0", 1);
      // The child must never leave this constructor, or it would run the rest of the tests as a
      // second test process. pause returns after a handled signal, hence the loop.
      for (;;) pause();
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking forever.
    close(fds[1]);
    char ok = 0;
    // A constructor cannot use the fatal ASSERT macros, so the failure is only recorded. A failed
    // fork ends up here too.
    if (read(fds[0], &ok, 1) != 1 || ok != '1') ADD_FAILURE() << "test daemon did not start";
    close(fds[0]);
  }
  ~Daemon() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would kill and reap the same pid a second time.
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

 private:
  pid_t pid_ = -1;
};

imi_param_t registration(int process, const char* name) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "process", process);
  imi_param_set_int(&p, "mod_id", 21);
  imi_param_set_int(&p, "priority", 50);
  imi_param_set_str(&p, "func_name", name);
  return p;
}

// The cases run against one core and build on each other: the registration in the second case is
// what makes the later saves and shows ask the daemon. Reordering them changes the expected
// results.
TEST_F(CoreStart, ConfigurationNamesAsDaemonsComeAndGo) {
  ASSERT_EQ(nvram_set("rftestflag", "1"), 0);
  CoreProcess core;
  ASSERT_TRUE(core.reachable());
  ASSERT_TRUE(waitFor([] { return callCore("imi_is_system_init_finished") == 1; }));
  std::unique_ptr<Daemon> daemon;
  const std::string saveStart = " Start to save user config......\r\n";
  // The saved file shows which saves took effect. With the daemon down the save fails with -1 and
  // the old config.mz keeps the line. With the daemon back but bare, the save succeeds and the new
  // file no longer has it.
  const struct {
    const char* what;
    int daemon;  // before the call: 0 leave, 1 start with the producer, 2 stop, 3 start bare
    const char* name;
    int process;       // of a registration; 0: no parameters
    const char* func;  // of a registration
    int rc;
    std::string text;
    bool savedLine;  // config.mz holds the daemon's line afterwards
  } cases[] = {
      {"clear with no module hook registered yet", 0, "imi_clear_running_config", 0, nullptr, 0, "", false},
      {"register a name the daemon serves", 1, "imi_cli_running_config_register", IMI_PROC_SYSLOG, kDaemonProducer,
       0, "", false},
      {"register a name the daemon does not serve", 0, "imi_cli_running_config_register", IMI_PROC_SYSLOG,
       "imi_no_such_producer", -1, "", false},
      {"register for a process that does not run", 0, "imi_cli_running_config_register", IMI_PROC_KELTOCS,
       kDaemonProducer, -1, "", false},
      {"save with the daemon up", 0, "cli_save_running_config", 0, nullptr, 0, saveStart + " Saving user config OK!\r\n",
       true},
      {"show with the daemon down", 2, "cli_show_running_config", 0, nullptr, -1,
       "% A module did not answer: the configuration is incomplete\r\n", true},
      {"save with the daemon down", 0, "cli_save_running_config", 0, nullptr, -1,
       saveStart + " Failed to save user config!\r\n", true},
      {"save with the daemon back without its producer", 3, "cli_save_running_config", 0, nullptr, 0,
       saveStart + " Saving user config OK!\r\n", false},
      {"show without a CLI server to show it", 0, "cli_show_running_config", 0, nullptr, -1,
       "% The CLI server did not take the configuration to show\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The new daemon is built before the old one is destroyed, so a row that starts one needs none
    // running; the table therefore stops the first before it starts the bare one.
    if (c.daemon == 1 || c.daemon == 3) daemon = std::make_unique<Daemon>(c.daemon == 1);
    if (c.daemon == 2) daemon.reset();
    // Built for every row but passed on only when the row names a process.
    imi_param_t p = registration(c.process, c.func ? c.func : "");
    EXPECT_EQ(callCoreWithText(c.name, c.process ? &p : nullptr), std::make_pair(c.rc, c.text));
    EXPECT_EQ(readFile("/mnt/rwfs/data/conf/config.mz").find("test daemon line") != std::string::npos, c.savedLine);
  }
}

// A save killed half-way leaves its temporary file beside config.mz; the next
// start removes it before anything reads the folder.
TEST_F(CoreStart, StartRemovesTheFileOfAKilledSave) {
  ASSERT_EQ(nvram_set("rftestflag", "1"), 0);
  const std::string dir = "/mnt/rwfs/data/conf/";
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  unlink((dir + "config.mz").c_str());  // no replay to wait for
  std::ofstream(dir + ".config.mz.k1LLed") << "!AP\r\nold text\r\n";
  // A neighbour with another name must survive, which shows that the start does not simply empty
  // the folder.
  std::ofstream(dir + "keep.me") << "x";
  CoreProcess core;
  ASSERT_TRUE(core.reachable());
  ASSERT_TRUE(waitFor([] { return callCore("imi_is_system_init_finished") == 1; }));
  EXPECT_NE(access((dir + ".config.mz.k1LLed").c_str(), F_OK), 0);
  EXPECT_EQ(access((dir + "keep.me").c_str(), F_OK), 0);
  EXPECT_THAT(readFile(kCoreLog), testing::HasSubstr("left by an unfinished save"));
}

}  // namespace
