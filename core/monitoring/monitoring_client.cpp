// The client side of monitoring: the station table copied from the SSID
// module every second with the DHCP-snooped addresses and names merged in,
// the DHCP table, the three client lists and the station lookup of the portal.
// Lock order: "monitoringClient_mutex" before the portal's table lock.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/monitoring/monitoring.h"
#include "core/monitoring/monitoring_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

namespace {

// Also the sign that the tables exist: it is created last during initialisation, and the entry
// points that use the tables give up while it is null.
pal_mutex_t gClientMutex = nullptr;  // "monitoringClient_mutex": both tables
MssidTablePtr<MssidStaTable> gSta;
std::vector<MonitoringDhcpEntry> gDhcp;  // M rows, packed
uint32_t gDhcpCount = 0;
// Sized once to the station capacity, so a merge allocates nothing.
std::vector<std::pair<uint64_t, uint32_t>> gStaKeys;  // (MAC, row) of the stations, per merge

// While these are null, the two wrappers below ask the real portal.
int (*gAuthed)(const uint8_t*, const char*, const char*) = nullptr;
int (*gAuthTime)(const uint8_t*, const char*, const char*, uint32_t*) = nullptr;

int portalAuthed(const uint8_t* mac, const char* ssid, const char* ifname) {
  return gAuthed ? gAuthed(mac, ssid, ifname) : swPortalIsClientAuthed(mac, ssid, ifname);
}
int portalAuthTime(const uint8_t* mac, const char* ssid, const char* ifname, uint32_t* s) {
  return gAuthTime ? gAuthTime(mac, ssid, ifname, s) : swPortalGetClientAuthTime(mac, ssid, ifname, s);
}

// The first byte ends up most significant, so keys sort as the MAC bytes do: 00:00:00:00:01:02
// becomes 0x0102.
uint64_t macKey(const uint8_t* mac) {
  uint64_t k = 0;
  for (int i = 0; i < 6; ++i) k = k << 8 | mac[i];
  return k;
}

// The rows follow the table header in one block, so clearing sizeof the table alone would leave
// the rows stale.
size_t staBytes(uint32_t rows) { return sizeof(MssidStaTable) + sizeof(MssidStaRecord) * rows; }

// Zeroes the station table and reads it again; false when the read fails.
bool reloadStations() {
  memset(gSta.get(), 0, staBytes(monitoringClientCapacity()));
  if (monitoringStaTable(gSta.get()) != 0) {
    // A failed read may have written part of the table; clearing it again leaves count at 0, so
    // the lists come out empty rather than half filled.
    memset(gSta.get(), 0, staBytes(monitoringClientCapacity()));
    return false;
  }
  // The loops over the rows and the key array in the merge trust this count, so it must not exceed
  // the rows allocated.
  gSta->count = std::min(gSta->count, monitoringClientCapacity());
  return true;
}

// Fills the gap with the last row, so order is not kept: deleting row 0 of A, B, C leaves C, B.
// The caller holds the mutex and passes an index below gDhcpCount. Deleting the last row copies it
// onto itself and then clears it.
void deleteDhcpRow(uint32_t i) {
  gDhcp[i] = gDhcp[gDhcpCount - 1];
  gDhcp[gDhcpCount - 1] = MonitoringDhcpEntry{};
  --gDhcpCount;
}

// Compares MACs as text, so the case and separators must match those stored. The result points
// into the table and is good only while the mutex is held and no row is deleted.
MonitoringDhcpEntry* findDhcp(const char* mac) {
  for (uint32_t i = 0; i < gDhcpCount; ++i)
    if (strncmp(gDhcp[i].mac, mac, sizeof gDhcp[i].mac) == 0) return &gDhcp[i];
  return nullptr;
}

void fill(const MssidStaRecord& r, uint32_t index, MonitoringClient& c) {
  c.index = index;
  c.radioId = r.radioID;
  // A negative value goes through int32_t and keeps its bits in the unsigned field: -5 is stored
  // as 0xFFFFFFFB, and the web forms cast it back.
  c.snr = static_cast<uint32_t>(static_cast<int32_t>(r.snr));
  c.ccq = 100;
  // Integer division drops the remainder: 866700 gives 866.
  c.rate = r.txRate / 1000;
  // The directions swap here: what the radio sends is the client's download.
  c.downBytes = r.txBytes;
  c.upBytes = r.rxBytes;
  ether2str(r.mac, c.mac, 1);
  IpInt2Str(r.ipAddr, c.ip);
  snprintf(c.hostName, sizeof c.hostName, "%.32s", r.hostName);
  snprintf(c.ssid, sizeof c.ssid, "%.32s", r.essid);
  monitoringDurationText(r.assocSeconds, c.activeTime);
  // The high nibble of the radioID tells the band: 0x20 gives 2, hence 2.4GHz, while 0x50 and
  // every other nibble read as 5GHz.
  snprintf(c.band, sizeof c.band, "%s", ((r.radioID >> 4) & 0xF) == 2 ? "2.4GHz" : "5GHz");
}

// The record's name may fill its 16 bytes with no NUL, so the buffer is one byte longer to always
// end the text the portal gets.
char* ifnameOf(const MssidStaRecord& r, char (&buf)[sizeof(MssidStaRecord::ifname) + 1]) {
  memcpy(buf, r.ifname, sizeof r.ifname);
  buf[sizeof r.ifname] = '\0';
  return buf;
}

// Offers each station row to `keep` together with its row number, the next output position and
// that output slot. A false result leaves the position where it is, so the next row gets the same
// slot; `keep` must therefore decide before it fills. It runs under the client mutex, portal calls
// included. `view` must hold the full capacity, since all of it is cleared, and *count is
// untouched on -1.
template <class Keep>
int buildList(MonitoringClient* view, uint32_t* count, Keep&& keep) {
  if (view == nullptr || count == nullptr || gClientMutex == nullptr || !gSta) return -1;
  const uint32_t m = monitoringClientCapacity();
  std::fill_n(view, m, MonitoringClient{});
  PalMutexHold hold(gClientMutex);
  uint32_t n = 0;
  for (uint32_t i = 0; i < gSta->count && n < m; ++i)
    if (keep(gSta->row[i], i, n, view[n])) ++n;
  *count = n;
  return 0;
}

}  // namespace

uint32_t monitoringClientCapacity() { return static_cast<uint32_t>(getRadioMaxSta() * getRadioNum()); }

int swMonitoringClientInit() {
  // The tables come first because the capture thread writes to them as soon as it runs.
  if (monitoringClientTablesInit() != 0) return -1;
  return monitoringDhcpCaptureStart() == 0 ? 0 : -1;
}

int monitoringClientTablesInit() {
  // A repeated call keeps the existing tables and their contents.
  if (gClientMutex != nullptr) return 0;
  const uint32_t m = monitoringClientCapacity();
  gSta = mssidStaTableNew(static_cast<int>(m));
  if (!gSta) return -1;
  gDhcp.assign(m, MonitoringDhcpEntry{});
  gStaKeys.assign(m, {});
  gDhcpCount = 0;
  gClientMutex = pal_mutex_create("monitoringClient_mutex");
  // Without a mutex the tables are released again, so a later call starts from nothing.
  if (gClientMutex == nullptr) {
    gSta.reset();
    gDhcp.clear();
    gStaKeys.clear();
    return -1;
  }
  return 0;
}

void swMonitoringClientDhcpAdd(const char* mac, uint32_t ip, const char* hostName) {
  if (mac == nullptr || hostName == nullptr || gClientMutex == nullptr) return;
  PalMutexHold hold(gClientMutex);
  if (MonitoringDhcpEntry* e = findDhcp(mac)) {
    if (ip != 0) e->ip = ip;
    if (hostName[0] != '\0') snprintf(e->hostName, sizeof e->hostName, "%.32s", hostName);
    return;
  }
  // A new MAC is dropped when the table is full or when it brings neither address nor name.
  if (gDhcpCount >= gDhcp.size() || (ip == 0 && hostName[0] == '\0')) return;
  MonitoringDhcpEntry& e = gDhcp[gDhcpCount++];
  snprintf(e.mac, sizeof e.mac, "%.17s", mac);
  e.ip = ip;
  snprintf(e.hostName, sizeof e.hostName, "%.32s", hostName);
}

void swMonitoringClientDhcpDel(const char* mac) {
  if (mac == nullptr || gClientMutex == nullptr) return;
  PalMutexHold hold(gClientMutex);
  if (MonitoringDhcpEntry* e = findDhcp(mac)) deleteDhcpRow(static_cast<uint32_t>(e - gDhcp.data()));
}

// Takes the mutex again inside the refresh (it is recursive). Each DHCP row is
// matched to the first station row with its MAC: the station MACs are sorted
// once (by MAC, then row), so the pass is O((D + S) log S), not D x S compares.
void swMonitoringClientDhcpMerge() {
  if (gClientMutex == nullptr || !gSta) return;
  PalMutexHold hold(gClientMutex);
  const uint32_t stations = gSta->count;
  for (uint32_t s = 0; s < stations; ++s) gStaKeys[s] = {macKey(gSta->row[s].mac), s};
  std::sort(gStaKeys.begin(), gStaKeys.begin() + stations);
  for (uint32_t i = 0; i < gDhcpCount;) {
    MonitoringDhcpEntry& d = gDhcp[i];
    uint8_t mac[6];
    const bool parsed = str2ether(d.mac, mac) == 0;  // always: the rows hold ether2str texts
    const uint64_t key = parsed ? macKey(mac) : 0;
    const auto end = gStaKeys.begin() + stations;
    // Row 0 in the search pair sorts before any other row of that MAC, so the lowest row is found:
    // with (M,3) and (M,7) present, (M,0) lands on (M,3).
    const auto at = std::lower_bound(gStaKeys.begin(), end, std::pair<uint64_t, uint32_t>{key, 0});
    if (!parsed || at == end || at->first != key) {
      deleteDhcpRow(i);  // the last row moved here: look at it next
      continue;
    }
    MssidStaRecord& r = gSta->row[at->second];
    r.ipAddr = d.ip;
    snprintf(r.hostName, sizeof r.hostName, "%.32s", d.hostName);
    ++i;
  }
}

void swMonitoringClientRefresh() {
  if (gClientMutex == nullptr || !gSta) return;
  PalMutexHold hold(gClientMutex);
  // The merge deletes DHCP rows that have no station. After a failed read the station table is
  // empty, and merging then would throw away every snooped address and name.
  if (reloadStations()) swMonitoringClientDhcpMerge();
}

void l_swMonitoringClientShowDhcpInfo() {
  if (gClientMutex == nullptr || !sysDebugIsOn("monitoring")) return;
  PalMutexHold hold(gClientMutex);
  for (uint32_t i = 0; i < gDhcpCount; ++i) {
    const MonitoringDhcpEntry& e = gDhcp[i];
    // The address is held with its first octet in the high byte: 0xC0A80105 prints as 192.168.1.5.
    std::printf("%u\t%s\t%u.%u.%u.%u\t%s\n", i + 1, e.mac, e.ip >> 24, (e.ip >> 16) & 0xFF, (e.ip >> 8) & 0xFF,
                e.ip & 0xFF, e.hostName);
  }
}

int swMonitoringClientListAll(MonitoringClient* view, uint32_t* count) {
  return buildList(view, count, [](const MssidStaRecord& r, uint32_t i, uint32_t, MonitoringClient& c) {
    // The index is the station table row; the two filtered lists number their own output instead.
    fill(r, i, c);
    return true;
  });
}

int swMonitoringClientListUnauthed(MonitoringClient* view, uint32_t* count) {
  return buildList(view, count, [](const MssidStaRecord& r, uint32_t, uint32_t n, MonitoringClient& c) {
    char ifname[sizeof r.ifname + 1];
    // Only an answer of exactly 1 counts as authenticated, so a station for which the portal gives
    // an error code is listed here and not among the portal users.
    if (portalAuthed(r.mac, r.essid, ifnameOf(r, ifname)) == 1) return false;
    fill(r, n, c);
    return true;
  });
}

int swMonitoringClientListPortalUsers(MonitoringClient* view, uint32_t* count) {
  return buildList(view, count, [](const MssidStaRecord& r, uint32_t, uint32_t n, MonitoringClient& c) {
    char ifname[sizeof r.ifname + 1];
    if (portalAuthed(r.mac, r.essid, ifnameOf(r, ifname)) != 1) return false;
    fill(r, n, c);
    uint32_t seconds = 0;
    // A client whose portal time cannot be read stays in the list with zero seconds.
    if (portalAuthTime(r.mac, r.essid, ifname, &seconds) != 0) seconds = 0;
    // Replaces the association time that fill() put into activeTime; that time moves to duration.
    monitoringDurationText(seconds, c.activeTime);
    monitoringDurationText(r.assocSeconds, c.duration);
    return true;
  });
}

// Reads the station table afresh instead of relying on the last refresh. `ssid` needs 33 bytes and
// `ifname` 16; both are untouched on -1.
int sw_get_SSID(const uint8_t* mac, char* ssid, char* ifname) {
  if (mac == nullptr || ssid == nullptr || ifname == nullptr || gClientMutex == nullptr || !gSta) return -1;
  PalMutexHold hold(gClientMutex);
  if (!reloadStations()) return -1;
  const MssidStaRecord* kept = nullptr;
  for (uint32_t i = 0; i < gSta->count; ++i) {
    const MssidStaRecord& r = gSta->row[i];
    // A MAC can occur in several rows; the shortest association wins, being the latest one, and a
    // tie goes to the later row. With 40 seconds in row 2 and 5 in row 6, row 6 is kept.
    if (memcmp(r.mac, mac, sizeof r.mac) == 0 && (kept == nullptr || r.assocSeconds <= kept->assocSeconds)) kept = &r;
  }
  if (kept == nullptr) {
    MON_DEBUG("not found count=%u", gSta->count);
    return -1;
  }
  memcpy(ssid, kept->essid, 33);
  ssid[32] = '\0';
  memcpy(ifname, kept->ifname, 16);
  return 0;
}

// Copies under the mutex, so the caller can read the rows without holding it.
uint32_t monitoringDhcpSnapshot(MonitoringDhcpEntry* out, uint32_t capacity) {
  if (out == nullptr || gClientMutex == nullptr) return 0;
  PalMutexHold hold(gClientMutex);
  const uint32_t n = std::min(capacity, gDhcpCount);
  std::copy_n(gDhcp.begin(), n, out);
  return n;
}

// Passing null for either function brings the real portal call back.
void monitoringSetPortalForTest(int (*authed)(const uint8_t*, const char*, const char*),
                                int (*authTime)(const uint8_t*, const char*, const char*, uint32_t*)) {
  gAuthed = authed;
  gAuthTime = authTime;
}

// Empties both tables but keeps their memory and the mutex, so no new initialisation is needed.
void monitoringClientReset() {
  if (gClientMutex == nullptr) return;
  PalMutexHold hold(gClientMutex);
  memset(gSta.get(), 0, staBytes(monitoringClientCapacity()));
  std::fill(gDhcp.begin(), gDhcp.end(), MonitoringDhcpEntry{});
  gDhcpCount = 0;
}
