// The table of a new image's layout, zeroed by the partition manager's start.
#include <cstring>

#include "core/adapters/flash/productinfo.h"
#include "core/system/upgrade_priv.h"

// Holds the new image's partition table and the byte counters of its writing, looks up used
// entries by name, and empties everything before a new layout is built.
UpgradePtnEntry g_upgradeTable[NM_PTN_NUM_MAX];
uint32_t g_upgradeDataOffset[NM_PTN_NUM_MAX];
uint8_t* g_upgradeMoved[NM_PTN_NUM_MAX];
UpgradePtnEntry* g_upgradePtnTable = nullptr;
std::atomic<uint32_t> g_upgradeTotal{0};
std::atomic<uint32_t> g_upgradeWritten{0};

UpgradePtnEntry* upgradeFindEntry(const char* name) {
  for (auto& e : g_upgradeTable)
    if (e.ptn.used == 1 && strncmp(e.ptn.name, name, NM_PTN_NAME_LEN) == 0) return &e;
  return nullptr;
}

void upgradeResetTable() {
  memset(g_upgradeTable, 0, sizeof g_upgradeTable);
  memset(g_upgradeDataOffset, 0, sizeof g_upgradeDataOffset);
  g_upgradeTotal = 0;
  g_upgradeWritten = 0;
  // The moved buffers are owned here and must come from new[]. Clearing the pointers lets a second
  // reset run without freeing twice.
  for (auto& b : g_upgradeMoved) {
    delete[] b;
    b = nullptr;
  }
}

int nm_initUpgradeStruct() {
  upgradeResetTable();
  g_upgradePtnTable = g_upgradeTable;
  return 0;
}

void swUpgradeInit(void (*registerNames)()) {
  // Registration sits between loading the table and restoring the region.
  nm_init();
  if (registerNames) registerNames();
  nm_restoreRegion();
}
