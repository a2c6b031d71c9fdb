// The twelve monitor-page names of the web server and what they share with
// the controller's names: the apMac checks, the radio and port texts, the
// br1 address. A failing data source never suppresses a reply: its values
// keep their defaults and "success" says so; only a bad parameter does.
#include "core/monitoring/monitoring_http.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/adapters/flash/productinfo.h"
#include "core/adapters/switch/adswitch.h"
#include "core/monitoring/monitoring_priv.h"
#include "core/network/switch.h"
#include "core/system/sys_manage.h"
#include "core/wireless/radio.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

using monreply::Json;

namespace {

constexpr int kGroup = 1;
// Six pairs of digits and five separators, without the NUL.
constexpr size_t kMacTextLen = 17;

// ---- Small lookups of the radio and port texts ------------------------------------------

const char* widthText(uint8_t code) {
  switch (code) {
    case 2: return "20MHz";
    case 3: return "40MHz";
    case 4: return "20/40MHz";
    case 5: return "80MHz";
    case 6: return "20/40/80MHz";
    default: return "Unknown";
  }
}

// Indexed directly by the radio's mode number, so the order of the texts matters: mode 4 is "b/g/n
// Mixed".
constexpr const char* kModeTexts[] = {"b Only",      "g Only",  "n Only",  "b/g Mixed",  "b/g/n Mixed", "a Only",
                                      "Unknown",     "n/a Mixed", "ac Only", "n/ac Mixed", "a/n/ac Mixed"};
constexpr uint8_t kModeMax = 10;
// Codes 0 and 1 pass this limit too and are shown as "Unknown".
constexpr uint8_t kWidthMax = 6;
// Ties the table to the limit checked before indexing: adding a text without raising kModeMax, or
// the reverse, fails to compile.
static_assert(std::size(kModeTexts) == kModeMax + 1);

// Gives only the number; monitoringGetPortText appends the unit, so an unlisted code reads
// "UnknownMbps-".
const char* speedText(int code) {
  switch (code) {
    case 0: return "10";
    case 1: return "100";
    case 2: return "1000";
    default: return "Unknown";
  }
}

// The radio index of the pages to a radioID; 0xFF names no radio.
uint8_t radioIdOfIndex(int i) {
  if (i < 0 || i >= getRadioNum()) return 0xFF;
  // The 2.4 GHz radios come first in the page's numbering, and each band counts from 0 in the low
  // nibble. With one 2.4 GHz radio and two in all, index 0 gives 0x20, index 1 gives 0x50 and
  // index 2 gives 0xFF.
  if (i < getRadioNum2g()) return static_cast<uint8_t>(0x20 | i);
  return static_cast<uint8_t>(0x50 | (i - getRadioNum2g()));
}

// The text parameter `name`, or null when it is missing.
const char* textParam(const imi_param_t* params, const char* name) {
  const char* p = nullptr;
  // Null parameters and a missing name end alike, so callers test one result.
  return params != nullptr && imi_param_get_ptr(params, name, &p) == 0 ? p : nullptr;
}

// Compares the first 17 characters, letter case included, with the device's own MAC. A null or
// shorter text does not match, and neither does anything while the device MAC cannot be read.
bool apMacMatches(const char* given) {
  char mac[18];
  return given != nullptr && monitoringGetApMacStr(mac) == 0 && strnlen(given, kMacTextLen) == kMacTextLen &&
         strncmp(given, mac, kMacTextLen) == 0;
}

// ---- The web names -------------------------------------------------------------------------

int imi_http_monitorApAplistRpmHtmLoad(imi_conn_env* env, imi_param_t*) {
  bool ok = false;
  Json data = monreply::apList(&ok);
  return monreply::printReply(env, monreply::envelope(ok, std::move(data)));
}

int imi_http_monitorSsidRpmHtmLoad(imi_conn_env* env, imi_param_t*) {
  // The array is made before the data is read, so running out of memory here returns -1 with no
  // reply, while a failed read still sends an empty list.
  Json data(cJSON_CreateArray());
  if (!data) return -1;
  MonitoringSsidItem* items = nullptr;
  uint32_t n = 0;
  const bool ok = monitoringSsidListGet(&items, &n) == 0;
  // `items` and `n` count only after a successful read, hence the test of ok in the condition.
  for (uint32_t i = 0; ok && i < n; ++i) {
    const MonitoringSsidItem& s = items[i];
    cJSON* o = cJSON_CreateObject();
    // Out of memory cuts the list short; the entries made so far are still sent.
    if (o == nullptr) break;
    // Attached before it is filled, so the array owns the object from here on and frees it with
    // the rest.
    cJSON_AddItemToArray(data.get(), o);
    monreply::addNumber(o, "ssidKey", s.key);
    cJSON_AddStringToObject(o, "ssidName", s.name);
    monreply::addNumber(o, "ssidVlan", s.vlan);
    monreply::addNumber(o, "clientNum", s.staNum);
    // Each flag is true only for exactly 1; any other value is sent as false.
    cJSON_AddBoolToObject(o, "brdCaseEn", s.broadcast == 1);
    // Reduces the band to two values: 0 stays 0 and everything else becomes 1.
    monreply::addNumber(o, "ssiBand", s.band == 0 ? 0 : 1);
    monreply::addNumber(o, "securiy", s.security);
    cJSON_AddBoolToObject(o, "portalEn", s.portal == 1);
    cJSON_AddBoolToObject(o, "macFilterEn", s.macFilterBound == 1);
    cJSON_AddBoolToObject(o, "isolation", s.isolation == 1);
    // JSON numbers are doubles here, which hold whole byte counts exactly up to 2^53.
    monreply::addNumber(o, "downTh", static_cast<double>(s.downBytes));
    monreply::addNumber(o, "upTh", static_cast<double>(s.upBytes));
  }
  return monreply::printReply(env, monreply::envelope(ok, std::move(data)));
}

// Form A: the unauthenticated clients or the portal users, the portal's time as "ActiveTime".
void webFormA(cJSON* o, const MonitoringClient& c, const char* apName) {
  cJSON_AddStringToObject(o, "MAC", c.mac);
  cJSON_AddStringToObject(o, "IP", c.ip);
  cJSON_AddStringToObject(o, "DeviceName", c.hostName);
  cJSON_AddStringToObject(o, "AccessPoint", apName);
  cJSON_AddStringToObject(o, "SSID", c.ssid);
  // Undoes the unsigned storage in the client record: 0xFFFFFFFB is sent as -5.
  monreply::addNumber(o, "SNR", static_cast<int32_t>(c.snr));
  monreply::addNumber(o, "Rate", c.rate);
  monreply::addNumber(o, "Down", static_cast<double>(c.downBytes));
  monreply::addNumber(o, "Up", static_cast<double>(c.upBytes));
  // The meaning depends on the list: portal time for portal users, association time for the
  // unauthenticated clients, as the list function left it.
  cJSON_AddStringToObject(o, "ActiveTime", c.activeTime);
  cJSON_AddStringToObject(o, "Radio", c.band);
}

// Form B: every client with its position.
void webFormB(cJSON* o, const MonitoringClient& c, const char*) {
  // This form is used with the list of all clients, where the index is the station table row.
  monreply::addNumber(o, "key", c.index);
  cJSON_AddStringToObject(o, "Radio", c.band);
  cJSON_AddStringToObject(o, "MAC", c.mac);
  cJSON_AddStringToObject(o, "IP", c.ip);
  cJSON_AddStringToObject(o, "DeviceName", c.hostName);
  cJSON_AddStringToObject(o, "SSID", c.ssid);
  monreply::addNumber(o, "SNR", static_cast<int32_t>(c.snr));
  monreply::addNumber(o, "Rate", c.rate);
  monreply::addNumber(o, "Down", static_cast<double>(c.downBytes));
  monreply::addNumber(o, "Up", static_cast<double>(c.upBytes));
  cJSON_AddStringToObject(o, "ActiveTime", c.activeTime);
}

// The common path of the three client pages: `list` picks the stations and `fill` writes one of
// them as JSON. The result is -1, with no reply, only when there is no view to list into or when
// printing itself returns that.
int webClients(imi_conn_env* env, monreply::ListFn list, monreply::ClientFill fill, bool needApName) {
  monreply::ClientList l = monreply::clientList(list);
  if (!l.view) return -1;
  // Without an AP name the clients stay, under an empty "AccessPoint".
  char apName[MONITORING_AP_NAME_SIZE] = {};
  // The name is not asked for when the list failed or the form has no use for it.
  // monitoringGetApName leaves the buffer alone on failure, so it is still the empty text set
  // above.
  const bool ok = l.ok && (!needApName || monitoringGetApName(apName) == 0);
  return monreply::printReply(env, monreply::envelope(ok, monreply::clientArray(l, fill, apName)));
}

int imi_http_monitorClientClientRpmHtmLoad(imi_conn_env* env, imi_param_t*) {
  return webClients(env, swMonitoringClientListUnauthed, webFormA, true);
}

int imi_http_monitorClientPortaluserRpmHtmLoad(imi_conn_env* env, imi_param_t*) {
  return webClients(env, swMonitoringClientListPortalUsers, webFormA, true);
}

int imi_http_monitorApClientRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  // Checked before any station is read, so a request naming another device costs no listing.
  if (monitoringWebCheckApMac(params) != 0) return -1;
  return webClients(env, swMonitoringClientListAll, webFormB, false);
}

int imi_http_monitorSysmodRpmHtmLoad(imi_conn_env* env, imi_param_t*) {
  // Filled in by the call that builds the data, so it must be read after that call; the data is
  // then handed over to the envelope.
  bool ok = false;
  Json data = monreply::sysmod(&ok);
  return monreply::printReply(env, monreply::envelope(ok, std::move(data)));
}

int imi_http_monitorApDevinfoRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  if (monitoringWebCheckApMac(params) != 0) return -1;
  monreply::DevInfo d;
  // A false result ends the request without a reply, whereas d.ok being false still sends what was
  // gathered, marked as unsuccessful.
  if (!monreply::devInfo(&d)) return -1;
  Json data(cJSON_CreateObject());
  if (!data) return -1;
  cJSON* o = data.get();
  cJSON_AddStringToObject(o, "dev_name", d.name);
  cJSON_AddStringToObject(o, "dev_model", d.model);
  cJSON_AddStringToObject(o, "firm_ver", d.firmware);
  cJSON_AddStringToObject(o, "sys_time", d.time);
  cJSON_AddStringToObject(o, "sys_uptime", d.uptime);
  // cpu[0] holds the number of values and the values start at cpu[1]; the first is sent without a
  // number in its key, or as 0 when the reading failed.
  monreply::addNumber(o, "sys_cpu", d.cpuOk ? d.cpu[1] : 0);
  // The remaining values are numbered from 0, one behind the loop counter. With cpu[0] = 3, cpu[2]
  // goes out as "sys_cpu0" and cpu[3] as "sys_cpu1".
  for (uint32_t i = 1; d.cpuOk && i < d.cpu[0]; ++i) {
    // Room enough for the 7 letters, the 10 digits of the largest 32-bit number and the NUL.
    char key[24];
    snprintf(key, sizeof key, "sys_cpu%u", i - 1);
    monreply::addNumber(o, key, d.cpu[i + 1]);
  }
  monreply::addNumber(o, "sys_mem", d.mem);
  return monreply::printReply(env, monreply::envelope(d.ok, std::move(data)));
}

int imi_http_monitorApLaninfoRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  if (monitoringWebCheckApMac(params) != 0) return -1;
  Json data(cJSON_CreateObject());
  if (!data) return -1;
  // Starts as empty texts, which is what the reply carries for a value that cannot be read.
  char mac[18] = {}, ip[16] = {}, mask[16] = {};
  // Two separate statements, so a failing MAC does not keep the address from being read; joined by
  // && the second call would be skipped.
  const bool macOk = monitoringGetApMacStr(mac) == 0;
  const bool addrOk = monitoringGetBr1Addr(ip, mask) == 0;
  cJSON_AddStringToObject(data.get(), "mac_addr", mac);
  cJSON_AddStringToObject(data.get(), "ip_addr", ip);
  cJSON_AddStringToObject(data.get(), "subnet_mask", mask);
  // The ports do not take part in "success", which covers only the MAC and the address.
  monreply::addPorts(data.get(), "lan_port");
  return monreply::printReply(env, monreply::envelope(macOk && addrOk, std::move(data)));
}

constexpr monreply::CounterNames kWebCounters{"rx_packets",        "tx_packets",        "rx_bytes",  "tx_bytes",
                                              "rx_droped_packets", "tx_droped_packets", "rx_errors", "tx_errors"};

int imi_http_monitorApInterfaceRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  const char* group = textParam(params, "interface");
  // The group is looked up first but judged together with the MAC: a failure of either returns -1
  // before any reply is built.
  if (monitoringWebCheckApMac(params) != 0 || group == nullptr) return -1;
  Json data(cJSON_CreateObject());
  if (!data) return -1;
  const bool ok = monreply::addCounters(data.get(), group, kWebCounters);
  return monreply::printReply(env, monreply::envelope(ok, std::move(data)));
}

int imi_http_monitorApWsettingRpmHtmRead(imi_conn_env* env, imi_param_t* params) {
  const char* radio = textParam(params, "radioId");
  if (monitoringWebCheckApMac(params) != 0 || radio == nullptr) return -1;
  Json data(cJSON_CreateObject());
  if (!data) return -1;
  // monitoringRadioSettingText resets this before reading anything, so on failure the reply
  // carries the default texts rather than leftovers.
  MonitoringRadioText t;
  const bool ok = monitoringRadioSettingText(radio, &t) == 0;
  monreply::addRadioText(data.get(), t);
  return monreply::printReply(env, monreply::envelope(ok, std::move(data)));
}

int imi_http_monitorApWsignalRpmHtmRead(imi_conn_env*, imi_param_t* params) {
  // Sends no body: the result alone says whether a radioId is present and the MAC matches. The
  // value of radioId is not examined.
  return textParam(params, "radioId") != nullptr && monitoringWebCheckApMac(params) == 0 ? 0 : -1;
}

int imi_http_monitorSpecialCountry(imi_conn_env* env, imi_param_t*) {
  // Cleared first, so the reply holds an empty text if nothing is written into it.
  char country[8] = {};
  nm_getSpecialCountry(country);
  Json reply(cJSON_CreateObject());
  if (!reply) return -1;
  // Builds its three fields flat in one object instead of using the envelope; "success" is a
  // constant here and does not reflect the lookup.
  cJSON_AddBoolToObject(reply.get(), "success", true);
  cJSON_AddBoolToObject(reply.get(), "timeout", false);
  cJSON_AddStringToObject(reply.get(), "special_country", country);
  return monreply::printReply(env, reply);
}

}  // namespace

// ---- Shared with the controller's names -----------------------------------------------------

int monitoringCheckApMac(const imi_param_t* params) {
  const char* given = textParam(params, "apMac");
  // The block reports a text's length with its NUL: 18 for a MAC text.
  return given != nullptr && strlen(given) + 1 == kMacTextLen + 1 && apMacMatches(given) ? 0 : -1;
}

// Looks at the first 17 characters only, while monitoringCheckApMac also requires the text to end
// there.
int monitoringWebCheckApMac(const imi_param_t* params) {
  return apMacMatches(textParam(params, "apMac")) ? 0 : -1;
}

// `out` ends either complete or at its defaults: it is reset before the other checks, and nothing
// is written to it until both the configuration and the status have been read.
int monitoringRadioSettingText(const char* radioIndex, MonitoringRadioText* out) {
  if (out == nullptr) return -1;
  *out = MonitoringRadioText{};
  if (radioIndex == nullptr) return -1;
  RadioConfig cfg{};
  cfg.radioID = radioIdOfIndex(atoi(radioIndex));
  // The mode must be checked before it indexes kModeTexts below, which has entries for 0 to 10
  // only.
  if (swRadioGetConfig(&cfg) != 0 || cfg.chanWidth > kWidthMax || cfg.mode > kModeMax) return -1;
  WlanRadioStatus st{};
  if (swRadioGetStatus(cfg.radioID, &st) != 0) return -1;
  out->region = cfg.regionCode;
  // Channel 0 means there is none to show. Otherwise channel 36 at 5180 becomes "36/5180MHz".
  if (st.channel != 0)
    snprintf(out->channel, sizeof out->channel, "%u/%uMHz", st.channel, st.frequency);
  else
    snprintf(out->channel, sizeof out->channel, "N/A");
  snprintf(out->bandwidth, sizeof out->bandwidth, "%s", widthText(cfg.chanWidth));
  snprintf(out->mode, sizeof out->mode, "%s", kModeTexts[cfg.mode]);
  // Units of 500 kbit/s: an odd count is half a megabit more.
  char rate[32];
  // A count of 1733 gives 866 and a remainder of 1, so the text is "866.5Mbps"; 600 gives
  // "300.0Mbps".
  snprintf(rate, sizeof rate, "%u%sMbps", st.rate / 2, st.rate % 2 != 0 ? ".5" : ".0");
  snprintf(out->rate, sizeof out->rate, "%.11s", rate);  // no radio rate is that long
  // The remainder caps the number at three digits, so the text is at most 6 characters: 20 gives
  // "20dBm".
  snprintf(out->power, sizeof out->power, "%udBm", static_cast<unsigned>(cfg.txPower) % 1000);
  return 0;
}

// `buf` must hold 32 bytes and is left untouched on -1. A port without link is a valid result, not
// a failure.
int monitoringGetPortText(char* buf, int i) {
  if (buf == nullptr) return -1;
  SwitchPortState st{};
  // The pages count ports in the opposite direction to the switch: with 5 ports, i = 0 reads port
  // 4 and i = 4 reads port 0.
  st.port = static_cast<uint8_t>(getPortNumber() - i - 1);
  if (swSwitchGetPortState(&st) != 0) return -1;
  // Answered before speed and duplex are asked for, so a port that is down never fails on those
  // two reads.
  if (st.state != 1) {
    snprintf(buf, 32, "Down");
    return 0;
  }
  int speed = 0, duplex = 0;
  if (adSwitchGetPortSpeed(st.port, &speed) != 0 || adSwitchGetPortDuplex(st.port, &duplex) != 0) return -1;
  // Any duplex value other than 1 reads as HALF; speed code 1 with duplex 1 gives "100Mbps-FULL".
  snprintf(buf, 32, "%sMbps-%s", speedText(speed), duplex == 1 ? "FULL" : "HALF");
  return 0;
}

int monitoringGetBr1Addr(char* ip, char* mask) {
  if (ip == nullptr || mask == nullptr) return -1;
  // The socket is never connected; it only gives the interface ioctls a descriptor to work on.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  ifreq addr{}, netmask{};
  snprintf(addr.ifr_name, sizeof addr.ifr_name, "br1");
  // Copied before the first ioctl, so each request has the interface name and a structure of its
  // own for the answer.
  netmask = addr;
  const bool ok = ioctl(s, SIOCGIFADDR, &addr) == 0 && ioctl(s, SIOCGIFNETMASK, &netmask) == 0;
  // Closed before the result is tested, so the failure path does not leak the descriptor.
  close(s);
  if (!ok) return -1;
  sockaddr_in a{}, m{};
  // Copied out rather than cast, because the generic sockaddr inside ifreq must not be read
  // through a pointer to another type.
  memcpy(&a, &addr.ifr_addr, sizeof a);
  memcpy(&m, &netmask.ifr_netmask, sizeof m);
  inet_ntop(AF_INET, &a.sin_addr, ip, 16);
  inet_ntop(AF_INET, &m.sin_addr, mask, 16);
  return 0;
}

void monitoringRegisterHttpHandlers() {
  // The handlers are local to this file, so this table is the only way to reach them: a new one
  // needs its entry here. The array is gone on return, but the names are literals and the
  // functions are static, so pointers to either stay valid.
  const std::pair<const char*, imi_handler_t> names[] = {
      {"imi_http_monitorApAplistRpmHtmLoad", imi_http_monitorApAplistRpmHtmLoad},
      {"imi_http_monitorSsidRpmHtmLoad", imi_http_monitorSsidRpmHtmLoad},
      {"imi_http_monitorClientClientRpmHtmLoad", imi_http_monitorClientClientRpmHtmLoad},
      {"imi_http_monitorClientPortaluserRpmHtmLoad", imi_http_monitorClientPortaluserRpmHtmLoad},
      {"imi_http_monitorSysmodRpmHtmLoad", imi_http_monitorSysmodRpmHtmLoad},
      {"imi_http_monitorApDevinfoRpmHtmRead", imi_http_monitorApDevinfoRpmHtmRead},
      {"imi_http_monitorApLaninfoRpmHtmRead", imi_http_monitorApLaninfoRpmHtmRead},
      {"imi_http_monitorApClientRpmHtmRead", imi_http_monitorApClientRpmHtmRead},
      {"imi_http_monitorApInterfaceRpmHtmRead", imi_http_monitorApInterfaceRpmHtmRead},
      {"imi_http_monitorApWsettingRpmHtmRead", imi_http_monitorApWsettingRpmHtmRead},
      {"imi_http_monitorApWsignalRpmHtmRead", imi_http_monitorApWsignalRpmHtmRead},
      {"imi_http_monitorSpecialCountry", imi_http_monitorSpecialCountry},
  };
  for (const auto& [name, fn] : names) imi_function_register(kGroup, name, fn);
}
