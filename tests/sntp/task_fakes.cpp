#include "tests/sntp/task_fakes.h"

#include <mutex>

#include "core/system/sys_debug.h"
#include "platform/rt/devclock.h"

namespace {

std::mutex gLock;  // the task thread reads while a test writes
SysTimeCfg gCfg = [] {
  SysTimeCfg c{};
  c.zoneMinutes = 480;
  c.ntpMode = 1;
  c.timeSource = 1;
  c.updateRateHours = 12;
  return c;
}();
struct timespec gOffset{};  // device time minus host time

}  // namespace

void fakeTimeSetConfig(const SysTimeCfg& cfg) {
  std::lock_guard<std::mutex> g(gLock);
  gCfg = cfg;
}

__attribute__((weak)) ConfigResultCode ucSysTimeGetConfig(SysTimeCfg* out) {
  std::lock_guard<std::mutex> g(gLock);
  *out = gCfg;
  return configResultSuccess(CFG_LAYER_STORE, SYSTIME_MODULE_ID, 0);
}

__attribute__((weak)) uint32_t ucSysTimeGetRate() {
  std::lock_guard<std::mutex> g(gLock);
  return gCfg.updateRateHours;
}

__attribute__((weak)) int devClockGet(struct timespec* ts) {
  struct timespec host;
  clock_gettime(CLOCK_REALTIME, &host);
  std::lock_guard<std::mutex> g(gLock);
  long long ns = (host.tv_sec + gOffset.tv_sec) * 1000000000LL + host.tv_nsec + gOffset.tv_nsec;
  ts->tv_sec = ns / 1000000000LL;
  ts->tv_nsec = ns % 1000000000LL;
  return 0;
}

__attribute__((weak)) int devClockSet(const struct timespec* ts) {
  struct timespec host;
  clock_gettime(CLOCK_REALTIME, &host);
  std::lock_guard<std::mutex> g(gLock);
  gOffset.tv_sec = ts->tv_sec - host.tv_sec;
  gOffset.tv_nsec = ts->tv_nsec - host.tv_nsec;
  return 0;
}

// The task's debug lines stay off: these tests watch its results, not its debug switch.
__attribute__((weak)) int sysDebugIsOn(const char*) { return 0; }
