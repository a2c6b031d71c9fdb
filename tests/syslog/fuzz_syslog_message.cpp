// Any bytes as a body off the log queue, through the receiver step, with the
// ring and the flash channel taking what passes.
#include <cstddef>
#include <cstdint>

#include "tests/syslog/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    syslogfuzz::setUpOnce();
    // Every record to the ring and the flash cache; the file only each hour.
    const SyslogChannelCfg all{1, LOG_MODULE_ALL, 7};
    const SyslogFlashCfg flash{1, LOG_MODULE_ALL, 7, 1};
    return configResultIsSuccess(syslogBufferCfgSet(&all)) && configResultIsSuccess(syslogFlashCfgSet(&flash));
  }();
  if (!ready) __builtin_trap();
  syslogHandleMessage(data, size);
  const int n = syslogBufCount();
  if (n < 0 || n > SYSLOG_RING_SIZE) __builtin_trap();
  char line[SYSLOG_LINE_LEN];
  if (n > 0) syslogBufReadFiltered(n - 1, LOG_MODULE_ALL, 7, line);
  return 0;
}
