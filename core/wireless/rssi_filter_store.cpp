// The RSSI filter store ("ucRssiFilter"): one record per radio under
// "ucRssiFilter_mutex", factory values, whole copies in and out. Never touches
// the driver.
#include <cstdio>
#include <cstring>

#include "core/wireless/rssi_filter.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"

namespace {

// Keeps the filter records in one heap block indexed by radio number, and guards their contents
// with one mutex. ucRssiFilterInit() must come first, since reads and writes are refused until the
// block exists. Slot i holds radio i: the factory values set it so, and a write goes to the slot
// its own radio field names.
pal_mutex_t gMutex = nullptr;
RssiFilterCfg* gCfg = nullptr;

void ucRssiFilter_setBaseAddr(void* block) {
  if (block == nullptr) {
    printf("[%s:%d]addr is NULL.\r\n", __func__, __LINE__);
    return;
  }
  gCfg = static_cast<RssiFilterCfg*>(block);
}

// Runs before the lock is taken. The radio is compared unsigned, so a negative number turned into
// uint32_t is too large and is refused.
bool validRecord(const RssiFilterCfg* cfg) {
  if (cfg != nullptr && gCfg != nullptr && cfg->radio < static_cast<uint32_t>(getRadioNum())) return true;
  printf("[%s:%d]Parameter error.\r\n", __func__, __LINE__);
  return false;
}

}  // namespace

int ucRssiFilter_setFactory() {
  if (gCfg == nullptr) {
    printf("[%s:%d]pucRssiFilterCfg is NULL.\r\n", __func__, __LINE__);
    return -1;
  }
  PalMutexHold lock(gMutex);
  for (int i = 0; i < getRadioNum(); ++i)
    gCfg[i] = RssiFilterCfg{0, static_cast<uint32_t>(i), RSSI_FILTER_FACTORY_THRESHOLD};
  return 0;
}

// A repeated call keeps the mutex and the block but writes the factory values again. The mutex
// comes first because ucRssiFilter_setFactory() locks it.
int ucRssiFilterInit() {
  if (gMutex == nullptr && (gMutex = pal_mutex_create("ucRssiFilter_mutex")) == nullptr) {
    printf("[%s:%d]ucRssiFilter_mutex create failed.\r\n", __func__, __LINE__);
    return -1;
  }
  if (gCfg == nullptr) {  // kept for the life of core
    void* block = pal_calloc(1, getMemSize(sizeof(RssiFilterCfg), static_cast<uint32_t>(getRadioNum())), "rssiFilter");
    if (block == nullptr) {
      printf("[%s:%d]malloc failed.\r\n", __func__, __LINE__);
      return -1;
    }
    ucRssiFilter_setBaseAddr(block);
  }
  return ucRssiFilter_setFactory();
}

int ucRssiFilterGetCfg(RssiFilterCfg* cfg) {
  if (!validRecord(cfg)) return -1;
  PalMutexHold lock(gMutex);  // the thread reads while handlers write
  *cfg = gCfg[cfg->radio];
  return 0;
}

int ucRssiFilterSetCfg(const RssiFilterCfg* cfg) {
  if (!validRecord(cfg)) return -1;
  PalMutexHold lock(gMutex);
  // The whole record is replaced and the threshold is not range-checked here; a caller changing
  // one field must read the record first.
  gCfg[cfg->radio] = *cfg;
  return 0;
}
