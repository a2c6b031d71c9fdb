// Puts one record on the device's log queue, as any process of the device
// does: syslog_send ID [TEXT...]. The texts fill the id's "%s" conversions
// (at most six); an id whose template takes numbers is not for this tool.
#include <cstdio>
#include <cstdlib>

#include "platform/rt/syslog.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 8) {
    std::fprintf(stderr, "usage: syslog_send ID [TEXT...] (at most six texts)\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(argv[1], &end, 0);
  if (*argv[1] == '\0' || *end != '\0' || id > 0xffffffffUL) {
    std::fprintf(stderr, "syslog_send: bad id %s\n", argv[1]);
    return 2;
  }
  const char* v[6] = {"", "", "", "", "", ""};
  for (int i = 2; i < argc; ++i) v[i - 2] = argv[i];
  if (syslogAdd(static_cast<uint32_t>(id), v[0], v[1], v[2], v[3], v[4], v[5]) != 0) {
    std::fprintf(stderr, "syslog_send: not queued\n");
    return 1;
  }
  return 0;
}
