// swRadioSetConfig per kind of change, and a region change, inside a device:
// wall time and programs started (the device's command log), next to the floor
// of the same number of posix_spawn and wait of /bin/true in the same run, and
// to the same command lines run again by themselves (what the simulated
// chipset's programs cost, so the rest is the module's own share).
// Run: apdev run --build BUILD --fresh -- BUILD/bench/wireless/bench_radio_apply
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/wireless/spawn_floor.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/eval.h"

namespace {

using benchwl::commandLog;
using benchwl::millisSince;
using benchwl::replay;
using benchwl::spawnTrue;

constexpr int kRounds = 5;
constexpr int kChangesPerRound = 20;

template <typename Fn>
void measure(const char* name, Fn change) {
  double best = 1e30, bestFloor = 1e30, bestReplay = 1e30;
  size_t programs = 0;
  for (int r = 0; r < kRounds; ++r) {
    const size_t before = commandLog().size();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kChangesPerRound; ++i) change(i);
    best = std::min(best, millisSince(start));
    std::vector<std::string> lines = commandLog();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())));
    programs = lines.size();
    bestFloor = std::min(bestFloor, spawnTrue(programs));
    bestReplay = std::min(bestReplay, replay(lines));
  }
  const double n = kChangesPerRound;
  printf("%-20s %8.3f ms/change %5.1f programs  floor %7.3f ms", name, best / n, static_cast<double>(programs) / n,
         bestFloor / n);
  if (programs > 0)
    printf("  ratio %5.2f  programs alone %7.3f ms  ratio %.2f\n", best / bestFloor, bestReplay / n,
           best / bestReplay);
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
