// The debug lines and the mutex scope the radio and SSID modules share.
#include <cstdarg>
#include <cstdio>

#include "common/radio_id.h"
#include "core/system/sys_debug.h"
#include "core/wireless/wireless_priv.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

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


bool wl::radioOfPort(imi_conn_env* env, const imi_param_t* params, uint32_t* radioNum) {
  int32_t port = -1;
  imi_param_get_int(params, "radioPort", &port);
  const int n = port < 0 || port > 0xff ? -1 : radioIdToRadioNum(static_cast<uint32_t>(port), getRadioNum2g());
  if (n < 0 || n >= getRadioNum()) {
    imi_print(env, " Invalid radio index.\r\n");
    return false;
  }
  *radioNum = static_cast<uint32_t>(n);
  return true;
}
