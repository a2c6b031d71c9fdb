// The DHCP server's CLI and web names and its producer (operator edition
// only). Parsing and replies here; every change goes through the store, and a
// value that is refused changes nothing.
#include <cjson/cJSON.h>
#include <endian.h>

#include <cstdio>
#include <cstring>

#include "core/framework/running_config.h"
#include "core/network/dhcps.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"

// Translates CLI parameters and web requests into store calls, and store contents into JSON or
// configuration lines. Web changes are applied at once, or with the last part of a batch, and
// answered with the resulting data. CLI setters read the whole record, change one field and store
// it without applying; the enable command then applies what has gathered. swDhcpsRegisterNames
// makes the handlers reachable by name and registers the configuration producer.
#define DHCPS_DEBUG(fmt, ...) printf("[%s:%d]" fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace {

constexpr int kGroup = 1;
constexpr int kProducerModule = 47;
constexpr int kProducerPriority = 51;
// Returned by the web handlers that change something, in place of 0. Insert, edit and batch return
// it even when the store refuses, and leave the outcome to the reply's success field.
constexpr int kWebApplied = 17893;
constexpr size_t kJsonMax = 127;
constexpr size_t kIndexTextMax = 255;

// An unset address, 0, becomes an empty text rather than 0.0.0.0. The 16 bytes hold the longest
// dotted address, 15 characters, and its terminator.
std::string dotted(uint32_t v) {
  char buf[16];
  return v == 0 ? std::string() : std::string(IpInt2Str(v, buf));
}

std::string dashMac(const uint8_t mac[6]) {
  char buf[18];
  return ether2str(mac, buf, 1);
}

cJSON* replyRoot(bool success) {
  cJSON* root = cJSON_CreateObject();
  cJSON_AddBoolToObject(root, "timeout", false);
  cJSON_AddBoolToObject(root, "success", success);
  return root;
}

// Takes over the tree and frees it, so callers must not touch root afterwards.
void print(imi_conn_env* env, cJSON* root) {
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// Shows the record it is given, not the stored one. After a refused post these are therefore the
// submitted values, together with success false.
void settingsReply(imi_conn_env* env, bool success, const dhcps_cfg& c) {
  cJSON* root = replyRoot(success);
  cJSON* data = cJSON_AddObjectToObject(root, "data");
  cJSON_AddStringToObject(data, "enable", c.enable ? "on" : "off");
  cJSON_AddStringToObject(data, "ipaddr_start", dotted(c.ip_start).c_str());
  cJSON_AddStringToObject(data, "ipaddr_end", dotted(c.ip_end).c_str());
  cJSON_AddNumberToObject(data, "leasetime", c.lease);
  cJSON_AddStringToObject(data, "gateway", dotted(c.gateway).c_str());
  cJSON_AddStringToObject(data, "domain", std::string(c.domain, strnlen(c.domain, sizeof c.domain)).c_str());
  cJSON_AddStringToObject(data, "pri_dns", dotted(c.dns_fst).c_str());
  cJSON_AddStringToObject(data, "snd_dns", dotted(c.dns_sec).c_str());
  print(env, root);
}

// Sends the whole table after a success and an empty list after a failure. Each key is the entry's
// current position, which edit and batch expect back as index; a removal shifts later positions,
// so the client needs the new list.
void reserveReply(imi_conn_env* env, bool success) {
  cJSON* root = replyRoot(success);
  cJSON* data = cJSON_AddArrayToObject(root, "data");
  if (success) {
    dhcpsDarTable t{};
    ucDhcps_getDarTable(&t);
    for (uint32_t i = 0; i < t.count; ++i) {
      const dhcpsDarEntry& e = t.entry[i];
      cJSON* o = cJSON_CreateObject();
      cJSON_AddStringToObject(o, "macaddr", dashMac(e.mac).c_str());
      cJSON_AddStringToObject(o, "ipaddr", dotted(e.ip).c_str());
      cJSON_AddStringToObject(o, "description", std::string(e.desc, strnlen(e.desc, sizeof e.desc)).c_str());
      cJSON_AddBoolToObject(o, "enable", e.enable != 0);
      cJSON_AddNumberToObject(o, "key", i);
      cJSON_AddItemToArray(data, o);
    }
  }
  cJSON* others = cJSON_AddObjectToObject(root, "others");
  cJSON_AddNumberToObject(others, "max_rules", DHCPS_DAR_MAX);
  print(env, root);
}

// The raw record of the web server: little-endian words around the domain's bytes.
bool rawRecord(const imi_param_t* params, dhcps_cfg* out) {
  // Filled locally first, so the caller's record stays untouched when the parameter is missing.
  // The word conversion changes nothing on a little-endian machine and swaps bytes on a big-endian
  // one.
  dhcps_cfg c{};
  if (params == nullptr || imi_param_get(params, "dhcps_cfg", &c, sizeof c) != 0) return false;
  for (uint32_t* w : {&c.enable, &c.ip_start, &c.ip_end, &c.ip_mask, &c.lease, &c.dns_fst, &c.dns_sec, &c.gateway})
    *w = le32toh(*w);
  *out = c;
  return true;
}

// One reservation from a JSON parameter; prints the reason when it is refused.
bool jsonEntry(const imi_param_t* params, const char* name, dhcpsDarEntry* out) {
  char text[kJsonMax + 1] = {};
  // This reason stands when the parameter cannot be read; the parser may replace it with a more
  // exact one.
  const char* why = "invalid data format!";
  if (params != nullptr && imi_param_get_str(params, name, text, sizeof text) == 0) {
    if (const auto e = dhcpsDarFromJson(text, &why)) {
      *out = *e;
      return true;
    }
  }
  DHCPS_DEBUG("%s\n", why);
  return false;
}

// An address parameter of the CLI: absent or empty keeps `field`; -1 for a bad text.
int cliAddr(const imi_param_t* params, const char* name, uint32_t* field) {
  char text[IMI_STR_MAX + 1] = {};
  if (params == nullptr || imi_param_get_str(params, name, text, sizeof text) != 0 || text[0] == '\0') return 0;
  if (chkLegalIpAddr(text) != 0) return -1;
  *field = IpStr2Int(text);
  return 0;
}

// The field is chosen by a member pointer, so one routine serves all the address commands. The
// store checks the whole record on each call: with the server enabled, a static management address
// and a pool of .100 to .200, setting the start to .250 gives .250 to .200, which is swapped to
// .200 to .250.
int cliAddrSet(imi_param_t* params, const char* name, uint32_t dhcps_cfg::*field) {
  dhcps_cfg c{};
  swDhcps_getCfg(&c);
  if (cliAddr(params, name, &(c.*field)) != 0) return -1;
  return swDhcps_setCfg(&c, 0);
}

}  // namespace

int imi_Http_get_dhcps_settings_data(imi_conn_env* env, imi_param_t*) {
  dhcps_cfg c{};
  swDhcps_getCfg(&c);
  settingsReply(env, true, c);
  return 0;
}

int imi_Http_post_dhcps_settings_data(imi_conn_env* env, imi_param_t* params) {
  dhcps_cfg c{};
  if (!rawRecord(params, &c)) {
    DHCPS_DEBUG("invalid dhcps_cfg!\n");
    return -1;
  }
  const bool stored = swDhcps_setCfg(&c, 1) == 0;
  // The check may have swapped the pool ends and replaced the mask in c, so the reply shows the
  // corrected values.
  settingsReply(env, stored, c);
  if (!stored) {
    DHCPS_DEBUG("set dhcps config fail!\n");
    return -1;
  }
  return kWebApplied;
}

int imi_Http_get_dhcps_client(imi_conn_env* env, imi_param_t*) {
  // Being static, the buffer is shared by all calls, so two must not run at the same time.
  static dhcpsClientList list;  // 15 KiB: kept off the handler's stack
  const bool read = ucDhcps_getClientList(&list) == 0;
  cJSON* root = replyRoot(read);
  cJSON* data = cJSON_AddArrayToObject(root, "data");
  // The read test keeps entries of an earlier call in the static list from being shown. The second
  // bound limits the index to the array, whatever count was reported.
  for (uint32_t i = 0; read && i < list.num && i < DHCPS_CLIENT_MAX; ++i) {
    const dhcpsClientEntry& e = list.entry[i];
    cJSON* o = cJSON_CreateObject();
    // The program's text: bounded here, whatever it left in the segment.
    cJSON_AddStringToObject(o, "name", printable({e.hostname, strnlen(e.hostname, sizeof e.hostname)}).c_str());
    cJSON_AddStringToObject(o, "macaddr", dashMac(e.mac).c_str());
    char buf[16];
    // The segment keeps addresses in network order while the formatter takes the first octet in
    // the top byte: the bytes 192, 168, 0, 50 become 0xC0A80032 and print as 192.168.0.50.
    cJSON_AddStringToObject(o, "ipaddr", IpInt2Str(be32toh(e.ip), buf));
    cJSON_AddStringToObject(o, "leasetime", dhcpsLeaseText(e.expires).c_str());
    cJSON_AddNumberToObject(o, "key", i);
    cJSON_AddItemToArray(data, o);
  }
  print(env, root);
  return 0;
}

int imi_Http_get_dhcps_address_reserve(imi_conn_env* env, imi_param_t*) {
  reserveReply(env, true);
  return 0;
}

int imi_Http_insert_dhcps_address_reserve(imi_conn_env* env, imi_param_t* params) {
  dhcpsDarEntry e{};
  // An unreadable reservation ends with -1 and no reply, whereas a full table gets a reply with
  // success false.
  if (!jsonEntry(params, "newDarEntry", &e)) return -1;
  reserveReply(env, ucDhcps_insertDarEntry(&e, 1) == 0);
  return kWebApplied;
}

int imi_Http_edit_dhcps_address_reserve(imi_conn_env* env, imi_param_t* params) {
  // The range is checked in the store under its lock, where the table's count cannot change in
  // between.
  int32_t index = -1;
  if (params == nullptr || imi_param_get_int(params, "index", &index) != 0) {
    DHCPS_DEBUG("invalid index!\n");
    return -1;
  }
  dhcpsDarEntry e{};
  if (!jsonEntry(params, "new", &e)) return -1;
  reserveReply(env, ucDhcps_edit_dar_entry(&e, index) == 0);
  return kWebApplied;
}

// Type 1 removes, 2 enables and 3 disables the listed entries; another type leaves the result at
// -1. A missing isFinish counts as 1, so a single request is applied and answered at once.
int imi_Http_batch_op_dhcps_address_reserve(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0, cnt = 0, isFinish = 1;
  char text[kIndexTextMax + 1] = {};
  if (params != nullptr) {
    imi_param_get_int(params, "type", &type);
    imi_param_get_int(params, "cnt", &cnt);
    imi_param_get_int(params, "isFinish", &isFinish);
    imi_param_get_str(params, "index", text, sizeof text);
  }
  if (cnt <= 0) {
    DHCPS_DEBUG("Invalid cnt!\n");
    return -1;
  }
  // More indexes than the table can hold are refused by the store.
  std::vector<int> list = dhcpsParseIndexList(text, cnt);
  // The parser yields at most 100 numbers, so a larger count is passed on as it is: cnt 150 gives
  // n 150, which exceeds any table and is refused. For cnt 3 and the text 4,7 the list is 4, 7, 0,
  // refused because it does not ascend.
  const int n = cnt > DHCPS_DAR_MAX ? cnt : static_cast<int>(list.size());
  int result = -1;
  if (type == 1) result = ucDhcps_remove_dar_entry(list.data(), n, isFinish);
  else if (type == 2 || type == 3) result = ucDhcps_enable_dar_entry(list.data(), n, type == 2 ? 1 : 0, isFinish);
  // Earlier parts of a batch change the table silently; only the last one restarts the server and
  // sends the list.
  if (isFinish != 0) reserveReply(env, result == 0);
  return kWebApplied;
}

int imi_CliDhcpsCfgEnableSet(imi_conn_env*, imi_param_t* params) {
  dhcps_cfg c{};
  swDhcps_getCfg(&c);
  int32_t enable = 0;
  if (params != nullptr && imi_param_get_int(params, "enable", &enable) == 0) c.enable = static_cast<uint32_t>(enable);
  // The saved reservations must be in the table before the next line applies the settings, or the
  // generated file would lack them. Later calls find the restore already done.
  ucRestoreDarTableFromConfigFile();
  return swDhcps_setCfg(&c, 1);
}

int imi_CliDhcpsCfgIpStartSet(imi_conn_env*, imi_param_t* params) {
  return cliAddrSet(params, "ip_start", &dhcps_cfg::ip_start);
}
int imi_CliDhcpsCfgIpEndSet(imi_conn_env*, imi_param_t* params) {
  return cliAddrSet(params, "ip_end", &dhcps_cfg::ip_end);
}
// While the server is enabled, the store's check replaces this mask with that of the management
// address; a disabled server keeps the value given here.
int imi_CliDhcpsCfgIpMaskSet(imi_conn_env*, imi_param_t* params) {
  return cliAddrSet(params, "ip_mask", &dhcps_cfg::ip_mask);
}
int imi_CliDhcpsCfgDnsFstSet(imi_conn_env*, imi_param_t* params) {
  return cliAddrSet(params, "dns_fst", &dhcps_cfg::dns_fst);
}
int imi_CliDhcpsCfgDnsSecSet(imi_conn_env*, imi_param_t* params) {
  return cliAddrSet(params, "dns_sec", &dhcps_cfg::dns_sec);
}
int imi_CliDhcpsCfgGatewaySet(imi_conn_env*, imi_param_t* params) {
  return cliAddrSet(params, "gateway", &dhcps_cfg::gateway);
}

// A missing lease counts as 0, and a negative one becomes a huge unsigned number: -1 turns into
// 4294967295. Both fail the range of 1 to 2880 when the server is enabled. A disabled server
// stores them, and the enable command is then refused until the lease is corrected.
int imi_CliDhcpsCfgLeaseSet(imi_conn_env*, imi_param_t* params) {
  dhcps_cfg c{};
  swDhcps_getCfg(&c);
  int32_t lease = 0;
  if (params != nullptr) imi_param_get_int(params, "lease", &lease);
  c.lease = static_cast<uint32_t>(lease);
  return swDhcps_setCfg(&c, 0);
}

int imi_CliDhcpsCfgDomainSet(imi_conn_env*, imi_param_t* params) {
  dhcps_cfg c{};
  swDhcps_getCfg(&c);
  char text[sizeof c.domain] = {};
  if (params == nullptr || imi_param_get_str(params, "domain", text, sizeof text) != 0) return -1;
  if (!dhcpsDomainValid(text)) return -1;
  // Copies all 32 bytes, zeros included, so no tail of a longer earlier domain remains. An empty
  // text is valid and clears the domain.
  memcpy(c.domain, text, sizeof c.domain);
  return swDhcps_setCfg(&c, 0);
}

// The entry is built completely before the store sees it, so a bad MAC, address or description
// adds nothing. It is not applied here and reaches the server's file at the next apply.
int imi_CliDhcpsAddrReserveAdd(imi_conn_env*, imi_param_t* params) {
  char mac[IMI_STR_MAX + 1] = {}, ip[IMI_STR_MAX + 1] = {};
  dhcpsDarEntry e{};
  if (params == nullptr || imi_param_get_str(params, "mac", mac, sizeof mac) != 0 ||
      imi_param_get_str(params, "ip", ip, sizeof ip) != 0)
    return -1;
  if (str2ether(mac, e.mac) != 0 || chkLegalIpAddr(ip) != 0) return -1;
  e.ip = IpStr2Int(ip);
  const char* desc = nullptr;
  if (imi_param_get_ptr(params, "desc", &desc) == 0) {
    // A description of 32 characters or more is refused rather than cut. At most 31 are copied
    // into the zeroed entry, which leaves a terminator.
    if (strlen(desc) >= sizeof e.desc) return -1;
    memcpy(e.desc, desc, strlen(desc));
  }
  int32_t enable = 0;
  imi_param_get_int(params, "enable", &enable);
  // Only exactly 1 enables the reservation; a missing parameter or another number stores it
  // disabled.
  e.enable = enable == 1 ? 1 : 0;
  return ucDhcps_insertDarEntry(&e, 0);
}

int imi_dhcps_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  if (params == nullptr || imi_param_get_int(params, "config_type", &type) != 0) return -1;
  // Other configuration types are not an error: they get no lines and the result 0.
  if (type != RUN_CFG_MAIN) return 0;
  dhcps_cfg c{};
  swDhcps_getCfg(&c);
  static dhcpsDarTable t;  // the producer runs in the one IMI handler context
  // Settings and table are copied in two separate locked steps, and the lines are printed from the
  // copies without holding the lock.
  ucDhcps_getDarTable(&t);
  for (const std::string& line : dhcpsConfigLines(c, t)) imi_print(env, line.c_str());
  return 0;
}

void swDhcpsRegisterNames() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_Http_get_dhcps_settings_data", imi_Http_get_dhcps_settings_data},
      {"imi_Http_post_dhcps_settings_data", imi_Http_post_dhcps_settings_data},
      {"imi_Http_get_dhcps_client", imi_Http_get_dhcps_client},
      {"imi_Http_get_dhcps_address_reserve", imi_Http_get_dhcps_address_reserve},
      {"imi_Http_insert_dhcps_address_reserve", imi_Http_insert_dhcps_address_reserve},
      {"imi_Http_edit_dhcps_address_reserve", imi_Http_edit_dhcps_address_reserve},
      {"imi_Http_batch_op_dhcps_address_reserve", imi_Http_batch_op_dhcps_address_reserve},
      {"imi_CliDhcpsCfgEnableSet", imi_CliDhcpsCfgEnableSet},
      {"imi_CliDhcpsCfgIpStartSet", imi_CliDhcpsCfgIpStartSet},
      {"imi_CliDhcpsCfgIpEndSet", imi_CliDhcpsCfgIpEndSet},
      {"imi_CliDhcpsCfgIpMaskSet", imi_CliDhcpsCfgIpMaskSet},
      {"imi_CliDhcpsCfgLeaseSet", imi_CliDhcpsCfgLeaseSet},
      {"imi_CliDhcpsCfgDomainSet", imi_CliDhcpsCfgDomainSet},
      {"imi_CliDhcpsCfgDnsFstSet", imi_CliDhcpsCfgDnsFstSet},
      {"imi_CliDhcpsCfgDnsSecSet", imi_CliDhcpsCfgDnsSecSet},
      {"imi_CliDhcpsCfgGatewaySet", imi_CliDhcpsCfgGatewaySet},
      {"imi_CliDhcpsAddrReserveAdd", imi_CliDhcpsAddrReserveAdd},
      {"imi_dhcps_config_get", imi_dhcps_config_get},
  };
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  // The producer is named by text, so this string must match its entry in the table above.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_dhcps_config_get", kProducerPriority);
}
