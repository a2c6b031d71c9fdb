// The MAC block store ("ucMacBlock"): the list under "ucMacBlock_mutex", whole
// copies out, and its running-configuration lines. Never touches the driver.
#include <cstring>
#include <memory>

#include "core/wireless/macblock.h"
#include "core/wireless/wireless_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"

namespace {

// Keeps the blocked addresses as a count and a packed array, in one block that is allocated once.
// ucMacBlockInit has to run first; until then the other public functions answer -1. Each access to
// the list takes the mutex, and find relies on its caller holding it.
pal_mutex_t gMutex = nullptr;
MacBlockList* gList = nullptr;

#define MACBLOCK_DEBUG(fmt, ...) wl::line("macblock", "debug", adwlan::Where::here(), fmt, ##__VA_ARGS__)

void ucMacBlock_setBaseAddr(void* block) { gList = static_cast<MacBlockList*>(block); }

// The slot of `mac`, or count when it is not listed. Under the mutex.
uint32_t find(const uint8_t mac[6]) {
  uint32_t i = 0;
  while (i < gList->count && memcmp(gList->entry[i].mac, mac, 6) != 0) ++i;
  return i;
}

}  // namespace

int ucMacBlock_setFactory() {
  // A non-null list implies the mutex, as ucMacBlockInit creates that first, so this test may come
  // before the lock.
  if (gList == nullptr) return -1;
  PalMutexHold lock(gMutex);
  memset(gList, 0, sizeof *gList);
  return 0;
}

int ucMacBlockInit() {
  if (gMutex == nullptr && (gMutex = pal_mutex_create("ucMacBlock_mutex")) == nullptr) {
    MACBLOCK_DEBUG("failed to create ucMacBlock_mutex");
    return -1;
  }
  if (gList == nullptr) {  // kept for the life of core
    // Room for a 4-byte count and 500 entries of 12 bytes, later used as one MacBlockList of 6004
    // bytes; the static_assert in the header pins that layout.
    const uint32_t size = getMemSize(4, 1) + getMemSize(sizeof(MacBlockEntry), MACBLOCK_MAX);
    void* block = pal_calloc(1, size, "wlan");
    if (block == nullptr) {
      MACBLOCK_DEBUG("failed to alloc memory for mac block list");
      return -1;
    }
    ucMacBlock_setBaseAddr(block);
  }
  return ucMacBlock_setFactory();
}

int ucMacBlockSet(const MacBlockEntry* entry) {
  if (entry == nullptr || gList == nullptr) return -1;
  PalMutexHold lock(gMutex);
  if (entry->operation == MACBLOCK_OP_ADD) {
    // Keeps the append within slots 0..499. Duplicates are not looked for here; swMacBlockSet asks
    // ucMacBlockExist beforehand.
    if (gList->count >= MACBLOCK_MAX) {
      MACBLOCK_DEBUG("mac block list reach maxinum");
      return -1;
    }
    MacBlockEntry& e = gList->entry[gList->count++];
    e = MacBlockEntry{};
    memcpy(e.mac, entry->mac, 6);
  } else if (entry->operation == MACBLOCK_OP_DEL) {
    const uint32_t i = find(entry->mac);
    if (i < gList->count) {
      // With 5 entries and i = 1, three entries move from slots 2..4 to 1..3, then slot 4 is
      // cleared and the count becomes 4. The ranges overlap, hence memmove.
      memmove(&gList->entry[i], &gList->entry[i + 1], (gList->count - i - 1) * sizeof(MacBlockEntry));
      gList->entry[--gList->count] = MacBlockEntry{};
    }
  }
  return 0;
}

int ucMacBlockGet(MacBlockList* out) {
  if (out == nullptr || gList == nullptr) return -1;
  PalMutexHold lock(gMutex);
  out->count = gList->count;
  // Only the held entries are copied; what lies behind them in the caller's list is left as it
  // was.
  memcpy(out->entry, gList->entry, gList->count * sizeof(MacBlockEntry));
  return 0;
}

int ucMacBlockExist(const MacBlockEntry* entry) {
  if (entry == nullptr || gList == nullptr) return -1;
  // A delete is never reported as already done, so swMacBlockSet goes on to the store with it.
  if (entry->operation != MACBLOCK_OP_ADD) return 0;
  PalMutexHold lock(gMutex);
  if (find(entry->mac) == gList->count) return 0;
  MACBLOCK_DEBUG("mac already in block list");
  return 1;
}

int ucMacBlockCount() {
  if (gList == nullptr) return -1;
  PalMutexHold lock(gMutex);
  return static_cast<int>(gList->count);
}

int ucMacBlock_setCfg(imi_conn_env* env) {
  // A copy: the prints go out over IMI, never under the lock.
  auto copy = std::make_unique<MacBlockList>();
  if (ucMacBlockGet(copy.get()) != 0) {
    MACBLOCK_DEBUG("null mac block list");
    return -1;
  }
  for (uint32_t i = 0; i < copy->count; ++i) {
    char text[18];
    imi_printf(env, "mac-block mac %s", ether2str(copy->entry[i].mac, text, 0));
  }
  return 0;
}
