// The CLI, running-configuration and controller names of access control, and
// the SSID events that keep the rule table in step with the SSIDs' bindings.
// Every change goes through the sw operations; names are checked on every road.
#include <arpa/inet.h>
#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "common/notify_events.h"
#include "core/access/access_ctrl.h"
#include "core/access/access_start.h"
#include "core/framework/config_file.h"
#include "core/framework/running_config.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "platform/rt/syslog.h"

namespace {

constexpr int kGroup = 1;
constexpr int kProducerGroup = 42, kProducerModule = 42, kProducerPriority = 40;

// Values of "operation" in the controller's JSON; the range check in imi_keltocs_accessCtrl_entry
// relies on them being 1 to 3.
enum : int { kOpAdd = 1, kOpDelete = 2, kOpModify = 3 };

// The "accessCtrlName"-like text of a call, or null when missing or over 32 characters.
const char* nameParam(imi_param_t* params, const char* key) {
  const char* name = nullptr;
  if (!params || imi_param_get_ptr(params, key, &name) != 0 || !name) return nullptr;
  return std::strlen(name) <= kAccessCtrlNameMax ? name : nullptr;
}

void printNames(imi_conn_env* env) {
  // Works on a copy of the whole store, so the mutex is not held while the names are printed.
  AccessCtrlStore store{};
  if (swAccessCtrlGetAllEntries(&store) != 0 || store.count == 0) {
    imi_print(env, "There are no accessCtrl entries now.\n");
    return;
  }
  imi_print(env, "Access control entries name:\n");
  for (uint32_t i = 0; i < store.count; ++i) imi_printf(env, "\t%s\n", cliArgText(store.entry[i].name).c_str());
}

// The common steps of an edit: a copy of the named entry changed by `edit`
// (false refuses silently) and handed back under the entry's current name.
template <typename Edit>
int editEntry(imi_conn_env* env, imi_param_t* params, Edit edit) {
  // Read directly rather than through nameParam, because the "not found" message below has to show
  // the name even when it is too long.
  const char* raw = nullptr;
  if (!params || imi_param_get_ptr(params, "accessCtrlName", &raw) != 0 || !raw) return -1;
  AccessCtrlEntry e{};
  // A name over 32 characters leaves e.name empty, which the next test treats the same as an
  // unknown entry.
  if (std::strlen(raw) <= kAccessCtrlNameMax) std::memcpy(e.name, raw, std::strlen(raw));
  if (!e.name[0] || swAccessCtrlGetEntryByName(&e) != 0) {
    imi_printf(env, "Could not found %s\n", cliArgText(raw).c_str());
    printNames(env);
    return -1;
  }
  // Kept apart from e because `edit` may overwrite e.name, as the rename does; the store needs the
  // old name to find the slot.
  char current[33];
  std::memcpy(current, e.name, sizeof current);
  if (!edit(e)) return -1;
  return swAccessCtrlEntryMod(&e, current);
}

// "ip" (network order) and "mask" of a subnet command, in host order.
bool itemParams(imi_param_t* params, AccessCtrlItem& item) {
  int32_t ip = 0, mask = 0;
  if (!params || imi_param_get_int(params, "ip", &ip) != 0 || imi_param_get_int(params, "mask", &mask) != 0 ||
      mask < 0 || mask > 32)
    return false;
  item = {ntohl(static_cast<uint32_t>(ip)), static_cast<uint32_t>(mask)};
  return true;
}

// Appends to one of the two groups. Host bits may still be set here: the store masks the item when
// the entry is handed back. A duplicate is stored as given and drops out only in the normalised
// copy for the kernel.
int addItem(imi_conn_env* env, imi_param_t* params, bool except) {
  AccessCtrlItem item{};
  if (!itemParams(params, item)) return -1;
  return editEntry(env, params, [&](AccessCtrlEntry& e) {
    uint32_t& n = except ? e.exceptCount : e.subnetCount;
    AccessCtrlItem* items = except ? e.exceptSubnets : e.subnets;
    // A full group of 16 refuses the next item without a message, and the stored entry stays as it
    // was.
    if (n >= kAccessCtrlMaxItems) return false;
    items[n++] = item;
    return true;
  });
}

int delItem(imi_conn_env* env, imi_param_t* params, bool except) {
  AccessCtrlItem item{};
  if (!itemParams(params, item)) return -1;
  item.ip &= accessCtrlMask(item.prefix);
  return editEntry(env, params, [&](AccessCtrlEntry& e) {
    uint32_t& n = except ? e.exceptCount : e.subnetCount;
    AccessCtrlItem* items = except ? e.exceptSubnets : e.subnets;
    if (n == 0) return false;
    for (uint32_t i = 0; i < n; ++i) {
      if (items[i].ip != item.ip || items[i].prefix != item.prefix) continue;
      // Closing the gap keeps the remaining items in their order, and the slot freed at the end is
      // cleared.
      for (uint32_t k = i; k + 1 < n; ++k) items[k] = items[k + 1];
      items[--n] = {};
      return true;
    }
    const uint32_t a = item.ip;
    imi_printf(env, "item not found %u.%u.%u.%u %u\n", a >> 24, (a >> 16) & 0xff, (a >> 8) & 0xff, a & 0xff,
               item.prefix);
    imi_print(env, "The items are:\n");
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = items[i].ip;
      imi_printf(env, "\t%3u.%3u.%3u.%3u/%2u\n", b >> 24, (b >> 16) & 0xff, (b >> 8) & 0xff, b & 0xff,
                 items[i].prefix);
    }
    // False makes editEntry return before the store is touched, so a miss only prints the list.
    return false;
  });
}

// A JSON integer within [lo, hi].
bool intIn(const cJSON* v, int lo, int hi, int& out) {
  // Range and wholeness are tested on the double, before the cast, because converting a double
  // that does not fit an int is undefined. 3.0 passes, 2.5 and 1e12 do not.
  if (!cJSON_IsNumber(v) || v->valuedouble != std::floor(v->valuedouble) || v->valuedouble < lo ||
      v->valuedouble > hi)
    return false;
  out = static_cast<int>(v->valuedouble);
  return true;
}

// The returned text belongs to the JSON tree and is valid only as long as the tree lives.
const char* nameIn(const cJSON* obj, const char* key) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(obj, key);
  return cJSON_IsString(v) && accessCtrlNameOk(v->valuestring) ? v->valuestring : nullptr;
}

bool itemsIn(const cJSON* obj, const char* key, AccessCtrlItem* items, uint32_t& count) {
  const cJSON* arr = cJSON_GetObjectItemCaseSensitive(obj, key);
  // A missing group is not an error: the count stays at the zero set by entryFromJson.
  if (!arr) return true;
  // The size is checked before the loop, which writes to `items` without a bound of its own.
  if (!cJSON_IsArray(arr) || cJSON_GetArraySize(arr) > static_cast<int>(kAccessCtrlMaxItems)) return false;
  uint32_t n = 0;
  for (const cJSON* it = arr->child; it; it = it->next) {
    const cJSON* ip = cJSON_GetObjectItemCaseSensitive(it, "ipAddr");
    int prefix = 0;
    if (!cJSON_IsString(ip) || std::strlen(ip->valuestring) > 16 || chkLegalIpAddr(ip->valuestring) != 0 ||
        !intIn(cJSON_GetObjectItemCaseSensitive(it, "ipMask"), 0, 32, prefix))
      return false;
    const auto p = static_cast<uint32_t>(prefix);
    items[n++] = {IpStr2Int(ip->valuestring) & accessCtrlMask(p), p};
  }
  // Set only after every element has passed; one bad element fails the whole request.
  count = n;
  return true;
}

bool entryFromJson(const cJSON* obj, AccessCtrlEntry& e) {
  // Starting from an empty entry matters for a modify as well: the result replaces the stored
  // entry as a whole, so a group left out of the JSON ends up empty rather than unchanged.
  e = AccessCtrlEntry{};
  const char* name = nameIn(obj, "ruleName");
  const cJSON* mode = cJSON_GetObjectItemCaseSensitive(obj, "mode");
  if (!name || !cJSON_IsString(mode)) return false;
  // "block" needs no assignment because mode 0 already means block; any other word is refused.
  if (std::strcmp(mode->valuestring, "allow") == 0)
    e.mode = 1;
  else if (std::strcmp(mode->valuestring, "block") != 0)
    return false;
  std::memcpy(e.name, name, std::strlen(name));
  return itemsIn(obj, "subnets", e.subnets, e.subnetCount) &&
         itemsIn(obj, "exceptSubnets", e.exceptSubnets, e.exceptCount);
}

// Applies event 43: an enable binds the SSID on its interface to the named entry, a disable
// removes the binding. Other types change nothing.
void onSsidAccessCtrl(void* payload, int len) {
  if (!payload || len < static_cast<int>(sizeof(WlanSsidEvent))) return;
  WlanSsidEvent ev;
  // The event is copied so that the terminators set below go into a local record and not into the
  // sender's payload.
  std::memcpy(&ev, payload, sizeof ev);
  ev.essid[32] = ev.accessCtrlName[32] = '\0';
  // bssif may fill all 16 bytes without a terminator, so its length is bounded by the field.
  const std::string ifName(ev.bssif, strnlen(ev.bssif, sizeof ev.bssif));
  // An enable that names "None" means no entry, so it falls through to the removal below.
  if (ev.type == NOTIFY_WLAN_SSID_ACCESS_CTRL_ENABLE && std::strncmp(ev.accessCtrlName, "None", 33) != 0)
    swAccessCtrl_addRule(ev.essid, ifName.c_str(), ev.accessCtrlName);
  else if (ev.type == NOTIFY_WLAN_SSID_ACCESS_CTRL_ENABLE || ev.type == NOTIFY_WLAN_SSID_ACCESS_CTRL_DISABLE)
    swAccessCtrl_delRule(ev.essid, ifName.c_str());
}

// Keeps the rules in step when an SSID is renamed or deleted. An added SSID needs nothing here,
// since its binding arrives through event 43.
void onSsid(void* payload, int len) {
  if (!payload || len < static_cast<int>(sizeof(WlanSsidEvent))) return;
  WlanSsidEvent ev;
  std::memcpy(&ev, payload, sizeof ev);
  ev.essid[32] = ev.oldEssid[32] = ev.accessCtrlName[32] = '\0';
  const std::string ifName(ev.bssif, strnlen(ev.bssif, sizeof ev.bssif));
  if (ev.type == NOTIFY_WLAN_SSID_CHANGE) {
    // An SSID that had no rule does not gain one by being renamed.
    if (ucAccessCtrl_isSsidInRuleTbl(ev.oldEssid, ifName.c_str()) != 1) return;
    // The rule follows the SSID: the event names the entry, else the old rule's entry stays.
    std::string entry = ev.accessCtrlName;
    // This lookup has to come before the delete below, which wipes the slot holding the entry
    // name.
    if (entry.empty()) {
      AccessCtrlSsidRule rules[kAccessCtrlMaxRules];
      uint32_t n = 0;
      ucAccessCtrlGetRules(rules, &n);
      for (uint32_t i = 0; i < n; ++i)
        if (std::strncmp(rules[i].ssid, ev.oldEssid, 33) == 0 && ifName == rules[i].ifName)
          entry = rules[i].entryName;
    }
    // Rules are keyed by SSID and interface, so the new SSID counts as a new rule. Deleting the
    // old one first frees its slot; with all 16 slots used, adding first would be refused.
    swAccessCtrl_delRule(ev.oldEssid, ifName.c_str());
    swAccessCtrl_addRule(ev.essid, ifName.c_str(), entry.c_str());
  } else if (ev.type == NOTIFY_WLAN_SSID_DELETE) {
    if (ucAccessCtrl_isSsidInRuleTbl(ev.essid, ifName.c_str()) == 1) swAccessCtrl_delRule(ev.essid, ifName.c_str());
  }
}

}  // namespace

int imi_cli_accessCtrl(imi_conn_env* env, imi_param_t* params) {
  const char* name = nameParam(params, "accessCtrlName");
  if (!name) return -1;
  // This check is there for the message; the store looks for a duplicate again under its mutex
  // when the entry is added.
  if (swAccessCtrlEntryNameIsValid(name) == 0) {
    imi_printf(env, "%s has been already created\n", cliArgText(name).c_str());
    return -1;
  }
  // A new entry starts with mode 0 (block) and both groups empty; later commands fill it in. An
  // empty name gets this far and is refused by the store.
  AccessCtrlEntry e{};
  std::memcpy(e.name, name, std::strlen(name));
  return swAccessCtrlEntryAdd(&e);
}

int imi_cli_noAccessCtrl(imi_conn_env*, imi_param_t* params) {
  const char* name = nameParam(params, "accessCtrlName");
  return name ? swAccessCtrlEntryDel(name) : -1;
}

// A new name over 32 characters is refused rather than cut.
int imi_cli_accessCtrlRename(imi_conn_env* env, imi_param_t* params) {
  const char* newName = nameParam(params, "newName");
  if (!newName) return -1;
  return editEntry(env, params, [&](AccessCtrlEntry& e) {
    // Clearing the whole field first leaves no tail of a longer old name: "office" renamed to
    // "lab" must not keep its last letters.
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, newName, std::strlen(newName));
    return true;
  });
}

int imi_cli_accessCtrlMode(imi_conn_env* env, imi_param_t* params) {
  int32_t mode = -1;
  if (!params || imi_param_get_int(params, "mode", &mode) != 0 || (mode != 0 && mode != 1)) return -1;
  // The comma expression assigns the mode and then yields true; returning the assignment alone
  // would make mode 0 look like a refusal.
  return editEntry(env, params, [&](AccessCtrlEntry& e) { return e.mode = mode, true; });
}

int imi_cli_accessCtrlSubnet(imi_conn_env* env, imi_param_t* params) { return addItem(env, params, false); }
int imi_cli_noAccessCtrlSubnet(imi_conn_env* env, imi_param_t* params) { return delItem(env, params, false); }
int imi_cli_accessCtrlExceptSubnet(imi_conn_env* env, imi_param_t* params) { return addItem(env, params, true); }
int imi_cli_noAccessCtrlExceptSubnet(imi_conn_env* env, imi_param_t* params) { return delItem(env, params, true); }

int imi_cli_showAccessCtrlEntries(imi_conn_env* env, imi_param_t*) {
  ucAccessCtrlShowEntries(env);
  return 0;
}

int imi_cli_showAccessCtrlSSID(imi_conn_env* env, imi_param_t*) {
  swAccessCtrlShowSsidRules(env);
  return 0;
}

int imi_cli_helpAccessCtrlEntryName(imi_conn_env* env, imi_param_t*) {
  AccessCtrlStore store{};
  if (swAccessCtrlGetAllEntries(&store) != 0 || store.count == 0) {
    imi_print(env, "There are no accessCtrl entries now.\n");
    return 0;
  }
  imi_print(env, "Access control entries name:\n");
  for (uint32_t i = 0; i < store.count; ++i)
    imi_HELP_PrintHelpHandler(env, cliArgText(store.entry[i].name).c_str(), "");
  return 0;
}

int imi_accessCtrl_config_get(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  // The entries belong to the main part of the configuration, so a request for another type prints
  // nothing.
  if (!params || imi_param_get_int(params, "config_type", &type) != 0 || type != RUN_CFG_MAIN) return -1;
  ucAccessCtrl_setCfg(env);
  return 1;
}

int imi_keltocs_accessCtrl_entry(imi_conn_env*, imi_param_t* params) {
  const char* text = nullptr;
  if (!params || imi_param_get_ptr(params, "accessCtrl_entry", &text) != 0 || !text) return -1;
  // Owns the parsed tree on every return path. The names taken from it below point into it, so it
  // has to outlive the store calls.
  const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(text), cJSON_Delete);
  int op = 0;
  // A text that does not parse gives a null root, which cJSON_IsObject also turns down.
  if (!cJSON_IsObject(root.get()) || !intIn(cJSON_GetObjectItemCaseSensitive(root.get(), "operation"), 1, 3, op))
    return -1;
  AccessCtrlEntry e{};
  if (op == kOpAdd) return entryFromJson(root.get(), e) ? swAccessCtrlEntryAdd(&e) : -1;
  // Delete and modify find the entry by "oldRuleName". In a modify "ruleName" is the name to have
  // afterwards: equal to the old one for a plain change, different for a rename.
  const char* oldName = nameIn(root.get(), "oldRuleName");
  if (!oldName) return -1;
  if (op == kOpDelete) return swAccessCtrlEntryDel(oldName);
  if (!entryFromJson(root.get(), e)) return -1;
  const int rc = swAccessCtrlEntryMod(&e, oldName);
  // The store logs adds and deletes itself but not modifications, so a change from the controller
  // is logged here under the old name.
  if (rc == 0) syslogAdd(kLogAccessCtrlEntryMod, oldName);
  return rc;
}

int swAccessCtrlInit() {
  // The store is created before any handler or event receiver is registered, so that a call
  // arriving right after registration finds it in place.
  ucAccessCtrlInit();
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_cli_accessCtrl", imi_cli_accessCtrl},
      {"imi_cli_noAccessCtrl", imi_cli_noAccessCtrl},
      {"imi_cli_accessCtrlRename", imi_cli_accessCtrlRename},
      {"imi_cli_accessCtrlMode", imi_cli_accessCtrlMode},
      {"imi_cli_accessCtrlSubnet", imi_cli_accessCtrlSubnet},
      {"imi_cli_noAccessCtrlSubnet", imi_cli_noAccessCtrlSubnet},
      {"imi_cli_accessCtrlExceptSubnet", imi_cli_accessCtrlExceptSubnet},
      {"imi_cli_noAccessCtrlExceptSubnet", imi_cli_noAccessCtrlExceptSubnet},
      {"imi_cli_showAccessCtrlEntries", imi_cli_showAccessCtrlEntries},
      {"imi_cli_showAccessCtrlSSID", imi_cli_showAccessCtrlSSID},
      {"imi_cli_helpAccessCtrlEntryName", imi_cli_helpAccessCtrlEntryName},
      {"imi_keltocs_accessCtrl_entry", imi_keltocs_accessCtrl_entry}};
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  imi_function_register(kProducerGroup, "imi_accessCtrl_config_get", imi_accessCtrl_config_get);
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_accessCtrl_config_get", kProducerPriority);
  notify_reg(NOTIFY_WLAN_SSID_ACCESS_CTRL, onSsidAccessCtrl, 10);
  notify_reg(NOTIFY_WLAN_SSID, onSsid, 10);
  ucClearHookRegister(ucClearHook::AccessCtrl, swAccessCtrlClearAll);
  return 0;
}
