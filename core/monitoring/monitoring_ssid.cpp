// SSID statistics (the item table, the 5 GHz flag of event 40) and the
// identity texts the monitor pages and the controller show.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "common/notify_events.h"
#include "core/monitoring/monitoring.h"
#include "core/monitoring/monitoring_priv.h"
#include "core/system/sys_manage.h"
#include "core/system/sys_time.h"
#include "core/wireless/macfilter.h"
#include "platform/rt/notify.h"
#include "platform/rt/profile.h"

namespace {

// Written by the radio notification and read by the handler threads that build the list, hence
// atomic. It starts at 1, so 5 GHz rows are listed until an event turns them off.
std::atomic<uint32_t> g5gUsable{1};

int ssidRows() { return getMssidNumPerRadio() * getRadioNum(); }

// Handlers run in parallel (one thread per connection): each thread rebuilds
// and reads a table of its own, allocated at its first call.
struct SsidTables {
  std::vector<MonitoringSsidItem> items;
  MssidTablePtr<MssidStatusTable> status;
};
// Null means the allocation failed; status stays empty, so the thread's next call tries again.
// Once made, the tables are reused until the thread ends.
SsidTables* threadTables() {
  thread_local SsidTables t;
  if (!t.status) {
    t.status = mssidStatusTableNew(ssidRows());
    if (!t.status) return nullptr;
    t.items.assign(static_cast<size_t>(ssidRows()), MonitoringSsidItem{});
  }
  return &t;
}

// The band sits above the low 12 bits of the id: 0x5003 gives 5, 0x2001 gives 2.
uint32_t bandCode(uint16_t vapID) { return vapID >> 12; }

}  // namespace

int monitoringSsidInit() {
  notify_reg(NOTIFY_WLAN_RADIO_CHANGE, l_monitoringRecvRadioNotify, 10);
  // This makes the tables of the starting thread only; handler threads make theirs when they first
  // ask for the list.
  return threadTables() != nullptr ? 0 : -1;
}

void l_monitoringRecvRadioNotify(void* payload, int len) {
  if (payload == nullptr || len < static_cast<int>(sizeof(uint32_t))) return;
  uint32_t type;
  // Copied out because the payload pointer need not be aligned for a uint32_t.
  memcpy(&type, payload, sizeof type);
  if (type == BAND_SUPPORTED) g5gUsable.store(1);
  else if (type == BAND_UNSUPPORTED) g5gUsable.store(0);
}

// On success *items points into the calling thread's own table: the caller must not free it, and
// the next call on the same thread overwrites it. On -1 neither output is written.
int monitoringSsidListGet(MonitoringSsidItem** items, uint32_t* count) {
  SsidTables* t = threadTables();
  if (items == nullptr || count == nullptr || t == nullptr) return -1;
  const int rows = ssidRows();
  std::fill(t->items.begin(), t->items.end(), MonitoringSsidItem{});
  memset(t->status.get(), 0, sizeof(MssidStatusTable) + sizeof(MssidStatusRecord) * static_cast<size_t>(rows));
  if (monitoringStatusTable(t->status.get()) != 0) return -1;
  uint32_t n = 0;
  // The source's count is capped at the rows there is room for.
  const uint32_t total = std::min<uint32_t>(t->status->count, static_cast<uint32_t>(rows));
  for (uint32_t i = 0; i < total; ++i) {
    const MssidStatusRecord& r = t->status->row[i];
    const uint32_t band = bandCode(r.cfg.vapID);
    // With the flag at 0 only band 2 passes. n moves on for kept rows only, so records of bands 2,
    // 5, 2 become items 0 and 1 without a gap.
    if (g5gUsable.load() != 1 && band != 2) continue;
    MonitoringSsidItem& it = t->items[n++];
    it.band = band == 2 ? 0 : 1;
    // The precision stops the read after 32 bytes, so an SSID filling its field needs no
    // terminator.
    snprintf(it.name, sizeof it.name, "%.32s", r.cfg.essid);
    it.key = r.cfg.key;
    it.staNum = r.staNum;
    it.security = r.cfg.security.authType;
    it.vlan = r.cfg.vlan;
    it.broadcast = r.cfg.broadcast;
    it.portal = r.cfg.portal;
    it.isolation = r.cfg.isolation;
    // The extra zero byte ends the name even when it fills the whole field.
    char bss[sizeof r.cfg.bssif + 1] = {};
    memcpy(bss, r.cfg.bssif, sizeof r.cfg.bssif);
    it.macFilterBound = swMacFilterIfnameIsFiltered(bss) == 1 ? 1 : 0;
    InterfaceCounters c{};
    // What the interface sends is the clients' download, so tx goes to down and rx to up. If the
    // read fails, both keep their reset values.
    if (_getDevStaticSSID(bss, &c) == 0) it.downBytes = c.txBytes, it.upBytes = c.rxBytes;
  }
  *items = t->items.data();
  *count = n;
  return 0;
}

// out must hold 18 bytes: 17 characters and the terminator.
int monitoringGetApMacStr(char* out) {
  unsigned char mac[6];
  if (out == nullptr || !configResultIsSuccess(swSysGetDefaultMac(mac))) return -1;
  snprintf(out, 18, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return 0;
}

// Sums the stations of all bands, whatever the 5 GHz flag says. It uses a table of its own, so a
// list the thread got from monitoringSsidListGet stays intact.
int monitoringGetTotalStaNum(uint32_t* out) {
  if (out == nullptr) return -1;
  auto status = mssidStatusTableNew(ssidRows());
  if (!status || monitoringStatusTable(status.get()) != 0) return -1;
  uint32_t sum = 0;
  const uint32_t total = std::min<uint32_t>(status->count, static_cast<uint32_t>(ssidRows()));
  for (uint32_t i = 0; i < total; ++i) sum += status->row[i].staNum;
  *out = sum;
  return 0;
}

int monitoringGetSysTimeText(char* out) {
  struct tm t{};
  if (out == nullptr || !configResultIsSuccess(swSysTimeGetLocalTime(&t))) return -1;
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0.
  snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
           t.tm_min, t.tm_sec);
  snprintf(out, 32, "%.31s", text);
  return 0;
}

// 90061 seconds give "1 days 01:01:01". The 17 characters that fit are enough up to 999 days; a
// longer text is cut at its end.
void monitoringDurationText(uint32_t s, char out[18]) {
  char text[40];
  snprintf(text, sizeof text, "%u days %02u:%02u:%02u", s / 86400, s / 3600 % 24, s / 60 % 60, s % 60);
  snprintf(out, 18, "%.17s", text);
}

// Same layout as monitoringDurationText, but out must hold 32 bytes.
int monitoringGetUptimeText(char* out) {
  struct sysinfo info{};
  if (out == nullptr || monitoringSysinfo(&info) != 0) return -1;
  const auto s = static_cast<unsigned long>(info.uptime);
  snprintf(out, 32, "%lu days %02lu:%02lu:%02lu", s / 86400, s / 3600 % 24, s / 60 % 60, s % 60);
  return 0;
}

int monitoringGetFirmwareVersion(char* out) {
  if (out == nullptr || !configResultIsSuccess(swSysGetSoftVersion(out))) return -1;
  return 0;
}

const char* monitoringGetWorkMode() { return "standalone"; }
const char* monitoringGetNewMode() { return "accessPoint"; }

void monitoringSsidReset() { g5gUsable.store(1); }
