// Reply time of the driver's largest replies: the station list of a full BSS
// (associated list plus one "sta_info" a station) and the scan results of a full
// neighbour table. On the host, with a private state folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/wldrv/wldrv.h"
#include "platform/wldrv/wlsim_state.h"
#include "platform/wlsim/wlsim_cmds.h"

namespace {

int tool(wlsim::Args a) {
  FILE* f = fopen("/dev/null", "w");
  int rc = wlsim::toolMain(a, f);
  fclose(f);
  return rc;
}

// Constructing it points AP_WLSIM_DIR at a fresh folder before the first state call, then fills
// the simulated chipset, so no benchmark works on another run's state. Destroying it removes the
// folder.
struct Chipset {
  std::string dir;
  Chipset() {
    char tmpl[] = "/tmp/wlsim-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("AP_WLSIM_DIR", dir.c_str(), 1);
    wlsim::withState(true, [](wlsim::State& s) { wlsim::initState(s); });
    tool({"bss", "wl0.1", "up"});
    // The index goes into the last two address bytes, so each station gets its own address: i =
    // 130 ends in 00:82.
    for (int i = 0; i < wlsim::kMaxStations; ++i) {
      char mac[18];
      snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i / 256, i % 256);
      tool({"sta", "add", "wl0.1", mac});
    }
    // 510 hex digits make 255 bytes. The element starts with id dd and length fd (253), and 2 +
    // 253 fills the 255 exactly.
    std::string ie(2 * 255, '0');
    ie.replace(0, 4, "ddfd");
    tool({"nb", "fill", "eth1", std::to_string(wlsim::kMaxNeighbours), "ie=" + ie});
    wlsim::Args scan{"-i", "eth1", "scan"};
    FILE* f = fopen("/dev/null", "w");
    wlsim::wlMain(scan, f);
    fclose(f);
  }
  ~Chipset() { std::filesystem::remove_all(dir); }
};

// Built on the first call and shared by the later ones. Each benchmark calls it before its loop,
// which keeps the setup out of the timing.
Chipset& chipset() {
  static Chipset c;
  return c;
}

void BM_StationList128(benchmark::State& state) {
  chipset();
  std::vector<uint8_t> list(4 + 128 * 6), req(8192);
  for (auto _ : state) {
    // The first word carries the capacity in and the station count out, so it has to be written
    // again on each pass.
    uint32_t cap = 128;
    memcpy(list.data(), &cap, 4);
    if (wl_ioctl("wl0.1", WLC_GET_ASSOCLIST, list.data(), static_cast<int>(list.size())) < 0) state.SkipWithError("assoclist");
    uint32_t n;
    memcpy(&n, list.data(), 4);
    for (uint32_t i = 0; i < n; ++i) {
      // Nine bytes include the terminator; the station address must follow it directly. Request
      // and reply share the buffer, so both are rebuilt for each station.
      memcpy(req.data(), "sta_info", 9);
      memcpy(req.data() + 9, list.data() + 4 + i * 6, 6);
      if (wl_ioctl("wl0.1", WLC_GET_VAR, req.data(), static_cast<int>(req.size())) < 0) state.SkipWithError("sta_info");
    }
    benchmark::DoNotOptimize(req.data());
    state.counters["stations"] = n;
  }
}
BENCHMARK(BM_StationList128)->Unit(benchmark::kMicrosecond);

// The first step of BM_StationList128 alone; the difference between the two is the cost of the
// "sta_info" calls.
void BM_AssocList128(benchmark::State& state) {
  chipset();
  std::vector<uint8_t> list(4 + 128 * 6);
  for (auto _ : state) {
    uint32_t cap = 128;
    memcpy(list.data(), &cap, 4);
    if (wl_ioctl("wl0.1", WLC_GET_ASSOCLIST, list.data(), static_cast<int>(list.size())) < 0) state.SkipWithError("assoclist");
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_AssocList128)->Unit(benchmark::kMicrosecond);

void BM_ScanResultsFull(benchmark::State& state) {
  chipset();
  std::vector<uint8_t> buf(130048);
  uint32_t count = 0, used = 0;
  for (auto _ : state) {
    // The length word goes in as the buffer size and is read back as the bytes used, so it is
    // reset before each call.
    uint32_t len = static_cast<uint32_t>(buf.size());
    memcpy(buf.data(), &len, 4);
    if (wl_ioctl("eth1", WLC_SCAN_RESULTS, buf.data(), static_cast<int>(buf.size())) < 0) state.SkipWithError("scan");
    memcpy(&used, buf.data(), 4);
    memcpy(&count, buf.data() + 8, 4);
  }
  state.counters["records"] = count;
  state.counters["bytes"] = used;
}
BENCHMARK(BM_ScanResultsFull)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
