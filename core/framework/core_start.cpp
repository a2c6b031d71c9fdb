/*
 * Brings core up on one thread by walking a numbered table of steps, one table for each of two
 * modes. coreIsNormalMode has to run first, because the mode it records also decides what
 * imi_is_system_init_finished answers. The init function of that mode then traces and runs its
 * steps in order and never returns. In normal mode the modules start first, the saved
 * configuration is replayed after them, and two flags then tell other threads how far the start
 * has come. The configuration mutexes are created on the way and taken through ucCfgLock;
 * calibration mode creates neither.
 */
#include "core/framework/core_start.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/access/access_start.h"
#include "core/framework/config_file.h"
#include "core/framework/led_reset.h"
#include "core/framework/running_config.h"
#include "core/monitoring/monitoring_start.h"
#include "core/network/network_start.h"
#include "core/system/sys_debug.h"
#include "core/system/system_start.h"
#include "core/system/upgrade.h"
#include "core/wireless/wireless_start.h"
#include "platform/rt/devlog.h"
#include "platform/rt/eval.h"
#include "platform/rt/notify.h"
#include "platform/rt/profile.h"
#include "platform/rt/timer.h"

namespace {

// Written once by the start-up thread, read without a lock by handler threads.
std::atomic<int> gNormalMode{0};
std::atomic<int> gSystemInitFinished{0};
// Raised at step 42, directly after the replay, five steps before gSystemInitFinished. In between
// come the LAN apply, the default user, the factory SSID and the switch ports.
std::atomic<int> gConfigRestored{0};
// Null until ucCfgMutexInit stores it, which is what makes ucCfgLock report held() as false.
std::atomic<pal_mutex_t> gBuildMutex{nullptr};
std::atomic<pal_mutex_t> gSaveMutex{nullptr};

// Taken during static initialisation, so before main runs. The monotonic clock keeps the trace
// times right when the system time is set during the start.
timespec gProcessStart = [] {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}();

// A table declared longer than its list of entries would end in steps with a null `run`, and
// runSteps calls it unchecked. Change the array size together with the entries.
struct CoreStartStep {
  const char* name;
  void (*run)();
};

// The order is part of the configuration text: modules register their
// producers while they start, and equal priorities stand newest first.
const std::array<CoreStartStep, 48> kNormalModeSteps = {{
    {"coreImiProcessInit", [] {
       // Switched on before the process serves its IMI names, because a daemon may register from
       // that moment on. Step 41 switches it off again.
       cliRunCfgHoldOthers(true);
       coreImiProcessInit();
     }},
    {"notify_init", [] { notify_init(); }},
    {"switchMzInit", [] { switchMzInit(); }},
    {"timer_init", [] { timer_init(); }},
    {"imi_httpWebV4HeadInit", [] { imi_httpWebV4HeadInit(); }},
    {"ucCfgMutexInit", [] { ucCfgMutexInit(); }},
    {"swSwitchInit", [] { swSwitchInit(); }},
    {"swSysTimeInit", [] { swSysTimeInit(); }},
    {"swUpgradeInit", [] { swUpgradeInit(swUpgradeImiRegister); }},
    {"swSysManageInit", [] { swSysManageInit(); }},
    {"swSshInit", [] { swSshInit(); }},
    {"swHttpSessionInit", [] { swHttpSessionInit(); }},
    {"swLedInit", [] { swLedInit(); }},
    {"swVlanManageInit", [] { swVlanManageInit(); }},
    {"imiSysResetInit", [] { imiSysResetInit(); }},
    {"swNetifInit", [] { swNetifInit(); }},
    {"swWebServerCtlInit", [] { swWebServerCtlInit(); }},
    {"swManagerAccessInit", [] { swManagerAccessInit(); }},
    {"swMacFilterInit", [] { swMacFilterInit(); }},
    {"swScheduleInit", [] { swScheduleInit(); }},
    {"swUserInit", [] { swUserInit(); }},
    {"swRogueApDetectInit", [] { swRogueApDetectInit(); }},
    {"swPortalInit", [] { swPortalInit(); }},
    {"radiusInit", [] { radiusInit(); }},
    {"swAccessCtrlInit", [] { swAccessCtrlInit(); }},
    {"swBandWidthCtrlInit", [] { swBandWidthCtrlInit(); }},
    {"swQosInit", [] { swQosInit(); }},
    {"swQorvdInit", [] { swQorvdInit(); }},
    {"swRegionInit", [] { swRegionInit(); }},
    {"swRadioModuleInit", [] { swRadioModuleInit(); }},
    {"mssidModuleInit", [] { mssidModuleInit(); }},
    {"swBandSteerInit", [] { swBandSteerInit(); }},
    {"swMacBlockInit", [] { swMacBlockInit(); }},
    {"swMonitoringInit", [] { swMonitoringInit(); }},
    {"swLanInit", [] { swLanInit(); }},
    {"swDhcpsInit", [] { swDhcpsInit(); }},
    {"swSnmpInit", [] { swSnmpInit(); }},
    {"swRssiFilterInit", [] { swRssiFilterInit(); }},
    {"sysDebugModuleInit", [] { sysDebugModuleInit(); }},
    {"ucRestoreEditionDefaultConfig", [] { ucRestoreEditionDefaultConfig(); }},
    {"usrParseConfig", [] {
       cliRunCfgHoldOthers(false);  // every module of core has registered its producer
       usrParseConfig();
     }},
    {"config-restored", [] { gConfigRestored.store(1); }},
    {"swLanApplyAfterConfig", [] { swLanApplyAfterConfig(); }},
    {"swUserDefaultAdd", [] { swUserDefaultAdd(); }},
    {"mssidFactorySsidInit", [] { mssidFactorySsidInit(); }},
    {"swSwitchEnablePorts", [] { swSwitchEnablePorts(); }},
    {"system-init-finished", [] { gSystemInitFinished.store(1); }},
    {"swLedBootSequence", [] { swLedBootSequence(); }},
}};

// No ucCfgMutexInit here, so every ucCfgLock in this mode comes back not held, and both start-up
// flags stay 0.
const std::array<CoreStartStep, 3> kCalibrationModeSteps = {{
    {"coreImiProcessInit", [] { coreImiProcessInit(); }},
    {"swUpgradeInit", [] { swUpgradeInit(swUpgradeImiRegister); }},
    {"swQorvdInit", [] { swQorvdInit(); }},
}};

// Device tests hold the start-up before the finished flag while the file
// that AP_CORE_HOLD names exists, to watch the flag still at 0.
void holdForTest() {
  // An empty value counts as unset, and outside the device the variable has no effect. Otherwise
  // the file is polled every 10 ms until it is gone.
  const char* hold = std::getenv("AP_CORE_HOLD");
  if (!hold || !*hold || !ap_in_device()) return;
  while (access(hold, F_OK) == 0) usleep(10 * 1000);
}

// Steps are numbered from 1; `holdBefore` 0 holds nowhere.
template <size_t N>
void runSteps(const char* mode, const std::array<CoreStartStep, N>& steps, int holdBefore) {
  int number = 0;
  for (const auto& step : steps) {
    ++number;
    // Held before the trace line is written, so a held start shows the previous step as the last
    // one in the log.
    if (number == holdBefore) holdForTest();
    coreStartTrace(mode, number, step.name);
    step.run();
  }
  // Marks the end of the table one number past the last step: 49 in normal mode, 4 in calibration
  // mode.
  coreStartTrace(mode, number + 1, "idle");
}

[[noreturn]] void sleepForEver() {
  for (;;) sleep(1);
}

}  // namespace

void coreStartTrace(const char* mode, int step, const char* name) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and still adds up: from 10.9 s to 12.1 s gives 2000 - 800
  // = 1200 ms.
  const double ms = (now.tv_sec - gProcessStart.tv_sec) * 1e3 + (now.tv_nsec - gProcessStart.tv_nsec) / 1e6;
  char line[128];
  std::snprintf(line, sizeof line, "%s %d %s %.3f", mode, step, name, ms);
  ap_devlog_append("core-start.log", line);
}

int coreIsNormalMode() {
  // Only the value 1 selects normal mode; whatever else the read returns leads to calibration.
  const int normal = swRadioGetRfTestFlag() == 1 ? 1 : 0;
  std::fputs(normal ? "[core] Enter normal mode!\n" : "[core] Enter calibration mode!\n", stderr);
  gNormalMode.store(normal);
  return normal;
}

int coreStartedInNormalMode() { return gNormalMode.load(); }

int coreImiProcessInit() { return imi_process_init(coreImiRegister, coreImiPrint, IMI_PROC_CORE); }

void coreImiRegister() {
  imi_function_register(1, "cli_show_running_config", cli_show_running_config);
  imi_function_register(1, "cli_save_running_config", cli_save_running_config);
  // Served from the start: a daemon may register before the mutexes exist,
  // and registers only once.
  imi_function_register(1, "imi_cli_running_config_register", imi_cli_running_config_register);
  imi_function_register(1, "imi_is_system_init_finished", imi_is_system_init_finished);
  imi_function_register(1, "imi_clear_running_config", imi_clear_running_config);
}

// The build mutex is published before the save mutex is tried. If the second creation fails, BUILD
// locks still work, SAVE locks are not held and ucCfgMutexReady stays 0. The clean-up of temporary
// files comes last because it runs under the save mutex.
void ucCfgMutexInit() {
  pal_mutex_t build = pal_mutex_create("cfg mutex");
  if (!build) {
    std::puts("cfg mutex failed to create!\r");
    return;
  }
  gBuildMutex.store(build);
  pal_mutex_t save = pal_mutex_create("cfg mutex");
  if (!save) {
    std::puts("savecfg mutex failed to create!\r");
    return;
  }
  gSaveMutex.store(save);
  // A save killed half-way left its temporary file; it must not outlive this start.
  ucRemoveStaleTempFiles();
}

int ucCfgMutexReady() { return gBuildMutex.load() && gSaveMutex.load() ? 1 : 0; }

int coreIsSystemInitFinished() { return gSystemInitFinished.load(); }
int coreIsConfigRestored() { return gConfigRestored.load(); }

// The answer is also -1 as long as coreIsNormalMode has not recorded a mode, since gNormalMode
// starts at 0.
int imi_is_system_init_finished(imi_conn_env*, imi_param_t*) {
  return gNormalMode.load() ? gSystemInitFinished.load() : -1;
}

void coreNormalModeInit() {
  // Position of "system-init-finished" in kNormalModeSteps, counted from 1. A step added or
  // removed above that entry must move this number too, or the test hold stops at the wrong step.
  constexpr int kSystemInitFinishedStep = 47;
  runSteps("normal", kNormalModeSteps, kSystemInitFinishedStep);
  sleepForEver();
}

void coreCalibrationModeInit() {
  runSteps("calibration", kCalibrationModeSteps, 0);
  sleepForEver();
}

ucCfgLock::ucCfgLock(Which which) {
  pal_mutex_t m = (which == BUILD ? gBuildMutex : gSaveMutex).load();
  // m_ is set only after a successful take, so a failed take looks like a missing mutex to the
  // caller and the destructor never gives back what was not taken.
  if (m && pal_mutex_take_mz_debug(m, __FILE__, __LINE__) == 0) m_ = m;
}

ucCfgLock::~ucCfgLock() {
  if (m_) pal_mutex_give_mz_debug(m_, __FILE__, __LINE__);
}

void coreStartResetForTest() {
  gNormalMode.store(0);
  gSystemInitFinished.store(0);
  gConfigRestored.store(0);
  for (auto* m : {&gBuildMutex, &gSaveMutex}) {
    // The pointer is swapped for null before the destroy, so a later ucCfgLock finds no mutex. No
    // lock may be alive here, as it would still give back the destroyed one.
    if (pal_mutex_t old = m->exchange(nullptr)) pal_mutex_destroy(old);
  }
}
