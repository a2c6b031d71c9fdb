// The fuzz targets' daemon: store, ring and flash cache in a scratch folder,
// no log-server feature (no sockets), console and monitor off.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "mzsyslogd/syslog.h"
#include "platform/rt/profile.h"

namespace syslogfuzz {

inline std::string gDir;

inline void removeScratch() {
  for (const char* name : {"/profile", "/syslog.cfg", "/syslog.cfg.tmp"}) unlink((gDir + name).c_str());
  rmdir(gDir.c_str());
}

// The flash file of the run.
inline const std::string& setUpOnce() {
  static const std::string flash = [] {
    char tmpl[] = "/tmp/syslog_fuzz.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    const std::string dir = gDir = tmpl;
    atexit(removeScratch);
    if (FILE* f = fopen((dir + "/profile").c_str(), "w")) {
      fputs("include_log=1\ninclude_log_srv=0\n", f);
      fclose(f);
    }
    setenv("AP_PROFILE", (dir + "/profile").c_str(), 1);
    profileReload();
    syslogFlashSetPath((dir + "/syslog.cfg").c_str());
    if (syslogRingLockCreate() != 0 || syslogRingInit() != 0 || syslogFlashLockCreate() != 0 ||
        syslogFlashInit() != 0 || syslogModuleInit() != 0)
      abort();
    return dir + "/syslog.cfg";
  }();
  return flash;
}

}  // namespace syslogfuzz
