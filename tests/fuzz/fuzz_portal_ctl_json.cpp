// The controller's three JSON objects (settings, free rule, authorised
// client) from any bytes. A refused object changes nothing; an accepted one
// leaves a record whose every text fits its configuration line and whose
// numbers lie in the ranges the replay takes back.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/access/portal.h"
#include "core/access/portal_cli.h"
#include "core/monitoring/monitoring.h"
#include "platform/rt/helpers.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}
template <size_t N>
bool fitsLine(const char (&t)[N]) {
  return strnlen(t, N) <= N - 2;
}

// One station of a portal SSID, so client objects reach the client table.
int oneStation(MssidStaTable* t) {
  t->count = 1;
  t->row[0] = MssidStaRecord{};
  str2ether("02:00:00:00:00:01", t->row[0].mac);
  std::strcpy(t->row[0].essid, "guest");
  std::strcpy(t->row[0].ifname, "wl0.1");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    monitoringSetStaSourceForTest(oneStation);
    monitoringInitTablesForTest();
    return swPortalInit() == 0;
  }();
  check(started);
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  cJSON* j = cJSON_Parse(text.c_str());
  if (!j) return 0;
  switch (data[0] % 3) {
    case 0: {
      PortalCfg c;
      if (l_CsJson2PortalCfg(j, &c) == 0) {
        check(fitsLine(c.password) && fitsLine(c.radiusSecret) && fitsLine(c.redirectUrl) && fitsLine(c.title) &&
              fitsLine(c.useTerm) && fitsLine(c.externalUrl));
        check(c.authType >= 1 && c.authType <= 5 && c.timeoutType >= 1 && c.timeoutType <= 5);
        check(c.timeoutDays <= 29 && c.timeoutHours <= 23 && c.timeoutMinutes <= 59 && c.radiusPort <= 65535);
      }
      break;
    }
    case 1: {
      PortalFreeRuleTable before, after;
      swPortalGetFreeRuleTable(&before);
      PortalFreeRule r;
      if (l_portal_buildFreeAuthEntry(j, &r)) {
        check(r.name[0] && fitsLine(r.name) && r.dstPort <= 65535 && r.srcPrefix <= 32 && r.dstPrefix <= 32);
        uint8_t mac[6];
        check(r.srcMac[0] == 0 || (std::strlen(r.srcMac) == 17 && portalMacTextParse(r.srcMac, mac)));
      }
      if (l_handlePortalFreeRuleOneItem(j) != 0) {
        swPortalGetFreeRuleTable(&after);
        check(std::memcmp(&before, &after, sizeof before) == 0);
      }
      swPortalGetFreeRuleTable(&after);
      check(after.count <= kPortalFreeRuleMax);
      if (after.count == kPortalFreeRuleMax) swPortalClearFreeRules();
      break;
    }
    default:
      l_handlePortalUserOneItem(j);
      break;
  }
  cJSON_Delete(j);
  return 0;
}
