// From a lease message to the address on the bridge and the default route
// replaced (dhcpcHandleMsg: the checks, the address through netlink, the
// table, the "route" commands), against the usual client-script road in the
// same run: spawned `ip addr del`, `ip addr add`, `ip route del default` and
// `ip route add default`. Two leases alternate so every round replaces one.
// Run (it changes br1's addresses and the default route, so only in a device):
//   apdev run --build BUILD --fresh -- BUILD/bench/network/bench_lan_dhcpc
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/network/netif_bench_util.h"
#include "core/adapters/flash/partition.h"
#include "core/network/dhcpc.h"
#include "core/network/netif_ops.h"
#include "core/system/sys_manage.h"
#include "platform/rt/eval.h"

namespace {

using netifbench::Keep;
using netifbench::quietly;
using netifbench::spawnWait;

constexpr uint32_t kLeases[2] = {0x0a630032, 0x0a630033};  // 10.99.0.50, .51
constexpr uint32_t kMask = 0xffffff00, kGw = 0x0a630001;

dhcpcipc::DhcpcIpMsg lease(uint32_t ip) {
  dhcpcipc::DhcpcIpMsg m{};
  m.ip = ip, m.mask = kMask, m.gateway = kGw, m.op = dhcpcipc::kOpLease;
  snprintf(m.name, sizeof m.name, "br1");
  return m;
}

void BM_LeaseToBridgeAndRoute(benchmark::State& state) {
  static size_t i = 0;
  for (auto _ : state) {
    const auto m = lease(kLeases[i++ & 1]);
    quietly([&] { dhcpcHandleMsg(&m, sizeof m); });
  }
}

void BM_ClientScriptRoad(benchmark::State& state) {
  const char* ips[2] = {"10.99.0.60/24", "10.99.0.61/24"};
  static size_t i = 0;  // the benchmark runs this more than once: the state carries over
  if (i == 0) spawnWait({"ip", "addr", "add", ips[1], "dev", "br1"});
  for (auto _ : state) {
    const char* next = ips[i & 1];
    const char* old = ips[(i + 1) & 1];
    ++i;
    spawnWait({"ip", "addr", "del", old, "dev", "br1"});
    spawnWait({"ip", "addr", "add", next, "dev", "br1"});
    spawnWait({"sh", "-c", "ip route del default 2>/dev/null; true"});
    spawnWait({"ip", "route", "add", "default", "via", "10.99.0.1"});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!ap_in_device()) {
    fprintf(stderr, "bench_lan_dhcpc: run it inside a device (apdev run --fresh)\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  nm_init();
  swSysManageLoadMac();
  quietly([] {
    swNetifInit();
    swDhcpcEnableV4(1, 0);  // the client of br1 runs; no server answers it here
  });
  benchmark::RegisterBenchmark("LeaseToBridgeAndRoute", BM_LeaseToBridgeAndRoute)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ClientScriptRoad", BM_ClientScriptRoad)->Unit(benchmark::kMillisecond);
  Keep keep;
  benchmark::RunSpecifiedBenchmarks(&keep);
  benchmark::Shutdown();
  if (keep.ns.size() < 2) return 1;
  const double ours = keep.ns["LeaseToBridgeAndRoute"], script = keep.ns["ClientScriptRoad"];
  printf("\nlease to bridge and route: %.2f ms; client-script road: %.2f ms; %.1fx faster (aim: faster)\n",
         ours / 1e6, script / 1e6, script / ours);
  return 0;
}
