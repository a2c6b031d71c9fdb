// The SSID module's live operations and station table against their floors,
// measured in the same run inside a device:
//  - add, change, enable and disable: wall time next to as many spawns and
//    waits of /bin/true as the operations started programs, plus the one-second
//    wait of the authenticator each of them makes;
//  - the station table of 16 SSIDs with 256 stations next to the adapter's
//    station-list calls alone.
// apdev run --build BUILD --fresh -- bench_wireless_mssid [ROUNDS]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/network/netif_ops.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/eval.h"
#include "platform/rt/profile.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

size_t commandCount() {
  std::ifstream in("/tmp/log/commands.log");
  return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

void spawnTrue() {
  char* args[] = {const_cast<char*>("true"), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, args, environ) == 0) waitpid(pid, nullptr, 0);
}

MssidConfig fresh(uint8_t radioID, const std::string& name) {
  MssidConfig s{};
  s.radioID = radioID;
  snprintf(s.essid, sizeof s.essid, "%s", name.c_str());
  swMssidConfigSetDefault(&s);
  return s;
}

MssidConfig stored(uint8_t radioID, const char* name) {
  MssidConfig s{};
  s.radioID = radioID;
  snprintf(s.essid, sizeof s.essid, "%s", name);
  swMssidGetConfigByEssid(&s);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ap_in_device()) {
    fprintf(stderr, "bench_wireless_mssid: run it inside a device (apdev run)\n");
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  if (swRegionInit() != 0 || swRadioModuleInit() != 0 || swNetifInit() != 0 || mssidModuleInit() != 0) return 1;

  // Live operations: each round adds, changes, disables and enables one SSID.
  int ops = 0;
  const size_t before = commandCount();
  const auto t0 = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    MssidConfig s = fresh(0x20, "bench" + std::to_string(r));
    if (swMssidAddConfig(&s) != 0) return 1;
    MssidConfig c = stored(0x20, s.essid);
    c.vlan = static_cast<uint16_t>(20 + r);
    if (swMssidSetConfig(&c) != 0) return 1;
    MssidConfig d = stored(0x20, s.essid);
    if (swMssidDisable(&d) != 0) return 1;
    MssidConfig e = stored(0x20, s.essid);
    if (swMssidEnable(&e) != 0) return 1;
    ops += 4;
  }
  const double live = secondsSince(t0);
  const size_t programs = commandCount() - before;
  const auto t1 = Clock::now();
  for (size_t i = 0; i < programs; ++i) spawnTrue();
  usleep(static_cast<useconds_t>(ops) * 1000 * 1000);
  const double floor = secondsSince(t1);
  printf("live operations: %d in %.3f s, %zu programs; floor %.3f s; ratio %.3f\n", ops, live, programs, floor,
         live / floor);

  // Station table: 16 SSIDs (8 a radio), 256 stations.
  swMssidClearCfg();
  std::string script;
  int made = 0;
  for (uint8_t radio : {0x20, 0x50})
    for (int i = 0; i < getMssidNumPerRadio(); ++i) {
      MssidConfig s = fresh(radio, "sta" + std::to_string(radio) + "-" + std::to_string(i));
      setenv("AP_MSSID_AUTH_WAIT_MS", "0", 1);  // set-up only
      if (swMssidAddConfig(&s) != 0) return 1;
      for (int k = 0; k < 16; ++k, ++made) {
        char mac[32];
        snprintf(mac, sizeof mac, "02:00:%02x:%02x:00:%02x", radio, i, k);
        script += std::string("wlsim sta add ") + s.bssif + " " + mac + " >/dev/null\n";
      }
    }
  if (system(script.c_str()) != 0) return 1;
  auto all = mssidTableNew(getRadioNum() * getMssidNumPerRadio());
  swMssidGetTable(getRadioNum(), all.get());
  auto table = mssidStaTableNew(getRadioMaxSta() * getRadioNum());
  auto work = mssidStaTableNew(ADWLAN_ASSOC_MAX);
  const int reps = 20;
  const auto t2 = Clock::now();
  for (int i = 0; i < reps; ++i) swMssidGetStaTable(table.get());
  const double full = secondsSince(t2);
  const auto t3 = Clock::now();
  for (int i = 0; i < reps; ++i)
    for (int k = 0; k < all->count; ++k)
      adWlanStationListGet(all->row[k].bssif, &work->count, {work->row, static_cast<size_t>(ADWLAN_ASSOC_MAX)});
  const double alone = secondsSince(t3);
  printf("station table: %d SSIDs, %u rows (%d stations) x%d in %.3f s; adapter calls alone %.3f s; ratio %.3f\n",
         all->count, table->count, made, reps, full, alone, full / alone);
  return 0;
}
