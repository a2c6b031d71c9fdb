// The wireless adapter: the only code of core that touches the wireless driver.
// Driver settings live in nvram; a radio restart (down, up, start) makes them take effect.
#pragma once

#include <cstddef>
#include <span>

// ---- Verbose switch "adwlan" -------------------------------------------------
// Non-zero while the debug table's row "adwlan" is on: the adapter's debug and error lines.
int adWlanVerbose();

// ---- nvram reads and keys ----------------------------------------------------
// Prefix and key are joined into buffers of this size ("wl0_" + "chanspec").
constexpr size_t ADWLAN_KEY_LEN = 100;
// The value of `key`, or "" when it is missing.
const char* adWlanNvramRead(const char* key);
// The decimal value of `key`; 0 when it is missing, empty or not a number.
int adWlanNvramReadInt(const char* key);
// prefix + key in `out`; nullptr when it does not fit.
const char* adWlanKeyJoin(std::span<char, ADWLAN_KEY_LEN> out, const char* prefix, const char* key);

// ---- Names and indexes -------------------------------------------------------
// "eth1" / "eth2" by radioID (band in bits 4-7: 2 or 5; index in bits 0-3: 0), or nullptr.
const char* adWlanRadioIndexToName(int radioID);
// By vapID (band bits 12-15, radio index bits 8-11, VAP bits 0-7): VAP 0 is the radio's
// interface, VAP n "wl<u>.<n>" in one shared buffer overwritten by the next call; or nullptr.
const char* adWlanVapIndexToName(int vapID);
// 2 or 5 by the interface names in nvram "wl0_ifname" / "wl1_ifname", else -1.
int adWlanNameToRadioIndex(const char* name);
// The VAP index of an interface (0 for a radio's own interface), or -1.
int adWlanNameToVapIndex(const char* name);
// 0 and the driver unit; else the driver call's non-zero result, or -1.
int adWlanRadioNameCheck(const char* name, int* unit);
// Fills the interface map from the bands the driver reports. 0 or -1.
int init_ifname_map();

// ---- Radio restart and interface state ----------------------------------------
void adWlanDown(const char* name);
int adWlanUp(const char* name);
int adWlanstart(const char* name);
int adWlanRadioIfUp(const char* name);
int adWlanRadioIfDown(const char* name);
int adWlanSetCCAThreshold(const char* name);

// ---- Other operations --------------------------------------------------------
int adWlanRouterDisableSet(int flag);
int adWlanRouterDisableGet();
int adWlanNvramCommit();
int adWlanRfTestFlagGet();
void adPCIESet();
// Start-up of the adapter: board registers, driver defaults, interface map.
int adWlanInit();

// ---- Country -----------------------------------------------------------------
struct CountryEntry {
  const char* name;
  const char* code;         // two letters, upper case
  int regionCode;
  const char* driverCode;   // nullptr: the code itself is written
  int driverRev;
};
// The 134 rows and the end row (all fields empty).
std::span<const CountryEntry> adWlanCountryTable();
int adWlanCountryCodeToNum(const char* code);
const char* adWlanCountryNumToCode(int regionCode);
const char* adWlanCountryNumToName(int regionCode);
int adWlanCountrySet(const char* name, const char* code);
// The country the driver uses, cut to fit `len` bytes ("EU"/79 reads "GB", "Q2"/79 "US").
int adWlanCountryGet(const char* name, char* code, size_t len);

// ---- Driver nvram defaults ---------------------------------------------------
struct RouterDefault {
  const char* name;
  const char* value;
  int flags;  // 0 in every row
};
// The 155 rows and the end row.
std::span<const RouterDefault> adWlanRouterDefaults();
// Board overrides: bit 0x100 of "boardflags" clear, set. Six rows and the end row each.
std::span<const RouterDefault> adWlanRouterDefaultsOverride(bool boardflag100);
void adWlanDefaultsRestore();
void adWlanUnitKeysUnset();
