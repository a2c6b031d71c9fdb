// The monitoring engine on the host, next to its floor in the same run:
// 1. the per-second step (CPU, memory, interface refresh, station refresh and
//    merge) with 256 stations and 256 DHCP rows, next to one read and parse of
//    /proc/net/dev plus one station-table read (aim: within 2x), with the time
//    each mutex is held (the interface pass and the station refresh);
// 2. the DHCP parser in packets per second on the seed shapes (aim: above 1e6).
// The station table comes from a copy of 256 rows, as the SSID module would
// hand it; /proc is the host's.
//   bench_monitoring [rounds, default 7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/monitoring/monitoring.h"
#include "core/network/netif_sys.h"
#include "tests/monitoring/dhcp_packet.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStepsPerRound = 200;
constexpr uint32_t kStations = 256;

std::vector<MssidStaRecord> gRows;

int stations(MssidStaTable* t) {
  const uint32_t n = std::min<uint32_t>(kStations, monitoringClientCapacity());
  t->count = n;
  std::copy_n(gRows.begin(), n, t->row);
  return 0;
}

double usSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

// What any reader of the counters and stations needs at least once a second.
void floorOnce(MssidStaTable* table) {
  FILE* f = fopen("/proc/net/dev", "re");
  char line[512], name[SYS_IFNAME_MAX];
  uint64_t sum = 0;
  while (f && fgets(line, sizeof line, f))
    if (sys_procnetdev_line_name(line, name)) sum += strtoull(strchr(line, ':') + 1, nullptr, 10);
  if (f) fclose(f);
  stations(table);
  asm volatile("" : : "r"(sum) : "memory");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  for (uint32_t i = 0; i < kStations; ++i) {
    MssidStaRecord r{};
    const uint8_t mac[6] = {0x02, 0x33, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    memcpy(r.mac, mac, 6);
    snprintf(r.essid, sizeof r.essid, "office");
    snprintf(r.ifname, sizeof r.ifname, "wl0.1");
    gRows.push_back(r);
  }
  monitoringSetStaSourceForTest(stations);
  if (monitoringInitTablesForTest() != 0 || swMonitoringApDevinfoReadStatisInit() != 0) {
    fprintf(stderr, "bench_monitoring: cannot start the tables or the sampler\n");
    return 1;
  }
  // 256 DHCP rows, in the reverse order of the stations (the merge's worst case).
  auto fillDhcp = [] {
    for (uint32_t i = 0; i < kStations; ++i) {
      char mac[24];
      snprintf(mac, sizeof mac, "02-33-00-00-%02x-%02x", ((kStations - 1 - i) >> 8) & 0xFF, (kStations - 1 - i) & 0xFF);
      swMonitoringClientDhcpAdd(mac, 0x0A000000 + i, "host");
    }
  };
  fillDhcp();
  auto table = mssidStaTableNew(static_cast<int>(monitoringClientCapacity()));

  std::vector<double> step, flo, ifHold, staHold;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < kStepsPerRound; ++i) floorOnce(table.get());
    flo.push_back(usSince(t0) / kStepsPerRound);
    t0 = Clock::now();
    for (int i = 0; i < kStepsPerRound; ++i) swMonitoringStep();
    step.push_back(usSince(t0) / kStepsPerRound);
    // Each refresh holds its mutex for (nearly) all of its run.
    t0 = Clock::now();
    for (int i = 0; i < kStepsPerRound; ++i) swMonitoringInterfaceRefresh();
    ifHold.push_back(usSince(t0) / kStepsPerRound);
    t0 = Clock::now();
    for (int i = 0; i < kStepsPerRound; ++i) swMonitoringClientRefresh();
    staHold.push_back(usSince(t0) / kStepsPerRound);
  }
  std::vector<MonitoringDhcpEntry> rows(monitoringClientCapacity());
  if (monitoringDhcpSnapshot(rows.data(), static_cast<uint32_t>(rows.size())) != kStations) {
    fprintf(stderr, "bench_monitoring: the merge lost rows\n");
    return 1;
  }
  const double s = median(step), f = median(flo);
  printf("step %.1f us, floor %.1f us, ratio %.2f (aim <= 2.00)\n", s, f, s / f);
  printf("held: swMonitoringInterface_mutex %.1f us, monitoringClient_mutex %.1f us a step\n", median(ifHold),
         median(staHold));

  // The parser: the seed shapes, one valid REQUEST, RELEASE, long options, padding, no end option.
  using montest::DhcpPacket;
  std::vector<std::vector<uint8_t>> corpus = {
      DhcpPacket{}.type(3).requested(0x0A000001).host("laptop1").end().bytes(),
      DhcpPacket{}.type(7).end().bytes(),
      DhcpPacket{}.type(3).host(std::string(200, 'h')).opt(43, std::vector<uint8_t>(200, 1)).end().bytes(),
      DhcpPacket{}.raw(std::vector<uint8_t>(40, 0)).type(3).requested(0x0A000002).end().bytes(),
      DhcpPacket{}.type(3).host("edge").bytes(),
  };
  constexpr int kPackets = 200000;
  std::vector<double> pps;
  for (int r = 0; r < rounds; ++r) {
    monitoringResetForTest();
    const auto t0 = Clock::now();
    for (int i = 0; i < kPackets; ++i) {
      const auto& m = corpus[static_cast<size_t>(i) % corpus.size()];
      monitoringDhcpReceive(m.data(), m.size(), 0);
    }
    pps.push_back(kPackets / (usSince(t0) / 1e6));
  }
  printf("parser %.2f million packets/s (aim > 1)\n", median(pps) / 1e6);
  return 0;
}
