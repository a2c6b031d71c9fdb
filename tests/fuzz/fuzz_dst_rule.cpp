// Any 16 bytes as a DST rule, with a zone and a year from the input: the rule check,
// the window, the end-before-start test and the active test never crash, and a rule
// that passes the check has a window in every year of the clock's range.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/system/sys_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(DstRule) + 8) return 0;
  SysTimeCfg cfg{};
  memcpy(&cfg.dst, data, sizeof cfg.dst);
  int32_t zone;
  int32_t year;
  memcpy(&zone, data + sizeof cfg.dst, 4);
  memcpy(&year, data + sizeof cfg.dst + 4, 4);
  cfg.zoneMinutes = zone % (15 * 60);
  cfg.dstEnable = 1;
  const bool valid = swSysTimeDstRuleValid(&cfg.dst);
  int64_t start = 0, end = 0;
  swSysTimeDstWindow(&cfg, year, &start, &end);
  swSysTimeDstEndBeforeStart(&cfg.dst, year);
  swSysTimeDstIsActive(static_cast<int64_t>(year) * 31557600, &cfg);
  if (valid)
    for (int y = 100; y <= 137; ++y)
      if (!configResultIsSuccess(swSysTimeDstWindow(&cfg, y, &start, &end))) __builtin_trap();
  return 0;
}
