// Firmware upgrade: the check of a signed image in /tmp/httpUploadFile.bin
// against the device, the table of the new layout built from it, and the
// writer that puts it into flash partition by partition and reboots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/adapters/flash/partition.h"
#include "platform/imi/imi.h"

inline constexpr const char* UPGRADE_FILE = "/tmp/httpUploadFile.bin";

// The image file: L (u32 big-endian), the checksum, a free area, the payload,
// and the 128-byte signature behind L bytes.
inline constexpr uint32_t FWUP_LEN_MIN = 6164;
inline constexpr uint32_t FWUP_LEN_MAX = 16783380;
inline constexpr uint32_t FWUP_CHECKSUM_AT = 4;
inline constexpr uint32_t FWUP_CHECKSUM_LEN = 16;
inline constexpr uint32_t FWUP_PAYLOAD_AT = 4116;
inline constexpr uint32_t FWUP_SIGNATURE_LEN = 128;
// Offsets in the payload.
inline constexpr uint32_t FWUP_INDEX_LEN = 2048;
inline constexpr uint32_t FWUP_TABLE_AT = 2048;  // header word, then the table text
inline constexpr uint32_t FWUP_TABLE_TEXT_AT = 2052;
// The value the checksum field holds while the checksum is computed; image
// builders use the same.
inline constexpr uint8_t FWUP_CHECKSUM_CONSTANT[FWUP_CHECKSUM_LEN] = {
    0x7a, 0x1c, 0xe3, 0x50, 0x9d, 0x24, 0xb6, 0x0f, 0x48, 0xc1, 0x6e, 0x93, 0x2b, 0xd7, 0x85, 0x3e};
// Where the running version's three words sit: the data of "soft-version".
inline constexpr uint32_t FWUP_RUNNING_VERSION_ADDR = 0x146008;

// Check results.
enum : int {
  UPGRADE_OK = 0,
  UPGRADE_ERR_FILE = -1,  // not opened, measured, read or mapped; or another check runs
  UPGRADE_ERR_IMAGE = 50001,
  UPGRADE_ERR_SAME_VERSION = 50002,
  UPGRADE_ERR_NOT_SUPPORTED = 50003,
};

// One partition of a new image: where it goes and where its data comes from.
struct UpgradePtnEntry {
  PtnEntry ptn;
  uint8_t* data;
  uint32_t dataLen;
  uint32_t dataType;  // see below
};
enum : uint32_t { UPGRADE_DATA_UNDECIDED = 0, UPGRADE_DATA_IMAGE = 1, UPGRADE_DATA_MOVED = 2, UPGRADE_DATA_KEEP = 3 };

extern UpgradePtnEntry* g_upgradePtnTable;

struct UpgradeCheckResult {
  int32_t errCode;
  char softVer[64];
};

struct UpgradeProgress {
  int32_t cur_state;  // 5 nothing written (or failed), 6 written
  int32_t percent;
  int32_t is_vacupg;
  int32_t total_num;
  int32_t succ_num;
};

// The device identity of the "product-info" partition.
struct ProductInfo {
  char deviceKey[48];  // model name, a blank, hardware version
  char publicKey[201];  // base64 key blob
};
// Parses the first 512 bytes of "product-info"; 0, or -1 with `out` emptied.
int nm_parseProductInfo(const char* text, size_t len, ProductInfo* out);
// The cached identity, read from flash the first time; 0, or -1.
int nm_getSysProductInfo(ProductInfo* out);

// Loads the partition table, registers the names (core passes
// swUpgradeImiRegister; the partition manager's own tests pass none) and
// brings the stored region in line.
void swUpgradeInit(void (*registerNames)() = nullptr);
void swUpgradeImiRegister();
int nm_initUpgradeStruct();

int swCheckFirm(UpgradeCheckResult* out);
// The writer: the last check's image into flash, then the reboot. The last
// check result when that was not 0, else 0 or -1.
int swUpgradeThread();
void swUpgradeCleanup();
// The progress page's record: the first call, and the first after a finished
// write was reported, start from a zeroed record.
UpgradeProgress swUpgradeProgress();

int nm_buildUpgradeStruct(const uint8_t* payload, uint32_t len);
int nm_checkSupportList(const uint8_t* content, uint32_t len);
int nm_updateDataToNvram(UpgradePtnEntry* table);
int nm_upgradeFwupFile();

void swTftpGetFile(const char* ip, const char* filename);
int block_Upgrade(const char* ptnName, const char* ip, const char* filename);
int mzSystemEx(const char* cmdline, int print, int wait);

int imi_HttpCurModelGet(imi_conn_env* env, imi_param_t* params);
int imi_HttpFirmwareCheck(imi_conn_env* env, imi_param_t* params);
int imi_HttpProgressGet(imi_conn_env* env, imi_param_t* params);
int imi_HttpSyncGet(imi_conn_env* env, imi_param_t* params);
int imi_HttpAPInfoGet(imi_conn_env* env, imi_param_t* params);
int imi_HttpRpmUpload(imi_conn_env* env, imi_param_t* params);
int imi_IsSpecialVersion(imi_conn_env* env, imi_param_t* params);
int imi_keltocs_UpgradeFirmware(imi_conn_env* env, imi_param_t* params);
int imi_CliFirmwareUpgrade(imi_conn_env* env, imi_param_t* params);
int imi_CliSystemUpgrade(imi_conn_env* env, imi_param_t* params);
int imi_CliRootfsUpgrade(imi_conn_env* env, imi_param_t* params);
int imi_CliAppUpgrade(imi_conn_env* env, imi_param_t* params);

// Test hooks: the check without signature and checksum (fuzzing); the
// writer's pauses (2 ms a piece, 2 s before the reboot) through `pause`
// (null: the real sleeps); the cached product information forgotten; the
// image path (default UPGRADE_FILE); the progress record as at start.
void upgradeTestSkipAuthentication(bool skip);
void upgradeTestSetPause(void (*pause)(unsigned ms));
void upgradeTestResetProductInfo();
void upgradeTestSetImagePath(const std::string& path);
void upgradeTestResetProgress();
