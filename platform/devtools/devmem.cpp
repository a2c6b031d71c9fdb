// devmem ADDR [WIDTH [VALUE]]: records the access; there are no board
// registers here, so a read gives 0.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/devtools/recorder.h"

namespace {

bool parseNumber(const char* s, uint64_t& out) {
  // A leading '-' is refused here because strtoull would accept it and wrap: "-1" would become
  // 18446744073709551615.
  if (s == nullptr || *s == '\0' || *s == '-') return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is ten.
  unsigned long long v = strtoull(s, &end, 0);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

int usage() {
  fprintf(stderr, "usage: devmem ADDRESS [WIDTH [VALUE]]  (WIDTH 8, 16, 32 or 64; default 32)\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Recording comes before the argument checks, so a malformed call is logged too.
  if (!recorderStart("devmem", argc, argv)) return 1;
  if (argc < 2 || argc > 4) return usage();
  uint64_t addr = 0;
  uint64_t width = 32;
  uint64_t value = 0;
  if (!parseNumber(argv[1], addr)) {
    fprintf(stderr, "devmem: bad address '%s'\n", argv[1]);
    return 1;
  }
  if (argc >= 3 && (!parseNumber(argv[2], width) || (width != 8 && width != 16 && width != 32 && width != 64))) {
    fprintf(stderr, "devmem: bad width '%s'\n", argv[2]);
    return 1;
  }
  if (argc == 4) {
    // The width test also keeps the shift below 64 bits, where it is defined. For width 8, 255 >>
    // 8 is 0 and passes, while 256 >> 8 is 1 and is refused.
    if (!parseNumber(argv[3], value) || (width < 64 && value >> width != 0)) {
      fprintf(stderr, "devmem: bad value '%s' for width %s\n", argv[3], argv[2]);
      return 1;
    }
    return 0;
  }
  printf("0x%0*llX\n", static_cast<int>(width / 4), 0ULL);
  return 0;
}
