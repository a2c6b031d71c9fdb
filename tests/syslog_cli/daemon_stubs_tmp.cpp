// TEMPORARY: stand-ins for the ring and flash-log calls until they land in
// mzsyslogd/; weak, so the real ones take over as soon as they are linked.
#include "mzsyslogd/syslog.h"

int syslogRingLockCreate();
int syslogFlashLockCreate();

__attribute__((weak)) int syslogFlashWriteBack() { return 0; }
__attribute__((weak)) int syslogFlashClear() { return 0; }
__attribute__((weak)) void syslogBufClear() {}
__attribute__((weak)) int syslogBufCount() { return 0; }
__attribute__((weak)) int syslogBufReadFiltered(int, uint8_t, uint8_t, char*) { return -1; }
__attribute__((weak)) int syslogShowFlash(imi_conn_env*, uint8_t, uint8_t) { return 0; }
__attribute__((weak)) void syslogFlashSetPath(const char*) {}
__attribute__((weak)) int syslogRingInit() { return 0; }
__attribute__((weak)) int syslogFlashInit() { return 0; }
__attribute__((weak)) int syslogRingLockCreate() { return 0; }
__attribute__((weak)) int syslogFlashLockCreate() { return 0; }
