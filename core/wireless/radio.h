// The radio module: one settings record per radio. "ucRadio" is the store;
// applying a record to the driver is the business of the "sw" side.
#pragma once

#include <cstdint>

#include "platform/imi/imi.h"

// The settings of one radio. Records compare field by field (reserved fields
// included, padding never), so a copy with stale padding is no change.
struct RadioConfig {
  uint8_t radioID;      // band 2 or 5 in the high nibble, index in the low one
  uint16_t regionCode;  // the region the record was last applied with
  uint32_t enable;      // 1 on, 0 off
  char description[33];
  uint8_t mode;       // 0 b, 1 g, 2 n, 3 b/g, 4 b/g/n, 5 a, 7 n/a, 8 ac, 9 n/ac, 10 a/n/ac
  uint8_t channel;    // 0 automatic
  uint8_t chanWidth;  // 2 20, 3 40, 4 20/40, 5 80, 6 20/40/80 MHz
  uint8_t reserved0;
  uint8_t txPower;  // dBm, 1..30
  uint32_t beacon;  // ms
  uint32_t dtim;
  uint32_t rts;
  uint32_t frag;
  uint32_t maxStations;  // applies only while loadBalance is 1
  uint32_t loadBalance;
  uint32_t reserved1;
  uint32_t wmm;
  uint32_t reserved2;
  uint32_t atf;
  bool operator==(const RadioConfig&) const = default;
};
static_assert(sizeof(RadioConfig) == 88);

enum : uint8_t {
  RADIO_MODE_B = 0,
  RADIO_MODE_G = 1,
  RADIO_MODE_N = 2,
  RADIO_MODE_BG = 3,
  RADIO_MODE_BGN = 4,
  RADIO_MODE_A = 5,
  RADIO_MODE_NA = 7,
  RADIO_MODE_AC = 8,
  RADIO_MODE_NAC = 9,
  RADIO_MODE_ANAC = 10,
};
enum : uint8_t {
  RADIO_WIDTH_20 = 2,
  RADIO_WIDTH_40 = 3,
  RADIO_WIDTH_20_40 = 4,
  RADIO_WIDTH_80 = 5,
  RADIO_WIDTH_20_40_80 = 6,
};

// Factory mode and width of a band (5 GHz: by the profile's 802.11ac support).
uint8_t radioFactoryMode(int band);
uint8_t radioFactoryWidth(int band);

// ---- Store ("ucRadio") ---------------------------------------------------------
// Creates the mutex and the records, and fills them with factory values. 0 or -1.
int ucRadioInit();
// Factory values of every radio. 0 or -1.
int ucRadio_setFactory();
// Whole copies in and out, by radio->radioID. -1 before ucRadioInit, for a null
// record, or a radioID of no radio of this product.
int ucRadioSetConfig(const RadioConfig* radio);
int ucRadioGetConfig(RadioConfig* radio);
// The running-configuration lines of radio number `radioNum` (2.4 GHz radios
// first), those whose value differs from its default. 0, or -1.
int ucRadio_setCfg(imi_conn_env* env, int radioNum);
// Raises the three values to the largest power, offsetA and offsetB of the
// region's section in the band file of `radioID`. 0, or -1 when the file cannot be
// read (the values untouched).
int ucRadioGetRegionPowerLimit(uint16_t regionCode, uint8_t radioID, int32_t* power, int32_t* offsetA,
                               int32_t* offsetB);

// ---- Apply side ("swRadio") ----------------------------------------------------
struct WmmCfg;
struct ScanResultTable;
struct WlanRadioStatus;

// Start of the module: the adapter, the store, the region copy, the names, the
// subscription to region changes, then every radio pushed to the driver. 0.
int swRadioModuleInit();
// 1 when every value of the record is in range and its mode allows its width, else 0.
int swRadioConfigValid(const RadioConfig* radio);
// Validates, applies what differs from the stored record between the radio's
// down and up, then stores. The record may come back adjusted: channel 0 when
// the region lacks it, a narrower width, a raised txPower. 0 or -1.
int swRadioSetConfig(RadioConfig* radio);
// The stored record of radio->radioID. 0 or -1.
int swRadioGetConfig(RadioConfig* radio);
// The WMM settings of one radio into the driver, with a restart of the radio. 0 or -1.
int swRadioQosSet(const WmmCfg* wmm);
int swRadioScan(ScanResultTable* table);
int swRadioGetStatus(uint8_t radioID, WlanRadioStatus* status);
int swRadioSetMac(const uint8_t* mac);
// Raises the three values to the maxima of the band's (2 or 5) section of `code`. 0 or -1.
int swRadioGetRegionPowerLimit(uint16_t code, int band, int32_t* power, int32_t* offsetA, int32_t* offsetB);
// By the module's copy of the region: some channel of the band allows 40 MHz
// (80 MHz also needs band 5 and 802.11ac support). 1 or 0.
int swRadioIsHT40Supported(int band);
int swRadioIsHT80Supported(int band);
int swRadioEnable(uint8_t radioID);
int swRadioDisable(uint8_t radioID);
// 1 when the stored mode is 802.11n only; 0, or -1.
int swRadio11nOnly(uint8_t radioID);
// 1 when the record's mode is b, g or b/g; 0, or -1.
int swRadio11bgOnly(const RadioConfig* radio);
int swRadioTXBFEnable(uint8_t radioID, int enable);

// Registrations of the radio's CLI, web and controller names; 0.
int imiCliRadioInit();
int imiHttpRadioInit();
int imiZorRadioInit();
