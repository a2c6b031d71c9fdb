// The monitoring engine of core: CPU and memory load with their two alarms,
// interface counters held across 32-bit wraps, SSID statistics, the identity
// texts, the DHCP-snooped client addresses and names, and the client lists.
#pragma once

#include <sys/sysinfo.h>

#include <cstddef>
#include <cstdint>

#include "core/adapters/wlan/adwlan.h"
#include "core/monitoring/monitoring_apname.h"
#include "core/wireless/mssid.h"

// ---- Load ---------------------------------------------------------------------

// Most /proc/stat "cpu" lines the sampler keeps (the aggregate line and 256 CPUs);
// monitoringGetCpuPercents writes at most 1 + this many words.
constexpr uint32_t MONITORING_CPU_SAMPLES_MAX = 257;
constexpr uint32_t MONITORING_CPU_UNKNOWN = 0xFFFFFFFFu;

// Prepares the CPU sampler from /proc/stat; 0, or -1 when it stays off.
int swMonitoringApDevinfoReadStatisInit();
// The per-second CPU, memory and alarm step.
void swMonitoringApDevinfoReadStatis();
// Writes N, then the N percents (element 0 the whole system). -1 while the
// sampler is off or any percent is unknown for the last second.
int monitoringGetCpuPercents(uint32_t* out);
// The memory use now, 0..100; -1 when sysinfo fails.
int monitoringGetMemPercent(uint32_t* out);
// The percent the poll thread took last (0 before the first second).
uint32_t monitoringLastMemPercent();

// ---- Interface counters -----------------------------------------------------------

// /proc/net/dev order.
struct InterfaceCounters {
  uint64_t rxBytes, rxPackets, rxErrors, rxDropped;
  uint64_t txBytes, txPackets, txErrors, txDropped;
};
static_assert(sizeof(InterfaceCounters) == 64);
constexpr int MONITORING_IF_ROWS = 17;

int swMonitoringInterfaceInit();
void swMonitoringInterfaceRefresh();
// The 64-bit counters of a table row; 0, or -1 for a name the table lacks.
int _getDevStaticRespone(const char* name, InterfaceCounters* out);
// The same minus the row's baselines (the SSID's own counts).
int _getDevStaticSSID(const char* name, InterfaceCounters* out);
// "LAN", "WIFI0" or "WIFI1"; -1 only for another group or a missing argument.
int monitoringIfGroupCounters(const char* group, InterfaceCounters* out);
// Event 41 (WlanSsidEvent): the reset flag of the SSID's BSS interface.
void l_swMssidChange(void* payload, int len);

// ---- SSID statistics --------------------------------------------------------------

struct MonitoringSsidItem {
  uint32_t key;
  uint32_t band;      // 0: 2.4 GHz, 1: other
  uint32_t security;  // MssidSecurity type
  uint32_t staNum;
  uint16_t vlan;
  char name[33];
  uint32_t broadcast;
  uint32_t portal;
  uint32_t macFilterBound;
  uint32_t isolation;
  uint64_t downBytes;  // transmitted by the BSS interface since its baseline
  uint64_t upBytes;    // received
};

// Event 40 (RadioChangeEvent): whether 5 GHz SSIDs are listed.
void l_monitoringRecvRadioNotify(void* payload, int len);
// Rebuilds the calling thread's item table and hands it out (not a copy); the
// table is the caller's until its next call on that thread (IMI handlers run in
// parallel, each on its own thread). 0 or -1.
int monitoringSsidListGet(MonitoringSsidItem** items, uint32_t* count);

// ---- Identity texts -----------------------------------------------------------------

// "xx-xx-xx-xx-xx-xx" of the device MAC into 18 bytes.
int monitoringGetApMacStr(char* out);
int monitoringGetTotalStaNum(uint32_t* out);
// "%d-%02d-%02d %02d:%02d:%02d" of the local time; `out` of at least 32 bytes.
int monitoringGetSysTimeText(char* out);
// "%d days %02d:%02d:%02d" of the uptime; `out` of at least 32 bytes.
int monitoringGetUptimeText(char* out);
// The firmware version text; `out` of SYS_SOFT_VERSION_LEN bytes.
int monitoringGetFirmwareVersion(char* out);
const char* monitoringGetWorkMode();  // "standalone"
const char* monitoringGetNewMode();   // "accessPoint"
// "%d days %02d:%02d:%02d" of `seconds` into 18 bytes (999 days at most fit: longer
// counts keep their first 17 characters).
void monitoringDurationText(uint32_t seconds, char out[18]);

// ---- DHCP snooping and the client view -------------------------------------------

struct MonitoringDhcpEntry {
  char mac[18];  // ether2str form 1
  uint32_t ip;   // host order; 0 while not learnt
  char hostName[33];
};

struct MonitoringClient {
  uint32_t index;
  uint32_t radioId;
  uint32_t snr;
  uint32_t ccq;
  uint32_t rate;  // Mbit/s
  uint64_t downBytes;
  uint64_t upBytes;
  char mac[18];
  char ip[16];
  char hostName[33];
  char ssid[33];
  char activeTime[18];
  char duration[18];
  char band[16];
};

// M = getRadioMaxSta() * getRadioNum(): the rows of both tables and of every list.
uint32_t monitoringClientCapacity();
int swMonitoringClientInit();
void swMonitoringClientDhcpAdd(const char* mac, uint32_t ip, const char* hostName);
void swMonitoringClientDhcpDel(const char* mac);
void swMonitoringClientDhcpMerge();
void swMonitoringClientRefresh();
void l_swMonitoringClientShowDhcpInfo();
// `view` holds M records (the lists zero them first).
int swMonitoringClientListAll(MonitoringClient* view, uint32_t* count);
int swMonitoringClientListUnauthed(MonitoringClient* view, uint32_t* count);
int swMonitoringClientListPortalUsers(MonitoringClient* view, uint32_t* count);
// The SSID (33 bytes) and interface (16 bytes) on which `mac` is associated; 0 or -1.
int sw_get_SSID(const uint8_t* mac, char* ssid, char* ifname);
// A copy of the DHCP table (tests and the benchmark); the number of rows.
uint32_t monitoringDhcpSnapshot(MonitoringDhcpEntry* out, uint32_t capacity);

// What one netlink message did to the DHCP table.
enum class DhcpSnoop {
  Foreign,     // not from the hook
  NotForward,  // a type other than 1
  Malformed,   // lengths, ports or cookie
  Request,     // address and name stored
  Release,     // row removed
  Other,       // a DHCP type that changes nothing
};
// Parses one forwarded packet (`msg` holds `received` bytes) and updates the table.
DhcpSnoop l_swMonitoringDHCPAnalysic(const uint8_t* msg, size_t received);
// The capture loop's step: the sender's port must be the hook's, the type 1.
DhcpSnoop monitoringDhcpReceive(const uint8_t* msg, size_t received, uint32_t senderPort);
// Sends the 16-byte registration carrying the socket's own port; 0 or -1.
int swMonitoringNotifyPidToKernelDHCP(int sock);

// ---- Start --------------------------------------------------------------------------

int swMonitoringInit();
// One poll cycle without its sleep: load, interfaces, stations.
void swMonitoringStep();

// ---- Seams for tests -------------------------------------------------------------------

// Folder /proc files are read from (nullptr: "/proc").
void monitoringSetProcRootForTest(const char* dir);
void monitoringSetSysinfoForTest(int (*fn)(struct sysinfo*));
void monitoringSetStaSourceForTest(int (*fn)(MssidStaTable*));
void monitoringSetStatusSourceForTest(int (*fn)(MssidStatusTable*));
void monitoringSetPortalForTest(int (*authed)(const uint8_t*, const char*, const char*),
                                int (*authTime)(const uint8_t*, const char*, const char*, uint32_t*));
// Allocates the SSID tables and the interface mutex without threads or events.
int monitoringInitTablesForTest();
// Every table, counter and alarm state back to its value at start; seams kept.
void monitoringResetForTest();
