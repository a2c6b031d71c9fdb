// Interface lookups by Linux name and by alias with 10, 500 and 5,000 objects,
// next to std::unordered_map<std::string, netif*> with the same keys; and one
// IPv4 address added and removed with the kernel's acknowledgement, next to
// `ip addr add` and `ip addr del` in the same run. Prints the ratios at the end.
// Run (it brings every interface of its namespace up, so only in a device):
//   apdev run --build BUILD --fresh -- BUILD/bench/network/bench_netif
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/network/netif_bench_util.h"
#include "core/network/netif_objects.h"
#include "core/network/netif_sys.h"
#include "platform/rt/eval.h"

namespace {

using netifbench::Keep;
using netifbench::quietly;
using netifbench::spawnWait;

constexpr const char* kAddrIf = "bnv0";  // a veth of the bench's own

// Names of the kinds the tables hold: port sub-interfaces, bridges, SSIDs.
std::string nameOf(int i) {
  switch (i % 3) {
    case 0: return "eth0." + std::to_string(i / 3 + 1);
    case 1: return "br" + std::to_string(i / 3 + 1);
    default: return "wl" + std::to_string(i / 3 % 2) + "." + std::to_string(i / 3 + 1);
  }
}

struct Population {
  std::vector<std::string> names, aliases;
  std::unordered_map<std::string, netif*> byName, byAlias;
};

void growTo(Population& p, int n) {
  quietly([&] {
    for (int i = static_cast<int>(p.names.size()); i < n; ++i) {
      const std::string name = nameOf(i);
      if (_ifname_cb_func(name.c_str(), nullptr) != 0) abort();
      netif* nif = netif_get_by_ifname(name.c_str());
      p.names.push_back(name);
      p.aliases.push_back(nif->alias);
      p.byName.emplace(name, nif);
      p.byAlias.emplace(nif->alias, nif);
    }
  });
}

void lookups(benchmark::State& state, const std::vector<std::string>& keys, netif* (*get)(const char*)) {
  size_t i = 0;
  for (auto _ : state) {
    netif* n = get(keys[i].c_str());
    benchmark::DoNotOptimize(n);
    if (++i == keys.size()) i = 0;
  }
}

void mapLookups(benchmark::State& state, const std::vector<std::string>& keys,
                const std::unordered_map<std::string, netif*>& map) {
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(keys[i]);
    benchmark::DoNotOptimize(it);
    if (++i == keys.size()) i = 0;
  }
}


void BM_AddrLayer(benchmark::State& state) {
  for (auto _ : state) {
    if (sys_if_add_addrv4(kAddrIf, 0x0a4d0001, 24) != 0 || sys_if_del_addrv4(kAddrIf, 0x0a4d0001, 24) != 0) {
      state.SkipWithError("address request failed");
      break;
    }
  }
}

void BM_AddrIproute2(benchmark::State& state) {
  for (auto _ : state) {
    spawnWait({"ip", "addr", "add", "10.77.0.1/24", "dev", kAddrIf});
    spawnWait({"ip", "addr", "del", "10.77.0.1/24", "dev", kAddrIf});
  }
}

double ratio(const Keep& k, const std::string& slow, const std::string& fast) {
  return k.ns.at(slow) / k.ns.at(fast);
}

}  // namespace

int main(int argc, char** argv) {
  if (!ap_in_device()) {
    fprintf(stderr, "bench_netif: run it inside a device (apdev run --fresh)\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (system("ip link add bnv0 type veth peer name bnv1") != 0 || sys_init() != 0) return 1;
  int rc = 0;
  quietly([&] { rc = netif_start_init(); });
  if (rc != 0) return 1;

  Keep keep;
  Population pop;
  const int sizes[] = {10, 500, 5000};
  for (int n : sizes) {
    growTo(pop, n);
    const std::string s = std::to_string(n);
    benchmark::RegisterBenchmark(("netif_get_by_ifname/" + s).c_str(), lookups, pop.names, netif_get_by_ifname);
    benchmark::RegisterBenchmark(("map_by_ifname/" + s).c_str(), mapLookups, pop.names, pop.byName);
    benchmark::RegisterBenchmark(("netif_get_by_alias/" + s).c_str(), lookups, pop.aliases, netif_get_by_alias);
    benchmark::RegisterBenchmark(("map_by_alias/" + s).c_str(), mapLookups, pop.aliases, pop.byAlias);
    benchmark::RunSpecifiedBenchmarks(&keep);
    benchmark::ClearRegisteredBenchmarks();
  }
  benchmark::RegisterBenchmark("address_add_del/layer", BM_AddrLayer)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("address_add_del/iproute2", BM_AddrIproute2)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks(&keep);

  printf("\nRatios (aim: lookups within 1.5x of the map, addresses at least 20x faster than iproute2)\n");
  for (int n : sizes) {
    const std::string s = std::to_string(n);
    if (keep.ns.count("netif_get_by_ifname/" + s) == 0) continue;  // filtered out
    printf("  %5d objects: by name %.2fx of the map, by alias %.2fx of the map\n", n,
           ratio(keep, "netif_get_by_ifname/" + s, "map_by_ifname/" + s),
           ratio(keep, "netif_get_by_alias/" + s, "map_by_alias/" + s));
  }
  if (keep.ns.count("address_add_del/layer") && keep.ns.count("address_add_del/iproute2")) {
    printf("  address add+del: %.1fx faster than iproute2\n",
           ratio(keep, "address_add_del/iproute2", "address_add_del/layer"));
  }
  benchmark::Shutdown();
  return 0;
}
