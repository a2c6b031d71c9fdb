// Google Benchmark of single nvram calls, on a store in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/rt/nvram.h"

namespace {

void BM_NvramGet(benchmark::State& state) {
  nvram_set("wl0_ssid", "office network");
  for (auto _ : state) benchmark::DoNotOptimize(nvram_get("wl0_ssid"));
}
BENCHMARK(BM_NvramGet);

// Nothing in this program sets this key and main starts from a new folder, so the lookup times a
// miss, against the hit in BM_NvramGet.
void BM_NvramGetMissing(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nvram_get("wl1.7_no_such_key"));
}
BENCHMARK(BM_NvramGetMissing);

void BM_NvramSet(benchmark::State& state) {
  int i = 0;
  // The value alternates, "6" for i = 0 and "11" for i = 1, so a set never repeats the value
  // before it.
  for (auto _ : state) nvram_set("wl0_channel", (i++ & 1) ? "11" : "6");
}
BENCHMARK(BM_NvramSet);

void BM_NvramSetUnset(benchmark::State& state) {
  for (auto _ : state) {
    nvram_set("wl0.3_wpa_psk", "a pre-shared key of some length");
    nvram_unset("wl0.3_wpa_psk");
  }
}
BENCHMARK(BM_NvramSetUnset);

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/nvram_benchXXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  // Must come before the first nvram call, which happens once the benchmarks run below.
  setenv("AP_NVRAM_DIR", dir, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Detach first, while the store's folder still exists.
  nvram_detach();
  std::filesystem::remove_all(dir);
  return 0;
}
