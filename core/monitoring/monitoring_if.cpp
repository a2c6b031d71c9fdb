// The 17-row interface table: the kernel's counters held as 64-bit values
// across 32-bit wraps, with per-SSID baselines, and the three group totals.
// One mutex guards the table; queries copy it out and let go at once.
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/notify_events.h"
#include "core/adapters/wlan/adwlan.h"
#include "core/monitoring/monitoring.h"
#include "core/monitoring/monitoring_priv.h"
#include "core/network/netif_sys.h"
#include "platform/rt/notify.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

namespace {

// Turns the kernel's interface counters into totals that keep growing when a 32-bit counter wraps.
// swMonitoringInterfaceRefresh parses the text and store folds each reading into the row's raw
// value, wrap count and baseline. Queries work on a copy of the table and return either the full
// totals or, for the SSID view, the growth since the baseline; group totals are sums of such
// queries. SSID events decide when a baseline moves and when it stands still.
// swMonitoringInterfaceInit has to run first, since without the mutex refreshes do nothing and
// queries fail.
constexpr int kCounters = 8;

struct MonitoringIfEntry {
  char name[16];
  uint64_t raw[kCounters];
  // Counts how often a reading was lower than the one before; value() uses it as the upper 32 bits
  // of the total.
  uint64_t wraps[kCounters];
  uint32_t reset;  // while 1 the baselines follow the counters
  uint64_t baseline[kCounters];
};
using IfTable = std::array<MonitoringIfEntry, MONITORING_IF_ROWS>;

// The list must fill the array: a missing name would compile and leave a null pointer for
// freshTable to print. Names may have at most 15 characters.
constexpr std::array<const char*, MONITORING_IF_ROWS> kIfNames = {
    "eth0", "eth1", "wl0.1", "wl0.2", "wl0.3", "wl0.4", "wl0.5", "wl0.6", "wl0.7",
    "eth2", "wl1.1", "wl1.2", "wl1.3", "wl1.4", "wl1.5", "wl1.6", "wl1.7"};

struct MonitoringIfNamePair {
  char group[16];
  char ifname[16];
};
constexpr std::array<MonitoringIfNamePair, 3> kDefaultPairs = {{{"LAN", "eth0"}, {"WIFI0", "eth1"}, {"WIFI1", "eth2"}}};

pal_mutex_t gIfMutex = nullptr;  // "swMonitoringInterface_mutex"
IfTable gIf{};
std::array<MonitoringIfNamePair, 3> gPairs = kDefaultPairs;  // written at init only

IfTable freshTable() {
  IfTable t{};
  for (size_t i = 0; i < t.size(); ++i) snprintf(t[i].name, sizeof t[i].name, "%s", kIfNames[i]);
  return t;
}

uint64_t value(const MonitoringIfEntry& e, int k) {
  // With raw 100 and one wrap the total is 4294967396. The mask keeps the product within 64 bits.
  return e.raw[k] + (e.wraps[k] & 0xFFFFFFFFu) * (uint64_t{1} << 32);
}

// Fields are filled by position, so the struct's field order and the index order of parseCounters
// must stay the same.
InterfaceCounters toCounters(const uint64_t (&v)[kCounters]) {
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

// The eight counters after "name:": rx bytes, packets, errs, drop, then four
// columns skipped, then tx bytes, packets, errs, drop.
void parseCounters(const char* p, uint64_t (&out)[kCounters]) {
  // Parsing stops at the first column that is not a number; the zeros set here stand for the rest.
  uint64_t col[12] = {};
  for (uint64_t& x : col) {
    char* end = nullptr;
    x = strtoull(p, &end, 10);
    if (end == p) break;
    p = end;
  }
  for (int k = 0; k < 4; ++k) out[k] = col[k], out[4 + k] = col[8 + k];
}

// The pointer leads into t itself, so for gIf it may be used only while the mutex is held.
MonitoringIfEntry* rowOf(IfTable& t, const char* name) {
  for (auto& e : t)
    if (strncmp(e.name, name, sizeof e.name) == 0) return &e;
  return nullptr;
}

void store(MonitoringIfEntry& e, const uint64_t (&now)[kCounters]) {
  for (int k = 0; k < kCounters; ++k) {
    // The comparison needs the previous reading, so it comes before the overwrite. A step from
    // 4294967000 to 200 adds one wrap and gives 4294967496.
    if (e.raw[k] > now[k]) ++e.wraps[k];
    e.raw[k] = now[k];
    // Runs after raw and wraps are both updated; the baseline then equals the new total and the
    // SSID view stays at 0.
    if (e.reset == 1) e.baseline[k] = value(e, k);
  }
}

// One table copy taken under the lock; false without the mutex.
bool copyTable(IfTable& out) {
  if (gIfMutex == nullptr) return false;
  PalMutexHold hold(gIfMutex);
  out = gIf;
  return true;
}

int query(const char* name, InterfaceCounters* out, bool ssidView) {
  if (name == nullptr || out == nullptr) return -1;
  // The whole table, about 3.6 KB, is copied so that the search, the arithmetic and the debug
  // output run without the lock.
  auto copy = std::make_unique<IfTable>();
  if (!copyTable(*copy)) return -1;
  const MonitoringIfEntry* e = rowOf(*copy, name);
  if (e == nullptr) {
    if (ssidView) MON_DEBUG("respone ssid queriy %s not found", name);
    else MON_DEBUG("response of interface %s not found", name);
    return -1;
  }
  uint64_t v[kCounters];
  // The baseline is an earlier total of the same row, so with a baseline of 1000 and a total of
  // 1500 the SSID view gives 500.
  for (int k = 0; k < kCounters; ++k) v[k] = value(*e, k) - (ssidView ? e->baseline[k] : 0);
  if (ssidView) MON_DEBUG("respone ssid queriy %s found", name);
  else MON_DEBUG("response of interface %s found", name);
  *out = toCounters(v);
  return 0;
}

void add(InterfaceCounters& sum, const InterfaceCounters& c) {
  sum.rxBytes += c.rxBytes, sum.rxPackets += c.rxPackets, sum.rxErrors += c.rxErrors, sum.rxDropped += c.rxDropped;
  sum.txBytes += c.txBytes, sum.txPackets += c.txPackets, sum.txErrors += c.txErrors, sum.txDropped += c.txDropped;
}

int radioIdOfIndex(int i) {
  // With one 2.4 GHz radio, index 0 gives 0x20 and index 1 gives 0x50.
  const int n2g = getRadioNum2g();
  return i < n2g ? (0x20 | i) : (0x50 | (i - n2g));
}

}  // namespace

int swMonitoringInterfaceInit() {
  if (gIfMutex == nullptr) {
    gIfMutex = pal_mutex_create("swMonitoringInterface_mutex");
    if (gIfMutex == nullptr) return -1;
  }
  // Registered after the mutex exists, because the handler drops events while there is none.
  notify_reg(NOTIFY_WLAN_SSID, l_swMssidChange, 10);
  if (getRadioNum() != 2) {
    std::printf("FIXME namepair array********************************\n");
    return 0;
  }
  for (int i = 0; i < 2; ++i) {
    const char* name = adWlanRadioIndexToName(radioIdOfIndex(i));
    MON_DEBUG("index=%d name=%s", i, name ? name : "");
    // Slot 0 is the LAN pair and stays as it is; a radio without a name keeps its default
    // interface.
    if (name != nullptr) snprintf(gPairs[static_cast<size_t>(i) + 1].ifname, sizeof gPairs[0].ifname, "%s", name);
  }
  return 0;
}

void swMonitoringInterfaceRefresh() {
  if (gIfMutex == nullptr) return;
  // One read of the file gives what a read per row would: rows are matched by
  // their exact name before ':' ("wl0.1" must not take "xwl0.1"'s line).
  FILE* f = fopen(monitoringProcPath("net/dev").c_str(), "re");
  if (f == nullptr) return;
  PalMutexHold hold(gIfMutex);
  std::array<bool, MONITORING_IF_ROWS> seen{};
  char line[512];
  while (fgets(line, sizeof line, f) != nullptr) {
    char name[SYS_IFNAME_MAX];
    if (!sys_procnetdev_line_name(line, name)) continue;
    for (size_t i = 0; i < gIf.size(); ++i) {
      if (seen[i] || strncmp(gIf[i].name, name, sizeof gIf[i].name) != 0 || strlen(name) >= sizeof gIf[i].name) continue;
      uint64_t now[kCounters];
      // Adding 1 to the result relies on sys_procnetdev_line_name having accepted only lines with
      // a colon.
      parseCounters(strchr(line, ':') + 1, now);
      store(gIf[i], now);
      seen[i] = true;  // the first matching line counts
    }
  }
  fclose(f);
}

int _getDevStaticRespone(const char* name, InterfaceCounters* out) { return query(name, out, false); }
int _getDevStaticSSID(const char* name, InterfaceCounters* out) { return query(name, out, true); }

int monitoringIfGroupCounters(const char* group, InterfaceCounters* out) {
  if (group == nullptr || out == nullptr) return -1;
  const MonitoringIfNamePair* pair = nullptr;
  for (const auto& p : gPairs)
    if (strncmp(p.group, group, sizeof p.group) == 0) pair = &p;
  if (pair == nullptr) return -1;
  InterfaceCounters sum{}, c{};
  if (_getDevStaticRespone(pair->ifname, &c) == 0) sum = c;
  if (strstr(pair->group, "WIFI") != nullptr) {
    const char* digit = strpbrk(pair->ifname, "0123456789");
    // The digit is one above the radio number in the virtual names: "eth1" leads to wl0.1, wl0.2
    // and on, "eth2" to wl1.1 and on. Names without a table row add nothing.
    const int n = digit ? atoi(digit) : 0;
    for (int k = 1; k < getMssidNumPerRadio(); ++k) {
      char vap[32];
      snprintf(vap, sizeof vap, "wl%d.%d", n - 1, k);
      if (_getDevStaticRespone(vap, &c) == 0) add(sum, c);
    }
  }
  *out = sum;
  return 0;
}

void l_swMssidChange(void* payload, int len) {
  if (payload == nullptr || len < static_cast<int>(sizeof(WlanSsidEvent)) || gIfMutex == nullptr) return;
  WlanSsidEvent ev;
  memcpy(&ev, payload, sizeof ev);
  char bss[sizeof ev.bssif + 1] = {};
  memcpy(bss, ev.bssif, sizeof ev.bssif);
  PalMutexHold hold(gIfMutex);
  MonitoringIfEntry* e = rowOf(gIf, bss);
  if (e == nullptr) return;
  switch (ev.type) {
    // Clearing reset freezes the baseline at its last value, so a new SSID counts from there and
    // not from the interface's whole total.
    case NOTIFY_WLAN_SSID_ADD: MON_DEBUG("add %s", bss); e->reset = 0; break;
    case NOTIFY_WLAN_SSID_CHANGE: MON_DEBUG("mod %s", bss); e->reset = 0; break;
    case NOTIFY_WLAN_SSID_DELETE:
      MON_DEBUG("del %s", bss);
      e->reset = 1;
      // The SSID view reads 0 at once, not only from the next refresh.
      for (int k = 0; k < kCounters; ++k) e->baseline[k] = value(*e, k);
      break;
    default: break;
  }
}

void monitoringIfReset() {
  if (gIfMutex != nullptr) {
    PalMutexHold hold(gIfMutex);
    gIf = freshTable();
  } else {
    gIf = freshTable();
  }
  // This also drops the interface names found at init; they return only when
  // swMonitoringInterfaceInit runs again.
  gPairs = kDefaultPairs;
}

namespace {
// The row names are in place before the first refresh.
const bool kNamed = (gIf = freshTable(), true);
}  // namespace
