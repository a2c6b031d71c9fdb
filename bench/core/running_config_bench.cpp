// Building the running configuration: 25 producers (24 of core, one of the
// log daemon in its own process), two radios, every call through IMI.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/rt/profile.h"
#include "tests/core/runcfg_harness.h"

namespace {

// Times runcfg::build over a fixed set of producers and reports call and text-size counters beside
// the time. main starts core first, because the benchmark body registers its producers with it.
// Each entry of runcfg::producers is filled before its registration, and the peer object lives to
// the end of the benchmark function, so its producer stays registered through each timed build.
constexpr int kCoreProducers = 24;

void BM_BuildRunningConfig(benchmark::State& state) {
  cliRunCfgResetForTest();
  for (int i = 0; i < kCoreProducers; ++i) {
    auto& b = runcfg::producers[i];
    b = {};
    b.lines1 = {"setting-a " + std::to_string(i), "setting-b " + std::to_string(i), "setting-c enable"};
    b.r1 = 1;
    b.lines6 = {"radio-setting"};
    cli_running_config_register(IMI_PROC_CORE, i, runcfg::producerName(i).c_str(), 50);
  }
  runcfg::Peer peer;
  if (peer.registered() != 0) {
    state.SkipWithError("log daemon stand-in did not register");
    return;
  }
  const int producers = kCoreProducers + 1;
  // Derived from the set-up, not counted: two radios give (2 + 2 + 1) * 25 = 125 calls.
  const int callsPerBuild = (2 + getRadioNum() + 1) * producers;
  size_t bytes = 0;
  for (auto _ : state) {
    const auto r = runcfg::build();
    if (r.rc != 0) {
      state.SkipWithError("build failed");
      return;
    }
    bytes = r.text.size();
  }
  state.counters["producer_calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * callsPerBuild, benchmark::Counter::kIsRate);
  state.counters["builds/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["calls/build"] = callsPerBuild;
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildRunningConfig)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The same binary also runs as the peer process. A result of zero or more means that role is
  // done, so it must leave before starting core.
  if (runcfg::peerMain(argc, argv) >= 0) return 0;
  benchmark::Initialize(&argc, argv);
  const std::string dir = runcfg::startCore();
  if (dir.empty()) {
    std::fprintf(stderr, "IMI init failed\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
