// Wireless MAC addresses derived from the device MAC, the driver's MAC block
// list, band steering and the restarts of the chipset's daemons.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/adapters/wlan/adwlan_priv.h"
#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/nvram.h"
#include "platform/rt/profile.h"
#include "platform/wldrv/wldrv.h"

namespace {

using adwlan::Where;

constexpr int kDevpathLen = 100;
constexpr size_t kMacTextLen = 18;

// An address a device can own: not all zero, not broadcast, not multicast.
bool l_isUnicast(const uint8_t* mac) {
  static constexpr uint8_t kZero[6] = {};
  return memcmp(mac, kZero, 6) != 0 && (mac[0] & 0x01) == 0;
}

int l_setMacKey(const char* key, const uint8_t* mac) {
  char text[kMacTextLen];
  ether_etoa(mac, text);
  return nvram_set(key, text);
}

// Base MAC with its last three bytes, one 24-bit number, increased by `d`.
void l_radioMac(const uint8_t* base, uint32_t d, uint8_t* out) {
  memcpy(out, base, 6);
  const uint32_t low = ((uint32_t{base[3]} << 16) | (uint32_t{base[4]} << 8) | base[5]) + d;
  out[3] = static_cast<uint8_t>(low >> 16);
  out[4] = static_cast<uint8_t>(low >> 8);
  out[5] = static_cast<uint8_t>(low);
}

// The keys of the VAP MACs of radio `radio`: wl<radio>.1_hwaddr .. wl<radio>.<n-1>_hwaddr.
std::vector<std::string> l_vapMacKeys(int radio, int n) {
  std::vector<std::string> keys;
  for (int j = 1; j < n; ++j) keys.push_back("wl" + std::to_string(radio) + "." + std::to_string(j) + "_hwaddr");
  return keys;
}

// The VAP MACs of a radio into `keys` (VAP 1 on): locally administered, stepping
// the low bits of the last byte within a block of `n`.
int l_setVapMacs(const std::vector<std::string>& keys, const uint8_t* radioMac, int n, Where at = Where::here()) {
  uint8_t mac[6];
  memcpy(mac, radioMac, 6);
  const uint8_t mask = static_cast<uint8_t>(n - 1);
  mac[0] = static_cast<uint8_t>((mac[0] & ~static_cast<uint8_t>(mask << 4)) | 0x02);
  mac[3] = static_cast<uint8_t>(mac[3] + mac[5]);
  int ret = 0;
  for (const std::string& key : keys) {
    mac[5] = static_cast<uint8_t>((mac[5] & static_cast<uint8_t>(-n)) | ((mac[5] + 1) & mask));
    char text[kMacTextLen];
    ether_etoa(mac, text);
    ADWLAN_DEBUG_AT(at, "set vif macaddr %s", text);
    ret |= nvram_set(key.c_str(), text);
  }
  return ret;
}

// The interface name the platform keeps for radio `radio` ("" when missing).
const char* l_radioIfname(int radio) {
  char key[ADWLAN_KEY_LEN];
  snprintf(key, sizeof key, "wl%d_ifname", radio);
  return adWlanNvramRead(key);
}

// The key of a radio's MAC: "<device path>macaddr", or "<radio>:macaddr" when the
// driver gives no device path.
std::string l_radioMacKey(int radio, const char* ifname, Where at = Where::here()) {
  std::array<char, kDevpathLen + 1> devpath{};
  std::array<char, ADWLAN_KEY_LEN> key;
  const char* macKey = nullptr;
  if (wl_iovar_get(ifname, "devpath", devpath.data(), kDevpathLen) == 0)
    macKey = adWlanKeyJoin(key, devpath.data(), "macaddr");
  if (macKey == nullptr) {
    ADWLAN_ERROR_AT(at, "failed to get devpath IOVAR");
    snprintf(devpath.data(), devpath.size(), "%d:", radio);
    macKey = adWlanKeyJoin(key, devpath.data(), "macaddr");
  }
  ADWLAN_DEBUG_AT(at, "%s devpath %s", ifname, devpath.data());
  return macKey;
}

// The MAC block list takes only whole addresses.
bool l_isMacText(const char* text) {
  uint8_t mac[6];
  return text != nullptr && str2ether(text, mac) == 0;
}

// `system` of one formatted band-steering command.
int l_bandSteerCmd(const char* fmt, int value) {
  char cmd[100];
  snprintf(cmd, sizeof cmd, fmt, value);
  return ap_system(cmd);
}

}  // namespace

int adWlanSetMac(const uint8_t* pMac) {
  ADWLAN_ASSERT_RET(NULL != pMac, -1, "Invalid param");
  if (!l_isUnicast(pMac)) {
    ADWLAN_ERROR("Invalid mac address");
    return -1;
  }
  // Every band first: a radio that cannot tell its band stops the call before
  // anything is written.
  struct RadioBand {
    int radio;
    std::array<char, ADWLAN_KEY_LEN> ifname;
    int band;
  };
  std::vector<RadioBand> radios;
  for (int i = 0; i < getRadioNum(); ++i) {
    RadioBand r{i, {}, 0};
    snprintf(r.ifname.data(), r.ifname.size(), "%s", l_radioIfname(i));
    if (wl_ioctl(r.ifname.data(), WLC_GET_BAND, &r.band, sizeof r.band) < 0) {
      ADWLAN_ERROR("failed to get radio band type of ifname: %s", r.ifname.data());
      return -1;
    }
    radios.push_back(r);
  }

  std::vector<std::string> written{"et0macaddr"};
  int ret = l_setMacKey("et0macaddr", pMac);
  uint32_t d = 1;
  const int n = getMssidNumPerRadio();
  for (const int band : {WLC_BAND_2G, WLC_BAND_5G}) {
    for (const RadioBand& r : radios) {
      if (r.band != band) continue;
      const std::string macKey = l_radioMacKey(r.radio, r.ifname.data());
      uint8_t radioMac[6];
      l_radioMac(pMac, d++, radioMac);
      char text[kMacTextLen];
      ether_etoa(radioMac, text);
      ADWLAN_DEBUG("set %.*s macaddr %s", static_cast<int>(macKey.size() - strlen("macaddr")), macKey.c_str(), text);
      ret |= nvram_set(macKey.c_str(), text);
      written.push_back(macKey);
      const std::vector<std::string> vapKeys = l_vapMacKeys(r.radio, n);
      ret |= l_setVapMacs(vapKeys, radioMac, n);
      written.insert(written.end(), vapKeys.begin(), vapKeys.end());
    }
  }
  // Only the MAC keys go to flash: the store also holds the VAPs' keys and
  // secrets, which live in RAM and are written again at every start.
  // A key the store refused is no stored MAC: say so.
  ret |= nvram_commit_keys(written);
  return ret == 0 ? 0 : -1;
}

int adWlanNvramCommit() {
  // The keys adWlanSetMac writes, as the store holds them now; nothing else of
  // the store (VAP settings, secrets) is for flash.
  std::vector<std::string> keys{"et0macaddr"};
  const int n = getMssidNumPerRadio();
  for (int i = 0; i < getRadioNum(); ++i) {
    const std::string ifname = l_radioIfname(i);
    keys.push_back(l_radioMacKey(i, ifname.c_str()));
    const std::vector<std::string> vapKeys = l_vapMacKeys(i, n);
    keys.insert(keys.end(), vapKeys.begin(), vapKeys.end());
  }
  return nvram_commit_keys(keys);
}

int adWlanGetMac(const char* name, uint8_t* pMac) {
  ADWLAN_ASSERT_RET(NULL !=name && NULL !=pMac, -1, "Invalid param");
  int unit = -1;
  if (int r = adWlanRadioNameCheck(name, &unit); r != 0) return r;
  char key[ADWLAN_KEY_LEN];
  snprintf(key, sizeof key, "wl%d_hwaddr", unit);
  if (str2ether(adWlanNvramRead(key), pMac) != 0) {
    ADWLAN_ERROR("failed to convert mac string to array");
    return -1;
  }
  return 0;
}

// ---- MAC block list ------------------------------------------------------------

int adWlanMacBlockAdd(const char* mac) {
  if (!l_isMacText(mac)) {
    ADWLAN_ERROR("Invalid param");
    return -1;
  }
  ADWLAN_DEBUG("add mac %s to macblock list", mac);
  adwlan::run({"wl", "macblocklist", "add", mac});
  return 0;
}

int adWlanMacBlockDel(const char* mac) {
  if (!l_isMacText(mac)) {
    ADWLAN_ERROR("Invalid param");
    return -1;
  }
  ADWLAN_DEBUG("del mac %s from macblock list", mac);
  adwlan::run({"wl", "macblocklist", "del", mac});
  return 0;
}

int adWlanMacBlockFlush() {
  ADWLAN_DEBUG("flush macblock list");
  adwlan::run({"wl", "macblocklist", "clear"});
  return 0;
}

// ---- Band steering -------------------------------------------------------------

int adWlanBandSteerEnable(int enable) {
  const int on = enable != 0 ? 1 : 0;
  ADWLAN_DEBUG("%s enable: %d", "band steering", enable);
  l_bandSteerCmd("wl probresp_sw %d", on);
  l_bandSteerCmd("wl -i eth2 probresp_sw %d", on);
  l_bandSteerCmd("wl bs_enable %d", on);
  return 0;
}

int adWlanBandSteerThreshold(int threshold) {
  if (threshold < 2 || threshold > 40) {
    ADWLAN_ERROR("Invalid threshold: %d", threshold);
    return -1;
  }
  return l_bandSteerCmd("wl bs_threshold %d", threshold);
}

int adWlanBandSteerGap(int gap) {
  if (gap < 1 || gap > 8) {
    ADWLAN_ERROR("Invalid gap: %d", gap);
    return -1;
  }
  return l_bandSteerCmd("wl bs_gap %d", gap);
}

int adWlanBandSteerMaxReject(int count) {
  if (count < 0 || count > 100) {
    ADWLAN_ERROR("Invalid max reject: %d", count);
    return -1;
  }
  return l_bandSteerCmd("wl bs_maxreject %d", count);
}

// ---- Daemon restarts -----------------------------------------------------------

// A daemon that was not running still gets started; the failed kill stays in the result.
int adWlanAcsdRestart() {
  int ret = adwlan::run({"killall", "acsd"});
  ret |= adwlan::run({"acsd"});
  return ret;
}

int adWlanNasRestart() {
  int ret = adwlan::run({"killall", "nas"});
  ret |= adwlan::run({"killall", "eapd"});
  ret |= adwlan::run({"eapd"});
  ret |= adwlan::run({"nas"});
  return ret;
}
