// The nvram load of a normal start: unsets and sets of the driver keys of every
// radio and VAP, timed in one process and in several processes at once.
// usage: rt_nvram_load [processes]   (prints calls per second)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rt/nvram.h"

namespace {

constexpr int kCalls = 164000;

// One start's worth of calls: names like the driver's, half of the unsets miss.
double runStart(int tag) {
  char key[64];
  int calls = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int round = 0; calls < kCalls; ++round)
    for (int unit = 0; unit < 2 && calls < kCalls; ++unit)
      for (int vap = 0; vap < 8 && calls < kCalls; ++vap)
        for (int row = 0; row < 155 && calls < kCalls; ++row) {
          snprintf(key, sizeof key, "wl%d.%d_p%d_key%d", unit, vap, tag, row);
          if (row % 2) {
            nvram_unset(key);
          } else {
            nvram_set(key, "default-value");
          }
          ++calls;
        }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int procs = argc > 1 ? atoi(argv[1]) : 4;
  if (procs < 1 || procs > 64) procs = 4;
  char dir[] = "/tmp/nvram_loadXXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  setenv("AP_NVRAM_DIR", dir, 1);

  runStart(99);  // warm: the store exists and its pages are touched
  double one = runStart(0);
  printf("one process: %d calls in %.3f s, %.0f calls/s\n", kCalls, one, kCalls / one);

  std::vector<pid_t> pids;
  auto t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < procs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      nvram_detach();
      runStart(p + 1);
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("%d processes at once: %d calls in %.3f s, %.0f calls/s in total\n", procs, procs * kCalls, all,
         procs * kCalls / all);
  nvram_detach();
  std::filesystem::remove_all(dir);
  return 0;
}
