// What the upgrade's files share: the table of the new layout with the data
// offsets and moved buffers beside it, and the image state of the one check
// or upgrade that may run at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/system/upgrade.h"

extern UpgradePtnEntry g_upgradeTable[NM_PTN_NUM_MAX];
// Offsets of the carried data from the payload start, until checked against it.
extern uint32_t g_upgradeDataOffset[NM_PTN_NUM_MAX];
// Copies of moved partitions, indexed like the current table.
extern uint8_t* g_upgradeMoved[NM_PTN_NUM_MAX];

// The used entry of that name in the new layout, or null.
UpgradePtnEntry* upgradeFindEntry(const char* name);
// Zeroes the table and the progress counters, frees the moved copies.
void upgradeResetTable();

// Bytes the writer is to write and has written; the progress page reads them.
extern std::atomic<uint32_t> g_upgradeTotal;
extern std::atomic<uint32_t> g_upgradeWritten;
// 1 after a successful write, 0 after a failed one or a failed build.
extern std::atomic<int> g_upgradeDoneFlag;

// The check for a writer; with `busy` another check or upgrade holds the
// image state and nothing was touched.
int upgradeCheckForWriter(UpgradeCheckResult* out, bool& busy);
// The CLI's fetch, check and write; `ptnName` null for the whole image.
int upgradeFromTftp(const char* ip, const char* filename, const char* ptnName);
// The image state and the last result as at start (test hook).
void upgradeTestResetState();
