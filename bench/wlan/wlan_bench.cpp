// Driver defaults restore against the host nvram store, and the chanspec text forms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/adapters/wlan/adwlan.h"
#include "common/chanspec.h"

namespace {

// The restore runs once per normal start; its nvram calls dominate the start.
void BM_DefaultsRestore(benchmark::State& state) {
  // Its own prints (and the host's refusal of the two radio commands) stay out of the report.
  fflush(stdout);
  fflush(stderr);
  const int out = dup(1), err = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  for (auto _ : state) adWlanDefaultsRestore();
  fflush(stdout);
  fflush(stderr);
  dup2(out, 1);
  dup2(err, 2);
  close(null);
  close(out);
  close(err);
  // 32,512 + 131,074 unsets and about 170 sets a run.
  state.counters["nvram_calls"] =
      benchmark::Counter(163756.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefaultsRestore)->Unit(benchmark::kMillisecond);

void BM_ChanspecFromText(benchmark::State& state) {
  const char* texts[] = {"6", "6l", "36/80", "5g36/80", "104/80+80/42-106", "36/60"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(chanspecFromText(texts[i++ % 6]));
}
BENCHMARK(BM_ChanspecFromText);

void BM_ChanspecToText(benchmark::State& state) {
  char buf[CHANSPEC_TEXT_LEN];
  chanspec_t c = 0;
  for (auto _ : state) benchmark::DoNotOptimize(chanspecToText(c++, buf));
}
BENCHMARK(BM_ChanspecToText);

}  // namespace

int main(int argc, char** argv) {
  // Own nvram store and chipset in a temporary folder.
  char dir[] = "/tmp/wlan_bench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string base = dir;
  std::filesystem::create_directories(base + "/nvram");
  std::filesystem::create_directories(base + "/wlsim");
  setenv("AP_NVRAM_DIR", (base + "/nvram").c_str(), 1);
  setenv("AP_WLSIM_DIR", (base + "/wlsim").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(base);
  return 0;
}
