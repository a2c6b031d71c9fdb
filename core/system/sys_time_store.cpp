// The store of the time settings: one record under "ucSysTime_mutex", whole copies
// in and out, and a lock-free published copy of it for the local-time readers.
// Never touches the clock.
#include <atomic>
#include <cstring>

#include "core/system/sys_time_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"

namespace {

enum : uint32_t { FN_GET = 11, FN_SET = 12 };

constexpr ConfigResultCode storeOk(uint32_t fn) { return configResultSuccess(CFG_LAYER_STORE, SYSTIME_MODULE_ID, fn); }
constexpr ConfigResultCode storeFail(uint32_t fn, uint32_t err) {
  return configResultFailure(CFG_LAYER_STORE, SYSTIME_MODULE_ID, fn, err);
}

pal_mutex_t gMutex = nullptr;
SysTimeCfg* gCfg = nullptr;
// A copy of updateRateHours that is read without the mutex; the time task takes it when it arms
// the re-sync timer.
std::atomic<uint32_t> gRate{0};

// A sequence lock over the record as words: writers (under the mutex) make the
// sequence odd, write, make it even; readers retry while it moved.
constexpr size_t kWords = sizeof(SysTimeCfg) / sizeof(uint32_t);
// The record is published in whole 32-bit words, 44 bytes making 11; a remainder would lose the
// last bytes.
static_assert(sizeof(SysTimeCfg) % sizeof(uint32_t) == 0);
std::atomic<uint32_t> gSeq{0};
std::atomic<uint32_t> gPublished[kWords];
std::atomic<bool> gHavePublished{false};

void publishLocked(const SysTimeCfg& cfg) {
  uint32_t words[kWords];
  memcpy(words, &cfg, sizeof words);
  // The fence after this step keeps new words from being seen ahead of the odd sequence. The
  // second increment releases them: 2 becomes 3, then 4.
  gSeq.fetch_add(1, std::memory_order_acq_rel);
  std::atomic_thread_fence(std::memory_order_release);
  for (size_t i = 0; i < kWords; ++i) gPublished[i].store(words[i], std::memory_order_relaxed);
  gSeq.fetch_add(1, std::memory_order_release);
  gHavePublished.store(true, std::memory_order_release);
  gRate.store(cfg.updateRateHours, std::memory_order_relaxed);
}

}  // namespace

void ucSysTime_setFactory(SysTimeCfg* cfg) {
  if (cfg == nullptr) return;
  // Also clears the DST rule and sets both servers to 0, none.
  memset(cfg, 0, sizeof *cfg);
  cfg->zoneMinutes = 480;
  cfg->ntpMode = 1;
  cfg->timeSource = 1;
  cfg->dstEnable = 0;
  cfg->updateRateHours = 12;
}

ConfigResultCode ucSysTimeInit() {
  if (gCfg != nullptr) return storeOk(FN_SET);  // started once per process
  gMutex = pal_mutex_create("ucSysTime_mutex");
  if (gMutex == nullptr) return storeFail(FN_SET, SYSTIME_ERR_ARG);
  auto* cfg = static_cast<SysTimeCfg*>(pal_calloc(1, getMemSize(sizeof(SysTimeCfg), 1), "sysTime"));
  if (cfg == nullptr) {
    pal_mutex_destroy(gMutex);
    gMutex = nullptr;
    return storeFail(FN_SET, SYSTIME_ERR_ARG);
  }
  ucSysTime_setFactory(cfg);
  // The mutex exists before the record, and get and set test only the mutex, so the start must
  // finish before other threads use the store.
  PalMutexHold lock(gMutex);
  gCfg = cfg;
  publishLocked(*gCfg);
  return storeOk(FN_SET);
}

ConfigResultCode ucSysTimeGetConfig(SysTimeCfg* out) {
  if (out == nullptr || gMutex == nullptr) return storeFail(FN_GET, SYSTIME_ERR_ARG);
  PalMutexHold lock(gMutex);
  *out = *gCfg;
  return storeOk(FN_GET);
}

ConfigResultCode ucSysTimeSetConfig(const SysTimeCfg* in) {
  if (in == nullptr || gMutex == nullptr) return storeFail(FN_SET, SYSTIME_ERR_ARG);
  PalMutexHold lock(gMutex);
  *gCfg = *in;
  publishLocked(*gCfg);
  return storeOk(FN_SET);
}

uint32_t ucSysTimeGetRate() { return gRate.load(std::memory_order_relaxed); }

bool sysTimeStoreSnapshot(SysTimeCfg* out, uint32_t* version) {
  if (!gHavePublished.load(std::memory_order_acquire)) return false;
  uint32_t words[kWords];
  for (;;) {
    const uint32_t before = gSeq.load(std::memory_order_acquire);
    // Odd means a writer is between its two increments, so the reader spins until it is done.
    if (before & 1u) continue;
    for (size_t i = 0; i < kWords; ++i) words[i] = gPublished[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // An unchanged even sequence means no write overlapped the copy, so the words belong to one
    // record. The fence keeps the word loads ahead of this check.
    if (gSeq.load(std::memory_order_relaxed) == before) {
      // Each store adds 2, so the version differs from store to store until the 32-bit counter
      // wraps.
      if (version != nullptr) *version = before;
      break;
    }
  }
  memcpy(out, words, sizeof words);
  return true;
}

void sysTimeStoreResetForTest() {
  if (gMutex == nullptr) return;
  {
    PalMutexHold lock(gMutex);
    pal_free(gCfg, "sysTime");
    gCfg = nullptr;
    // gSeq keeps its count, so the next start does not reuse a recent version.
    gHavePublished.store(false);
    gRate.store(0);
  }
  // The block above ends the hold first, since a held mutex must not be destroyed.
  pal_mutex_destroy(gMutex);
  gMutex = nullptr;
}
