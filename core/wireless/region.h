// The regulatory region module: the region code and the channel tables of both
// bands. "sw" changes and announces the region, "ucRegion" is the store.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/region.h"
#include "platform/imi/imi.h"

// ---- Region files -------------------------------------------------------------
// The firmware's channel tables, one file a band, read only while a table loads.
inline constexpr const char* REGION_FILE_2G = "/mnt/morvane/etc/region/REG_DOMAIN2";
inline constexpr const char* REGION_FILE_5G = "/mnt/morvane/etc/region/REG_DOMAIN5";
// A token is cut to this many characters; the rest of it is dropped.
constexpr int REGION_TOKEN_MAX = 49;

// 2484 MHz is 14; other frequencies by their band's formula, kept to 8 bits.
uint8_t regionChannelFromFreq(uint32_t freq);
// REGION_FILE_5G for band 5, REGION_FILE_2G for any other band byte.
const char* regionFileOfBand(int band);
// The channels of the first section of `code` in `in` into `band` (its band byte
// kept): entries past REGION_BAND_CHANNELS and entries with fewer than five
// numbers are left out. No section gives an empty table. Never fails.
void regionReadBand(FILE* in, uint16_t code, RegionBand* band);
// The largest power, offsetA and offsetB of the entries of the first section of
// `code` in `in`; each of the three is raised only, never lowered. Entries with
// fewer than six numbers are left out.
void regionReadPowerLimit(FILE* in, uint16_t code, int32_t* power, int32_t* offsetA, int32_t* offsetB);

// ---- Store ("ucRegion") ------------------------------------------------------
// The flash region code, else the product-information code, else 276 (Germany).
uint16_t defaultRegionCode();
// True when flash or product information names a region: it may not be changed.
bool regionIsFixed();

// Creates the mutex and the record, and fills it with ucRegion_setFactory. 0 or -1.
int ucRegionInit();
// regionCode = defaultRegionCode() and its tables. 0, or -1 (no record, a file missing).
int ucRegion_setFactory();
int ucRegionSetConfig(const RegionInfo* in);
int ucRegionGetConfig(RegionInfo* out);
// Both tables for info->regionCode; everything after regionCode is rebuilt.
// -1 when a file cannot be read (a failing 2.4 GHz file leaves the 5 GHz table zeroed).
int ucRegionUpdateInfo(RegionInfo* info);
// One band table (band byte set by the caller) from its region file. 0, or -1
// for a null table, code 0 or a file that cannot be opened.
int ucRegionGetInfoFromFile(uint16_t code, RegionBand* band);
// The running-configuration line "wlan-country-code XX" while the region is
// not the factory one. 0, or -1 without an environment or store.
int ucRegion_setCfg(imi_conn_env* env);
// The channel number of entry `index` of the stored band table (band 2 or 5), or -1.
int ucRegionGetChannelByIndex(int band, int index);

// ---- Apply side ("swRegion") --------------------------------------------------
// Start of the module: the store, then the registrations of its names. Always 0.
int swRegionInit();
// Changes the region: loads both tables, sends NOTIFY_WLAN_REGION_CHANGE with
// them while the store still holds the old region, then stores them. The current
// code again reloads nothing and sends nothing. 0 or -1.
int swRegionSetCode(uint16_t code);
int swRegionGetConfig(RegionInfo* out);
// The alpha-2 code / the name of a country-table row, or nullptr.
const char* swRegionGetCountryCode(uint16_t code);
const char* swRegionGetCountryName(uint16_t code);
int swRegionGetChannelByIndex(int band, int index);

// Registrations of the region's CLI, web and controller names; 0.
int imiCliRegionInit();
int imiHttpRegionInit();
int imiZorRegionInit();
