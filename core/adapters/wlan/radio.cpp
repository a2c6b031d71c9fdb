// Radio settings: the per-radio driver keys in nvram (taken at the next restart),
// TurboQAM and the transmit-power offset (taken by the running driver at once),
// and the preparation of a radio's second VAP for repeater operation.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/wlan/adwlan_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/nvram.h"
#include "platform/rt/profile.h"
#include "platform/wldrv/wldrv.h"

namespace {

using adwlan::Where;

// "wl<unit>_" of a radio.
using Prefix = std::array<char, 16>;

// How a radio operation fails on a name the driver does not know.
enum class BadName {
  // Chosen per operation, because callers see the difference: one group of setters and getters
  // answers -1 for an unknown name, the other hands on whatever code adWlanRadioNameCheck gave.
  // Changing an operation's choice changes its return value and its log line together.
  MinusOne,     // -1 and "wrong ifname: %d"
  CheckResult,  // the check's own result and "radio name check failed."
};

// Writes the prefix only when the check returns 0; after a failure the array is untouched and must
// not be read. Unit 0 gives "wl0_". The longest int, with its sign, needs 15 bytes including the
// terminator, so 16 are enough.
int l_nameCheck(const char* name, Prefix& prefix) {
  int unit = -1;
  const int ret = adWlanRadioNameCheck(name, &unit);
  if (ret == 0) snprintf(prefix.data(), prefix.size(), "wl%d_", unit);
  return ret;
}

// 0 and the prefix, or the failure the operation gives (already reported).
int l_prefix(const char* name, Prefix& prefix, BadName bad, Where at = Where::here()) {
  // The caller's place travels in as `at`, so the message is logged against the operation that was
  // asked for and not against this shared helper.
  const int ret = l_nameCheck(name, prefix);
  if (ret == 0) return 0;
  if (bad == BadName::MinusOne) {
    ADWLAN_ERROR_AT(at, "wrong ifname: %d", ret);
    return -1;
  }
  ADWLAN_ERROR_AT(at, "radio name check failed.");
  return ret;
}

// Joins prefix and key in a local buffer, for example "wl0_" and "radio" to "wl0_radio". A joined
// name that does not fit gives a null pointer, and the function then answers -1 without touching
// nvram.
int l_set(const Prefix& prefix, const char* key, const char* value) {
  std::array<char, ADWLAN_KEY_LEN> buf;
  const char* k = adWlanKeyJoin(buf, prefix.data(), key);
  return k ? nvram_set(k, value) : -1;
}

// nvram holds text, so the number is printed first. An int takes at most 11 characters, which 16
// bytes hold with room to spare.
int l_setNum(const Prefix& prefix, const char* key, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  return l_set(prefix, key, text);
}

const char* l_get(const Prefix& prefix, const char* key) {
  std::array<char, ADWLAN_KEY_LEN> buf;
  return adWlanNvramRead(adWlanKeyJoin(buf, prefix.data(), key));
}

// A key name that does not fit reads as 0, so the caller cannot tell it from a stored 0.
int l_getNum(const Prefix& prefix, const char* key) {
  std::array<char, ADWLAN_KEY_LEN> buf;
  const char* k = adWlanKeyJoin(buf, prefix.data(), key);
  return k ? adWlanNvramReadInt(k) : 0;
}

// Has no default for `at`: it is reached through l_setRanged, which must pass on the place it was
// given, or the message would name the helper.
int l_setInt(const char* name, const char* key, int value, BadName bad, Where at) {
  Prefix p;
  if (int r = l_prefix(name, p, bad, at); r != 0) return r;
  return l_setNum(p, key, value);
}

// Each key "1" for non-zero, "0" for 0; the OR of the results.
int l_setFlags(const Prefix& p, std::initializer_list<const char*> keys, int enable) {
  // OR-ing keeps going after a failed write, so the remaining keys are still set, and the result
  // is 0 only if each write returned 0.
  int ret = 0;
  for (const char* k : keys) ret |= l_set(p, k, enable ? "1" : "0");
  return ret;
}

// Resolves the name once and then writes the whole group, so a bad name leaves all the keys as
// they were.
int l_setFlag(const char* name, std::initializer_list<const char*> keys, int enable, BadName bad,
              Where at = Where::here()) {
  Prefix p;
  if (int r = l_prefix(name, p, bad, at); r != 0) return r;
  return l_setFlags(p, keys, enable);
}

// The stored number and the failure code share one return value. The number comes back as nvram
// has it, with no range test, so a caller must know which results cannot be settings.
int l_getInt(const char* name, const char* key, BadName bad, Where at = Where::here()) {
  Prefix p;
  if (int r = l_prefix(name, p, bad, at); r != 0) return r;
  return l_getNum(p, key);
}

// A numeric setting with its accepted range; `rangeLine` may show the refused value.
struct RangedKey {
  // Appended to the radio's prefix: "frag" on unit 1 is stored as "wl1_frag".
  const char* key;
  // Both ends are accepted: for kFrag 256 and 2346 pass, 255 and 2347 are refused.
  int lo, hi;
  BadName bad;
  // Used as the format string with the refused value as its one argument, so it may hold at most
  // one %d and no other conversion. kBcn's line has none, and the argument is then ignored.
  const char* rangeLine;
};
// Setter and getter of a setting share one row here, so the key and the way a bad name fails
// cannot drift apart between them.
constexpr RangedKey kFrag{"frag", 256, 2346, BadName::MinusOne, "wrong fragment threshold: %d"};
constexpr RangedKey kRts{"rts", 1, 2347, BadName::MinusOne, "wrong rts threshold: %d"};
constexpr RangedKey kDtim{"dtim", 1, 255, BadName::MinusOne, "wrong dtim interval: %d"};
constexpr RangedKey kBcn{"bcn", 40, 1000, BadName::CheckResult, "beacon interval out of range."};
constexpr RangedKey kMaxassoc{"maxassoc", 1, 128, BadName::CheckResult, "wrong max association limit: %d."};

// The range first, then the name.
int l_setRanged(const char* name, const RangedKey& k, int value, Where at = Where::here()) {
  // Because the range is tested first, a call with both a bad value and a bad name logs the range
  // line and returns -1, even for rows marked CheckResult.
  if (value < k.lo || value > k.hi) {
    ADWLAN_ERROR_AT(at, k.rangeLine, value);
    return -1;
  }
  return l_setInt(name, k.key, value, k.bad, at);
}

// Uses the key and the failure style of the row; lo and hi play no part in reading.
int l_getRanged(const char* name, const RangedKey& k, Where at = Where::here()) {
  return l_getInt(name, k.key, k.bad, at);
}

// The WMM on/off switches: 0 or 1 only.
int l_setWmeSwitch(const char* name, const char* key, const char* label, int enable, Where at = Where::here()) {
  // Stricter than l_setFlags, which takes any non-zero number as on: here 2 is refused before the
  // name is looked at.
  if (enable != 0 && enable != 1) {
    ADWLAN_ERROR_AT(at, "invalid param, enable=%d", enable);
    return -1;
  }
  Prefix p;
  if (int r = l_prefix(name, p, BadName::CheckResult, at); r != 0) return r;
  // These keys hold the words "on" and "off", not "1" and "0", which is why l_setFlag cannot write
  // them.
  const char* value = enable ? "on" : "off";
  ADWLAN_DEBUG_AT(at, "%s set %s %s", label, name, value);
  return l_set(p, key, value);
}

// One accepted mode code and the three texts it stands for. The texts are written to nvram as they
// are, and adWlanRadioModeGet has the reverse mapping in code, so a new row needs a matching test
// there.
struct ModeRow {
  int mode;
  const char* nmode;
  const char* gmode;
  const char* opmodeCap;
};
// Codes must stay unique, since the search in adWlanRadioModeSet keeps the last match. Rows 2 and
// 9 carry identical texts; the others differ in at least one column.
constexpr ModeRow kModes[] = {
    {2, "1", "0", "2"}, {3, "0", "1", "0"}, {4, "1", "1", "0"},
    {8, "1", "0", "3"}, {9, "1", "0", "2"}, {10, "1", "0", "0"},
};

// A width code stands for a pair: the bw_cap text and whether obss_coex is on. Codes 3 and 4 share
// bw_cap "3" and differ in obss_coex alone, as do 5 and 6 with bw_cap "7".
struct WidthRow {
  int width;
  const char* bwCap;
  const char* obssCoex;
};
constexpr WidthRow kWidths[] = {
    {2, "1", "0"}, {3, "3", "0"}, {4, "3", "1"}, {5, "7", "0"}, {6, "7", "1"},
};

// Indexed by the access category number, so the order is part of the interface. If WLAN_WMM_AC_MAX
// grew without a new suffix, the added slot would be a null pointer and would reach snprintf as a
// string. The same holds for kWmmSide and its type.
constexpr const char* kAcSuffix[WLAN_WMM_AC_MAX] = {"be", "bk", "vi", "vo"};
constexpr const char* kWmmSide[WLAN_WMM_TYPE_MAX] = {"ap", "sta"};

constexpr int kPowerOffsetMax = 30;
constexpr int kCapLen = 1536;
// Limit for the lan_ifnames text as read; adWlanRadioWdsSet sizes its working buffer from it.
constexpr size_t kLanIfnamesMax = 255;

}  // namespace

// ---- On/off and channel ------------------------------------------------------

int adWlanRadioEnableSet(const char* name, int enable) {
  // Any non-zero value switches the radio on. The key is read again at the next restart, so the
  // running radio does not change here.
  Prefix p;
  const int ret = l_nameCheck(name, p);
  if (ret != 0) {
    ADWLAN_ERROR("  radio name check failed.");
    return ret;
  }
  return l_set(p, "radio", enable ? "1" : "0");
}

int adWlanRadioEnableGet(const char* name) { return l_getInt(name, "radio", BadName::CheckResult); }

// `side` picks the suffix of the chanspec text: channel 36 with side 1 gives "36l", with 2 "36u",
// with 3 "36/80", and with any other value plain "36". A bad name gives -1, whatever the check
// returned.
int adWlanRadioChannelSet(const char* name, int channel, int side) {
  Prefix p;
  if (l_nameCheck(name, p) != 0) {
    ADWLAN_ERROR("wrong ifname");
    return -1;
  }
  char text[24];
  switch (side) {
    case 1: snprintf(text, sizeof text, "%dl", channel); break;
    case 2: snprintf(text, sizeof text, "%du", channel); break;
    case 3: snprintf(text, sizeof text, "%d/80", channel); break;
    default: snprintf(text, sizeof text, "%d", channel); break;
  }
  ADWLAN_DEBUG("set channel: %s", text);
  return l_set(p, "chanspec", text);
}

int adWlanRadioChannelGet(const char* name) {
  Prefix p;
  if (l_nameCheck(name, p) != 0) {
    ADWLAN_ERROR("wrong ifname");
    return -1;
  }
  // The number at the start; a suffix such as "l" or "/80" is not part of it.
  return l_getNum(p, "chanspec");
}

// ---- Mode and width ----------------------------------------------------------

int adWlanRadioModeSet(const char* name, int mode) {
  // A null row after the search means the code is not in the table. It is refused before the name
  // check and before any write, so the three keys stay as they were.
  const ModeRow* row = nullptr;
  for (const ModeRow& m : kModes)
    if (m.mode == mode) row = &m;
  if (!row) {
    ADWLAN_ERROR("wrong mode: %d", mode);
    return -1;
  }
  Prefix p;
  if (int r = l_prefix(name, p, BadName::MinusOne); r != 0) return r;
  // The three keys describe one mode together. Each is written even if an earlier one failed, and
  // the OR then reports the failure; after a non-zero result the keys may be a mix of old and new.
  int ret = l_set(p, "nmode", row->nmode);
  ret |= l_set(p, "gmode", row->gmode);
  ret |= l_set(p, "bss_opmode_cap_reqd", row->opmodeCap);
  return ret;
}

// Rebuilds the code from the three keys by testing the combinations one by one. With nmode 1,
// gmode 1 and cap 0 the answer is 4. A combination that no test matches gives -1, the same value
// as an unknown name.
int adWlanRadioModeGet(const char* name) {
  Prefix p;
  if (int r = l_prefix(name, p, BadName::MinusOne); r != 0) return r;
  const bool n = l_getNum(p, "nmode") != 0;
  const bool g = l_getNum(p, "gmode") != 0;
  const int cap = l_getNum(p, "bss_opmode_cap_reqd");
  if (n && !g && cap == 2) return 2;  // mode 9 reads back as 2: both write the same keys
  if (n && g && cap == 0) return 4;
  if (!n && g && cap == 0) return 3;
  if (n && !g && cap == 0) return 10;
  if (n && !g && cap == 3) return 8;
  return -1;
}

// Width code 4 writes bw_cap "3" and obss_coex "1"; code 3 writes the same bw_cap with obss_coex
// "0". A code outside the table is refused before anything is written.
int adWlanRadioChannelWidthSet(const char* name, int width) {
  const WidthRow* row = nullptr;
  for (const WidthRow& w : kWidths)
    if (w.width == width) row = &w;
  if (!row) {
    ADWLAN_ERROR("not support channel width: %d", width);
    return -1;
  }
  Prefix p;
  if (int r = l_prefix(name, p, BadName::MinusOne); r != 0) return r;
  ADWLAN_DEBUG("set %s: %s", "bw_cap", row->bwCap);
  ADWLAN_DEBUG("set %s: %s", "obss_coex", row->obssCoex);
  int ret = l_set(p, "bw_cap", row->bwCap);
  ret |= l_set(p, "obss_coex", row->obssCoex);
  return ret;
}

int adWlanRadioChannelWidthGet(const char* name) {
  Prefix p;
  // obss_coex is not read, so codes that differ in it alone cannot be told apart from this result.
  if (int r = l_prefix(name, p, BadName::MinusOne); r != 0) return r;
  switch (l_getNum(p, "bw_cap")) {
    case 1: return 1;
    case 3: return 2;
    case 7: return 3;
    default: return -1;
  }
}

// ---- Thresholds and intervals ------------------------------------------------

int adWlanRadioFragThresholdSet(const char* name, int threshold) { return l_setRanged(name, kFrag, threshold); }
int adWlanRadioFragThresholdGet(const char* name) { return l_getRanged(name, kFrag); }
int adWlanRadioRtsThresholdSet(const char* name, int threshold) { return l_setRanged(name, kRts, threshold); }
int adWlanRadioRtsThresholdGet(const char* name) { return l_getRanged(name, kRts); }
int adWlanRadioDtimIntervalSet(const char* name, int period) { return l_setRanged(name, kDtim, period); }
int adWlanRadioDtimIntervalGet(const char* name) { return l_getRanged(name, kDtim); }
int adWlanRadioBeaconIntervalSet(const char* name, int interval) { return l_setRanged(name, kBcn, interval); }
int adWlanRadioBeaconIntervalGet(const char* name) { return l_getRanged(name, kBcn); }
int adWlanRadioAssocLimitSet(const char* name, int limit) { return l_setRanged(name, kMaxassoc, limit); }
int adWlanRadioAssocLimitGet(const char* name) { return l_getRanged(name, kMaxassoc); }

int adWlanRadioFrameBurstSet(const char* name, int enable) {
  // Any non-zero value is stored as "1", so the getter gives back 1 and not the number passed in.
  return l_setFlag(name, {"frameburst"}, enable, BadName::CheckResult);
}

int adWlanRadioFrameBurstGet(const char* name) {
  return l_getInt(name, "frameburst", BadName::CheckResult);
}

// ---- WMM ----------------------------------------------------------------------

int adWlanRadioWmmEnableSet(const char* name, int enable) {
  Prefix p;
  if (int r = l_prefix(name, p, BadName::CheckResult); r != 0) return r;
  // Three states: 0 is "off", 1 is "on", and every other number, negatives included, is "auto".
  return l_set(p, "wme", enable == 0 ? "off" : enable == 1 ? "on" : "auto");
}

int adWlanRadioWmmEnableGet(const char* name) {
  Prefix p;
  if (int r = l_prefix(name, p, BadName::CheckResult); r != 0) return r;
  // Copied into a string so that == compares the text and not pointers. "auto", like any text
  // other than the two tested, has no number here and gives -1.
  const std::string v = l_get(p, "wme");
  if (v == "on") return 1;
  if (v == "off") return 0;
  return -1;
}

// Shares its rules with the No-Ack switch through l_setWmeSwitch: 0 or 1, stored as a word. The
// label serves the debug line only.
int adWlanRadioUapsdEnableSet(const char* name, int enable) {
  return l_setWmeSwitch(name, "wme_apsd", "U-APSD", enable);
}

int adWlanRadioNoackEnableSet(const char* name, int enable) {
  return l_setWmeSwitch(name, "wme_no_ack", "No-Ack", enable);
}

int adWlanRadioEDCAParamSet(const char* name, int type, int ac, const WmmEdcaParam* edca) {
  ADWLAN_ASSERT_RET(NULL != name && NULL != edca, -1, "Invalid param");
  // Both numbers index the suffix tables below, so these tests must stay ahead of the snprintf
  // that builds the key.
  if (type < 0 || type >= WLAN_WMM_TYPE_MAX) {
    ADWLAN_ERROR("invalid wmm type: %d, expect WLAN_WMM_TYPE", type);
    return -1;
  }
  if (ac < 0 || ac >= WLAN_WMM_AC_MAX) {
    ADWLAN_ERROR("invalid wmm ac: %d, expect WLAN_WMM_AC", ac);
    return -1;
  }
  Prefix p;
  if (int r = l_prefix(name, p, BadName::CheckResult); r != 0) return r;
  char key[24], value[64];
  // Type 0 with ac 2 gives "wme_ap_vi", stored under the radio's prefix.
  snprintf(key, sizeof key, "wme_%s_%s", kWmmSide[type], kAcSuffix[ac]);
  // The driver's order: CWmin CWmax AIFSN TXOP TXOP, then two switches.
  snprintf(value, sizeof value, "%d %d %d %d %d %s %s", edca->cwmin, edca->cwmax, edca->aifs, edca->txop,
           edca->txop, "off", "off");
  // With cwmin 3, cwmax 7, aifs 2 and txop 94 the value is "3 7 2 94 94 off off": the one txop
  // fills both TXOP places, and both switches are fixed at off.
  ADWLAN_DEBUG("WMM set %s = %s", key, value);
  return l_set(p, key, value);
}

// ---- Airtime fairness and beamforming -------------------------------------------

int adWlanRadioATFSet(const char* name, int enable) {
  // "atf" and "nar" are set to the same value in one call, so the two never differ through this
  // function unless a write fails.
  return l_setFlag(name, {"atf", "nar"}, enable, BadName::CheckResult);
}

int adWlanRadioTXBFSet(const char* name, int enable) {
  Prefix p;
  if (int r = l_prefix(name, p, BadName::CheckResult); r != 0) return r;
  ADWLAN_DEBUG("%s tx beamforming", enable ? "Enable" : "Disable");
  // The three keys move together, and the name was already resolved above for the debug line's
  // sake, which is why l_setFlags is called directly instead of l_setFlag.
  return l_setFlags(p, {"txbf_bfr_cap", "txbf_bfe_cap", "txbf_imp"}, enable);
}

// ---- Live driver settings ----------------------------------------------------

int adWlanTurboQAMSet(const char* name, int enable) {
  // Asked first: on a radio model without the feature nothing is run, whatever the name is.
  if (getRadioSupportTurboQAM() == 0) {
    adwlan::assertLine(Where::here(), "RADIO_SUPPORT_TURBOQAM", "Turbo QAM isn't supported");
    return -1;
  }
  Prefix p;
  // The prefix itself is not used afterwards. The call serves as the name check, so an unknown
  // name is turned away before it becomes an argument of the wl command.
  if (l_prefix(name, p, BadName::MinusOne) != 0) return -1;
  // Exactly 1 switches the feature on; every other value sends 0. Returning 0 means the command
  // was started, as its outcome is not looked at.
  if (enable == 1) {
    ADWLAN_DEBUG("set vht features 1");
    adwlan::run({"wl", "-i", name, "vht_features", "1"});
  } else {
    adwlan::run({"wl", "-i", name, "vht_features", "0"});
  }
  return 0;
}

// Goes to the driver directly and writes no nvram key, so nothing here carries the offset over a
// restart.
int adWlanPowerOffsetSet(const char* name, int offset) {
  if (name == nullptr || offset < 0 || offset > kPowerOffsetMax) {
    ADWLAN_ERROR("power set parameter error");
    return -1;
  }
  // Checked by asking the driver about the interface, not by adWlanRadioNameCheck, and the probe's
  // own code is returned on failure.
  if (int r = wl_probe(name); r != 0) {
    ADWLAN_ERROR("%s: wrong ifname", name);
    return r;
  }
  // The driver counts quarter dB; offset 1 is taken as 1.5 dB.
  const int32_t value = offset == 1 ? 6 : offset * 4;
  static constexpr char kVar[] = "qtxpower";
  // A driver variable is set by one buffer: its name, the terminating zero, then the value. The
  // zero must be included, since it tells the driver where the name ends. That is 9 bytes of name
  // and 4 of value, the 13 asserted below.
  std::array<uint8_t, sizeof kVar + sizeof(int32_t)> buf{};
  static_assert(sizeof buf == 13);
  memcpy(buf.data(), kVar, sizeof kVar);
  // The value starts at byte 9, which is not aligned for an int32_t, so it is copied in and not
  // stored through a pointer.
  memcpy(buf.data() + sizeof kVar, &value, sizeof value);
  if (wl_ioctl(name, WLC_SET_VAR, buf.data(), static_cast<int>(buf.size())) < 0) {
    ADWLAN_ERROR("failed to set max txpower");
    return -1;
  }
  return 0;
}

// ---- Repeater preparation ----------------------------------------------------

int adWlanRadioWdsSet(const char* name) {
  ADWLAN_ASSERT_RET(NULL != name, -1, "Invalid param");
  if (int r = wl_probe(name); r != 0) {
    ADWLAN_ERROR("wrong vap name: %d", r);
    return -1;
  }
  int unit = -1, subunit = -1;
  if (get_ifname_unit(name, &unit, &subunit) != 0) {
    ADWLAN_ERROR("wds set: get ifname unit failed.");
    return -1;
  }
  // A subunit of 0 or more means the name is a secondary VAP; a primary interface leaves it
  // negative.
  if (subunit >= 0) {
    ADWLAN_ERROR("wds set: only primary bss can be set to psr.");
    return -1;
  }
  // A primary "ethN" is driver unit N - 1; two radios.
  if (unit < 1 || unit > 2) {
    ADWLAN_ERROR("wds set: wrong ifname unit.");
    return -1;
  }
  // From here on `unit` is the driver's number: "eth1" came in as 1, becomes 0, and its second VAP
  // is "wl0.1".
  unit -= 1;
  // Already a repeater: reported as success with nothing written, so a repeated call does not
  // touch the lists again.
  if (std::string(adWlanNvramRead("wl_mode")) == "psr") return 0;

  char key[ADWLAN_KEY_LEN];
  // At most one radio may be the upstream side. The other radio blocks the request only if its
  // mode is psta or psr and it is also switched on; a repeater mode left on a disabled radio does
  // no harm.
  for (int other = 0; other < 2; ++other) {
    if (other == unit) continue;
    snprintf(key, sizeof key, "wl%d_mode", other);
    const std::string mode = adWlanNvramRead(key);
    snprintf(key, sizeof key, "wl%d_radio", other);
    if ((mode == "psta" || mode == "psr") && std::string(adWlanNvramRead(key)) == "1") {
      ADWLAN_ERROR("wds set: only a radio can support psr.");
      return -1;
    }
  }

  snprintf(key, sizeof key, "wl%d_ifname", unit);
  std::array<char, kCapLen + 1> cap{};
  if (wl_iovar_get(adWlanNvramRead(key), "cap", cap.data(), kCapLen) != 0) {
    ADWLAN_ERROR("wds set: get cap error.");
    return -1;
  }
  // Number of BSSs the driver says it supports. It stays 0 if none of the three words appears, and
  // the loop at the end then disables nothing. If several appear, the last one in the list counts.
  int bssNum = 0;
  // The driver's word list need not be terminated: the extra byte is.
  for (std::string_view w : splitWords(cap.data())) {
    if (w == "mbss16") bssNum = 16;
    else if (w == "mbss8") bssNum = 8;
    else if (w == "mbss4") bssNum = 4;
  }

  const char* lan = adWlanNvramRead("lan_ifnames");
  // At most 254 characters pass, so the copy below is complete and never cuts the last interface
  // name.
  if (strlen(lan) >= kLanIfnamesMax) {
    ADWLAN_ERROR("wds set: lan_ifnames's length is too long.");
    return -1;
  }
  char vif[16];
  snprintf(vif, sizeof vif, "wl%d.1", unit);
  // Room for the list as read plus the appended name.
  std::array<char, kLanIfnamesMax + sizeof vif + 1> lanList{};
  snprintf(lanList.data(), lanList.size(), "%s", lan);
  // Edits the list in place within the given size. With 254 characters read, a separator, "wl0.1"
  // and the terminator make 261 bytes, and the array has 272.
  add_to_list(vif, lanList.data(), static_cast<int>(lanList.size()));
  nvram_set("lan_ifnames", lanList.data());

  // The format takes the driver unit first and the VAP number second. The helper is for per-VAP
  // keys; keys of the radio itself are built in `key`.
  auto setVif = [&](const char* fmt, int sub, const char* value) {
    char k[ADWLAN_KEY_LEN];
    snprintf(k, sizeof k, fmt, unit, sub);
    nvram_set(k, value);
  };
  setVif("wl%d.%d_mode", 1, "ap");
  nvram_set("dpsta_ifnames", "");
  nvram_set("wl_ure", "0");
  snprintf(key, sizeof key, "wl%d_auth_mode", unit);
  nvram_set(key, "none");
  setVif("wl%d.%d_auth_mode", 1, "none");

  auto dropWpa = [](const char* k) {
    const char* v = adWlanNvramRead(k);
    // A private, writable copy including the terminator, because the list helper edits in place
    // and the text read from nvram must not be altered. Removing words can only shorten it, so the
    // exact size is enough.
    std::vector<char> list(v, v + strlen(v) + 1);
    remove_from_list("wpa", list.data(), static_cast<int>(list.size()));
    // Called separately for each word, so other entries of the list, such as "psk2", are kept.
    remove_from_list("wpa2", list.data(), static_cast<int>(list.size()));
    nvram_set(k, list.data());
  };
  dropWpa("wl_akm");
  snprintf(key, sizeof key, "wl%d.1_akm", unit);
  dropWpa(key);

  setVif("wl%d.%d_bss_enabled", 1, "1");
  // VAP 1 was just enabled and VAP 0 is the primary, so disabling starts at 2. With mbss4 it
  // covers 2 and 3.
  for (int v = 2; v < bssNum; ++v) setVif("wl%d.%d_bss_enabled", v, "0");
  return 0;
}
