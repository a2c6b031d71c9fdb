// The device MAC: read from flash once at start, changed afterwards only by
// the factory test protocol's one thread; readers on any thread copy it whole.
#include <atomic>
#include <cstring>

#include "core/adapters/flash/partition.h"
#include "core/system/sys_manage.h"
#include "core/wireless/radio.h"

namespace {

// The six bytes in one word, so a reader never sees half of a new MAC.
std::atomic<uint64_t> gMac{0};

uint64_t pack(const unsigned char mac[6]) {
  uint64_t w = 0;
  std::memcpy(&w, mac, 6);
  return w;
}

// The id the module's slot holds: the MAC operations without an id of their
// own report with it.
uint32_t slotFunId() { return shr_err_fun_id[errFunIdSlot(CFG_LAYER_APPLY, SYS_MANAGE_MODULE)]; }

}  // namespace

int swSysManageLoadMac() {
  unsigned char mac[6] = {};
  if (nm_api_readPtnFromNvram("default-mac", mac, sizeof mac) < int(sizeof mac)) return -1;
  gMac.store(pack(mac));
  return 0;
}

ConfigResultCode swSysGetDefaultMac(unsigned char mac[6]) {
  shr_err_fun_id[errFunIdSlot(CFG_LAYER_APPLY, SYS_MANAGE_MODULE)] = SYS_FUN_GET_DEFAULT_MAC;
  if (!mac) return configResultFailure(CFG_LAYER_APPLY, SYS_MANAGE_MODULE, SYS_FUN_GET_DEFAULT_MAC, SYS_ERR_ARG);
  const uint64_t w = gMac.load();
  std::memcpy(mac, &w, 6);
  return configResultSuccess(CFG_LAYER_APPLY, SYS_MANAGE_MODULE, SYS_FUN_GET_DEFAULT_MAC);
}

ConfigResultCode swSysSetDefaultMac(const unsigned char mac[6]) {
  const uint32_t id = slotFunId();
  // The radios first: flash is written only when they took the MAC, and a
  // radio MAC already set is not taken back when the flash write fails.
  if (swRadioSetMac(mac) == -1 || nm_api_writePtnToNvram("default-mac", mac, 6) != 0)
    return configResultFailure(CFG_LAYER_APPLY, SYS_MANAGE_MODULE, id, SYS_ERR_ARG);
  gMac.store(pack(mac));
  return configResultSuccess(CFG_LAYER_APPLY, SYS_MANAGE_MODULE, id);
}

int swSysMacIsValid(const unsigned char* mac) {
  if (!mac || (mac[0] & 1)) return 0;
  for (int i = 0; i < 6; ++i)
    if (mac[i]) return 1;
  return 0;
}
