// core's start inside the device: mode choice, the order of the module
// starts, the finished flag as another process sees it, IRQ affinity.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>

#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/imi/imi.h"
#include "platform/rt/nvram.h"
#include "platform/sysservice/mzmsg.h"
#include "tests/support/test_util.h"

extern char** environ;

namespace {

using testutil::readFile;
using testutil::spawnProgram;
// Every wait is a hang guard only: a loaded machine may take many seconds
// for a start that is quick when idle.
bool waitFor(const std::function<bool()>& cond) { return testutil::waitFor(cond, 60000); }

const char* const kHoldFile = "/tmp/core-test.hold";
const char* const kCoreLog = "/tmp/log/core-test.log";

// "mode step name" of every line of core's last run.
std::vector<std::string> lastRunTrace() {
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

int callCore(const char* name, imi_param_t* params = nullptr) {
  static const int key = 0;
  imi_add_conn_env(0, &key);
  const int rc = imi_execute(&key, 0, IMI_PROC_CORE, name, params);
  imi_delete_conn_env(0, &key);
  return rc;
}

// The client tool's answer, as a user at the device sees it.
int imicallResult(const char* name) {
  FILE* f = popen((std::string("imicall -p 2 ") + name + " 2>/dev/null").c_str(), "r");
  if (!f) return IMI_ERR_UNREACHABLE;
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
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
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
    return waitFor([] { return callCore("imi_is_system_init_finished") != IMI_ERR_UNREACHABLE; });
  }
};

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

std::vector<std::string> expectedTrace(const std::string& mode, const std::vector<std::string>& names) {
  std::vector<std::string> t = {"main 0 start"};
  for (size_t i = 0; i < names.size(); ++i) t.push_back(mode + " " + std::to_string(i + 1) + " " + names[i]);
  return t;
}

class CoreStart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { imi_client_init(nullptr); }
  // The boot LED sequence, the last step, waits for the system service.
  void SetUp() override {
    service_ = std::make_unique<DeviceProcess>(SYSSERVICE_BIN, std::vector<std::string>{"sysservice", "--no-reboot"},
                                               std::vector<std::string>{}, "/tmp/log/sysservice-test.log");
  }
  std::unique_ptr<DeviceProcess> service_;
};

TEST_F(CoreStart, NormalModeRunsTheTableInOrderAndRaisesTheFlagLast) {
  ASSERT_EQ(nvram_set("rftestflag", "1"), 0);
  std::ofstream(kHoldFile).put('\n');
  CoreProcess core({std::string("AP_CORE_HOLD=") + kHoldFile});
  ASSERT_GT(core.pid(), 0);
  ASSERT_TRUE(core.reachable());
  // Held right before the flag: every earlier step has run.
  ASSERT_TRUE(waitFor([] { return lastRunTrace().size() == 47; }));
  EXPECT_EQ(imicallResult("imi_is_system_init_finished"), 0);
  EXPECT_EQ(callCore("imi_is_system_init_finished"), 0);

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
  unlink(SYSMSG_READY_FILE);
  CoreProcess core;
  ASSERT_TRUE(core.reachable());
  ASSERT_TRUE(waitFor([] { return imicallResult("imi_is_system_init_finished") == 1; }));
  ASSERT_TRUE(waitFor([] { return lastRunTrace().size() >= 49; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // room for a sequence that does not wait
  ASSERT_EQ(lastRunTrace().size(), 49u) << "the LED sequence still waits";
  EXPECT_EQ(lastRunTrace().back(), "normal 48 swLedBootSequence");
  EXPECT_EQ(callCore("imi_is_system_init_finished"), 1);

  SetUp();  // the service comes up: the sequence ends
  EXPECT_TRUE(waitFor([] { return lastRunTrace().size() == 50; }));
}

TEST_F(CoreStart, CalibrationModeStartsOnlyUpgradeAndTestProtocol) {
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
      EXPECT_EQ(callCore(name), -1) << name;
    }
    for (const char* name : {"imi_cli_sysDebugSetModules", "imi_HttpLedGreenGet", "imi_CliLedConfig_set",
                             "imi_cli_rebootSys"}) {
      EXPECT_EQ(callCore(name), IMI_ERR_NO_NAME) << name;
    }
  }
}

TEST_F(CoreStart, IrqAffinityOnlyWithSeveralProcessors) {
  ASSERT_EQ(nvram_set("rftestflag", "1"), 0);
  const struct {
    int cpus;
    const char* affinity;  // of both interrupts afterwards
  } cases[] = {{1, "3\n"}, {2, "2\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpus);
    for (const char* irq : {"163", "169"}) std::ofstream(std::string("/proc/irq/") + irq + "/smp_affinity") << "3\n";
    const std::string profile = "/tmp/core-test.profile";
    {
      std::ofstream out(profile);
      std::istringstream in(readFile("/mnt/morvane/etc/profile"));
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("cpu_count", 0) != 0) out << line << "\n";
      }
      out << "cpu_count=" << c.cpus << "\n";
    }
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
      if (line.find("/proc/irq") != std::string::npos) ran += line + "\n";
    }
    if (c.cpus > 1) {
      EXPECT_EQ(ran, "echo 2 > /proc/irq/163/smp_affinity\necho 2 > /proc/irq/169/smp_affinity\n");
    } else {
      EXPECT_EQ(ran, "");
    }
  }
}

}  // namespace
