// VLAN bridging cycles: swNetif_vlan_vlan_add(vid, "wl0.1") and
// swNetif_vlan_vlan_del, with the switch-chip writes (spawned `et` calls) timed
// apart, next to the same kernel changes made with iproute2 in the same run:
// one `ip` command a change, and all of them through one `ip -batch`. Also the
// time of swNetifInit. Prints the ratios at the end.
// Run (it brings every interface of its namespace up, so only in a device):
//   apdev run --build BUILD --fresh -- BUILD/bench/network/bench_netif_ops
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/network/netif_bench_util.h"
#include "core/adapters/flash/partition.h"
#include "core/network/netif_ops.h"
#include "core/network/switch.h"
#include "core/system/sys_manage.h"
#include "platform/rt/eval.h"

namespace {

using netifbench::Keep;
using netifbench::quietly;
using netifbench::spawnWait;

constexpr uint32_t kVid = 100;
constexpr const char* kSsid = "wl0.1";
const char* const kBatchAdd = "/tmp/bench_netif_ops.add";
const char* const kBatchDel = "/tmp/bench_netif_ops.del";

std::string deviceMac() {
  unsigned char m[6] = {};
  swSysGetDefaultMac(m);
  char t[18];
  snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return t;
}

// What the operations change in the kernel for one VLAN and one SSID. The
// port's sub-interface is a local veth here (the operations' one also wires
// its peer into the LAN namespace, so they do more).
std::vector<std::vector<std::string>> addCommands() {
  const std::string mac = deviceMac(), sub = "eth0." + std::to_string(kVid), br = "br" + std::to_string(kVid);
  return {{"link", "add", sub, "type", "veth", "peer", "name", "xe" + std::to_string(kVid)},
          {"link", "set", sub, "address", mac},
          {"link", "add", br, "type", "bridge"},
          {"link", "set", br, "address", mac},
          {"link", "set", sub, "master", br},
          {"link", "set", sub, "up"},
          {"link", "set", br, "up"},
          {"link", "set", kSsid, "master", br}};
}
std::vector<std::vector<std::string>> delCommands() {
  const std::string sub = "eth0." + std::to_string(kVid), br = "br" + std::to_string(kVid);
  return {{"link", "set", kSsid, "nomaster"}, {"link", "set", sub, "down"}, {"link", "set", sub, "nomaster"},
          {"link", "del", sub},               {"link", "set", br, "down"},  {"link", "del", br}};
}

void runEach(const std::vector<std::vector<std::string>>& cmds) {
  for (std::vector<std::string> c : cmds) {
    c.insert(c.begin(), "ip");
    spawnWait(c);
  }
}

void writeBatch(const char* path, const std::vector<std::vector<std::string>>& cmds) {
  FILE* f = fopen(path, "w");
  if (!f) abort();
  for (const auto& c : cmds) {
    for (size_t i = 0; i < c.size(); ++i) fprintf(f, "%s%s", i ? " " : "", c[i].c_str());
    fputc('\n', f);
  }
  fclose(f);
}

void BM_VlanCycleWithChip(benchmark::State& state) {
  for (auto _ : state) {
    quietly([] {
      swNetif_vlan_vlan_add(kVid, kSsid);
      swNetif_vlan_vlan_del(kVid, kSsid);
    });
  }
}

void BM_ChipWritesOnly(benchmark::State& state) {
  for (auto _ : state) {
    if (swSwitchAddVlan(kVid) != 0 || swSwitchDelVlan(kVid) != 0) {
      state.SkipWithError("chip write failed");
      break;
    }
  }
}

void BM_Iproute2Commands(benchmark::State& state) {
  for (auto _ : state) {
    runEach(addCommands());
    runEach(delCommands());
  }
}

void BM_Iproute2Batch(benchmark::State& state) {
  for (auto _ : state) {
    spawnWait({"ip", "-batch", kBatchAdd});
    spawnWait({"ip", "-batch", kBatchDel});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!ap_in_device()) {
    fprintf(stderr, "bench_netif_ops: run it inside a device (apdev run --fresh)\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (system("[ -e /sys/class/net/wl0.1 ] || ip link add wl0.1 type veth peer name xwl0.1") != 0) return 1;
  nm_init();
  swSysManageLoadMac();
  const auto t0 = std::chrono::steady_clock::now();
  quietly([] { swNetifInit(); });
  const double initMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  writeBatch(kBatchAdd, addCommands());
  writeBatch(kBatchDel, delCommands());

  benchmark::RegisterBenchmark("VlanCycleWithChip", BM_VlanCycleWithChip)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ChipWritesOnly", BM_ChipWritesOnly)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Iproute2Commands", BM_Iproute2Commands)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Iproute2Batch", BM_Iproute2Batch)->Unit(benchmark::kMillisecond);
  Keep keep;
  benchmark::RunSpecifiedBenchmarks(&keep);
  benchmark::Shutdown();
  if (keep.ns.size() < 4) return 1;

  const double cycle = keep.ns["VlanCycleWithChip"], chip = keep.ns["ChipWritesOnly"];
  const double kernel = cycle - chip;
  const double each = keep.ns["Iproute2Commands"], batch = keep.ns["Iproute2Batch"];
  printf("\nswNetifInit: %.1f ms\n", initMs);
  printf("add+del cycle: %.0f/s with the chip writes (%.2f ms), %.0f/s without (%.2f ms)\n", 1e9 / cycle, cycle / 1e6,
         1e9 / kernel, kernel / 1e6);
  printf("chip writes of a cycle: %.2f ms (%.0f%% of the cycle)\n", chip / 1e6, 100.0 * chip / cycle);
  printf("iproute2: %.2f ms a cycle with one command a change, %.2f ms through one batch\n", each / 1e6,
         batch / 1e6);
  printf("ratio without the chip writes: %.1fx faster than the commands, %.1fx than the batch (aim: 5x)\n",
         each / kernel, batch / kernel);
  return 0;
}
