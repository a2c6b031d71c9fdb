// The debug lines and the mutex scope the radio and SSID modules share.
#include <cstdarg>
#include <cstdio>

#include "core/system/sys_debug.h"
#include "core/wireless/wireless_priv.h"
#include "platform/rt/pal.h"

void wl::line(const char* module, const char* level, adwlan::Where at, const char* fmt, ...) {
  if (!sysDebugIsOn(module)) return;
  // One write per line: lines of threads that print at once stay whole.
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  fprintf(stderr, "<%s>[%s]%s(%d): %s\n", module, level, at.func, at.line, text);
}

