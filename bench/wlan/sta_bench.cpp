// Station rows of a full VAP: what the RSSI filter asks every 3 seconds per VAP
// (one list request and one record request a station, against the host chipset).
// Runs in wlan_bench, whose main gives it its own nvram store and chipset.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

#include "core/adapters/wlan/adwlan.h"
#include "platform/rt/nvram.h"
#include "platform/wldrv/wlsim_state.h"

namespace {

void fillVap(int stations) {
  wlsim::withState(true, [&](wlsim::State& s) {
    wlsim::initState(s);
    wlsim::Vap& v = s.radio[0].vap[1];
    v.up = 1;
    v.nSta = static_cast<uint32_t>(stations);
    for (int i = 0; i < stations; ++i) {
      wlsim::Station& st = v.sta[i];
      const uint8_t mac[6] = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(i)};
      memcpy(st.mac, mac, 6);
      st.rssi[0] = -50;
      st.rssi[1] = -52;
      st.noise[0] = -90;
      st.txRate = 0xFFFFFFFF;
    }
  });
  nvram_set("wl0.1_ifname", "wl0.1");
}

void BM_StationListGet(benchmark::State& state) {
  fillVap(static_cast<int>(state.range(0)));
  std::vector<MssidStaRecord> rows(ADWLAN_ASSOC_MAX);
  uint32_t n = 0;
  for (auto _ : state) {
    if (adWlanStationListGet("wl0.1", &n, rows) != 0) state.SkipWithError("station list");
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["stations/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StationListGet)->Arg(1)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

void BM_ClientNumGet(benchmark::State& state) {
  fillVap(128);
  for (auto _ : state) benchmark::DoNotOptimize(adWlanBssClientNumGet("wl0.1"));
}
BENCHMARK(BM_ClientNumGet)->Unit(benchmark::kMicrosecond);

}  // namespace
