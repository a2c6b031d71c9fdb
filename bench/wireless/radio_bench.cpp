// swRadioSetConfig per kind of change, and a region change, inside a device:
// wall time and programs started (the device's command log), next to the floor
// of the same number of posix_spawn and wait of /bin/true in the same run.
// Run: apdev run --build BUILD --fresh -- BUILD/bench/wireless/bench_radio_apply
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/eval.h"

extern char** environ;

namespace {

constexpr int kRounds = 5;
constexpr int kChangesPerRound = 20;

size_t commandCount() {
  std::ifstream in("/tmp/log/commands.log");
  size_t n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

double spawnTrue(size_t count) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < count; ++i) {
    char arg0[] = "true";
    char* argv[] = {arg0, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <typename Fn>
void measure(const char* name, Fn change) {
  double best = 1e30, bestFloor = 1e30;
  size_t programs = 0;
  for (int r = 0; r < kRounds; ++r) {
    const size_t before = commandCount();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kChangesPerRound; ++i) change(i);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    programs = commandCount() - before;
    best = std::min(best, ms);
    bestFloor = std::min(bestFloor, spawnTrue(programs));
  }
  printf("%-22s %8.3f ms / change  %5.1f programs / change  floor %8.3f ms", name, best / kChangesPerRound,
         static_cast<double>(programs) / kChangesPerRound, bestFloor / kChangesPerRound);
  if (programs > 0)
    printf("  ratio %.2f\n", best / bestFloor);
  else
    printf("  (no programs)\n");
}

RadioConfig stored(uint8_t radioID) {
  RadioConfig r{};
  r.radioID = radioID;
  swRadioGetConfig(&r);
  return r;
}

void apply(uint8_t radioID, void (*edit)(RadioConfig&, int), int i) {
  RadioConfig r = stored(radioID);
  edit(r, i);
  if (swRadioSetConfig(&r) != 0) fprintf(stderr, "change refused\n");
}

}  // namespace

int main() {
  if (!ap_in_device()) {
    fprintf(stderr, "run inside a device: apdev run --build BUILD --fresh -- %s\n", "bench_radio_apply");
    return 1;
  }
  swRegionInit();
  swRadioModuleInit();
  measure("description", [](int i) {
    apply(0x20, [](RadioConfig& r, int n) { snprintf(r.description, sizeof r.description, "d%d", n); }, i);
  });
  measure("txPower", [](int i) { apply(0x20, [](RadioConfig& r, int n) { r.txPower = 10 + n % 2; }, i); });
  measure("beacon", [](int i) { apply(0x20, [](RadioConfig& r, int n) { r.beacon = 100 + n % 2; }, i); });
  measure("channel", [](int i) { apply(0x20, [](RadioConfig& r, int n) { r.channel = n % 2 ? 1 : 6; }, i); });
  measure("mode and width (5G)", [](int i) {
    apply(0x50, [](RadioConfig& r, int n) {
      r.mode = n % 2 ? 9 : 10;
      r.chanWidth = n % 2 ? 3 : 6;
    }, i);
  });
  // Two reloads of both tables and a refit of both radios per change.
  measure("region", [](int i) { swRegionSetCode(i % 2 ? 276 : 250); });
  return 0;
}
