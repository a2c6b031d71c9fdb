// The JSON pieces the web pages' and the controller's monitoring replies
// share: envelope, AP list, client arrays, counters, radio and port texts,
// and the device-info values. Lists are copied under their lock by the
// monitoring engine; the JSON is built afterwards, with no lock held.
#include <cstdio>
#include <cstring>

#include "core/adapters/flash/productinfo.h"
#include "core/monitoring/monitoring_http.h"
#include "core/monitoring/monitoring_priv.h"
#include "core/system/sys_manage.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

namespace monreply {

// Turns monitoring values into cJSON trees, each owned by a unique_ptr until it is attached to
// another tree. For a client reply, clientList fetches the records, clientArray makes one object
// per record, envelope may wrap the array, and printReply sends the result. A null tree passes
// through envelope as null and becomes -1 in printReply, so callers need no test in between. A
// failed read in apList or sysmod is separate: it clears the ok flag while a tree is still
// returned.
static_assert(sizeof(DevInfo::version) == SYS_SOFT_VERSION_LEN);

void ViewDel::operator()(MonitoringClient* v) const { pal_free(v, kMonTag); }

// The buffer holds monitoringClientCapacity() records, so a list function passed in must not write
// more. A null view and a failed list both leave ok false; callers tell them apart by the view.
ClientList clientList(ListFn list) {
  ClientList l;
  l.view.reset(static_cast<MonitoringClient*>(pal_calloc(monitoringClientCapacity(), sizeof(MonitoringClient), kMonTag)));
  if (l.view) l.ok = list(l.view.get(), &l.count) == 0;
  // A list that failed midway may have set a count; zero keeps its records from being read.
  if (!l.ok) l.count = 0;
  return l;
}

Json clientArray(const ClientList& l, ClientFill fill, const char* apName) {
  Json arr(cJSON_CreateArray());
  for (uint32_t i = 0; arr && i < l.count; ++i) {
    cJSON* o = cJSON_CreateObject();
    if (o == nullptr) break;
    // The array owns the object from here on, so filling it afterwards through the same pointer
    // needs no cleanup of its own.
    cJSON_AddItemToArray(arr.get(), o);
    fill(o, l.view[i], apName);
  }
  return arr;
}

int printReply(imi_conn_env* env, const Json& tree) {
  if (!tree) return -1;
  imi_printJson(env, tree.get());
  return 0;
}

Json envelope(bool success, Json data) {
  Json reply(cJSON_CreateObject());
  if (!reply || !data) return nullptr;
  cJSON_AddBoolToObject(reply.get(), "success", success);
  cJSON_AddBoolToObject(reply.get(), "timeout", false);
  // release() hands the node to the reply; with get() both owners would free it.
  cJSON_AddItemToObject(reply.get(), "data", data.release());
  return reply;
}

Json apList(bool* ok) {
  Json arr(cJSON_CreateArray());
  char name[MONITORING_AP_NAME_SIZE], mac[18];
  uint32_t stations = 0;
  *ok = monitoringGetApName(name) == 0 && monitoringGetApMacStr(mac) == 0 && monitoringGetTotalStaNum(&stations) == 0;
  if (!arr || !*ok) return arr;
  cJSON* o = cJSON_CreateObject();
  if (o == nullptr) return arr;
  cJSON_AddItemToArray(arr.get(), o);
  cJSON_AddStringToObject(o, "Name", name);
  cJSON_AddStringToObject(o, "MAC", mac);
  addNumber(o, "StaNum", stations);
  return arr;
}

bool addCounters(cJSON* obj, const char* group, const CounterNames& n) {
  InterfaceCounters c{};
  const bool ok = monitoringIfGroupCounters(group, &c) == 0;
  // Drops whatever a failed call may have written, so the eight members are still added, as zeros.
  if (!ok) c = InterfaceCounters{};
  addNumber(obj, n.rxPackets, static_cast<double>(c.rxPackets));
  addNumber(obj, n.txPackets, static_cast<double>(c.txPackets));
  addNumber(obj, n.rxBytes, static_cast<double>(c.rxBytes));
  addNumber(obj, n.txBytes, static_cast<double>(c.txBytes));
  addNumber(obj, n.rxDropped, static_cast<double>(c.rxDropped));
  addNumber(obj, n.txDropped, static_cast<double>(c.txDropped));
  addNumber(obj, n.rxErrors, static_cast<double>(c.rxErrors));
  addNumber(obj, n.txErrors, static_cast<double>(c.txErrors));
  return ok;
}

void addRadioText(cJSON* obj, const MonitoringRadioText& t) {
  addNumber(obj, "region", t.region);
  cJSON_AddStringToObject(obj, "channel", t.channel);
  cJSON_AddStringToObject(obj, "bandWidth", t.bandwidth);
  cJSON_AddStringToObject(obj, "rdMode", t.mode);
  cJSON_AddStringToObject(obj, "txRate", t.rate);
  cJSON_AddStringToObject(obj, "txPower", t.power);
}

void addPorts(cJSON* obj, const char* key) {
  const int ports = getPortNumber();
  for (int i = 0; i < ports; ++i) {
    char text[32], name[48];
    // A skipped port keeps its number: with two ports and the first unreadable, only "mode2"
    // appears for the key "mode".
    if (monitoringGetPortText(text, i) != 0) continue;
    if (ports == 1)
      snprintf(name, sizeof name, "%s", key);
    else
      snprintf(name, sizeof name, "%s%d", key, i + 1);
    cJSON_AddStringToObject(obj, name, text);
  }
}

Json sysmod(bool* ok) {
  Json o(cJSON_CreateObject());
  SysDescri d{};
  *ok = configResultIsSuccess(swSysGetSystemDescri(&d));
  if (!*ok) d.name[0] = '\0';
  if (!o) return o;
  char dut[20];
  // The field holds 19 characters; a longer system name is cut.
  snprintf(dut, sizeof dut, "%.*s", static_cast<int>(sizeof dut - 1), d.name);
  cJSON_AddStringToObject(o.get(), "workmode", monitoringGetWorkMode());
  cJSON_AddStringToObject(o.get(), "newMode", monitoringGetNewMode());
  addNumber(o.get(), "multiRadio", getRadioNum() > 0 ? 1 : 0);
  cJSON_AddStringToObject(o.get(), "dutMode", dut);
  return o;
}

bool devInfo(DevInfo* d) {
  d->cpuOk = monitoringGetCpuPercents(d->cpu) == 0;
  // Tested before cpuOk: without a sample count there is no reply at all, while a failed read with
  // a count only clears ok.
  if (d->cpu[0] == 0) return false;
  if (!d->cpuOk) d->ok = false;
  if (monitoringGetApName(d->name) != 0) {
    snprintf(d->name, sizeof d->name, "unknown");
    d->ok = false;
  }
  snprintf(d->model, sizeof d->model, "%.19s", getDevModleName());
  if (monitoringGetFirmwareVersion(d->version) == 0) {
    d->version[sizeof d->version - 1] = '\0';
    // A missing character of the region name counts as code 0.
    const char* region = nm_getFlashRegionName();
    const unsigned c0 = region != nullptr ? static_cast<unsigned char>(region[0]) : 0;
    // The second character is read only when the first is not the terminator, so an empty name
    // gives "(0000)" and "US" gives "(5553)".
    const unsigned c1 = c0 != 0 ? static_cast<unsigned char>(region[1]) : 0;
    // Up to 63 version characters, the 6 of the suffix and the NUL fit here. The copy into
    // firmware then cuts at 63, so a version longer than 57 characters loses the end of its
    // suffix.
    char text[sizeof d->version + 8];
    snprintf(text, sizeof text, "%s(%02x%02x)", d->version, c0, c1);
    snprintf(d->firmware, sizeof d->firmware, "%.63s", text);
  } else {
    d->version[0] = '\0';
    d->ok = false;
  }
  if (monitoringGetSysTimeText(d->time) != 0) d->time[0] = '\0', d->ok = false;
  if (monitoringGetUptimeText(d->uptime) != 0) d->uptime[0] = '\0', d->ok = false;
  if (monitoringGetMemPercent(&d->mem) != 0) d->mem = 0, d->ok = false;
  return true;
}

}  // namespace monreply
