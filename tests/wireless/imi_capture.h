// The test process as IMI process 2 (core is not running in these devices),
// calling its own test names as the running-configuration builder calls
// producers, with the prints of each call collected.
#pragma once

#include <string>

#include "platform/imi/imi.h"

namespace wltest {

inline std::string gPrinted;
inline const char kCaptureKey = 0;

inline void capturePrint(const void* key, const char* text) {
  if (key == &kCaptureKey) gPrinted += std::string(text) + "|";
}

// Serves the names `reg` registers. Once a process.
inline int startImi(imi_register_cb_t reg) { return imi_process_init(reg, capturePrint, IMI_PROC_CORE); }

// The prints of one call of `name`, each followed by "|"; the result in *rc.
inline std::string callCaptured(const char* name, imi_param_t* params, int* rc) {
  gPrinted.clear();
  imi_add_conn_env(0, &kCaptureKey);
  *rc = imi_execute(&kCaptureKey, 0, IMI_PROC_CORE, name, params);
  imi_delete_conn_env(0, &kCaptureKey);
  return gPrinted;
}

}  // namespace wltest
