// Cost of a switch-chip register access: the store itself, one `et` run, and
// (inside a device only) the adapter's reads, read-modify-writes and VLAN writes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "core/adapters/switch/adswitch.h"
#include "platform/rt/eval.h"
#include "platform/switchsim/regstore.h"

// The spawned tool receives this environment, including the AP_SWITCH_STORE that StoreEnv sets.
extern char** environ;

namespace {

// A private store on the host; the device's own store inside a device.
struct StoreEnv {
  // If mkdtemp fails, dir stays empty: the variable is left as it was and the destructor removes
  // nothing.
  StoreEnv() {
    if (ap_in_device()) return;
    char tmpl[] = "/tmp/switchbench.XXXXXX";
    if (mkdtemp(tmpl)) {
      dir = tmpl;
      setenv("AP_SWITCH_STORE", (dir + "/regs").c_str(), 1);
    }
  }
  ~StoreEnv() {
    if (!dir.empty()) {
      unlink((dir + "/regs").c_str());
      rmdir(dir.c_str());
    }
  }
  std::string dir;
};
// A global, so its constructor sets the store path before main runs a benchmark, and its
// destructor deletes the store at exit.
StoreEnv env;

void BM_StoreRead(benchmark::State& state) {
  uint64_t v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(switchsim::regRead(1, 0, 2, &v));
}
BENCHMARK(BM_StoreRead);

void BM_StoreWrite(benchmark::State& state) {
  uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(switchsim::regWrite(0x34, 0x10, ++i, 2));
}
BENCHMARK(BM_StoreWrite);

// One run of the tool without a shell: the floor of any register access.
void BM_EtRobordSpawn(benchmark::State& state) {
  const std::string et = ET_PATH;
  char* const argv[] = {const_cast<char*>(et.c_str()), const_cast<char*>("robord"), const_cast<char*>("1"),
                        const_cast<char*>("0"), const_cast<char*>("2"), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Sends the tool's output away from the benchmark's own report on stdout.
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    // Waiting inside the loop makes one round cover the child's whole life, from spawn to exit,
    // and reaps it before the next starts.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid) {
      state.SkipWithError("cannot run et");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&fa);
}
BENCHMARK(BM_EtRobordSpawn)->Unit(benchmark::kMillisecond);

// On false the run is already marked as skipped, and the caller must return before touching the
// adapter.
bool needDevice(benchmark::State& state) {
  if (ap_in_device()) return true;
  state.SkipWithError("inside a device only");
  return false;
}

void BM_AdSwitchRead(benchmark::State& state) {
  if (!needDevice(state)) return;
  uint16_t v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(adSwitchRead(1, 0, &v, 2));
}
BENCHMARK(BM_AdSwitchRead)->Unit(benchmark::kMillisecond);

void BM_AdSwitchSetPortState(benchmark::State& state) {
  if (!needDevice(state)) return;
  int on = 0;
  // The flip happens before the call: the first round passes 1, the second 0, so consecutive
  // rounds ask for opposite states.
  for (auto _ : state) benchmark::DoNotOptimize(adSwitchSetPortState(0, on ^= 1));
}
BENCHMARK(BM_AdSwitchSetPortState)->Unit(benchmark::kMillisecond);

void BM_AdSwitchAddVlan(benchmark::State& state) {
  if (!needDevice(state)) return;
  // The arguments stay the same, so later rounds repeat the write for a VLAN that the first one
  // added.
  for (auto _ : state) benchmark::DoNotOptimize(adSwitchAddVlan(10, 0, 0x21));
}
BENCHMARK(BM_AdSwitchAddVlan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
