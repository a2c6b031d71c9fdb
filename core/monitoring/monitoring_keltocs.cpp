// The thirteen monitoring names of the controller client. Most replies are a
// bare object or array that keltocs hands on unchanged; only the three names
// without a caller in keltocs keep the web pages' envelope.
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/adapters/flash/productinfo.h"
#include "core/monitoring/monitoring_http.h"
#include "core/wireless/radio.h"
#include "platform/rt/profile.h"

using monreply::Json;

namespace {

// Answers the controller's monitoring requests by name: monitoringRegisterKeltocsHandlers enters
// each handler in one group, and a handler checks its parameters, builds a tree with the monreply
// helpers and prints it. Requests about the single device must first pass monitoringCheckApMac. A
// handler returns -1 and prints nothing when a parameter check fails or the reply's outer node
// cannot be made. A value that cannot be read seldom stops a reply; it shows as an empty list, an
// empty text, a zero or a default instead.
constexpr int kGroup = 1;
// The region whose power limits add the second offset to the minimum, and the
// one taken when neither flash nor product names a region.
constexpr uint16_t kDefaultRegion = 276;

// Tells only whether the parameter is there and drops its value. A null params gives false, so
// callers can put this test in front of others.
bool hasParam(const imi_param_t* params, const char* name) {
  const char* p = nullptr;
  return params != nullptr && imi_param_get_ptr(params, name, &p) == 0;
}

// Both client lists share these members, but cJSON prints them in the order they are added, so the
// portal flag also moves radioId ahead of accessPoint. A radioID of 0x21 is shown as radio 0 and
// 0x50 as radio 1.
void zorClient(cJSON* o, const MonitoringClient& c, const char* apName, bool portal) {
  char rate[16];
  snprintf(rate, sizeof rate, "%u", c.rate);
  // Band code 2 in bits 4-7 of the radioID is a 2.4 GHz radio.
  const int radio = ((c.radioId >> 4) & 0xF) == 2 ? 0 : 1;
  cJSON_AddStringToObject(o, "mac", c.mac);
  cJSON_AddStringToObject(o, "ip", c.ip);
  cJSON_AddStringToObject(o, "deviceName", c.hostName);
  if (portal) monreply::addNumber(o, "radioId", radio);
  cJSON_AddStringToObject(o, "accessPoint", apName);
  cJSON_AddStringToObject(o, "ssid", c.ssid);
  if (!portal) monreply::addNumber(o, "radioId", radio);
  // The signed cast makes a stored 0xFFFFFFFB come out as -5.
  monreply::addNumber(o, "snr", static_cast<int32_t>(c.snr));
  monreply::addNumber(o, "ccq", c.ccq);
  cJSON_AddStringToObject(o, "rate", rate);
  // cJSON keeps numbers as doubles, so byte counts are exact up to 2 to the power 53 and rounded
  // above that.
  monreply::addNumber(o, "down", static_cast<double>(c.downBytes));
  monreply::addNumber(o, "up", static_cast<double>(c.upBytes));
  cJSON_AddStringToObject(o, "activeTime", c.activeTime);
  if (portal) cJSON_AddStringToObject(o, "duration", c.duration);
}
void zorUnauthed(cJSON* o, const MonitoringClient& c, const char* apName) { zorClient(o, c, apName, false); }
void zorPortalUser(cJSON* o, const MonitoringClient& c, const char* apName) { zorClient(o, c, apName, true); }

// The uncalled client list: the web's form B names with the radioID and "CCQ".
void zorEnvelopedClient(cJSON* o, const MonitoringClient& c, const char*) {
  monreply::addNumber(o, "key", c.index);
  monreply::addNumber(o, "Radio", c.radioId);
  cJSON_AddStringToObject(o, "MAC", c.mac);
  cJSON_AddStringToObject(o, "IP", c.ip);
  cJSON_AddStringToObject(o, "DeviceName", c.hostName);
  cJSON_AddStringToObject(o, "SSID", c.ssid);
  monreply::addNumber(o, "SNR", static_cast<int32_t>(c.snr));
  monreply::addNumber(o, "CCQ", c.ccq);
  monreply::addNumber(o, "Rate", c.rate);
  monreply::addNumber(o, "Down", static_cast<double>(c.downBytes));
  monreply::addNumber(o, "Up", static_cast<double>(c.upBytes));
  cJSON_AddStringToObject(o, "ActiveTime", c.activeTime);
}

// A bare array: empty when the list or the AP name cannot be had.
int zorClients(imi_conn_env* env, monreply::ListFn list, monreply::ClientFill fill) {
  monreply::ClientList l = monreply::clientList(list);
  // No memory for the view means no reply, while a list that failed still goes out as an empty
  // array.
  if (!l.view) return -1;
  char apName[MONITORING_AP_NAME_SIZE] = {};
  // A count of 0 keeps clientArray from filling clients with an empty access point name.
  if (l.ok && monitoringGetApName(apName) != 0) l.count = 0;
  return monreply::printReply(env, monreply::clientArray(l, fill, apName));
}

int imi_keltocs_monitorApAplistRpmHtmLoad(imi_conn_env* env, imi_param_t*) {
  bool ok = false;
  // Needs its own statement: as an argument of envelope it could be evaluated after ok was read,
  // and success would then be false.
  Json data = monreply::apList(&ok);
  return monreply::printReply(env, monreply::envelope(ok, std::move(data)));
}

int imi_keltocs_monitorSsidRpmHtmLoad(imi_conn_env* env, imi_param_t* params) {
  int32_t band = 0;
  if (params == nullptr || imi_param_get_int(params, "radioId", &band) != 0) return -1;
  Json arr(cJSON_CreateArray());
  if (!arr) return -1;
  MonitoringSsidItem* items = nullptr;
  uint32_t n = 0;
  // A failed fetch is answered like an AP without SSIDs, with an empty array.
  if (monitoringSsidListGet(&items, &n) != 0) n = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const MonitoringSsidItem& s = items[i];
    // The radioId parameter is compared with the item's band, not with a radio index. In 64 bits a
    // parameter of -1 cannot match a band of 4294967295.
    if (static_cast<int64_t>(s.band) != band) continue;
    cJSON* o = cJSON_CreateObject();
    if (o == nullptr) break;
    cJSON_AddItemToArray(arr.get(), o);
    monreply::addNumber(o, "id", s.key);
    cJSON_AddStringToObject(o, "ssidName", s.name);
    monreply::addNumber(o, "clientNum", s.staNum);
    monreply::addNumber(o, "downBytes", static_cast<double>(s.downBytes));
    monreply::addNumber(o, "upBytes", static_cast<double>(s.upBytes));
  }
  return monreply::printReply(env, arr);
}

int imi_keltocs_monitorClientClientRpmHtmLoad(imi_conn_env* env, imi_param_t*) {
  return zorClients(env, swMonitoringClientListUnauthed, zorUnauthed);
}

int imi_keltocs_monitorClientPortaluserRpmHtmLoad(imi_conn_env* env, imi_param_t*) {
  return zorClients(env, swMonitoringClientListPortalUsers, zorPortalUser);
}

int imi_keltocs_monitorSysmodRpmHtmLoad(imi_conn_env* env, imi_param_t*) {
  bool ok = false;
  // This reply has no success member, so ok is not passed on; a system name that cannot be read
  // shows only as an empty dutMode.
  return monreply::printReply(env, monreply::sysmod(&ok));
}

int imi_keltocs_monitorApDevinfoRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  if (monitoringCheckApMac(params) != 0) return -1;
  monreply::DevInfo d;
  // d.ok is not looked at: apart from missing CPU samples, a failed value goes out as "unknown",
  // an empty text or 0.
  if (!monreply::devInfo(&d)) return -1;
  Json reply(cJSON_CreateObject());
  if (!reply) return -1;
  cJSON* o = reply.get();
  cJSON_AddStringToObject(o, "name", d.name);
  cJSON_AddStringToObject(o, "model", d.model);
  cJSON_AddStringToObject(o, "firmwareVersion", d.version);
  cJSON_AddStringToObject(o, "sys_time", d.time);
  cJSON_AddStringToObject(o, "upTime", d.uptime);
  // A failed CPU read counts as no values, which gives cpuUti 0 and no per-CPU members.
  const uint32_t n = d.cpuOk ? d.cpu[0] : 0;
  // cpu[1] is the aggregate and the single CPUs follow it. With {3, 40, 30, 50} the reply has
  // cpuUti 40, cpuUti0 30 and cpuUti1 50.
  monreply::addNumber(o, "cpuUti", n >= 2 ? d.cpu[1] : 0);
  // One CPU adds nothing to the aggregate: per-CPU members only from two.
  for (uint32_t i = 1; n >= 3 && i < n; ++i) {
    char key[24];
    snprintf(key, sizeof key, "cpuUti%u", i - 1);
    monreply::addNumber(o, key, d.cpu[i + 1]);
  }
  monreply::addNumber(o, "memUti", d.mem);
  return monreply::printReply(env, reply);
}

// Minimum and maximum power of one band of `region`.
void addPowerLimits(cJSON* o, uint16_t region, int band, const char* minKey, const char* maxKey) {
  int32_t power = 0, a = 0, b = 0;
  swRadioGetRegionPowerLimit(region, band, &power, &a, &b);
  // With a = 2 and b = 3 the minimum is 6 in the default region and 3 in any other.
  monreply::addNumber(o, minKey, region == kDefaultRegion ? a + 1 + b : a + 1);
  monreply::addNumber(o, maxKey, power);
}

int imi_keltocs_monitorApDevmiscRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  if (monitoringCheckApMac(params) != 0) return -1;
  Json reply(cJSON_CreateObject());
  if (!reply) return -1;
  cJSON* o = reply.get();
  const int flash = nm_getFlashRegionCode();
  // A region code in flash wins over the product's; the product is asked only when flash gives 0.
  const int region = flash != 0 ? flash : nm_getProductRegionCode();
  const auto limits = static_cast<uint16_t>(region != 0 ? region : kDefaultRegion);
  cJSON_AddBoolToObject(o, "support_5g", getRadioNum5g() > 0);
  cJSON_AddBoolToObject(o, "support_11ac", getRadioSupport11ac() == 1);
  cJSON_AddBoolToObject(o, "support_lag", getPortNumber() > 1);
  // The default region serves only the power limits. When neither source names a region, the
  // member is left out and the default is not shown as a setting.
  if (region != 0) monreply::addNumber(o, "customizeRegion", region);
  // Limits for both bands are given even when support_5g is false.
  addPowerLimits(o, limits, 2, "minPower2G", "maxPower2G");
  addPowerLimits(o, limits, 5, "minPower5G", "maxPower5G");
  return monreply::printReply(env, reply);
}

int imi_keltocs_monitorApLaninfoRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  if (monitoringCheckApMac(params) != 0) return -1;
  Json reply(cJSON_CreateObject());
  cJSON* lan = cJSON_CreateObject();
  // Either node may have failed alone. lan has no owner yet and is deleted by hand, which cJSON
  // allows for null, while reply frees itself.
  if (!reply || lan == nullptr) return cJSON_Delete(lan), -1;
  // From here on reply owns lan, so no later path may delete it.
  cJSON_AddItemToObject(reply.get(), "lanInfo", lan);
  char mac[18] = {}, ip[16] = {}, mask[16] = {};
  monitoringGetApMacStr(mac);
  // Both texts are cleared together, so an address never goes out without its mask.
  if (monitoringGetBr1Addr(ip, mask) != 0) ip[0] = mask[0] = '\0';
  cJSON_AddStringToObject(lan, "mac", mac);
  cJSON_AddStringToObject(lan, "ip", ip);
  cJSON_AddStringToObject(lan, "mask", mask);
  monreply::addPorts(lan, "mode");
  return monreply::printReply(env, reply);
}

int imi_keltocs_monitorApClientRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  if (monitoringCheckApMac(params) != 0) return -1;
  monreply::ClientList l = monreply::clientList(swMonitoringClientListUnauthed);
  if (!l.view) return -1;
  const bool ok = l.ok;
  // A failed list gives success false with an empty data array; only a missing view or node
  // prevents the reply.
  return monreply::printReply(env, monreply::envelope(ok, monreply::clientArray(l, zorEnvelopedClient, "")));
}

// The names are matched to the CounterNames fields by position, and all are plain strings, so a
// swapped pair would compile and mislabel two counters.
constexpr monreply::CounterNames kZorCounters{"rxPackets",        "txPackets",        "rxBytes",  "txBytes",
                                              "rxDroppedPackets", "txDroppedPackets", "rxErrors", "txErrors"};

int imi_keltocs_monitorApInterfaceRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  if (!hasParam(params, "interface") || monitoringCheckApMac(params) != 0) return -1;
  const char* group = nullptr;
  // Cannot fail for a missing parameter, as hasParam has just found it.
  imi_param_get_ptr(params, "interface", &group);
  Json o(cJSON_CreateObject());
  if (!o) return -1;
  // An unknown group is still answered, with eight zeros, since the bare object has no place for
  // the result.
  monreply::addCounters(o.get(), group, kZorCounters);
  return monreply::printReply(env, o);
}

int imi_keltocs_monitorApWsettingRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  const char* radio = nullptr;
  if (params == nullptr || imi_param_get_ptr(params, "radioId", &radio) != 0 || monitoringCheckApMac(params) != 0)
    return -1;
  Json o(cJSON_CreateObject());
  if (!o) return -1;
  MonitoringRadioText t;
  // The result can be ignored and t left uninitialised because a failure zeroes it; an unknown
  // radio is then shown with region 0 and empty texts.
  monitoringRadioSettingText(radio, &t);
  monreply::addRadioText(o.get(), t);
  return monreply::printReply(env, o);
}

int imi_keltocs_monitorApWsignalRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  if (!hasParam(params, "radioId") || monitoringCheckApMac(params) != 0) return -1;
  Json o(cJSON_CreateObject());
  if (!o) return -1;
  // All four values are texts, not numbers, and are the same for each radioId.
  for (const char* key : {"signal", "noise", "snr", "ccq"}) cJSON_AddStringToObject(o.get(), key, "N/A");
  return monreply::printReply(env, o);
}

int imi_keltocs_monitorChannelRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  if (!hasParam(params, "channelWidth") || !hasParam(params, "radioId")) return -1;
  Json data(cJSON_CreateArray());
  // If the array could not be made the loop is skipped, and the null runs through envelope to
  // printReply, which returns -1.
  for (int i = 0; data && i < 2; ++i) {
    cJSON* o = cJSON_CreateObject();
    if (o == nullptr) break;
    cJSON_AddItemToArray(data.get(), o);
    cJSON_AddStringToObject(o, "name", "Auto");
    monreply::addNumber(o, "value", 0);
    monreply::addNumber(o, "txPower", 30);
  }
  return monreply::printReply(env, monreply::envelope(true, std::move(data)));
}

}  // namespace

void monitoringRegisterKeltocsHandlers() {
  const std::pair<const char*, imi_handler_t> names[] = {
      {"imi_keltocs_monitorApAplistRpmHtmLoad", imi_keltocs_monitorApAplistRpmHtmLoad},
      {"imi_keltocs_monitorSsidRpmHtmLoad", imi_keltocs_monitorSsidRpmHtmLoad},
      {"imi_keltocs_monitorClientClientRpmHtmLoad", imi_keltocs_monitorClientClientRpmHtmLoad},
      {"imi_keltocs_monitorClientPortaluserRpmHtmLoad", imi_keltocs_monitorClientPortaluserRpmHtmLoad},
      {"imi_keltocs_monitorSysmodRpmHtmLoad", imi_keltocs_monitorSysmodRpmHtmLoad},
      {"imi_keltocs_monitorApDevinfoRpmHtmRead", imi_keltocs_monitorApDevinfoRpmHtmRead},
      {"imi_keltocs_monitorApDevmiscRpmHtmRead", imi_keltocs_monitorApDevmiscRpmHtmRead},
      {"imi_keltocs_monitorApLaninfoRpmHtmRead", imi_keltocs_monitorApLaninfoRpmHtmRead},
      {"imi_keltocs_monitorApClientRpmHtmRead", imi_keltocs_monitorApClientRpmHtmRead},
      {"imi_keltocs_monitorApInterfaceRpmHtmRead", imi_keltocs_monitorApInterfaceRpmHtmRead},
      {"imi_keltocs_monitorApWsettingRpmHtmRead", imi_keltocs_monitorApWsettingRpmHtmRead},
      {"imi_keltocs_monitorApWsignalRpmHtmRead", imi_keltocs_monitorApWsignalRpmHtmRead},
      {"imi_keltocs_monitorChannelRpmHtmRead", imi_keltocs_monitorChannelRpmHtmRead},
  };
  // The table is local, but its names are string literals and its handlers plain functions, so
  // both outlast this call.
  for (const auto& [name, fn] : names) imi_function_register(kGroup, name, fn);
}
