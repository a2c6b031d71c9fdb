// The MAC filter against its floors, measured in the same run inside a device:
//  - adding and deleting one address of a 500-address list bound to 16 SSIDs:
//    wall time and programs started, next to as many posix_spawn and wait of
//    /bin/true;
//  - the web's address reply of that list next to an empty IMI call.
// apdev run --build BUILD --fresh -- bench_wireless_macfilter [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/wireless/spawn_floor.h"
#include "core/network/netif_ops.h"
#include "core/wireless/macfilter.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"
#include "core/wireless/region.h"
#include "platform/rt/eval.h"
#include "platform/rt/profile.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string gReply;
const char kKey = 0;
void capture(const void* key, const char* text) {
  if (key == &kKey) gReply += text;
}
int emptyName(imi_conn_env*, imi_param_t*) { return 0; }

double callMillis(const char* name, imi_param_t* params, int calls) {
  imi_add_conn_env(0, &kKey);
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    gReply.clear();
    imi_execute(&kKey, 0, IMI_PROC_CORE, name, params);
  }
  const double ms = benchwl::millisSince(start);
  imi_delete_conn_env(0, &kKey);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ap_in_device()) {
    fprintf(stderr, "bench_wireless_macfilter: run it inside a device (apdev run)\n");
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  setenv("AP_MSSID_AUTH_WAIT_MS", "0", 1);  // the SSIDs are the setting, not the measure
  if (imi_process_init([] { imi_function_register(1, "bench_empty", emptyName); }, capture, IMI_PROC_CORE) != 0 ||
      swRegionInit() != 0 || swRadioModuleInit() != 0 || swNetifInit() != 0 || mssidModuleInit() != 0 ||
      swMacFilterInit() != 0)
    return 1;

  // 16 SSIDs, 8 a radio, each bound to the list, filtering on.
  const int perRadio = std::min(8, static_cast<int>(getMssidNumPerRadio()));
  int ssids = 0;
  for (uint8_t radio : {uint8_t{0x20}, uint8_t{0x50}}) {
    for (int i = 0; i < perRadio; ++i) {
      MssidConfig s{};
      s.radioID = radio;
      snprintf(s.essid, sizeof s.essid, "bench%02x%d", radio, i);
      swMssidConfigSetDefault(&s);
      if (swMssidAddConfig(&s) == 0) ++ssids;
    }
  }
  int32_t listId = 0;
  if (swMacListAdd(&listId, "bench") != 0) return 1;
  // 499 addresses: the one added in each round makes the list full.
  for (int i = 0; i < MACFILTER_ADDR_MAX - 1; ++i) {
    MacFilterEntry e{};
    e.listId = listId;
    const uint8_t mac[6] = {0x02, 0, 0, 0x10, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    std::copy(mac, mac + 6, e.mac);
    if (swMacListAddMacAddress(&e) != 0) return 1;
  }
  for (const MacFilterAssoc& a : swMacFilterSnapshot().assocs) {
    MacFilterAssoc b = a;
    snprintf(b.listName, sizeof b.listName, "bench");
    b.action = 0;
    swMacListBandVap(&b);
  }
  swMacFilterSetEnable(1);

  // Add and delete one address, `rounds` times.
  const size_t before = benchwl::commandLog().size();
  const auto t0 = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    MacFilterEntry e{};
    e.listId = listId;
    const uint8_t mac[6] = {0x02, 0, 0, 0x20, 0, static_cast<uint8_t>(r)};
    std::copy(mac, mac + 6, e.mac);
    if (swMacListAddMacAddress(&e) != 0) return 1;
    MacFilterEntry gone{};
    gone.id = e.id;
    if (swMacListDelMacAddress(&gone) != 0) return 1;
  }
  const double opsMs = benchwl::millisSince(t0);
  const auto log = benchwl::commandLog();
  const std::vector<std::string> lines(log.begin() + static_cast<long>(std::min(before, log.size())), log.end());
  const size_t started = lines.size();
  const double floorMs = benchwl::spawnTrue(started);
  const double programsMs = benchwl::replay(lines);
  printf("add+delete of one address, 500-address list bound to %d SSIDs, %d rounds: %.1f ms, %zu programs; "
         "%zu spawns of /bin/true: %.1f ms (ratio %.2f); the same programs run by themselves: %.1f ms (ratio %.2f)\n",
         ssids, rounds, opsMs, started, started, floorMs, floorMs > 0 ? opsMs / floorMs : 0.0, programsMs,
         programsMs > 0 ? opsMs / programsMs : 0.0);

  // The web's address reply of 500 addresses next to an empty call.
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_str(&p, "macListName", "bench");
  const int calls = 50 * rounds;
  const double replyMs = callMillis("imi_HttpMacFilterGetMacAddr", &p, calls);
  const size_t replyBytes = gReply.size();
  const double emptyMs = callMillis("bench_empty", nullptr, calls);
  printf("web address reply of 500 addresses (%zu bytes), %d calls: %.1f ms; empty IMI call: %.1f ms; ratio %.1f\n",
         replyBytes, calls, replyMs, emptyMs, emptyMs > 0 ? replyMs / emptyMs : 0.0);
  return 0;
}
