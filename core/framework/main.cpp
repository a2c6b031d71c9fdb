// Entry of the core daemon.
#include <cstdio>

#include "core/framework/core_start.h"
#include "platform/rt/eval.h"
#include "platform/rt/profile.h"

int main() {
  // Lines on stdout and stderr reach the log as they are printed, even when
  // the process dies right after.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  coreStartTrace("main", 0, "start");
  appStartUpRsp("core");
  // Interrupts of the two network engines go to the second processor.
  if (getCpuCount() > 1) {
    ap_system("echo 2 > /proc/irq/163/smp_affinity");
    ap_system("echo 2 > /proc/irq/169/smp_affinity");
  }
  setCpuAffinity(0);
  if (coreIsNormalMode()) coreNormalModeInit();
  coreCalibrationModeInit();
}
