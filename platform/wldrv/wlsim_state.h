// State of the simulated chipset: one file mapped by every process of the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/chanspec.h"

namespace wlsim {

inline constexpr int kMaxRadios = 2;
inline constexpr int kMaxVaps = 16;        // VAP 0 is the radio's own interface
inline constexpr int kMaxStations = 128;   // per VAP, the driver's limit
inline constexpr int kMaxMacList = 500;    // MAC restriction list of a VAP
inline constexpr int kMaxBlock = 256;      // global MAC block list
inline constexpr int kMaxNeighbours = 256; // per radio
inline constexpr int kMaxIeLen = 256;
inline constexpr int kMaxFailIoctls = 8;
inline constexpr int kDefaultVapsPerRadio = 8;
inline constexpr int32_t kUnsetThresh = -1000;

struct Station {
  uint8_t mac[6];
  int8_t rssi[4];
  int8_t noise[4];
  uint8_t pad[2];
  uint32_t txRate;  // kbit/s, 0xFFFFFFFF unknown
  uint32_t rxRate;
  uint32_t txPackets;
  uint32_t rxPackets;
  uint64_t txBytes;
  uint64_t rxBytes[4];
  int64_t assocAt;  // CLOCK_BOOTTIME seconds at association
};
static_assert(sizeof(Station) == 80);

struct Neighbour {
  uint8_t bssid[6];
  uint8_t ssidLen;
  uint8_t ssid[32];
  uint8_t pad;
  uint16_t chanspec;
  uint16_t beacon;
  uint16_t capability;
  int16_t rssi;
  int8_t noise;
  uint8_t pad2;
  uint16_t ieLen;
  uint8_t ies[kMaxIeLen];
};
static_assert(sizeof(Neighbour) == 308);

// Settings of one BSS, as the last `wlconf up` took them from nvram.
struct VapConfig {
  uint8_t enabled;  // bss_enabled
  uint8_t closed;
  uint8_t apIsolate;
  uint8_t wmeBssDisable;
  char ssid[33];
  char akm[32];
  char crypto[16];
  char wep[12];
  char authMode[12];
  char radiusIp[64];
  char wpaPsk[65];     // secret
  char radiusKey[65];  // secret
  char keys[4][27];    // secret
  int32_t auth;
  int32_t radiusPort;
  int32_t keyIndex;
  int32_t gtkRekey;
  int32_t maxassoc;
  uint8_t wmfBssEnable;
  uint8_t radioOn;        // the BSS's own radio key
  uint8_t opmodeCapReqd;  // 0..3
  uint8_t hasHwaddr;      // hwaddr below came from nvram
  uint8_t hwaddr[6];
  char mode[6];  // "ap"
};
static_assert(sizeof(VapConfig) == 448);

// One BSS: its settings and its live state.
struct Vap {
  uint8_t exists;  // the interface exists
  uint8_t up;      // BSS running
  uint8_t probsup;
  uint8_t pad;
  int32_t macmode;  // 0 off, 1 deny listed, 2 allow listed
  VapConfig cfg;
  uint32_t bwUp;  // kbit/s, 0 unlimited
  uint32_t bwDown;
  uint32_t nMac;
  uint8_t maclist[kMaxMacList][6];
  uint32_t nSta;
  Station sta[kMaxStations];
};
static_assert(sizeof(Vap) == 13712);

// EDCA parameters of one access category, as the driver runs them.
struct Edca {
  uint16_t cwMin;
  uint16_t cwMax;
  uint16_t aifsn;
  uint16_t txop;
};
static_assert(sizeof(Edca) == 8);

inline constexpr int kWmeOff = 0, kWmeOn = 1, kWmeAuto = 2;
inline constexpr size_t kRefusedLen = 256;
inline constexpr int kFiltRssiSlots = 15;

struct Radio {
  uint8_t present;
  uint8_t band;  // WLC_BAND_2G or WLC_BAND_5G
  uint8_t up;
  uint8_t vhtFeatures;
  uint8_t hwaddr[6];
  uint16_t chanspec;
  int32_t radioOn;  // wl<u>_radio
  int32_t bwCap;
  int32_t nmode;
  int32_t gmode;
  int32_t rateOverride;  // 500 kbit/s units, -1 derived
  int32_t qtxpower;
  int32_t phyEdThresh;  // kUnsetThresh until `wl phy_ed_thresh`
  int32_t maxassoc;
  int32_t probrespSw;
  int32_t countryRev;
  char countryCode[4];
  char countryInUse[4];  // test override of the code in use; empty: as asked
  uint32_t upCount;      // `wlconf up` runs
  uint32_t startCount;   // `wlconf start` runs
  // Settings `wlconf up` takes from nvram besides the ones above.
  int32_t frag;
  int32_t rts;
  int32_t dtim;
  int32_t bcn;
  int32_t obssCoex;
  int32_t opmodeCapReqd;  // 0..3: 2 n only, 3 ac only
  int32_t frameburst;
  int32_t wme;  // kWmeOff, kWmeOn or kWmeAuto
  int32_t wmeApsd;
  int32_t wmeNoAck;
  int32_t atf;
  int32_t nar;
  int32_t txbfBfr;
  int32_t txbfBfe;
  int32_t txbfImp;
  // The driver's filter of received management frames by signal: the switch
  // and the 15 threshold slots (upper half of each value the slot, lower the dBm).
  int32_t filtRxMgmtRssi;
  int16_t filtRxMgmtRssiThresh[kFiltRssiSlots];
  uint16_t filtPad;
  Edca edca[2][4];  // [ap, sta][be, bk, vi, vo]
  // nvram keys the last `wlconf up` refused ("key=value ..."): their old value runs.
  char refused[kRefusedLen];
  uint8_t scanned;
  uint8_t pad[3];
  uint8_t scanChannels[32];  // bitmap of the last scan's channels
  uint32_t nNeighbours;
  Neighbour nb[kMaxNeighbours];
  Vap vap[kMaxVaps];
};

struct Daemon {
  char name[8];
  int32_t pid;  // last started, inside the device
  uint32_t starts;
};

struct State {
  uint32_t magic;
  uint32_t size;  // sizeof(State): a layout change re-creates the file
  int32_t vapsPerRadio;
  int32_t bsEnable;
  int32_t bsThreshold;
  int32_t bsGap;
  int32_t bsMaxReject;
  uint32_t nBlock;
  uint8_t block[kMaxBlock][6];
  Daemon daemons[3];  // acsd, eapd, nas
  // Test faults.
  int32_t scanVersion;     // 0: the real version
  int32_t failIoctls[kMaxFailIoctls];
  // Address-list replies claim this many more entries than they carry (a driver
  // count larger than the caller's buffer); 0: off.
  int32_t overCount;
  // The next this many `wlconf <radio> up` runs fail and take nothing, as an
  // apply step that never ran; 0: off.
  int32_t failWlconfUp;
  Radio radio[kMaxRadios];  // index = unit
};
static_assert(sizeof(Radio) == 298768);
static_assert(sizeof(State) == 599200);

// A new layout takes a new magic, so an older state file is re-made, not misread.
inline constexpr uint32_t kMagic = 0x574c5333;  // "WLS3"

// Folder of the state file and the command log: $AP_WLSIM_DIR, or the device's
// /tmp/.apdev/wlsim. Outside the device without $AP_WLSIM_DIR there is none ("").
std::string stateDir();

// Runs `fn` on the mapped state under the device-wide lock: shared readers, one
// writer, across threads and processes alike. `fn` must not call withState again.
// Gives false (and prints why on stderr) when the state cannot be opened.
bool withState(bool exclusive, const std::function<void(State&)>& fn);

// Resets to a fresh chipset: eth1 2.4 GHz and eth2 5 GHz with `vapsPerRadio` VAPs.
void initState(State& s, int vapsPerRadio = kDefaultVapsPerRadio);

// Appends one line to the command log. Never give it a secret.
void logLine(std::string_view line);
std::string logPath();

// Name lookups. Give false for names of no existing interface.
bool findIf(const State& s, std::string_view name, int& unit, int& vap);
std::string ifName(int unit, int vap);

// Monotonic seconds shared by every process (association times).
int64_t nowSeconds();

// Live rate of a radio, in 500 kbit/s units (0 when down).
int32_t radioRate(const Radio& r);
// Live number of BSSs up on a radio.
int upBssCount(const Radio& r);

// Channel texts go through the one chanspec library that core uses too.
using ::chanspecCtlChannel;
// The chanspec a radio of `band` (WLC_BAND_*) can run for `text`: 0 when the
// library refuses the text, finds it not valid, or it names the other band.
uint16_t chanspecFromText(std::string_view text, int band);
// The text form; "invalid" for a malformed chanspec.
std::string chanspecText(uint16_t chanspec);

// Channels the radio may use, in driver order, for its band and country.
int validChannels(const Radio& r, int* out, int max);

// Copies text into a fixed field, cut to fit, always terminated.
void copyText(char* dst, size_t size, std::string_view src);

// Decimal, or hexadecimal with "0x"; the whole text must be the number.
std::optional<long> parseNum(std::string_view text);

// Address text in the colon form.
std::string macText(const uint8_t mac[6]);

}  // namespace wlsim
