// The MAC block apply side ("swMacBlock"): a change is checked, stored, then
// mirrored into the driver's list; an add also disconnects the station from
// every SSID interface. A bad operation is refused before anything happens.
#include "core/wireless/macblock.h"

#include "core/adapters/wlan/adwlan.h"
#include "core/framework/config_file.h"
#include "core/wireless/mssid.h"
#include "core/wireless/wireless_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"

namespace {

#define MACBLOCK_DEBUG(fmt, ...) wl::line("macblock", "debug", adwlan::Where::here(), fmt, ##__VA_ARGS__)

// Disconnects `mac` from the interface of every stored SSID, enabled or not.
int kickEverywhere(const char* mac) {
  const int rows = getMssidNumPerRadio() * getRadioNum();
  auto table = mssidTableNew(rows);
  if (!table) {
    adwlan::assertLine(adwlan::Where::here(), "(NULL != pTable)", "failed to alloc memory");
    return -1;
  }
  if (swMssidGetTable(getRadioNum(), table.get()) != 0) {
    MACBLOCK_DEBUG("failed to get ssid config ");
    return -1;
  }
  for (int i = 0; i < table->count && i < rows; ++i) adWlanBssKickClient(table->row[i].bssif, mac);  // failures ignored
  return 0;
}

}  // namespace

int swMacBlockSet(const MacBlockEntry* entry) {
  ADWLAN_ASSERT_RET(NULL != entry, -1, "Invalid param");
  if (entry->operation != MACBLOCK_OP_ADD && entry->operation != MACBLOCK_OP_DEL) {
    MACBLOCK_DEBUG("invalid operation %u", entry->operation);
    return -1;
  }
  if (entry->operation == MACBLOCK_OP_ADD && ucMacBlockCount() >= static_cast<int>(MACBLOCK_MAX)) {
    MACBLOCK_DEBUG("mac block list is full");
    return -1;
  }
  if (ucMacBlockExist(entry) == 1) {
    MACBLOCK_DEBUG("already in mac block list");
    return 0;
  }
  if (ucMacBlockSet(entry) != 0) {
    MACBLOCK_DEBUG("!!!failed to save config");
    return -1;
  }
  char mac[18];
  ether2str(entry->mac, mac, 0);
  if (entry->operation == MACBLOCK_OP_DEL) {
    adWlanMacBlockDel(mac);
    return 0;
  }
  adWlanMacBlockAdd(mac);
  // The change stays stored and in the driver's list when the kicks cannot run.
  return kickEverywhere(mac);
}

int swMacBlockGet(MacBlockList* out) {
  ADWLAN_ASSERT_RET(NULL != out, -1, "Invalid parameter");
  return ucMacBlockGet(out);
}

int swMacBlockClear() {
  const int driver = adWlanMacBlockFlush();
  return driver | ucMacBlock_setFactory();
}

int swMacBlockInit() {
  // Every step runs, also after a failed one.
  const int store = ucMacBlockInit();
  const int cli = macBlockRegisterCliNames();
  const int keltocs = macBlockRegisterKeltocsNames();
  ucClearHookRegister(ucClearHook::MacBlock, swMacBlockClear);
  return store | cli | keltocs;
}
