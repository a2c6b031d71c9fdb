// The floor of a boot that starts N programs: N posix_spawn and wait of
// /bin/true, best of three, in milliseconds (the specified waits are added by
// the caller). Usage: bench_wireless_boot_floor N
#include <cstdio>
#include <cstdlib>

#include "spawn_floor.h"

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (n <= 0) {
    std::fprintf(stderr, "usage: bench_wireless_boot_floor N\n");
    return 2;
  }
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) benchwl::spawnWait("/bin/true", {"true"});
    const double ms = benchwl::millisSince(start);
    if (round == 0 || ms < best) best = ms;
  }
  std::printf("%.1f\n", best);
  return 0;
}
