// Rogue-AP detection on the host, each next to its floor in the same run:
// 1. the view rebuild (256 BSSIDs heard against 128 trusted) and the
//    controller's rogue list of 100 entries with GBK SSIDs converted and
//    printed, next to printing the same document with ASCII SSIDs and no
//    conversion (aim: within 1.3x);
// 2. a scan request through IMI while a survey runs, next to an empty IMI
//    call (aim: within 2x; a request never waits for the survey).
//   bench_rogueap [rounds, default 7]
#include <cjson/cJSON.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/monitoring/rogueap.h"
#include "platform/imi/imi.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog_sink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kProc = 51;
constexpr int kListsPerRound = 200;
constexpr int kCallsPerRound = 2000;

std::atomic<bool> gHold{false};
std::atomic<bool> gInSurvey{false};

// 256 neighbours with 16-character Chinese SSIDs (32 GBK octets).
void survey(RogueApTable* out) {
  gInSurvey = true;
  while (gHold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  gInSurvey = false;
  out->count = ROGUEAP_SLOTS;
  for (uint32_t i = 0; i < ROGUEAP_SLOTS; ++i) {
    RogueApScanEntry& e = out->entries[i];
    e = RogueApScanEntry{};
    const uint8_t m[6] = {0x02, 0x10, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    std::memcpy(e.bssid, m, 6);
    for (int k = 0; k < 32; k += 2) {
      e.ssid[k] = static_cast<char>(0xB0 + (i + k) % 0x40);
      e.ssid[k + 1] = static_cast<char>(0xA1 + k);
    }
    e.channel = 36;
    e.beaconInterval = 100;
    e.rssi = -50;
    e.noise = -95;
    e.security = 3;
  }
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void printFree(cJSON* doc) {
  char* text = cJSON_Print(doc);
  if (!text) std::exit(1);
  cJSON_free(text);
  cJSON_Delete(doc);
}

void listWithConversion() {
  rogueApMarkViewsStale();
  auto t = std::make_unique<RogueApTable>();
  if (swRogueApDetect_getRATable(t.get()) != 0) std::exit(1);
  cJSON* doc = rogueApRogueJson(*t, true);
  if (!doc) std::exit(1);
  printFree(doc);
}

// The same document, SSIDs as plain ASCII of the same byte length, no view work.
void listFloor(const RogueApTable& t) {
  cJSON* arr = cJSON_CreateArray();
  for (uint32_t i = 0; i < std::min<uint32_t>(t.count, 100); ++i) {
    const RogueApScanEntry& e = t.entries[i];
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", e.bssid[0], e.bssid[1], e.bssid[2], e.bssid[3],
                  e.bssid[4], e.bssid[5]);
    cJSON* o = cJSON_CreateObject();
    cJSON_AddItemToArray(arr, o);
    cJSON_AddStringToObject(o, "mac", mac);
    cJSON_AddStringToObject(o, "ssid", "ascii-ssid-of-48-bytes-like-sixteen-chinese-ch");
    cJSON_AddNumberToObject(o, "channel", e.channel);
    cJSON_AddNumberToObject(o, "securityMode", e.security);
    cJSON_AddNumberToObject(o, "beaconInterval", e.beaconInterval);
    cJSON_AddNumberToObject(o, "signal", static_cast<double>(e.rssi) - e.noise);
  }
  printFree(arr);
}

int empty(imi_conn_env*, imi_param_t*) { return 0; }
int scanSet(imi_conn_env*, imi_param_t*) { return swRogueApDetect_VACScan(); }

int gKey;
double callMs(const char* name, int calls) {
  const auto t = Clock::now();
  for (int i = 0; i < calls; ++i) {
    imi_param_t p;
    imi_param_clear(&p);
    if (imi_execute(&gKey, 0, kProc, name, &p) != 0) {
      std::fprintf(stderr, "%s failed\n", name);
      std::exit(1);
    }
  }
  return msSince(t) / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  syslogSetSink([](const SyslogEntry&) {});
  char dir[] = "/tmp/rogueap_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("AP_IMI_DIR", (std::string(dir) + "/imi").c_str(), 1);
  if (imi_process_init(
          [] {
            imi_function_register(1, "bench_empty", empty);
            imi_function_register(1, "bench_scan", scanSet);
          },
          nullptr, kProc) != 0)
    return 1;
  imi_add_conn_env(0, &gKey);

  rogueApSetSurveyForTest(survey);
  if (rogueApEngineStart() != 0) return 1;
  swRogueApDetect_setStatus(1);
  const int trusted = std::min(getTrustedAPMaxNum(), 128);
  // Half of the trusted BSSIDs are heard, half not.
  for (int i = 0; i < trusted; ++i) {
    const uint8_t m[6] = {0x02, static_cast<uint8_t>(i % 2 ? 0x10 : 0x20), 0, 0, 0, static_cast<uint8_t>(2 * i)};
    ucRogueApDetect_addEntry(m);
  }
  swRogueApDetect_VACScan();
  int32_t state = 0;
  for (int i = 0; i < 100000 && state != 2; ++i) {
    swRogueApDetect_getScanState(&state);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto t = std::make_unique<RogueApTable>();
  swRogueApDetect_getRATable(t.get());
  if (state != 2 || t->count == 0) return 1;

  double best = 1e30, bestFloor = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto s = Clock::now();
    for (int i = 0; i < kListsPerRound; ++i) listWithConversion();
    best = std::min(best, msSince(s) / kListsPerRound);
    s = Clock::now();
    for (int i = 0; i < kListsPerRound; ++i) listFloor(*t);
    bestFloor = std::min(bestFloor, msSince(s) / kListsPerRound);
  }
  std::printf("rogue list (rebuild %u heard x %d trusted, 100 GBK entries)  %8.4f ms  floor %8.4f ms  ratio %.2f\n",
              ROGUEAP_SLOTS, trusted, best, bestFloor, best / bestFloor);

  // Requests while a survey is held open.
  gHold = true;
  swRogueApDetect_VACScan();
  while (!gInSurvey.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double bestScan = 1e30, bestEmpty = 1e30;
  for (int r = 0; r < rounds; ++r) {
    bestEmpty = std::min(bestEmpty, callMs("bench_empty", kCallsPerRound));
    bestScan = std::min(bestScan, callMs("bench_scan", kCallsPerRound));
  }
  gHold = false;
  std::printf("scan request during a survey  %8.4f ms  empty IMI call %8.4f ms  ratio %.2f\n", bestScan, bestEmpty,
              bestScan / bestEmpty);
  std::fflush(stdout);
  _exit(0);
}
