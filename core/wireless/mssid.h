// The multi-SSID module: up to getMssidNumPerRadio() SSIDs a radio with their
// security. "ucMssid" is the store; the "swMssid" side validates, applies a
// record through the wireless adapter and bridges its BSS into its VLAN, then
// stores it, raises events 41 to 43 and handles 44 and 45.
#pragma once

#include <cstdint>
#include <memory>

#include "core/adapters/wlan/adwlan.h"  // MssidStaRecord
#include "platform/imi/imi.h"

constexpr int WLAN_MAX_ESSID_LEN = 32;
constexpr uint32_t MSSID_KEY_NOUSED = 0;

enum : uint8_t { MSSID_AUTH_NONE = 0, MSSID_AUTH_WEP = 1, MSSID_AUTH_RADIUS = 2, MSSID_AUTH_PSK = 3 };
enum : uint8_t { MSSID_WEP_FORMAT_HEX = 1, MSSID_WEP_FORMAT_ASCII = 2 };
enum : uint8_t { MSSID_CIPHER_AUTO = 1, MSSID_CIPHER_TKIP = 2, MSSID_CIPHER_AES = 3 };

// Records compare field by field, never by their padding.
struct MssidWepKey {
  uint8_t wepKeyFormat;  // 1 hexadecimal, 2 ASCII
  uint8_t wepKeyType;    // key size in bytes: 5, 13 or 16
  char wepKey[33];
  bool operator==(const MssidWepKey&) const = default;
};

struct MssidWep {
  uint8_t wepSubType;  // 1 open system, 2 shared key, 3 auto
  uint8_t wepDefKey;   // 0..3
  MssidWepKey key[4];
  bool operator==(const MssidWep&) const = default;
};

struct MssidPsk {
  uint8_t wpaVersion;  // 1 WPA, 2 WPA2, 3 both
  uint8_t cipherSuit;  // 1 auto, 2 TKIP, 3 AES
  char pskKey[65];
  uint32_t gtkReky;  // 0, or 30..8640000 s
  bool operator==(const MssidPsk&) const = default;
};

struct MssidRadius {
  uint8_t wpaVersion;
  uint8_t cipherSuit;
  uint32_t radiusIp;    // host order
  uint32_t radiusPort;  // 0 means 1812
  uint32_t gtkReky;
  char secret[65];
  bool operator==(const MssidRadius&) const = default;
};

struct MssidSecurity {
  uint8_t authType;  // MSSID_AUTH_*
  MssidWep wep;
  MssidPsk psk;
  MssidRadius radius;
  bool operator==(const MssidSecurity&) const = default;
};

struct MssidConfig {
  uint32_t status;     // 1 enabled
  uint32_t broadcast;  // 1 the name is in the beacons
  char essid[33];
  char description[33];
  uint8_t radioID;
  uint16_t vapID;  // radioID << 8 | VAP index
  uint16_t vlan;   // 0 is VLAN 1
  uint32_t key;    // identity across renames; 0 none
  uint32_t isolation;
  uint32_t portal;
  uint32_t rateLimit;  // on when 1
  uint32_t upLimit;    // kbit/s
  uint32_t downLimit;
  MssidSecurity security;
  char radioif[16];
  char bssif[16];
  char accessCtrlName[33];  // "" or "None": none
  bool operator==(const MssidConfig&) const = default;
};
static_assert(sizeof(MssidConfig) == 472);

// A copy of stored SSIDs: `count`, then the rows.
struct MssidTable {
  uint8_t count;
  MssidConfig row[];
};
struct MssidStatusRecord {
  uint32_t staNum;
  MssidConfig cfg;
};
struct MssidStatusTable {
  uint32_t count;
  MssidStatusRecord row[];
};
struct MssidStaTable {
  uint32_t count;
  uint32_t reserved;  // not written here
  MssidStaRecord row[];
};

// Work tables from pal_alloc (tag "wlan"), zero-filled, with room for `rows`.
struct MssidPalFree {
  void operator()(void* p) const;
};
template <class T>
using MssidTablePtr = std::unique_ptr<T, MssidPalFree>;
MssidTablePtr<MssidTable> mssidTableNew(int rows);
MssidTablePtr<MssidStatusTable> mssidStatusTableNew(int rows);
MssidTablePtr<MssidStaTable> mssidStaTableNew(int rows);

// radioTableIndex of a radioID (low nibble; plus getRadioNum2g() for band 5), or -1.
int mssidRadioTableIndex(uint8_t radioID);

// ---- Store ("ucMssid") -----------------------------------------------------
int ucMssidInit();
// Stores a new SSID in the first free slot of its radio; a key of 0 gets the
// next one (written back). Refused: a full radio, a key in use, a name the
// radio already has.
int ucMssidAddConfig(MssidConfig* ssid);
// Overwrites the stored SSID of the record's radio with the record's key; -1 when none.
int ucMssidSetConfig(const MssidConfig* ssid);
// Removes the SSID of that radio with that key and frees its VAP index.
int ucMssidDelConfig(const MssidConfig* ssid);
int ucMssidGetConfigByKey(MssidConfig* ssid);
int ucMssidGetConfigByEssid(MssidConfig* ssid);
int ucMssidGetConfigByIndex(int index, MssidConfig* ssid);
// One radio (index below getRadioNum(): all its slots) or all (getRadioNum(): packed).
int ucMssidGetTable(int index, MssidTable* table);
// The new vapID; 0 when the radio is full; 0xffff for bad arguments.
uint16_t ucMssidAllocID(uint8_t radioID);
// Gives back an index that ucMssidAllocID reserved for an add that failed.
void ucMssidFreeID(uint16_t vapID);
// 1 when a stored SSID of the radio has the name (32 bytes compared), 0 none, -1 bad arguments.
int ucMssidEssidExist(uint8_t radioID, const char* essid);
int ucMssidConfigSetDefault(MssidConfig* ssid);
// The SSID lines of all radios.
int ucMssid_setCfg(imi_conn_env* env);
// The radio's VAP mask and SSID count (tests and consistency checks).
int ucMssidRadioState(uint8_t radioID, uint32_t* idMask, int* ssidNum);

// ---- Validation and apply ("swMssid") ----------------------------------------
int swMssidEssidValid(const char* essid);
int swMssidConfigValid(const MssidConfig* ssid);
int swMssidSecConfigValid(const MssidConfig* ssid);
int swMssidSetConfig(MssidConfig* ssid);

// ---- Operations, events and factory SSIDs ------------------------------------
int mssidModuleInit();
int mssidFactorySsidInit();
int swMssidConfigSetDefault(MssidConfig* ssid);
int swMssidAddConfig(MssidConfig* ssid);
int swMssidCliAddConfig(MssidConfig* ssid);
int swMssidCliSetConfig(MssidConfig* ssid);
int swMssidEnable(MssidConfig* ssid);
int swMssidDisable(MssidConfig* ssid);
int swMssidDelConfigByKey(uint32_t key);
int swMssidDelConfigByEssid(uint8_t radioID, const char* essid);
int swMssidClearCfg();
int swMssidGetTable(int index, MssidTable* table);
int swMssidGetConfigByEssid(MssidConfig* ssid);
int swMssidGetConfigByKey(MssidConfig* ssid);
int swMssidGetConfigByIndex(int index, MssidConfig* ssid);
int swMssidGetStatusTable(MssidStatusTable* table);
// Room for getRadioMaxSta() * getRadioNum() rows.
int swMssidGetStaTable(MssidStaTable* table);
int swMssidGetStaPerSsid(const MssidConfig* ssid, MssidStaTable* table);

// 1 when an SSID of the radio uses WEP or TKIP, 0 none, -1 error.
int swMssidWepTkipIsSet(uint8_t radioID);
// Tests of the radio module put their own answer here (nullptr takes it back).
void mssidWepTkipSetAnswerForTest(int (*answer)(uint8_t radioID));
