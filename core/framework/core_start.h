// Start-up of core: the mode choice, the IMI registration as process 2, the
// fixed order of module starts and the two start-up flags.
#pragma once

#include "platform/imi/imi.h"
#include "platform/rt/pal.h"

// 1 (normal mode) when nvram "rftestflag" reads as 1, else 0 (calibration);
// prints which mode on stderr. Also decides what the process-level names answer.
int coreIsNormalMode();
// The mode coreIsNormalMode recorded at start (1 normal, 0 calibration or not
// decided yet); reads nvram no more.
int coreStartedInNormalMode();
// imi_process_init as process 2 with coreImiRegister and the builder's print function.
int coreImiProcessInit();
// Registers the five process-level names (group 1).
void coreImiRegister();
// Creates the build mutex, then the save mutex, both named "cfg mutex".
void ucCfgMutexInit();
// 1 once both configuration mutexes exist.
int ucCfgMutexReady();
[[noreturn]] void coreNormalModeInit();
[[noreturn]] void coreCalibrationModeInit();
int coreIsSystemInitFinished();
int coreIsConfigRestored();

// IMI: the system-init-finished flag (0 or 1); -1 in calibration mode,
// where the start-up never runs.
int imi_is_system_init_finished(imi_conn_env* env, imi_param_t* params);

// Holds one of the configuration mutexes for a scope. held() is false when
// the mutex does not exist (calibration mode, failed creation): the caller
// answers -1 and never touches a missing mutex.
class ucCfgLock {
 public:
  enum Which { BUILD, SAVE };
  explicit ucCfgLock(Which which);
  ~ucCfgLock();
  ucCfgLock(const ucCfgLock&) = delete;
  ucCfgLock& operator=(const ucCfgLock&) = delete;
  bool held() const { return m_ != nullptr; }

 private:
  pal_mutex_t m_ = nullptr;
};

// One line per start-up step (mode, step number, name, milliseconds since the
// process started) in /tmp/log/core-start.log inside the device.
void coreStartTrace(const char* mode, int step, const char* name);

// Test hook: destroys both mutexes and clears the flags, as at process start.
void coreStartResetForTest();
