// The boot replay of SSID blocks against a trivial handler, inside a device
// (apdev run --build BUILD --fresh -- bench_wireless_mssid_replay [ROUNDS]):
// 16 SSID blocks of a dozen lines each (the SSIDs stay disabled, so no radio
// restarts), replayed through the CLI server into the SSID handlers, next to
// as many lines of a handler that only counts them, in the same run. Each
// replay is timed after a first one, so both find their connections open.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/cliserver_start.h"
#include "bench/support/replay_config.h"
#include "core/framework/config_file.h"
#include "core/framework/core_start.h"
#include "core/network/netif_ops.h"
#include "core/wireless/bandwidth.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/eval.h"
#include "platform/rt/profile.h"

extern char** environ;

namespace {

std::atomic<int> gCalls{0};

int benchSet(imi_conn_env*, imi_param_t*) {
  gCalls.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

using Clock = std::chrono::steady_clock;

// Seconds of the fastest of `rounds` replays of the saved file; `reset` runs before each.
template <class Reset>
double bestReplay(int rounds, Reset&& reset) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    reset();
    const auto t0 = Clock::now();
    usrParseConfig();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ap_in_device()) {
    std::fprintf(stderr, "bench_wireless_mssid_replay: run it inside a device (apdev run --fresh -- ...)\n");
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  setenv("AP_MSSID_AUTH_WAIT_MS", "0", 1);
  char root[] = "/tmp/bench_mssid_XXXXXX";
  if (!mkdtemp(root)) return 1;
  ucConfigSetRootForTest(root);
  std::system((std::string("mkdir -p ") + root + "/mnt/rwfs/data/conf").c_str());
  ucCfgMutexInit();
  if (imi_process_init([] { imi_function_register(1, "imi_bench_set", benchSet); }, nullptr, IMI_PROC_CORE) != 0)
    return 1;
  if (swRegionInit() != 0 || swRadioModuleInit() != 0 || swNetifInit() != 0 || mssidModuleInit() != 0 ||
      swBandWidthCtrlInit() != 0)
    return 1;

  const pid_t cli = benchStartCliServer(CLISERVER_BIN, CLI_CMD_DIRS);
  if (cli < 0) return 1;
  benchWaitCliServer();

  // 16 blocks: 8 SSIDs a radio, a dozen lines each with the "#" that ends it.
  std::string ssids;
  int settingLines = 0;
  for (int i = 0; i < 16; ++i) {
    const char* port = i < 8 ? "1/0/1" : "1/1/1";
    ssids += "ssid \"bench" + std::to_string(i) + "\" dot11radio " + port + "\r\n";
    const std::string lines[] = {"hide-ssid", "vlan " + std::to_string(10 + i), "portal enable",
                                 "client-isolation enable", "bandwidth enable up 2000 down 4000", "no hide-ssid",
                                 "portal disable",
                                 "security wpa-psk version wpa2 encryption aes \"bench pass\" gtk-rekey 0",
                                 "status disable"};
    for (const std::string& l : lines) ssids += l + "\r\n";
    ssids += "description bench\r\n#\r\n";
    settingLines += 12;
  }
  std::string trivial;
  for (int i = 0; i < settingLines; ++i) trivial += "bench value " + std::to_string(i) + "\r\n";

  benchWriteConfig(root, ssids);
  const double ssidTime = bestReplay(rounds, [] { swMssidClearCfg(); });
  MssidTablePtr<MssidTable> table = mssidTableNew(getMssidNumPerRadio() * getRadioNum());
  bool complete = table && swMssidGetTable(getRadioNum(), table.get()) == 0 && table->count == 16;
  // Every block's settings were applied, not refused on the way.
  for (int i = 0; complete && i < table->count; ++i) {
    const MssidConfig& s = table->row[i];
    complete = s.vlan >= 10 && s.rateLimit == 1 && s.security.authType == MSSID_AUTH_PSK &&
               strcmp(s.description, "bench") == 0;
    if (!complete)
      std::printf("%.32s: vlan %u rate limit %u security %u description \"%.32s\"\n", s.essid, s.vlan, s.rateLimit,
                  s.security.authType, s.description);
  }
  benchWriteConfig(root, trivial);
  const double trivialTime = bestReplay(rounds, [] { gCalls = 0; });
  const bool reached = gCalls.load() == settingLines;

  const double ssidRate = settingLines / ssidTime, trivialRate = settingLines / trivialTime;
  std::printf("replay of 16 SSID blocks, %d setting lines (best of %d): %.0f lines/s\n", settingLines, rounds,
              ssidRate);
  std::printf("the same number of trivial lines: %.0f lines/s\n", trivialRate);
  std::printf("ratio %.2f (aim at least 0.5)%s\n", ssidRate / trivialRate,
              complete && reached ? "" : "  [not every line reached its handler]");
  std::fflush(stdout);
  kill(cli, SIGTERM);
  waitpid(cli, nullptr, 0);
  std::system((std::string("rm -rf ") + root).c_str());
  return complete && reached ? 0 : 1;
}
