// Shared between the SSID module's files, not part of its interface: the
// driver steps of one SSID, its events, its log ids and its debug lines.
#pragma once

#include <cstdint>

#include "common/logid.h"
#include "core/wireless/mssid.h"
#include "core/wireless/wireless_priv.h"

#define MSSID_DEBUG(fmt, ...) wl::line("mssid", "debug", adwlan::Where::here(), fmt, ##__VA_ARGS__)
#define MSSID_ERROR(fmt, ...) wl::line("mssid", "error", adwlan::Where::here(), fmt, ##__VA_ARGS__)

enum : LogId {
  LOG_MSSID_INIT_OK = 0x70d00001,
  LOG_MSSID_INIT_FAILED = 0x20d00002,
  LOG_MSSID_INVALID = 0x30d10003,
  LOG_MSSID_GET_FAILED = 0x20d10004,
  LOG_MSSID_SET_FAILED = 0x20d10005,
  LOG_MSSID_CREATED = 0x50d10007,
  LOG_MSSID_CREATE_FAILED = 0x20d10008,
  LOG_MSSID_DELETED = 0x50d10009,
  LOG_MSSID_DELETE_FAILED = 0x20d10010,
  LOG_MSSID_ENABLED = 0x60d10011,
  LOG_MSSID_DISABLED = 0x20d10012,
  LOG_MSSID_RENAMED = 0x60d20013,
  LOG_MSSID_BCAST_ON = 0x60d10014,
  LOG_MSSID_BCAST_OFF = 0x60d10015,
  LOG_MSSID_ISOLATION_ON = 0x60d10016,
  LOG_MSSID_ISOLATION_OFF = 0x60d10017,
  LOG_MSSID_VLAN = 0x60d20018,
  LOG_MSSID_PORTAL_ON = 0x60d10019,
  LOG_MSSID_PORTAL_OFF = 0x60d10020,
  LOG_MSSID_SEC_NONE = 0x60d10022,
  LOG_MSSID_SEC_WEP = 0x60d40023,
  LOG_MSSID_SEC_PSK = 0x60d40024,
  LOG_MSSID_SEC_RADIUS = 0x60d50025,
  LOG_MSSID_CONFIG_FAILED = 0x20d10026,
  LOG_MSSID_VAP_ALLOCATED = 0x70d20027,
  LOG_MSSID_RADIO_FULL = 0x40d10028,
  LOG_MSSID_EXISTS = 0x30d10029,
};

// The store exists (ucMssidInit ran).
bool ucMssidReady();

namespace mssid {

// The "[ASSERT]" line of an operation handed a radioID of neither band.
bool radioIdOk(uint32_t radioID, const char* cond, adwlan::Where at = adwlan::Where::here());
bool vapIdOk(uint32_t vapID, const char* cond, adwlan::Where at = adwlan::Where::here());

// Words of the configuration lines and the log texts.
const char* versionWord(uint8_t version);
const char* cipherWord(uint8_t cipher);
const char* wepTypeWord(uint8_t type);
// WEP, or TKIP as the cipher of the current WPA group (auto does not count).
bool wepTkipSet(const MssidSecurity& sec);
// 32 characters of a name field, compared as the store does.
bool sameName(const char* a, const char* b);
// Terminates every text field, so a record from any caller never reads past one.
void terminateTexts(MssidConfig* s);
// Copies at most `size` - 1 bytes and terminates.
void copyText(char* dst, size_t size, const char* src);

// Radio restart frame and BSS steps; authenticatorRestart waits its second first.
void radioDown(const MssidConfig& s);
void radioUp(const MssidConfig& s);
void radioStart(const MssidConfig& s);
void bssDown(const char* bssif);
void bssUp(const char* bssif);
void authenticatorRestart();
// Whether the SSID's radio runs in the driver.
bool radioRunning(const MssidConfig& s);

int setIfnameToConfig(MssidConfig* s);
int createVap(const MssidConfig& s);
int destroyVap(const MssidConfig& s);
int setVap(const MssidConfig& s);
int compareSetVap(const MssidConfig& next, const MssidConfig& old);
int setSecurity(const MssidConfig& s);
int setPortal(const MssidConfig& s);
int setAccessCtrl(const MssidConfig& s);
int unsetVap(const MssidConfig& s);
int bridgeSet(const char* ifname, uint32_t vlan);
int bridgeUnset(const char* ifname, uint32_t vlan);
int bridgeReset(const char* ifname, uint32_t oldVlan, uint32_t newVlan);
int uptBssBandSteer();
// The checks of both changes: arguments, validation, the stored record by key
// into `stored`; false after their log lines.
bool setChecks(MssidConfig* s, MssidConfig* stored);
// A rename to a name another SSID of the radio has: true after its log lines.
bool renameRefused(const MssidConfig& s, const MssidConfig& stored);
// Event 41 of `type` for the SSID (`oldName` for a rename).
void notifySsid(uint32_t type, const MssidConfig& s, const char* oldName = nullptr);
// A second SSID of the radio (another key) with this name: the refusal of a rename.
bool nameTakenByOther(const MssidConfig& s);

}  // namespace mssid
