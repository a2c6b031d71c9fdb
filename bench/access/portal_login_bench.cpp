// Portal logins through the RADIUS task against FreeRADIUS on the LAN side,
// inside a device: N = 1, 5 and 20 logins at once, the time until every one
// has its answer and how many passed in the 6-s window, next to one login
// alone measured in the same run (its floor is the first poll after 1 s).
//   apdev run --build BUILD --fresh -- BUILD/bench/access/bench_portal_login [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/access/portal.h"
#include "core/access/radius_task_priv.h"
#include "core/monitoring/monitoring.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "tests/portal/portal_peers.h"

namespace {

constexpr int kPort = 21820;
const std::string kSecret = "bench-portal-secret";
const std::string kWork = "/tmp/portal-bench";
int gNextStation = 0;

// Every station of the benchmark is on the portal SSID "Guest" of wl0.1: the
// latest ones, as many as monitoring's table holds.
int benchStations(MssidStaTable* t) {
  const int from = std::max(0, gNextStation - static_cast<int>(monitoringClientCapacity()));
  t->count = 0;
  for (int k = from; k < gNextStation; ++k) {
    MssidStaRecord& r = t->row[t->count++];
    r = MssidStaRecord{};
    const uint8_t mac[6] = {2, 0, 0, 0, static_cast<uint8_t>(k >> 8 & 0xff), static_cast<uint8_t>(k & 0xff)};
    std::memcpy(r.mac, mac, sizeof mac);
    std::strcpy(r.essid, "Guest");
    std::strcpy(r.ifname, "wl0.1");
  }
  return 0;
}

struct Run {
  double seconds;  // until the last answer
  int passed;      // answered with success inside the window
};

Run logins(int n) {
  std::vector<int> results(static_cast<size_t>(n), 9);
  std::vector<std::thread> threads;
  const int first = gNextStation;
  gNextStation += n;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      char mac[18];
      const int k = first + i;
      std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", k >> 8 & 0xff, k & 0xff);
      swPortalAuthClient("alice", "wonderland", mac, &results[static_cast<size_t>(i)]);
    });
  }
  for (auto& t : threads) t.join();
  Run r{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0};
  for (int v : results) r.passed += v == 0;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (ap_in_device() != 1) {
    std::fprintf(stderr, "run inside a device: apdev run --build BUILD --fresh -- %s\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  monitoringSetStaSourceForTest(benchStations);
  if (monitoringInitTablesForTest() != 0) return 1;
  const std::string err = portalpeers::prepare(RADIUS_TEST_DIR, kWork, kPort, kSecret);
  if (!err.empty()) {
    std::fprintf(stderr, "%s", err.c_str());
    return 1;
  }
  pid_t server = portalpeers::startFreeradius(kWork, kWork + "/freeradius.log");
  if (server <= 0 || !portalpeers::freeradiusReady(kWork + "/freeradius.log")) {
    std::fprintf(stderr, "FreeRADIUS did not start\n");
    return 1;
  }
  swPortalInit();
  radiusInit();
  while (!radiusTaskReady()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  portal_api_addRule("Guest", "wl0.1", 0x21);
  PortalCfg c{};
  swPortalGetCfg(&c);
  c.authType = PORTAL_AUTH_RADIUS;
  c.radiusServerIp = IpStr2Int(portalpeers::kServerAddr);
  c.radiusPort = kPort;
  std::snprintf(c.radiusSecret, sizeof c.radiusSecret, "%s", kSecret.c_str());
  swSetPortalEntry(&c);

  double single = 1e9;
  for (int i = 0; i < rounds; ++i) single = std::min(single, logins(1).seconds);
  std::printf("single login: %.3f s (floor: the first poll after 1 s)\n", single);
  for (const int n : {1, 5, 20}) {
    Run worst{0, n};
    for (int i = 0; i < rounds; ++i) {
      const Run r = logins(n);
      worst.seconds = std::max(worst.seconds, r.seconds);
      worst.passed = std::min(worst.passed, r.passed);
    }
    std::printf("N=%2d: all answered after %.3f s (%.2fx a single login), %d/%d passed in the window\n", n,
                worst.seconds, worst.seconds / single, worst.passed, n);
  }
  portalpeers::stop(server);
  return 0;
}
