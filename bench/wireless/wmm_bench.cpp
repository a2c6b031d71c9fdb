// Replaying a full WMM block: every line of both sides for every queue and the
// three switches, each through its CLI handler and each a restart of the radio,
// inside a device. Reports lines per second, the programs started (the device's
// command log) and the ratio to the same number of posix_spawn and wait of
// /bin/true measured in the same run, and to the same command lines run again
// by themselves (what the simulated chipset's programs cost).
// Run: apdev run --build BUILD --fresh -- BUILD/bench/wireless/bench_wmm_replay
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/wireless/spawn_floor.h"
#include "core/wireless/qos.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/eval.h"

namespace {

using benchwl::commandLog;
using benchwl::millisSince;
using benchwl::replay;
using benchwl::spawnTrue;

constexpr int kRounds = 5;

struct Line {
  int (*handler)(imi_conn_env*, imi_param_t*);
  imi_param_t params;
};

// The block of radio 0 with values that differ from those of the round before.
std::vector<Line> block(int round) {
  std::vector<Line> lines;
  const auto add = [&](int (*h)(imi_conn_env*, imi_param_t*), std::vector<std::pair<const char*, uint32_t>> kv) {
    Line l{h, {}};
    imi_param_clear(&l.params);
    imi_param_set_int(&l.params, "radioPort", 0x20);
    for (const auto& [k, v] : kv) imi_param_set_uint(&l.params, k, v);
    lines.push_back(l);
  };
  // From factory values (on, on, off) every round changes every value.
  const uint32_t odd = static_cast<uint32_t>(round % 2);
  add(imi_cli_qosEnable, {{"qos-enable", odd}});
  add(imi_cli_qosUapsd, {{"uapsd", odd}});
  add(imi_cli_qosNoAck, {{"noAck", 1 - odd}});
  for (uint32_t q = 0; q < 4; ++q) {
    add(imi_cli_qosApEdcaAifs, {{"queue", q}, {"aifs", 4 + odd}});
    add(imi_cli_qosApEdcaCW, {{"queue", q}, {"cwmin", 31 + odd}, {"cwmax", 255 + odd}});
    add(imi_cli_qosApEdcaMaxburst, {{"queue", q}, {"maxburst", 100 + odd}});
    add(imi_cli_qosStaEdcaAifs, {{"queue", q}, {"aifs", 4 + odd}});
    add(imi_cli_qosStaEdcaCW, {{"queue", q}, {"cwmin", 31 + odd}, {"cwmax", 255 + odd}});
    add(imi_cli_qosStaEdcaTxoplimit, {{"queue", q}, {"txoplimit", 100 + odd}});
  }
  return lines;
}

}  // namespace

int main() {
  if (!ap_in_device()) {
    fprintf(stderr, "run inside a device: apdev run --build BUILD --fresh -- %s\n", "bench_wmm_replay");
    return 1;
  }
  swRegionInit();
  swRadioModuleInit();
  swQosInit();
  double best = 1e30, bestFloor = 1e30, bestReplay = 1e30;
  size_t programs = 0, count = 0;
  for (int r = 0; r < kRounds; ++r) {
    std::vector<Line> lines = block(r);
    count = lines.size();
    const size_t before = commandLog().size();
    const auto start = std::chrono::steady_clock::now();
    for (Line& l : lines)
      if (l.handler(nullptr, &l.params) != 0) fprintf(stderr, "a line was refused\n");
    best = std::min(best, millisSince(start));
    std::vector<std::string> run = commandLog();
    run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(std::min(before, run.size())));
    programs = run.size();
    bestFloor = std::min(bestFloor, spawnTrue(programs));
    bestReplay = std::min(bestReplay, replay(run));
  }
  printf("WMM block of %zu lines: %.1f ms (%.1f lines/s), %zu programs\n", count, best,
         1000.0 * static_cast<double>(count) / best, programs);
  printf("  floor (/bin/true) %.1f ms, ratio %.2f; programs alone %.1f ms, ratio %.2f\n", bestFloor,
         best / bestFloor, bestReplay, best / bestReplay);
  return 0;
}
