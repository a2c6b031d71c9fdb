// The adapter's foundation: interface names, radio restart, board registers, start-up.
#include <array>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/adapters/wlan/adwlan_priv.h"
#include "core/system/sys_debug.h"
#include "platform/rt/eval.h"
#include "platform/rt/nvram.h"
#include "platform/rt/profile.h"
#include "platform/wldrv/wldrv.h"

namespace {

// Gives the rest of the adapter its link to the board: it turns band-coded ids into interface
// names, reads nvram keys without null results, and runs the wlconf, wl and devmem commands. The
// shared state is gIfnameMap, which starts with the usual pairing and is corrected by
// init_ifname_map from the bands the driver reports. adWlanInit sets the order of a start: board
// registers, then the nvram defaults, which also bring the interfaces up, then the map.
struct IfnameMapRow {
  const char* ifname;
  const char* unitName;
};

// Row 0 the 2.4 GHz radio, row 1 the 5 GHz radio.
constexpr std::array<IfnameMapRow, 2> kIfnameCandidates = {{{"eth1", "wl0"}, {"eth2", "wl1"}}};
// Starts as the candidates, so lookups work before init_ifname_map has run. A row for whose band
// no interface is found keeps the value it had.
std::array<IfnameMapRow, 2> gIfnameMap = kIfnameCandidates;

// Band numbers as they stand inside radio and VAP ids. The driver's own WLC_BAND_ values are
// translated to map rows in init_ifname_map.
constexpr int kBand2g = 2;
constexpr int kBand5g = 5;

// Map row of a band nibble, or -1.
int l_rowOfBand(int band) {
  if (band == kBand2g) return 0;
  if (band == kBand5g) return 1;
  return -1;
}

}  // namespace

int adWlanVerbose() { return sysDebugIsOn("adwlan"); }

// A null or missing key gives an empty text, so callers can parse or compare the result without a
// null test. They cannot tell a missing key from an empty one.
const char* adWlanNvramRead(const char* key) {
  const char* v = key ? nvram_get(key) : nullptr;
  return v ? v : "";
}

// Reads leading decimal digits: "12abc" gives 12, and "0x10" gives 0 because base 10 stops at the
// x. No digits give 0, and values outside int are held at INT_MIN or INT_MAX.
int adWlanNvramReadInt(const char* key) {
  const char* v = adWlanNvramRead(key);
  // strtol sets errno only on failure, so an old ERANGE has to be cleared first.
  errno = 0;
  char* end = nullptr;
  const long n = strtol(v, &end, 10);
  if (end == v) return 0;
  if (errno == ERANGE || n > INT_MAX || n < INT_MIN) return n < 0 ? INT_MIN : INT_MAX;
  return static_cast<int>(n);
}

const char* adWlanKeyJoin(std::span<char, ADWLAN_KEY_LEN> out, const char* prefix, const char* key) {
  if (!prefix || !key) return nullptr;
  const int n = snprintf(out.data(), out.size(), "%s%s", prefix, key);
  // snprintf returns the length it needed, so a result equal to the buffer size already means a
  // cut name. Null keeps callers from using a key that was not meant.
  if (n < 0 || static_cast<size_t>(n) >= out.size()) return nullptr;
  return out.data();
}

void adwlan::line(const char* level, Where at, const char* end, const char* fmt, ...) {
  if (!adWlanVerbose()) return;
  // One write per line: lines of threads that print at once stay whole.
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  // Longer text is cut to 511 characters. The line end is passed separately and survives the cut.
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  fprintf(stderr, "<adwlan>[%s]%s(%d): %s%s", level, at.func, at.line, text, end);
}

// Printed even when adWlanVerbose is off, unlike adwlan::line.
void adwlan::assertLine(Where at, const char* cond, const char* text) {
  fprintf(stderr, "[ASSERT]%s(%d):%s failed: %s\n\n", at.func, at.line, cond, text);
}

int adwlan::run(std::initializer_list<const char*> argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const char* a : argv) args.push_back(const_cast<char*>(a));
  // The list has no count, so the null pointer marks its end. Each argument stays separate, and no
  // command text is built from it here.
  args.push_back(nullptr);
  return _eval(args.data(), ">/dev/console", 0, nullptr);
}

bool adwlan::isPlainIfname(const char* name) {
  if (!name || !*name) return false;
  size_t n = 0;
  for (const char* p = name; *p; ++p, ++n) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    // At most 15 characters pass, which with the terminator fills the 16 bytes Linux allows for an
    // interface name. "wl0.1" passes; a blank, a quote or a semicolon does not.
    if (!ok || n >= 15) return false;
  }
  return true;
}

void adwlan::resetIfnameMap() { gIfnameMap = kIfnameCandidates; }

// ---- Names and indexes -------------------------------------------------------

const char* adWlanRadioIndexToName(int radioID) {
  // Bits 4 to 7 hold the band: 0x20 gives row 0 and 0x50 gives row 1. The low four bits must be 0,
  // since the map has one radio per band, so 0x21 is refused.
  const int row = l_rowOfBand((radioID >> 4) & 0xF);
  if (row < 0) {
    ADWLAN_ERROR("band error");
    return nullptr;
  }
  if ((radioID & 0xF) != 0) {
    ADWLAN_ERROR("radio index error");
    return nullptr;
  }
  return gIfnameMap[row].ifname;
}

const char* adWlanVapIndexToName(int vapID) {
  // One buffer per thread: a name stays until this thread's next call.
  thread_local char vapName[16];
  // Bits 12 to 15 hold the band, bits 8 to 11 must be 0, and the low byte is the VAP. With the
  // starting map, 0x5003 gives row 1 and VAP 3, hence "wl1.3".
  const int row = l_rowOfBand((vapID >> 12) & 0xF);
  if (row < 0) {
    ADWLAN_ERROR("radio error");
    return nullptr;
  }
  if (((vapID >> 8) & 0xF) != 0) {
    ADWLAN_ERROR("radio index error");
    return nullptr;
  }
  const int vap = vapID & 0xFF;
  // VAP 0 is the radio's own interface, so 0x5000 gives "eth2" and not "wl1.0".
  if (vap == 0) return gIfnameMap[row].ifname;
  snprintf(vapName, sizeof vapName, "%s.%d", gIfnameMap[row].unitName, vap);
  return vapName;
}

int adWlanNameToRadioIndex(const char* name) {
  if (name == nullptr) {
    ADWLAN_ERROR("wrong radio name");
    return -1;
  }
  // An empty key would match every name: it names no radio.
  const char* wl0 = adWlanNvramRead("wl0_ifname");
  // Compares only the key's length, so a longer name matches too: with "eth1" stored, "eth1.2"
  // also gives 2. The restore unsets both keys, and until they are written again no name matches.
  if (*wl0 && strncmp(name, wl0, strlen(wl0)) == 0) return kBand2g;
  const char* wl1 = adWlanNvramRead("wl1_ifname");
  if (*wl1 && strncmp(name, wl1, strlen(wl1)) == 0) return kBand5g;
  ADWLAN_ERROR("wrong radio name");
  return -1;
}

int adWlanNameToVapIndex(const char* name) {
  if (name == nullptr) {
    ADWLAN_ERROR("wrong vap name");
    return -1;
  }
  const int probe = wl_probe(name);
  if (probe != 0) {
    ADWLAN_ERROR("wrong vap name: %d", probe);
    return -1;
  }
  int unit = -1, subunit = -1;
  const int ret = get_ifname_unit(name, &unit, &subunit);
  if (ret != 0) {
    ADWLAN_ERROR("get ifname unit failed: ret = %d", ret);
    return -1;
  }
  // A name without a subunit is the radio's own interface and counts as VAP 0, in line with
  // adWlanVapIndexToName. The band is not part of the result.
  return subunit < 0 ? 0 : subunit;
}

int adWlanRadioNameCheck(const char* name, int* unit) {
  if (name == nullptr || unit == nullptr) {
    ADWLAN_ERROR("NULL ifname");
    return -1;
  }
  const int probe = wl_probe(name);
  if (probe != 0) {
    ADWLAN_ERROR("wrong ifname");
    return probe;
  }
  // Read into a local first, so the caller's unit is left alone on failure.
  int u = -1;
  const int ret = wl_ioctl(name, WLC_GET_INSTANCE, &u, sizeof u);
  if (ret < 0) {
    ADWLAN_ERROR("can't get unit");
    return ret;
  }
  *unit = u;
  return 0;
}

int init_ifname_map() {
  for (const IfnameMapRow& cand : kIfnameCandidates) {
    // An absent interface is no error, so a board with one radio still starts.
    if (wl_probe(cand.ifname) != 0) {
      ADWLAN_DEBUG("ifname: %s isn't created", cand.ifname);
      continue;
    }
    int band = 0;
    if (wl_ioctl(cand.ifname, WLC_GET_BAND, &band, sizeof band) < 0) {
      ADWLAN_ERROR("failed to get radio band type of ifname: %s", cand.ifname);
      return -1;
    }
    if (band == WLC_BAND_2G) {
      // The whole pair moves, keeping interface and unit name together. If eth1 reports 5 GHz, row
      // 1 becomes eth1 with wl0, and VAP id 0x5003 then reads "wl0.3".
      gIfnameMap[0] = cand;
    } else if (band == WLC_BAND_5G) {
      gIfnameMap[1] = cand;
    } else {
      ADWLAN_ERROR("unknown radio band type: %d", band);
      return -1;
    }
  }
  return 0;
}

// ---- Radio restart and interface state ----------------------------------------

// The restart and interface operations skip a missing name without a word.
void adWlanDown(const char* name) {
  if (name == nullptr) return;
  adwlan::run({"wlconf", name, "down"});
}

int adWlanUp(const char* name) {
  if (name == nullptr) return -1;
  // The name goes into a shell command line: only plain interface names.
  ADWLAN_ASSERT_RET(adwlan::isPlainIfname(name), -1, "wrong ifname");
  char cmd[100];
  snprintf(cmd, sizeof cmd, "wlconf %s up 2>/dev/null", name);
  return ap_system(cmd);
}

int adWlanstart(const char* name) {
  if (name == nullptr) return -1;
  adwlan::run({"wlconf", name, "start"});
  // The threshold is set after the start command. The result comes from this step alone; that of
  // wlconf is dropped.
  return adWlanSetCCAThreshold(name);
}

int adWlanRadioIfUp(const char* name) {
  if (name == nullptr) return -1;
  return adwlan::run({"wl", "-i", name, "up"});
}

int adWlanRadioIfDown(const char* name) {
  if (name == nullptr) return -1;
  return adwlan::run({"wl", "-i", name, "down"});
}

int adWlanSetCCAThreshold(const char* name) {
  if (name == nullptr) return -1;
  std::array<char, 8> code{};
  // An unreadable country counts as nothing to do and returns 0, as does any code that does not
  // begin with "US".
  if (adWlanCountryGet(name, code.data(), code.size()) != 0) return 0;
  if (strncmp(code.data(), "US", 2) != 0) return 0;
  ADWLAN_ASSERT_RET(adwlan::isPlainIfname(name), -1, "wrong ifname");
  ADWLAN_DEBUG("%s: set ccaThreshold.", name);
  char cmd[100];
  snprintf(cmd, sizeof cmd, "wl -i %s phy_ed_thresh 0", name);
  ap_system(cmd);
  return 0;
}

// ---- Other operations --------------------------------------------------------

int adWlanRouterDisableSet(int flag) { return nvram_set("router_disable", flag ? "1" : "0"); }

int adWlanRouterDisableGet() { return adWlanNvramReadInt("router_disable"); }

int adWlanRfTestFlagGet() {
  if (nvram_get("rftestflag") == nullptr) return 0;
  // Only the value 1 turns the flag on; "2" reads as off.
  return adWlanNvramReadInt("rftestflag") == 1 ? 1 : 0;
}

void adPCIESet() {
  ADWLAN_DEBUG("Set PCIE reg...");
  // The rows run in this order, one command each. An address alone is a read, and one with a width
  // and a value is a write, so the reads between the writes are part of the sequence.
  static constexpr const char* kHead[] = {
      "devmem 0x18003000 32 0x00000088", "devmem 0x18003004 32 0x507e8200", "devmem 0x18003000",
      "devmem 0x18003004 32 0x605E0000", "devmem 0x18003000",             "devmem 0x18003004 32 0x505E0469",
      "devmem 0x18003000 32 0x00000088", "devmem 0x18003004 32 0x50fe8200", "devmem 0x18003000",
      "devmem 0x18003004 32 0x60DE0000", "devmem 0x18003000",             "devmem 0x18003004 32 0x50DE0469",
      "devmem 0x18014000 32 0x0",        "devmem 0x1800C190 32 0x0",
      "devmem 0x18003000 32 0x00000088", "devmem 0x18003004 32 0x57FE8020", "devmem 0x18003000",
      "devmem 0x18003004 32 0x57C22080", "devmem 0x18003000",             "devmem 0x18003004 32 0x57EA0003",
      "devmem 0x18003000",               "devmem 0x18003004 32 0x57FE8010", "devmem 0x18003000",
      "devmem 0x18003004 32 0x57DAFFFF",
  };
  static constexpr const char* kTail[] = {
      "devmem 0x1800702c 32 0x004A0003", "devmem 0x1800C184 32 0x23", "devmem 0x1800C180 32 0xEA68",
      "devmem 0x1800C144 32 0x4000",     "devmem 0x1800C180 32 0x0",  "devmem 0x18105800 32 0x1",
  };
  for (const char* cmd : kHead) ap_system(cmd);
  // The port count of the board selects the PHY strap value.
  ap_system(getPortNumber() == 2 ? "devmem 0x18007034 32 0x1C" : "devmem 0x18007034 32 0x1E");
  for (const char* cmd : kTail) ap_system(cmd);
}

int adWlanInit() {
  adPCIESet();
  adWlanDefaultsRestore();
  // Comes last because the restore before it brings up eth1 and eth2, the interfaces probed here.
  // Its result is the only one the caller sees.
  return init_ifname_map();
}
