// Two hot paths inside a device with 16 SSIDs (8 a radio):
// - one cycle of the RSSI filter with 128 stations on each radio, both filters
//   on and nobody weak, next to the station-table read alone (swMssidGetStaTable);
// - one MAC block add (the driver's list and a disconnect on every SSID), next
//   to as many posix_spawn and wait of /bin/true, and to the same command
//   lines run again by themselves (what the simulated chipset's programs cost),
//   measured in the same run.
// The best of each side over the rounds; aim: within 1.1x.
// Run: apdev run --build BUILD --fresh -- BUILD/bench/wireless/bench_wireless_macblock_rssi [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/wireless/spawn_floor.h"
#include "core/network/netif_ops.h"
#include "core/wireless/macblock.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "core/wireless/rssi_filter.h"
#include "platform/rt/eval.h"
#include "platform/rt/profile.h"

namespace {

using benchwl::commandLog;
using benchwl::millisSince;
using benchwl::replay;
using benchwl::spawnTrue;
using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  if (!ap_in_device()) {
    fprintf(stderr, "bench_wireless_macblock_rssi: run it inside a device (apdev run)\n");
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
  setenv("AP_MSSID_AUTH_WAIT_MS", "0", 1);  // set-up only
  if (swRegionInit() != 0 || swRadioModuleInit() != 0 || swNetifInit() != 0 || mssidModuleInit() != 0 ||
      ucMacBlockInit() != 0 || ucRssiFilterInit() != 0)
    return 1;
  const int perSsid = getRadioMaxSta() / getMssidNumPerRadio();
  std::string script;
  for (uint8_t radio : {0x20, 0x50})
    for (int i = 0; i < getMssidNumPerRadio(); ++i) {
      MssidConfig s{};
      s.radioID = radio;
      snprintf(s.essid, sizeof s.essid, "b%02x-%d", radio, i);
      swMssidConfigSetDefault(&s);
      if (swMssidAddConfig(&s) != 0) return 1;
      for (int k = 0; k < perSsid; ++k) {
        char mac[32];
        snprintf(mac, sizeof mac, "02:00:%02x:%02x:00:%02x", radio, i, k);
        script += std::string("wlsim sta add ") + s.bssif + " " + mac + " rssi=-50,-50,0,0 >/dev/null\n";
      }
    }
  if (system(script.c_str()) != 0) return 1;

  // RSSI cycle: both filters on at -95, every station stronger.
  for (uint32_t radio : {0u, 1u}) {
    const RssiFilterCfg c{1, radio, -95};
    if (ucRssiFilterSetCfg(&c) != 0) return 1;
  }
  auto counts = rssiFilterCountTableNew();
  auto sta = mssidStaTableNew(getRadioMaxSta() * getRadioNum());
  double cycleBest = 1e30, readBest = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    if (rssiFilterCycle(counts.get(), sta.get()) != 0) return 1;
    cycleBest = std::min(cycleBest, millisSince(t0));
    t0 = Clock::now();
    swMssidGetStaTable(sta.get());
    readBest = std::min(readBest, millisSince(t0));
  }
  printf("RSSI cycle: %u stations: %.2f ms; station table alone %.2f ms; ratio %.3f\n", sta->count, cycleBest,
         readBest, cycleBest / readBest);

  // MAC block add: a new address each round, deleted again outside the timing.
  double addBest = 1e30, floorBest = 1e30, replayBest = 1e30;
  size_t programs = 0;
  for (int r = 0; r < rounds; ++r) {
    MacBlockEntry e{};
    e.mac[0] = 0x02;
    e.mac[5] = static_cast<uint8_t>(r);
    const size_t before = commandLog().size();
    const auto t0 = Clock::now();
    swMacBlockSet(&e);
    addBest = std::min(addBest, millisSince(t0));
    std::vector<std::string> run = commandLog();
    run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(std::min(before, run.size())));
    programs = run.size();
    floorBest = std::min(floorBest, spawnTrue(programs));
    replayBest = std::min(replayBest, replay(run));
    e.operation = MACBLOCK_OP_DEL;
    swMacBlockSet(&e);
  }
  printf("MAC block add: %zu programs: %.2f ms; floor (/bin/true) %.2f ms, ratio %.3f; programs alone %.2f ms, "
         "ratio %.3f\n",
         programs, addBest, floorBest, addBest / floorBest, replayBest, addBest / replayBest);
  return 0;
}
