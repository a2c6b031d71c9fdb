// Puts COUNT records of ID on the device's log queue, the k-th with the text
// "n<FIRST+k>": syslog_burst ID FIRST COUNT. A full queue is waited out, so
// every record arrives, in order.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/rt/syslog.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: syslog_burst ID FIRST COUNT\n");
    return 2;
  }
  const auto id = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
  const long first = std::strtol(argv[2], nullptr, 10), count = std::strtol(argv[3], nullptr, 10);
  for (long k = 0; k < count; ++k) {
    char text[32];
    std::snprintf(text, sizeof text, "n%ld", first + k);
    int tries = 0;
    while (syslogAdd(id, text) != 0) {
      if (++tries > 10000) {
        std::fprintf(stderr, "syslog_burst: queue stays full at %s\n", text);
        return 1;
      }
      usleep(1000);
    }
  }
  return 0;
}
