// Entry of the core daemon.
#include "core/framework/core_start.h"
#include "platform/rt/eval.h"
#include "platform/rt/profile.h"

int main() {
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
