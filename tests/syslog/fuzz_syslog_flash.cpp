// Any bytes as the flash-log file: load, show, read-out, append, read-out.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/rt/pal.h"
#include "tests/syslog/fuzz_setup.h"

namespace {

// The read-out's own promises: whole slots, one extra zero byte, at most 511 lines.
int readOut() {
  int size = -1, count = -1;
  char* p = flashLogFileGet(&size, &count);
  if (p == nullptr) return 0;
  if (count < 1 || count > SYSLOG_FLASH_LINES || size != count * static_cast<int>(SYSLOG_FLASH_SLOT) ||
      p[size] != '\0')
    __builtin_trap();
  pal_free(p, "syslog");
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = syslogfuzz::setUpOnce();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) __builtin_trap();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) __builtin_trap();
  close(fd);
  syslogFlashLoad();
  syslogShowFlash(nullptr, LOG_MODULE_ALL, 7);
  readOut();
  char line[SYSLOG_FLASH_SLOT] = "#2026-01-02 03:04:05,[Mssid]/6/fuzz\r\n";
  syslogFlashAdd(line, 1);
  if (readOut() < 1) __builtin_trap();  // an append always leaves a readable log
  return 0;
}
