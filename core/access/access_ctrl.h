// Access control: named allow or block lists of destination subnets, and the
// bindings of SSIDs (on one BSS interface each) to them, kept in step with the
// portal kernel module, which enforces them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/access/access_ctrl_entry.h"
#include "platform/imi/imi.h"

constexpr uint32_t kAccessCtrlMaxEntries = 16;
constexpr uint32_t kAccessCtrlMaxItems = 16;  // per group
constexpr uint32_t kAccessCtrlMaxRules = 16;
constexpr size_t kAccessCtrlNameMax = 32;

// One subnet: host-order address (masked to its prefix in the store), prefix 0..32.
struct AccessCtrlItem {
  uint32_t ip;
  uint32_t prefix;
};

// Also the payload of kernel messages 31 to 33 (host order but for the items
// of a normalised copy, which are {network, netmask} in network order).
struct AccessCtrlEntry {
  char name[33];
  uint8_t pad[3];
  int32_t mode;  // 1 allow, 0 block
  uint32_t subnetCount;
  AccessCtrlItem subnets[kAccessCtrlMaxItems];
  uint32_t exceptCount;
  AccessCtrlItem exceptSubnets[kAccessCtrlMaxItems];
};
static_assert(sizeof(AccessCtrlEntry) == 304);
static_assert(offsetof(AccessCtrlEntry, mode) == 36 && offsetof(AccessCtrlEntry, subnetCount) == 40 &&
              offsetof(AccessCtrlEntry, subnets) == 44 && offsetof(AccessCtrlEntry, exceptCount) == 172 &&
              offsetof(AccessCtrlEntry, exceptSubnets) == 176);

// A slot is free while its ifName is empty.
struct AccessCtrlSsidRule {
  char ssid[33];
  char ifName[17];
  char entryName[33];
};

// Payload of kernel messages 36 and 37, zero-filled.
struct PortalKernelAccessRule {
  char ssid[33];
  char ifName[23];
  char entryName[36];
};
static_assert(sizeof(PortalKernelAccessRule) == 92);
static_assert(offsetof(PortalKernelAccessRule, ifName) == 33 && offsetof(PortalKernelAccessRule, entryName) == 56);

// The whole store as swAccessCtrlGetAllEntries copies it.
struct AccessCtrlStore {
  uint32_t count;
  uint32_t capacity;
  AccessCtrlEntry entry[kAccessCtrlMaxEntries];
};
static_assert(sizeof(AccessCtrlStore) == 8 + 16 * 304);

enum AccessCtrlLogId : uint32_t {
  kLogAccessCtrlInit = 0x61000001,
  kLogAccessCtrlRuleSet = 0x61030002,
  kLogAccessCtrlRuleDel = 0x61020003,
  kLogAccessCtrlEntryMod = 0x61010004,
  kLogAccessCtrlEntryDel = 0x61010005,
  kLogAccessCtrlEntryAdd = 0x61010006,
};

// Mask of a prefix (0 for prefix 0; prefixes over 32 count as 32).
uint32_t accessCtrlMask(uint32_t prefix);
// Normalises one group in place (host order): containment, compaction and
// merge passes; the order of the items changes. Gives the new count.
uint32_t accessCtrlNormaliseGroup(AccessCtrlItem* items, uint32_t count);
// The payload of types 31 and 33: both groups normalised, items as {network,
// netmask} in network order.
AccessCtrlEntry accessCtrlKernelEntry(const AccessCtrlEntry& entry);
// A name the store takes: 1 to 32 bytes, none of them a control byte.
bool accessCtrlNameOk(const char* name);

// Store, all under "ucAccessCtrl_mutex"; 0 success, -1 failure.
int ucAccessCtrlInit();
void ucAccessCtrlDeinit();
int ucAccessCtrlEntryNameIsValid(const char* name);
int ucAccessCtrlEntryAdd(const AccessCtrlEntry* entry);
int ucAccessCtrlEntryDelByName(const char* name);
int ucAccessCtrlEntryMod(const AccessCtrlEntry* entry, const char* oldName);
int ucAccessCtrlGetEntryByName(AccessCtrlEntry* inOut);
int ucAccessCtrlGetAllEntries(AccessCtrlStore* out);
int ucAccessCtrl_isSsidInRuleTbl(const char* ssid, const char* ifName);
int ucAccessCtrl_api_addRule(const char* ssid, const char* ifName, const char* entryName);
int ucAccessCtrl_api_delRule(const char* ssid, const char* ifName);
int ucAccessCtrlEntryDelAll();
// The used rule slots in slot order (a copy; empty without a store).
int ucAccessCtrlGetRules(AccessCtrlSsidRule out[kAccessCtrlMaxRules], uint32_t* used);
void ucAccessCtrlShowEntries(imi_conn_env* env);
void ucAccessCtrlShowSsidRules(imi_conn_env* env);
void ucAccessCtrl_setCfg(imi_conn_env* env);

// Module interface: the store's result, -1 for a missing argument; entry
// deletes and renames send event 44 after the store's mutex is released.
int swAccessCtrlEntryAdd(const AccessCtrlEntry* entry);
int swAccessCtrlEntryDel(const char* name);
int swAccessCtrlEntryMod(const AccessCtrlEntry* entry, const char* oldName);
int swAccessCtrlGetEntryByName(AccessCtrlEntry* inOut);
int swAccessCtrlGetAllEntries(AccessCtrlStore* out);
uint32_t swAccessCtrlGetStoreSize();
void swAccessCtrlShowSsidRules(imi_conn_env* env);
int swAccessCtrl_addRule(const char* ssid, const char* ifName, const char* entryName);
int swAccessCtrl_delRule(const char* ssid, const char* ifName);
int swAccessCtrlClearAll();
void swAccessCtrlDeinit();

// IMI names: the CLI's (group 1), the running-configuration producer (group
// 42) and the controller's entry operation; 0 success, -1 failure (the
// producer gives 1).
int imi_cli_accessCtrl(imi_conn_env* env, imi_param_t* params);
int imi_cli_noAccessCtrl(imi_conn_env* env, imi_param_t* params);
int imi_cli_accessCtrlRename(imi_conn_env* env, imi_param_t* params);
int imi_cli_accessCtrlMode(imi_conn_env* env, imi_param_t* params);
int imi_cli_accessCtrlSubnet(imi_conn_env* env, imi_param_t* params);
int imi_cli_noAccessCtrlSubnet(imi_conn_env* env, imi_param_t* params);
int imi_cli_accessCtrlExceptSubnet(imi_conn_env* env, imi_param_t* params);
int imi_cli_noAccessCtrlExceptSubnet(imi_conn_env* env, imi_param_t* params);
int imi_cli_showAccessCtrlEntries(imi_conn_env* env, imi_param_t* params);
int imi_cli_showAccessCtrlSSID(imi_conn_env* env, imi_param_t* params);
int imi_cli_helpAccessCtrlEntryName(imi_conn_env* env, imi_param_t* params);
int imi_accessCtrl_config_get(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_accessCtrl_entry(imi_conn_env* env, imi_param_t* params);
