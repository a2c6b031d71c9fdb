// The web, CLI and running-configuration names of the management-access MAC
// list, its start (the chains) and its handler of event 38.
#include <cjson/cJSON.h>

#include <cstring>
#include <string>
#include <utility>

#include "core/access/access_mac.h"
#include "core/access/access_start.h"
#include "core/framework/running_config.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"

namespace {

constexpr int kGroup = 1;
constexpr int kProducerModule = 0, kProducerPriority = 50;
// Returned by the web set handler alone; the JSON reply it sends still carries error 0.
constexpr int kWebChanged = 17893;

// Gives "" when "hostip" is missing or is no legal address. An address the ARP table does not know
// costs one arping and a 5 ms wait, so this call can block the handler.
std::string hostMac(imi_param_t* params) {
  char ip[32] = {};
  if (!params || imi_param_get_str(params, "hostip", ip, sizeof ip) != 0) return {};
  return managerAccessHostMac(ip);
}

// Reads the stored list, not a caller's copy, so a handler that changes the list must do so before
// calling this.
void listJson(imi_conn_env* env, int code, const std::string& host) {
  const ManagerAccessMacCfg& cfg = *swManagerAccessGetCfg();
  cJSON* root = cJSON_CreateObject();
  if (!root) return;
  cJSON_AddBoolToObject(root, "success", code == 0);
  cJSON_AddNumberToObject(root, "error", code);
  // The new object belongs to root, so deleting root frees it too.
  if (cJSON* data = cJSON_AddObjectToObject(root, "data")) {
    cJSON_AddBoolToObject(data, "macAuthEnable", cfg.enable != 0);
    cJSON_AddStringToObject(data, "hostMac", host.c_str());
    for (int i = 0; i < kManagerAccessMacMax; ++i) {
      // Zeroed for each slot, so an empty one is sent as "". Keys count from one: slot 0 goes out
      // as "mac1", slot 3 as "mac4".
      char buf[18] = {};
      if (!managerAccessSlotEmpty(cfg.macs[i])) ether2str(cfg.macs[i], buf, 1);
      cJSON_AddStringToObject(data, ("mac" + std::to_string(i + 1)).c_str(), buf);
    }
  }
  imi_printJson(env, root);
  cJSON_Delete(root);
}

// The set step logs the differences between the stored list and cfg, then stores cfg; the apply
// step rebuilds INPUT_MAC from it. Pass a separate copy: edits made in the stored list itself
// would compare equal and log nothing.
int change(const ManagerAccessMacCfg& cfg) {
  swManagerAccessMacSet(&cfg);
  swManagerAccessApply(&cfg);
  return 0;
}

// A payload shorter than the record is dropped; of a longer one only the leading record is read.
void onWebServer(void* payload, int len) {
  if (!payload || len < static_cast<int>(sizeof(WebServerCtlCfg))) return;
  WebServerCtlCfg cfg;
  std::memcpy(&cfg, payload, sizeof cfg);
  managerAccessWebServerChanged(cfg);
}

}  // namespace

// The list is taken as sent: any non-zero enable switches it on.
int imi_HttpManagerAccessMacSet(imi_conn_env* env, imi_param_t* params) {
  ManagerAccessMacCfg cfg{};
  if (params) imi_param_get(params, "managerMac", &cfg, sizeof cfg);
  const std::string host = hostMac(params);
  change(cfg);
  listJson(env, 0, host);
  return kWebChanged;
}

int imi_HttpManagerAccessMacGet(imi_conn_env* env, imi_param_t* params) {
  listJson(env, 0, hostMac(params));
  return 0;
}

int imi_CliManagerAccessAddMac(imi_conn_env*, imi_param_t* params) {
  const char* mac = nullptr;
  // The MAC goes straight into the first empty slot, so the set step's log lines are not written.
  // The chain is rebuilt only when a slot was filled; while the list is off, that batch holds just
  // a RETURN.
  if (params && imi_param_get_ptr(params, "macAddr", &mac) == 0 && swManagerAccessMacAdd(mac) == 0)
    swManagerAccessApply(swManagerAccessGetCfg());
  return 0;
}

int imi_CliManagerAccessDelMac(imi_conn_env*, imi_param_t* params) {
  const char* mac = nullptr;
  // Deleting zeroes the slot in place and the others do not move up: with slots 0 to 2 filled,
  // deleting slot 1 leaves a hole that the next add fills.
  if (params && imi_param_get_ptr(params, "macAddr", &mac) == 0 && swManagerAccessMacDel(mac) == 0)
    swManagerAccessApply(swManagerAccessGetCfg());
  return 0;
}

int imi_CliManagerAccessCleanMac(imi_conn_env*, imi_param_t*) {
  ManagerAccessMacCfg cfg{};
  // Only the switch survives. If the list is on, INPUT_MAC is left with no ACCEPT line, and just
  // what PORTAL_URL accepts still passes.
  cfg.enable = swManagerAccessGetCfg()->enable;
  return change(cfg);
}

int imi_CliManagerAccessEnable(imi_conn_env*, imi_param_t* params) {
  int32_t enable = 0;
  if (!params || imi_param_get_int(params, "enable", &enable) != 0) return 0;
  // A copy, so the set step can see the switch change; the MACs are equal on both sides and log
  // nothing.
  ManagerAccessMacCfg cfg = *swManagerAccessGetCfg();
  cfg.enable = enable;
  return change(cfg);
}

int imi_CliManagerAccessShow(imi_conn_env* env, imi_param_t*) {
  const ManagerAccessMacCfg& cfg = *swManagerAccessGetCfg();
  imi_print(env, "Manager access control status:\n");
  imi_printf(env, "\t%s\n", cfg.enable ? "enabled" : "disabled");
  // Slots count from 0 here, so "mac0" is the web reply's "mac1".
  for (int i = 0; i < kManagerAccessMacMax; ++i) {
    char buf[18];
    if (managerAccessSlotEmpty(cfg.macs[i]))
      imi_printf(env, "\taccess mac%d : empty\n", i);
    else
      imi_printf(env, "\taccess mac%d : %s\n", i, ether2str(cfg.macs[i], buf, 0));
  }
  return 0;
}

int imi_CliManagerAccessConfig_set(imi_conn_env* env, imi_param_t* params) {
  int32_t type = 0;
  if (!params || imi_param_get_int(params, "config_type", &type) != 0 || type != RUN_CFG_MAIN) return -1;
  const ManagerAccessMacCfg& cfg = *swManagerAccessGetCfg();
  // While the list is off nothing is written, not even the MACs still stored.
  if (cfg.enable == 0) return 0;
  imi_print(env, "access-mac enable");
  for (const auto& mac : cfg.macs) {
    char buf[18];
    if (!managerAccessSlotEmpty(mac))
      imi_print(env, (std::string("access-mac mac-addr ") + ether2str(mac, buf, 0)).c_str());
  }
  return 0;
}

void swManagerAccessInit() {
  // Must come before any other batch: later ones replace only the chains they name, yet jump to
  // INPUT_MAC or PORTAL_URL, which this one creates.
  swManagerAccessChainsInit();
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_HttpManagerAccessMacSet", imi_HttpManagerAccessMacSet},
      {"imi_HttpManagerAccessMacGet", imi_HttpManagerAccessMacGet},
      {"imi_CliManagerAccessAddMac", imi_CliManagerAccessAddMac},
      {"imi_CliManagerAccessDelMac", imi_CliManagerAccessDelMac},
      {"imi_CliManagerAccessCleanMac", imi_CliManagerAccessCleanMac},
      {"imi_CliManagerAccessEnable", imi_CliManagerAccessEnable},
      {"imi_CliManagerAccessShow", imi_CliManagerAccessShow},
      {"imi_CliManagerAccessConfig_set", imi_CliManagerAccessConfig_set}};
  for (const auto& [name, fn] : kNames) imi_function_register(kGroup, name, fn);
  // Registered by name, so the text must stay the same as its entry in kNames.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_CliManagerAccessConfig_set", kProducerPriority);
  // The start batch covers ports 80 and 443; the first event rebuilds the port chain in any case,
  // later ones only when a port differs.
  notify_reg(NOTIFY_WEB_SERVER_CHANGE, onWebServer, 10);
}
