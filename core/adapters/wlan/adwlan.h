// The wireless adapter: the only code of core that touches the wireless driver.
// Driver settings live in nvram; a radio restart (down, up, start) makes them take effect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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
// interface, VAP n "wl<u>.<n>" in a buffer of the calling thread that its next call
// overwrites; or nullptr.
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
// Commits the wireless MAC keys (those adWlanSetMac writes) to flash, and nothing else.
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

// ---- VAPs: settings, client access, stations, security -------------------------
// A VAP is "eth1"/"eth2" (VAP 0 of a radio) or "wl<u>.<n>"; its keys are
// "wl<u>_<key>" for eth<u+1> and "wl<u>.<n>_<key>" for the others.
// 0 with the driver unit and sub-unit (-1 for a radio's own name), else -1.
int adWlanBssNameCheck(const char* name, int* unit, int* subunit);
int adWlanBssInit();
int adWlanBssEnableSet(const char* name, int on);
int adWlanBssEnableGet(const char* name);
int adWlanBssSsidSet(const char* name, const char* ssid);
// The stored SSID (owned by nvram), or nullptr.
const char* adWlanBssSsidGet(const char* name);
int adWlanBssNetworkTypeSet(const char* name, int broadcast);
int adWlanBssNetworkTypeGet(const char* name);
int adWlanBssApIoslationSet(const char* name, int on);
int adWlanBssApIsolationGet(const char* name);
int adWlanBssAssocLimitSet(const char* name, int limit);
int adWlanBssAssocLimitGet(const char* name);
int adWlanBssWmmAdvertiseSet(const char* name, int advertise);
int adWlanBssWmmAdvertiseGet(const char* name);
int adWlanBssWmfEnableSet(const char* name, int on);
int adWlanBssWmfEnableGet(const char* name);
int adWlanBssCapRequiredSet(const char* name, int value);
int adWlanBssCapRequiredGet(const char* name);
void adWlanBssDown(const char* ifname);
void adWlanBssUp(const char* ifname);
int adWlanBssIsUp(const char* ifname);
int adWlanBssDestroy(const char* ifname);
// Bridge membership of a VAP in nvram: vid 0 (default LAN) or 1..4094; op 1 add, 2 remove.
int adWlanBssSyncVlan(const char* ifname, int vid, int op);
int adWlanBssBandWidth(const char* ifname, const char* up, const char* down);
int adWlanBssProbSupSet(const char* ifname, int flag);

using WlMacAddr = std::array<uint8_t, 6>;
// The driver's limits of the lists it hands out.
constexpr int ADWLAN_ASSOC_MAX = 128;
constexpr int ADWLAN_MACLIST_MAX = 500;

// One associated station of one SSID.
struct MssidStaRecord {
  uint32_t radioID;  // the SSID module's
  int8_t rssi;       // dBm, chain average
  int8_t noise;      // dBm, chain average
  int8_t snr;
  uint32_t txRate;  // kbit/s
  uint32_t rxRate;
  uint64_t txPackets;
  uint64_t rxPackets;
  uint64_t txBytes;  // to the station
  uint64_t rxBytes;  // from the station
  uint32_t assocSeconds;
  uint32_t ipAddr;  // monitoring's; first octet in the top byte
  char essid[33];   // the SSID module's
  char ifname[16];
  uint8_t mac[6];
  char hostName[33];  // monitoring's
  uint8_t reserved[8];  // keeps the row size the station table is sized by
};
static_assert(sizeof(MssidStaRecord) == 152);

// Mode 0 off, 1 refuse the listed, any other value accept only the listed.
int adWlanMacRestrictModeSet(const char* ifname, int mode);
int adWlanMacRestrictModeGet(const char* ifname);
// Loads a whole list into the driver (the MAC filter hands the addresses of its list).
int adWlanMacRestrictListSet(const char* ifname, std::span<const WlMacAddr> macs);
// nullptr clears the driver's list; an address text adds one.
int adWlanMacRestrictMacSet(const char* ifname, const char* mac);
// 8192 bytes: the count (at most 500), then the addresses; nullptr on failure.
std::unique_ptr<uint8_t[]> adWlanMacRestrictListGet(const char* ifname);
int adWlanBssKickClient(const char* ifname, const char* mac);
// One row per associated station into `rows` (room for 128), the number in *count.
int adWlanStationListGet(const char* ifname, uint32_t* count, std::span<MssidStaRecord> rows);
int adWlanBssClientNumGet(const char* ifname);

int adWlanSecurityAuthSet(const char* name, int type);
int adWlanSecurityAuthGet(const char* name);
int adWlanSecurityNetworkAuthSet(const char* name, int type);
int adWlanSecurityNetworkAuthGet(const char* name);
int adWlanSecurityDisableSet(const char* name);
int adWlanSecurityWpaPskSet(const char* name, int version, int cipher, const char* key, int period);
int adWlanValidateIp(const char* text);
int adWlanSecurityWpaSet(const char* name, int version, int cipher, const char* ip, int port, const char* secret,
                         int period);
int adWlanSecurityWepSet(const char* name, int format, int index, const char* key);

// ---- Radios: settings, scan and status, MAC addresses, block list, band steering ----
// Access categories and sides of the EDCA keys "wme_<side>_<ac>".
enum : int { WLAN_WMM_TYPE_AP = 0, WLAN_WMM_TYPE_STA = 1, WLAN_WMM_TYPE_MAX = 2 };
enum : int { WLAN_WMM_AC_BE = 0, WLAN_WMM_AC_BK = 1, WLAN_WMM_AC_VI = 2, WLAN_WMM_AC_VO = 3, WLAN_WMM_AC_MAX = 4 };
// One EDCA parameter set, in this order.
struct WmmEdcaParam {
  uint16_t aifs;
  uint16_t cwmin;
  uint16_t cwmax;
  uint16_t txop;
};
static_assert(sizeof(WmmEdcaParam) == 8);

// Per-radio nvram settings, taken at the next restart. Range checks come first;
// setters give nvram's result, getters the value; both fail on an unknown radio.
int adWlanRadioEnableSet(const char* name, int enable);
int adWlanRadioEnableGet(const char* name);
// side 0 "%d", 1 "%dl", 2 "%du", 3 "%d/80"; channel 0 selects automatically.
int adWlanRadioChannelSet(const char* name, int channel, int side);
int adWlanRadioChannelGet(const char* name);
// Modes 2, 3, 4, 8, 9, 10; mode 9 reads back as 2.
int adWlanRadioModeSet(const char* name, int mode);
int adWlanRadioModeGet(const char* name);
// Widths 2..6 (20, 40, 20/40, 80, 20/40/80); read back 1, 2, 3 for 20, 40, 80 MHz.
int adWlanRadioChannelWidthSet(const char* name, int width);
int adWlanRadioChannelWidthGet(const char* name);
int adWlanRadioFragThresholdSet(const char* name, int threshold);  // 256..2346
int adWlanRadioFragThresholdGet(const char* name);
int adWlanRadioRtsThresholdSet(const char* name, int threshold);  // 1..2347
int adWlanRadioRtsThresholdGet(const char* name);
int adWlanRadioDtimIntervalSet(const char* name, int period);  // 1..255
int adWlanRadioDtimIntervalGet(const char* name);
int adWlanRadioBeaconIntervalSet(const char* name, int interval);  // 40..1000
int adWlanRadioBeaconIntervalGet(const char* name);
int adWlanRadioAssocLimitSet(const char* name, int limit);  // 1..128
int adWlanRadioAssocLimitGet(const char* name);
int adWlanRadioFrameBurstSet(const char* name, int enable);
int adWlanRadioFrameBurstGet(const char* name);
// 0 "off", 1 "on", other "auto"; reads 1, 0, or -1 for anything else.
int adWlanRadioWmmEnableSet(const char* name, int enable);
int adWlanRadioWmmEnableGet(const char* name);
int adWlanRadioUapsdEnableSet(const char* name, int enable);  // 0 or 1
int adWlanRadioNoackEnableSet(const char* name, int enable);  // 0 or 1
int adWlanRadioEDCAParamSet(const char* name, int type, int ac, const WmmEdcaParam* edca);
int adWlanRadioATFSet(const char* name, int enable);
int adWlanRadioTXBFSet(const char* name, int enable);
// Taken by the running driver at once.
int adWlanTurboQAMSet(const char* name, int enable);
int adWlanPowerOffsetSet(const char* name, int offset);  // 0..30
// Prepares the radio's second VAP for proxy-repeater operation.
int adWlanRadioWdsSet(const char* name);

// One neighbour BSS of a scan. Its layout is read by other modules.
struct ScanResultEntry {
  uint8_t band;  // 0 2.4 GHz, 1 5 GHz
  uint8_t bssid[6];
  uint8_t ssid[32];  // as received, not terminated when 32 bytes long
  uint8_t pad0;
  int16_t channel;  // control channel
  uint16_t pad1;
  int16_t beaconPeriod;
  uint16_t pad2;
  int32_t rssi;  // dBm
  int32_t noise;
  uint32_t security;  // WLAN_SCAN_SEC_*
};
static_assert(sizeof(ScanResultEntry) == 60);
static_assert(offsetof(ScanResultEntry, ssid) == 7);
static_assert(offsetof(ScanResultEntry, channel) == 40);
static_assert(offsetof(ScanResultEntry, beaconPeriod) == 44);
static_assert(offsetof(ScanResultEntry, rssi) == 48);
static_assert(offsetof(ScanResultEntry, noise) == 52);
static_assert(offsetof(ScanResultEntry, security) == 56);
enum : uint32_t {
  WLAN_SCAN_SEC_OPEN = 0,
  WLAN_SCAN_SEC_WEP = 1,  // privacy bit, no WPA or RSN element
  WLAN_SCAN_SEC_WPA = 2,
  WLAN_SCAN_SEC_WPA2 = 3,
  WLAN_SCAN_SEC_WPA_WPA2 = 4,
};
// The caller allocates room for getRadioNum() * ADWLAN_SCAN_ROWS_PER_RADIO rows
// (adWlanScanTableSize) and sets the count; scans append rows.
constexpr int ADWLAN_SCAN_ROWS_PER_RADIO = 100;
struct ScanResultTable {
  uint16_t count;
  uint16_t pad;
  ScanResultEntry entry[];
};
static_assert(offsetof(ScanResultTable, entry) == 4);
constexpr size_t adWlanScanTableSize(int rows) {
  return offsetof(ScanResultTable, entry) + sizeof(ScanResultEntry) * static_cast<size_t>(rows < 0 ? 0 : rows);
}

// The live state of one radio.
struct WlanRadioStatus {
  uint8_t up;
  uint16_t channel;    // control channel; 0 when the radio or its BSSs are down
  uint16_t frequency;  // MHz; 0 when the channel is 0
  uint16_t width;      // 2 20 MHz, 3 40 MHz, 5 80 MHz
  uint32_t rate;       // 500 kbit/s units
};

// Scans one radio, or every radio for a null name, appending to `table`.
// Blocks about 2 s a radio; one scan at a time.
int adWlanRadioScan(const char* name, ScanResultTable* table);
int adWlanRadioGetStatus(const char* name, WlanRadioStatus* status);
// Gives every enabled VAP of the radio's "vifs" its "<vap>_hwaddr".
int adWlanVifsHwaddrSet(const char* name);
int wl_vif_hwaddr_set(const char* name);
// The radio's channels as text "1,2,3" in `text`, cut after the last whole channel that fits.
int wl_get_chanlist(const char* name, char* text, size_t size);
constexpr int WL_SCAN_RESULTS_LEN = 130048;
// 0 and a buffer of WL_SCAN_RESULTS_LEN bytes (an unsupported record version reads as no records).
int wl_scanresults(const char* name, std::unique_ptr<uint8_t[]>* out);
// Appends the records of a driver reply of `size` bytes; reads nothing past it.
int wl_parse_scanresults(const void* results, size_t size, ScanResultTable* table);

// Derives and stores the radio and VAP MACs from the device MAC, and commits them (them alone).
// -1 for a missing, all-zero, all-FF or multicast MAC (nothing written) or an unreadable band.
int adWlanSetMac(const uint8_t* mac);
int adWlanGetMac(const char* name, uint8_t* mac);
// The driver's global MAC block list.
int adWlanMacBlockAdd(const char* mac);
int adWlanMacBlockDel(const char* mac);
int adWlanMacBlockFlush();
int adWlanBandSteerEnable(int enable);
int adWlanBandSteerThreshold(int threshold);  // 2..40
int adWlanBandSteerGap(int gap);              // 1..8
int adWlanBandSteerMaxReject(int count);      // 0..100
int adWlanAcsdRestart();
int adWlanNasRestart();
