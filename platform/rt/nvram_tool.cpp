// The device's nvram command: nvram get KEY | set KEY=VALUE | unset KEY | commit | show
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rt/nvram.h"

namespace {
int usage() {
  fprintf(stderr, "usage: nvram get KEY | set KEY=VALUE | unset KEY | commit | show\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  if (cmd == "get" && argc == 3) {
    // A missing key exits with 1 and prints nothing, while a key with an empty value prints a
    // blank line and exits with 0.
    const char* v = nvram_get(argv[2]);
    if (v == nullptr) return 1;
    printf("%s\n", v);
    return 0;
  }
  if (cmd == "set" && argc == 3) {
    const char* eq = strchr(argv[2], '=');
    if (eq == nullptr) return usage();
    // The split is at the first '=', so "set a=b=c" stores "b=c" under "a".
    std::string key(argv[2], static_cast<size_t>(eq - argv[2]));
    if (nvram_set(key.c_str(), eq + 1) != 0) {
      fprintf(stderr, "nvram: cannot set %s\n", key.c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "unset" && argc == 3) return nvram_unset(argv[2]) == 0 ? 0 : 1;
  if (cmd == "commit" && argc == 2) return nvram_commit() == 0 ? 0 : 1;
  if (cmd == "show" && argc == 2) {
    std::vector<char> buf(1 << 20);
    // Sizes run 1, 4, 16, 64 and 256 MiB; if 256 MiB still fails, the command exits with 1.
    while (nvram_getall(buf.data(), static_cast<int>(buf.size())) != 0) {
      if (buf.size() >= (256u << 20)) return 1;
      buf.resize(buf.size() * 4);
    }
    // Steps over one terminator per pair; the extra '\0' reads as an empty string and ends the
    // loop.
    for (const char* p = buf.data(); *p; p += strlen(p) + 1) printf("%s\n", p);
    return 0;
  }
  return usage();
}
