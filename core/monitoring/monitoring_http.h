// The monitor pages' and the controller's replies: what the web names and the
// controller names of monitoring share (the apMac checks, the radio and port
// texts, the br1 address, the JSON pieces both roads print).
#pragma once

#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>

#include "core/monitoring/monitoring.h"
#include "platform/imi/imi.h"

// The texts of one radio for the monitor pages.
struct MonitoringRadioText {
  uint32_t region;  // ISO 3166-1 numeric
  char channel[20];
  char bandwidth[12];
  char mode[24];
  char rate[12];
  char power[8];
};

// The controller's check: "apMac" present, its length as the block reports it
// (with the NUL) exactly 18, and equal to the device MAC text. 0 or -1.
int monitoringCheckApMac(const imi_param_t* params);
// The web pages' check: "apMac" present and its first 17 characters equal to
// the device MAC text (a longer text passes). 0 or -1.
int monitoringWebCheckApMac(const imi_param_t* params);
// The texts of the radio whose decimal index is `radioIndex`; 0, or -1 with
// `out` zeroed (region 0, empty texts).
int monitoringRadioSettingText(const char* radioIndex, MonitoringRadioText* out);
// "Down" or such as "1000Mbps-FULL" of the LAN info's i-th port (switch port
// getPortNumber() - i - 1) into `buf` of at least 32 bytes; 0 or -1.
int monitoringGetPortText(char* buf, int i);
// The dotted address and mask of "br1" into 16 bytes each; 0 or -1.
int monitoringGetBr1Addr(char* ip, char* mask);

void monitoringRegisterHttpHandlers();
void monitoringRegisterKeltocsHandlers();

namespace monreply {

struct JsonDel {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDel>;

// The client view of M records (pal_calloc, tag "monitoring").
struct ViewDel {
  void operator()(MonitoringClient* v) const;
};
using ClientView = std::unique_ptr<MonitoringClient[], ViewDel>;
using ListFn = int (*)(MonitoringClient* view, uint32_t* count);
struct ClientList {
  ClientView view;  // null when it cannot be allocated (no reply then)
  uint32_t count = 0;
  bool ok = false;  // the list was built
};
ClientList clientList(ListFn list);
// One element's members; `apName` is the same for every element.
using ClientFill = void (*)(cJSON* item, const MonitoringClient& c, const char* apName);
// The listed clients in order; a failed element ends the list there. Null
// only when the array itself cannot be made.
Json clientArray(const ClientList& l, ClientFill fill, const char* apName);

// What both device-info names show.
struct DevInfo {
  bool ok = true;  // every value obtained
  char name[MONITORING_AP_NAME_SIZE] = "unknown";
  char model[20] = {};
  char version[64] = {};   // the firmware version as it is
  char firmware[64] = {};  // "%s(%02x%02x)": the version and the region name's first two codes
  char time[32] = {};
  char uptime[32] = {};
  bool cpuOk = false;
  uint32_t cpu[1 + MONITORING_CPU_SAMPLES_MAX] = {};  // N, then the N percents
  uint32_t mem = 0;
};
// False while the CPU sampler has no samples (about the first 3 s): no reply then.
bool devInfo(DevInfo* d);

// Prints the tree and gives 0; -1 without a reply for a null tree.
int printReply(imi_conn_env* env, const Json& tree);
// {"success", "timeout": false, "data"} with `data` taken over; null when a
// node cannot be made.
Json envelope(bool success, Json data);
// The AP list's one object ("Name", "MAC", "StaNum") in a new array, or an
// empty array when a value cannot be read; `ok` says which.
Json apList(bool* ok);
// Adds the eight group counters under `names` (in /proc/net/dev order: rx
// bytes, packets, errors, dropped, then tx); false for an unknown group (all 0).
struct CounterNames {
  const char *rxPackets, *txPackets, *rxBytes, *txBytes, *rxDropped, *txDropped, *rxErrors, *txErrors;
};
bool addCounters(cJSON* obj, const char* group, const CounterNames& names);
// The port texts under `key` (one port) or `key` with 1..N (several); a port
// whose text cannot be read is left out.
void addPorts(cJSON* obj, const char* key);
// The radio texts under the members both roads use.
void addRadioText(cJSON* obj, const MonitoringRadioText& t);
// The system-mode object: "workmode", "newMode", "multiRadio" and "dutMode"
// (the system name cut to the 19 characters of its field, "" when it cannot
// be read, which `ok` says).
Json sysmod(bool* ok);
// Adds a number, a 64-bit counter or a signed value alike.
inline void addNumber(cJSON* obj, const char* name, double v) { cJSON_AddNumberToObject(obj, name, v); }

}  // namespace monreply
