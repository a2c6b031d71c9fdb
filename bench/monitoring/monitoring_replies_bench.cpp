// The client-list replies (web form A and the controller's form) and the SSID
// list, called by name through IMI in this process, with 256 clients and 16
// SSIDs, each next to its floor measured in the same run: the same document
// built and printed (formatted) with cJSON alone from ready values. Aim:
// within 1.5x of the floor, with "monitoringClient_mutex" (held while the
// list is copied) held for less than the floor's time.
//   bench_monitoring_replies [rounds, default 7]
#include <cjson/cJSON.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "bench/support/best_of.h"
#include "core/monitoring/monitoring_http.h"
#include "core/system/sys_manage.h"
#include "platform/imi/imi.h"
#include "platform/rt/profile.h"

namespace {

// Compares list replies fetched by name with the same kind of document built straight from cJSON.
// main fills gRows and gSsids, installs the functions that serve them as sources, adds matching
// DHCP rows and refreshes, so the client list is complete before any timing. callByName then runs
// a handler, whose text reaches countPrint and is only measured, while floorClients and floorSsids
// build their documents from the copied view and from gSsids.
constexpr uint32_t kStations = 256;
constexpr uint32_t kSsids = 16;
constexpr int kCallsPerRound = 50;

std::vector<MssidStaRecord> gRows;
std::vector<MssidStatusRecord> gSsids;
size_t gPrinted = 0;

int stations(MssidStaTable* t) {
  // Caps the rows at what the client table can take. gRows must be filled before the first
  // refresh, since copy_n reads n rows from it.
  const uint32_t n = std::min<uint32_t>(kStations, monitoringClientCapacity());
  t->count = n;
  std::copy_n(gRows.begin(), n, t->row);
  return 0;
}
int ssids(MssidStatusTable* t) {
  t->count = kSsids;
  std::copy(gSsids.begin(), gSsids.end(), t->row);
  return 0;
}
int notAuthed(const uint8_t*, const char*, const char*) { return 0; }
int noTime(const uint8_t*, const char*, const char*, uint32_t* s) { return *s = 0, 0; }
// Adds instead of assigning, so a reply printed in pieces counts in full; callByName zeroes the
// total before each call.
void countPrint(const void*, const char* text) { gPrinted += strlen(text); }
void registerNames() {
  monitoringRegisterHttpHandlers();
  monitoringRegisterKeltocsHandlers();
}

size_t callByName(const char* name) {
  static const int key = 0;
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "radioId", 0);
  gPrinted = 0;
  // The address of the static key identifies the connection. Each add is paired with a delete, so
  // repeated timing calls do not leave entries behind.
  imi_add_conn_env(0, &key);
  imi_execute(&key, 0, IMI_PROC_CORE, name, &p);
  imi_delete_conn_env(0, &key);
  return gPrinted;
}

// The floor: the document's nodes from ready texts and numbers, then the formatted print.
size_t floorClients(const std::vector<MonitoringClient>& v, const std::vector<const char*>& keys) {
  cJSON* arr = cJSON_CreateArray();
  for (const MonitoringClient& c : v) {
    cJSON* o = cJSON_CreateObject();
    // The array owns the object from here on, so the single cJSON_Delete at the end frees the
    // whole tree.
    cJSON_AddItemToArray(arr, o);
    const char* texts[] = {c.mac, c.ip, c.hostName, "office-ap-02-00-00-00-ab-cd", c.ssid, c.activeTime, c.band};
    size_t t = 0;
    // A leading '#' marks a number and is cut from the name, so "#SNR" is stored as "SNR". Other
    // keys take the texts by position, not by meaning: in zorKeys "rate" is the sixth text key and
    // gets activeTime, and "activeTime" gets band. Only the cost of the document counts here, not
    // its values.
    for (const char* k : keys) {
      if (k[0] == '#')
        cJSON_AddNumberToObject(o, k + 1, static_cast<double>(c.downBytes));
      else
        cJSON_AddStringToObject(o, k, texts[t++ % std::size(texts)]);
    }
  }
  char* text = cJSON_Print(arr);
  const size_t n = strlen(text);
  cJSON_free(text);
  cJSON_Delete(arr);
  return n;
}
size_t floorSsids() {
  cJSON* arr = cJSON_CreateArray();
  for (const MssidStatusRecord& s : gSsids) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddItemToArray(arr, o);
    cJSON_AddNumberToObject(o, "ssidKey", s.cfg.key);
    cJSON_AddStringToObject(o, "ssidName", s.cfg.essid);
    // Keys are grouped in short loops by value type, which keeps numbers and booleans interleaved
    // in a fixed order.
    for (const char* k : {"ssidVlan", "clientNum"}) cJSON_AddNumberToObject(o, k, 1);
    cJSON_AddBoolToObject(o, "brdCaseEn", true);
    for (const char* k : {"ssiBand", "securiy"}) cJSON_AddNumberToObject(o, k, 1);
    for (const char* k : {"portalEn", "macFilterEn", "isolation"}) cJSON_AddBoolToObject(o, k, false);
    for (const char* k : {"downTh", "upTh"}) cJSON_AddNumberToObject(o, k, 1e9);
  }
  char* text = cJSON_Print(arr);
  const size_t n = strlen(text);
  cJSON_free(text);
  cJSON_Delete(arr);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  char dir[] = "/tmp/bench-monreplies.XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  // Set before imi_process_init, so the variable is already in the environment when IMI starts.
  setenv("AP_IMI_DIR", (std::string(dir) + "/imi").c_str(), 1);
  if (imi_process_init(registerNames, countPrint, IMI_PROC_CORE) != 0 || ucSystemDescriInit() != 0) {
    fprintf(stderr, "bench_monitoring_replies: cannot start IMI or the system store\n");
    return 1;
  }
  for (uint32_t i = 0; i < kStations; ++i) {
    MssidStaRecord r{};
    const uint8_t mac[6] = {0x02, 0x33, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    memcpy(r.mac, mac, 6);
    // Clients spread evenly over the SSIDs: i = 17 gives office-1, wl0.1 and radioID 0x50, and
    // each SSID gets 16 of the 256.
    snprintf(r.essid, sizeof r.essid, "office-%u", i % kSsids);
    snprintf(r.ifname, sizeof r.ifname, "wl0.%u", i % 8);
    r.radioID = i % 2 ? 0x50 : 0x20;
    r.txRate = 866700;
    r.txBytes = r.rxBytes = 123456789012ull;
    r.assocSeconds = 86400 + i;
    gRows.push_back(r);
  }
  for (uint32_t i = 0; i < kSsids; ++i) {
    MssidStatusRecord s{};
    s.cfg.key = i + 1;
    // The first eight entries use 0x2000 and wl0, the rest 0x5000 and wl1: i = 9 gives vapID
    // 0x5009 and wl1.1.
    s.cfg.vapID = static_cast<uint16_t>((i < 8 ? 0x2000 : 0x5000) | i);
    snprintf(s.cfg.essid, sizeof s.cfg.essid, "office-%u", i);
    snprintf(s.cfg.bssif, sizeof s.cfg.bssif, "wl%u.%u", i / 8, i % 8);
    s.staNum = kStations / kSsids;
    gSsids.push_back(s);
  }
  monitoringSetStaSourceForTest(stations);
  monitoringSetStatusSourceForTest(ssids);
  monitoringSetPortalForTest(notAuthed, noTime);
  if (monitoringInitTablesForTest() != 0) return 1;
  for (uint32_t i = 0; i < kStations; ++i) {
    char mac[24];
    // Spells the same MAC as the station row with this index, so the refresh below can pair the
    // two: i = 17 gives 02-33-00-00-00-11.
    snprintf(mac, sizeof mac, "02-33-00-00-%02x-%02x", (i >> 8) & 0xFF, i & 0xFF);
    swMonitoringClientDhcpAdd(mac, 0x0A000000 + i, "host-name-of-a-laptop");
  }
  swMonitoringClientRefresh();
  std::vector<MonitoringClient> view(monitoringClientCapacity());
  uint32_t n = 0;
  swMonitoringClientListUnauthed(view.data(), &n);
  // Cut to the clients really listed, so the floor prints as many entries as there are clients.
  view.resize(n);

  const std::vector<const char*> webKeys = {"MAC", "IP", "DeviceName", "AccessPoint", "SSID", "#SNR",
                                            "#Rate", "#Down", "#Up", "ActiveTime", "Radio"};
  const std::vector<const char*> zorKeys = {"mac", "ip", "deviceName", "accessPoint", "ssid", "#radioId",
                                            "#snr", "#ccq", "rate", "#down", "#up", "activeTime"};
  // Gives the best time of one call in microseconds: 0.005 s for a batch of 50 calls becomes 100.
  auto per = [&](auto fn) { return bestSeconds(rounds, [&] { for (int i = 0; i < kCallsPerRound; ++i) fn(); }) / kCallsPerRound * 1e6; };
  const double hold = per([&] {
    uint32_t c = 0;
    // The time of the whole call stands for the time the mutex is held. It writes into view again,
    // now only n long, so the list must not have grown.
    swMonitoringClientListUnauthed(view.data(), &c);
  });
  // A wrong client count or an empty reply still lets the figures print, but makes the exit status
  // 1.
  bool ok = n == kStations;
  // std::tuple decays the literals to const char*, so both tuples have one type although their
  // strings differ in length; the braced list needs that.
  for (auto [what, name, keys] : {std::tuple{"web form A", "imi_http_monitorClientClientRpmHtmLoad", &webKeys},
                                  std::tuple{"controller form", "imi_keltocs_monitorClientClientRpmHtmLoad", &zorKeys}}) {
    // Copies: clang 14 (the test build's compiler) cannot capture a structured binding.
    const double floor = per([&, keys = keys] { floorClients(view, *keys); });
    size_t bytes = 0;
    const double reply = per([&, name = name] { bytes = callByName(name); });
    printf("%s: %u clients, %zu bytes, %.1f us, floor %.1f us, ratio %.2f (aim <= 1.50); "
           "monitoringClient_mutex held %.1f us (aim < floor)\n",
           what, n, bytes, reply, floor, reply / floor, hold);
    ok = ok && bytes > 0;
  }
  const double floor = per([] { floorSsids(); });
  size_t bytes = 0;
  const double reply = per([&] { bytes = callByName("imi_http_monitorSsidRpmHtmLoad"); });
  printf("SSID list: %u SSIDs, %zu bytes, %.1f us, floor %.1f us, ratio %.2f (aim <= 1.50)\n", kSsids, bytes, reply,
         floor, reply / floor);
  std::filesystem::remove_all(dir);
  return ok && bytes > 0 ? 0 : 1;
}
