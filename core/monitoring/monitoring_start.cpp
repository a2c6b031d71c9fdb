// The monitoring module's start, its poll thread and the seams the tests use
// in place of /proc, sysinfo and the SSID module's tables.
#include <unistd.h>

#include <atomic>
#include <string>

#include "core/monitoring/monitoring.h"
#include "core/monitoring/monitoring_http.h"
#include "core/monitoring/monitoring_priv.h"
#include "core/monitoring/monitoring_start.h"
#include "platform/rt/pal.h"

namespace {

// Set by tests before the module runs; read by the poll thread.
std::atomic<const char*> gProcRoot{nullptr};
// While a source pointer is null, the wrapper below calls the real function.
std::atomic<int (*)(struct sysinfo*)> gSysinfo{nullptr};
std::atomic<int (*)(MssidStaTable*)> gStaSource{nullptr};
std::atomic<int (*)(MssidStatusTable*)> gStatusSource{nullptr};

void* swMonitoringTask(void*) {
  sleep(3);
  // Takes the first CPU sample as the baseline, so the first step has something to subtract from.
  swMonitoringApDevinfoReadStatisInit();
  for (;;) {
    // The CPU alarm counts steps as seconds, so changing this pause changes what its numbers mean.
    sleep(1);
    swMonitoringStep();
  }
  return nullptr;
}

}  // namespace

std::string monitoringProcPath(const char* name) {
  const char* root = gProcRoot.load();
  return std::string(root ? root : "/proc") + "/" + name;
}
int monitoringSysinfo(struct sysinfo* info) {
  // Loaded once, so the pointer tested is the one called even if another thread swaps it in
  // between.
  auto fn = gSysinfo.load();
  return fn ? fn(info) : sysinfo(info);
}
int monitoringStaTable(MssidStaTable* table) {
  auto fn = gStaSource.load();
  return fn ? fn(table) : swMssidGetStaTable(table);
}
int monitoringStatusTable(MssidStatusTable* table) {
  auto fn = gStatusSource.load();
  return fn ? fn(table) : swMssidGetStatusTable(table);
}

// One pass of the poll thread; the CPU samples and alarm state it updates have no lock, so two
// threads must not run it at once.
void swMonitoringStep() {
  swMonitoringApDevinfoReadStatis();
  swMonitoringInterfaceRefresh();
  swMonitoringClientRefresh();
}

int swMonitoringInit() {
  // A failed step leaves its data unavailable; the others still start.
  if (monitoringSsidInit() != 0) MON_ERROR("SSID statistics tables failed");
  if (swMonitoringClientInit() != 0) MON_ERROR("client tables or DHCP capture failed");
  swMonitoringInterfaceInit();
  monitoringRegisterHttpHandlers();
  monitoringRegisterKeltocsHandlers();
  // Started last, so the set-up steps above have run before the first poll. Only this result
  // reaches the caller: an SSID or client failure is printed, not returned.
  return pal_thread_create("monitoring", 4096, 220, swMonitoringTask, nullptr);
}

// Only the pointer is kept, so the string must outlive its use; null brings back /proc.
void monitoringSetProcRootForTest(const char* dir) { gProcRoot.store(dir); }
void monitoringSetSysinfoForTest(int (*fn)(struct sysinfo*)) { gSysinfo.store(fn); }
void monitoringSetStaSourceForTest(int (*fn)(MssidStaTable*)) { gStaSource.store(fn); }
void monitoringSetStatusSourceForTest(int (*fn)(MssidStatusTable*)) { gStatusSource.store(fn); }

int monitoringInitTablesForTest() {
  // All three run before any result is checked, so one failure does not skip the rest. Neither the
  // poll thread nor the DHCP capture is started.
  const int ssid = monitoringSsidInit(), client = monitoringClientTablesInit(), ifs = swMonitoringInterfaceInit();
  return ssid == 0 && client == 0 && ifs == 0 ? 0 : -1;
}

// Clears module state only; the sources and proc folder set by the functions above stay in place.
void monitoringResetForTest() {
  monitoringLoadReset();
  monitoringIfReset();
  monitoringClientReset();
  monitoringSsidReset();
}
