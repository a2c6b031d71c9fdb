// The MAC block list: a device-wide list of up to 500 station addresses that
// the access point refuses on every SSID. "ucMacBlock" is the store,
// "swMacBlock" mirrors each change into the driver's list, then the IMI names.
#pragma once

#include <cstdint>

#include "platform/imi/imi.h"

constexpr uint32_t MACBLOCK_MAX = 500;

enum : uint32_t {
  MACBLOCK_OP_ADD = 0,
  MACBLOCK_OP_DEL = 1,
};

// The argument of a change and the stored entry alike (stored entries hold 0).
struct MacBlockEntry {
  uint32_t operation;
  uint8_t mac[6];
  uint8_t pad[2];
};
static_assert(sizeof(MacBlockEntry) == 12);

// Entries 0 .. count - 1 are valid, in the order of adding; no address twice.
struct MacBlockList {
  uint32_t count;
  MacBlockEntry entry[MACBLOCK_MAX];
};
static_assert(sizeof(MacBlockList) == 4 + 12 * MACBLOCK_MAX);

// ---- Store ("ucMacBlock") ---------------------------------------------------
// Creates "ucMacBlock_mutex" and the empty list (kept for the life of core). 0 or -1.
int ucMacBlockInit();
// Empties the list. 0 or -1.
int ucMacBlock_setFactory();
// Add appends (-1 when 500 are held), delete removes the first entry with that
// address and moves the later ones down (an absent address is no error); any
// other operation changes nothing. 0 or -1.
int ucMacBlockSet(const MacBlockEntry* entry);
int ucMacBlockGet(MacBlockList* out);
// 1 when the operation is an add and the address is listed, 0 otherwise, -1 for null.
int ucMacBlockExist(const MacBlockEntry* entry);
// The number of listed addresses, or -1 before ucMacBlockInit.
int ucMacBlockCount();
// One "mac-block mac %s" line per entry, in list order. 0 or -1.
int ucMacBlock_setCfg(imi_conn_env* env);

// ---- Apply side ("swMacBlock") ----------------------------------------------
// The store, the CLI names with the producer, the controller names; the OR.
int swMacBlockInit();
// Stores the change, mirrors it into the driver's list and, for an add,
// disconnects the station from every SSID interface. Operations other than add
// and delete are refused before anything happens. 0 or -1.
int swMacBlockSet(const MacBlockEntry* entry);
int swMacBlockGet(MacBlockList* out);
// The driver's list flushed first, then the store; the OR of both.
int swMacBlockClear();

// ---- Names ----------------------------------------------------------------
int imi_cli_macblock_config_get(imi_conn_env* env, imi_param_t* params);
int imi_cli_macblock_set(imi_conn_env* env, imi_param_t* params);
int imi_cli_macblock_unset(imi_conn_env* env, imi_param_t* params);
int imi_cli_macblock_clear(imi_conn_env* env, imi_param_t* params);
int imi_cli_macblock_show(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_macblock_set(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_macblock_get(imi_conn_env* env, imi_param_t* params);
int macBlockRegisterCliNames();
int macBlockRegisterKeltocsNames();
