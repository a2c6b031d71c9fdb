// Any bytes as a stored log line (read back) and as a queue record (written
// out): the readers never crash, and both written forms are terminated, at
// most 255 characters, the log line ending in CR LF.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/log_format.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Terminated inside the buffer; the length without the NUL.
size_t boundedLen(const char* buf) {
  const void* nul = memchr(buf, '\0', SYSLOG_LINE_LEN);
  check(nul != nullptr);
  return static_cast<size_t>(static_cast<const char*>(nul) - buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const uint8_t module = logParseModuleName(text.c_str());
  check(module == LOG_MODULE_ALL || logGetModuleIndex(logIdMake(0, module, 0)) != 0);
  logParseSeverity(text.c_str());

  SyslogEntry e;
  memset(&e, 0, sizeof e);
  memcpy(&e, data, size < sizeof e ? size : sizeof e);

  char line[SYSLOG_LINE_LEN];
  memset(line, 'x', sizeof line);
  check(syslogFormatLine(&e, line) == 0);
  const size_t n = boundedLen(line);
  check(n >= 2 && n <= SYSLOG_LINE_LEN - 1 && line[n - 2] == '\r' && line[n - 1] == '\n');

  char datagram[SYSLOG_LINE_LEN];
  memset(datagram, 'x', sizeof datagram);
  // The daemon passes the socket's dotted quad; a record's size decides which kind here.
  check(syslogFormatRemote(&e, size % 2 ? "255.255.255.255" : nullptr, datagram) == 0);
  check(boundedLen(datagram) <= SYSLOG_REMOTE_MAX);
  return 0;
}
