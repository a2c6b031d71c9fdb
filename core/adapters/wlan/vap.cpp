// VAP settings: the per-BSS nvram keys, the radio's VAP list, BSS up and down,
// bridge membership in nvram, bandwidth and probe-response suppression.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/wlan/vap_priv.h"
#include "platform/rt/helpers.h"
#include "platform/rt/nvram.h"
#include "platform/wldrv/wldrv.h"

namespace {

using adwlan::Where;

// Interface names are compared on this many characters.
constexpr size_t kIfnameCmpLen = 15;
// Longest text of a radio's VAP list and of a bridge's member list.
constexpr size_t kVifsMax = 99;
constexpr size_t kLanIfnamesMax = 255;

// Whole names on their first 15 characters: wl0.1 is not wl0.10.
bool l_sameIf(std::string_view word, std::string_view name) {
  return word.substr(0, kIfnameCmpLen) == name.substr(0, kIfnameCmpLen);
}

bool l_hasWord(std::string_view list, std::string_view name) {
  for (std::string_view w : splitWords(list))
    if (l_sameIf(w, name)) return true;
  return false;
}

// The words of `list` other than `name`, joined by single blanks (`lead`: one
// before the first word too), cut before the first word that would take the text
// past `limit`: never half a name.
std::string l_without(std::string_view list, std::string_view name, bool lead, size_t limit, Where at) {
  std::string out;
  for (std::string_view w : splitWords(list)) {
    if (l_sameIf(w, name)) continue;
    const size_t add = w.size() + ((lead || !out.empty()) ? 1 : 0);
    if (out.size() + add > limit) {
      ADWLAN_ERROR_AT(at, "list cut at %zu characters", limit);
      break;
    }
    if (lead || !out.empty()) out += ' ';
    out += w;
  }
  return out;
}

int l_prefixRule(const char* name, int unit, int subunit, AdWlanPrefix& prefix, bool quiet, Where at) {
  int n;
  if (subunit >= 0) {
    n = snprintf(prefix.data(), prefix.size(), "%s_", name);
  } else {
    if (unit < 1 || unit > 2) {
      if (!quiet) ADWLAN_ERROR_AT(at, "wrong wl unit: %d", unit);
      return -1;
    }
    n = snprintf(prefix.data(), prefix.size(), "wl%d_", unit - 1);
  }
  if (n < 0 || static_cast<size_t>(n) >= prefix.size()) {
    if (!quiet) ADWLAN_ERROR_AT(at, "wrong vap name: %s", name);
    return -1;
  }
  return 0;
}

// A radio's VAP list `key` (`stored`, null when missing) after `name` is switched on or
// off; nullopt when the list has no room for the name.
std::optional<std::string> l_vifsAfter(const char* key, const char* stored, const char* name, bool on, Where at) {
  if (on) {
    if (!stored) return name;
    if (l_hasWord(stored, name)) return stored;
    // The old text as it is, one blank and the name (an empty list leaves a leading blank).
    std::string list = std::string(stored) + " " + name;
    // A list with no room for the name would leave the VAP off at the next start.
    if (list.size() > kVifsMax) {
      ADWLAN_ERROR_AT(at, "%s full, %s not added", key, name);
      return std::nullopt;
    }
    return list;
  }
  if (!stored) return "";
  if (!l_hasWord(stored, name)) return stored;
  return l_without(stored, name, false, kVifsMax, at);
}

int l_setFlag(const char* name, const char* key, bool flag, Where at = Where::here()) {
  AdWlanPrefix p;
  if (adwlan::bssPrefix(name, p, nullptr, nullptr, false, at) != 0) return -1;
  return adwlan::vapKeySet(p, key, flag ? "1" : "0");
}

int l_setInt(const char* name, const char* key, int value, Where at = Where::here()) {
  AdWlanPrefix p;
  if (adwlan::bssPrefix(name, p, nullptr, nullptr, false, at) != 0) return -1;
  char v[16];
  snprintf(v, sizeof v, "%d", value);
  return adwlan::vapKeySet(p, key, v);
}

int l_getInt(const char* name, const char* key, Where at = Where::here()) {
  AdWlanPrefix p;
  if (adwlan::bssPrefix(name, p, nullptr, nullptr, false, at) != 0) return -1;
  return adWlanNvramReadInt(std::string(p.data()).append(key).c_str());
}

}  // namespace

// ---- Name and keys -----------------------------------------------------------

int adWlanBssNameCheck(const char* name, int* pwl_unit, int* pwl_subunit) {
  // The direct form prints the condition as written.
  ADWLAN_ASSERT_RET(NULL != name && NULL != pwl_unit && NULL != pwl_subunit, -1, "Invalid param");
  // Names go into space-separated lists and key names: plain interface names only.
  if ((strncmp(name, "wl", 2) != 0 && strncmp(name, "eth", 3) != 0) || !adwlan::isPlainIfname(name)) {
    ADWLAN_ERROR("wrong vap name: %s", name);
    return -1;
  }
  const int ret = get_ifname_unit(name, pwl_unit, pwl_subunit);
  if (ret != 0) {
    ADWLAN_ERROR("get ifname unit failed: ret = %d.", ret);
    return -1;
  }
  return 0;
}

int adwlan::bssPrefix(const char* name, AdWlanPrefix& prefix, int* unit, int* subunit, bool quiet, Where at) {
  int u = -1, s = -1;
  const int ret = adWlanBssNameCheck(name, &u, &s);
  if (ret != 0) {
    if (!quiet) ADWLAN_ERROR_AT(at, "wrong vap name: %d", ret);
    return -1;
  }
  if (l_prefixRule(name, u, s, prefix, quiet, at) != 0) return -1;
  if (unit) *unit = u;
  if (subunit) *subunit = s;
  return 0;
}

int adwlan::secPrefix(const char* name, AdWlanPrefix& prefix, Where at) {
  // A long name would fit some keys and not others: a half-written mode.
  if (name && !adwlan::isPlainIfname(name)) {
    ADWLAN_ERROR_AT(at, "wrong vap name: %s", name);
    return -1;
  }
  int u = -1, s = -1;
  const int ret = get_ifname_unit(name, &u, &s);
  if (ret != 0) {
    ADWLAN_ERROR_AT(at, "get ifname unit failed: ret = %d", ret);
    return -1;
  }
  return l_prefixRule(name, u, s, prefix, false, at);
}

int adwlan::vapKeySet(const AdWlanPrefix& prefix, const char* key, const char* value) {
  std::array<char, ADWLAN_KEY_LEN> k;
  if (!adWlanKeyJoin(k, prefix.data(), key)) return -1;
  return nvram_set(k.data(), value);
}

const char* adwlan::vapKeyGet(const AdWlanPrefix& prefix, const char* key) {
  std::array<char, ADWLAN_KEY_LEN> k;
  if (!adWlanKeyJoin(k, prefix.data(), key)) return "";
  return adWlanNvramRead(k.data());
}

int adWlanBssInit() { return 0; }

// ---- Setters and getters -----------------------------------------------------

int adWlanBssEnableSet(const char* name, int on) {
  AdWlanPrefix p;
  int unit = -1, subunit = -1;
  if (adwlan::bssPrefix(name, p, &unit, &subunit) != 0) return -1;
  ADWLAN_DEBUG("name: %s", p.data());
  // Only virtual interfaces are listed; a radio's own interface never is. The
  // list is made first: a list without room refuses before any key is written.
  char vifsKey[32] = "";
  std::optional<std::string> vifs;
  if (subunit >= 0) {
    snprintf(vifsKey, sizeof vifsKey, "wl%d_vifs", unit);
    vifs = l_vifsAfter(vifsKey, nvram_get(vifsKey), name, on != 0, Where::here());
    if (!vifs) return -1;
  }
  int ret = 0;
  if (on) {
    ret |= adwlan::vapKeySet(p, "bss_enabled", "1");
    ret |= adwlan::vapKeySet(p, "radio", "1");
    ret |= adwlan::vapKeySet(p, "mode", "ap");
  } else {
    ret |= adwlan::vapKeySet(p, "bss_enabled", "0");
  }
  if (vifs) ret |= nvram_set(vifsKey, vifs->c_str());
  return ret;
}

int adWlanBssEnableGet(const char* name) { return l_getInt(name, "bss_enabled"); }

int adWlanBssSsidSet(const char* name, const char* ssid) {
  if (!ssid || !*ssid || strlen(ssid) > 32) {
    ADWLAN_ERROR("wrong ssid");
    return -1;
  }
  AdWlanPrefix p;
  if (adwlan::bssPrefix(name, p) != 0) return -1;
  return adwlan::vapKeySet(p, "ssid", ssid);
}

const char* adWlanBssSsidGet(const char* name) {
  AdWlanPrefix p;
  if (adwlan::bssPrefix(name, p, nullptr, nullptr, true) != 0) return nullptr;
  std::array<char, ADWLAN_KEY_LEN> k;
  if (!adWlanKeyJoin(k, p.data(), "ssid")) return nullptr;
  return nvram_get(k.data());
}

int adWlanBssNetworkTypeSet(const char* name, int broadcast) { return l_setFlag(name, "closed", !broadcast); }
int adWlanBssNetworkTypeGet(const char* name) { return l_getInt(name, "closed"); }

int adWlanBssApIoslationSet(const char* name, int on) { return l_setFlag(name, "ap_isolate", on); }
int adWlanBssApIsolationGet(const char* name) { return l_getInt(name, "ap_isolate"); }

int adWlanBssAssocLimitSet(const char* name, int limit) {
  if (limit < 0 || limit > 128) {
    // This one line has no line end.
    adwlan::line("error", adwlan::Where::here(), "", "max assoc limit: %d out of range.", limit);
    return -1;
  }
  return l_setInt(name, "ap_bss_maxassoc", limit);
}
int adWlanBssAssocLimitGet(const char* name) { return l_getInt(name, "ap_bss_maxassoc"); }

int adWlanBssWmmAdvertiseSet(const char* name, int advertise) {
  return l_setFlag(name, "wme_bss_disable", !advertise);
}
int adWlanBssWmmAdvertiseGet(const char* name) {
  const int v = l_getInt(name, "wme_bss_disable");
  return v < 0 ? -1 : v == 0 ? 1 : 0;
}

int adWlanBssWmfEnableSet(const char* name, int on) { return l_setFlag(name, "wmf_bss_enable", on); }
int adWlanBssWmfEnableGet(const char* name) { return l_getInt(name, "wmf_bss_enable"); }

int adWlanBssCapRequiredSet(const char* name, int value) {
  if (value < 0 || value > 3) {
    ADWLAN_ERROR("wrong cap value: %d", value);
    return -1;
  }
  return l_setInt(name, "bss_opmode_cap_reqd", value);
}
int adWlanBssCapRequiredGet(const char* name) { return l_getInt(name, "bss_opmode_cap_reqd"); }

// ---- The BSS in the driver ---------------------------------------------------

void adWlanBssDown(const char* ifname) {
  if (!ifname) return;
  ADWLAN_DEBUG("wl -i %s bss down", ifname);
  adwlan::run({"wl", "-i", ifname, "bss", "down"});
  adwlan::run({"ifconfig", ifname, "down"});
}

void adWlanBssUp(const char* ifname) {
  if (!ifname) return;
  ADWLAN_DEBUG("wl -i %s bss up", ifname);
  adwlan::run({"wl", "-i", ifname, "bss", "up"});
  adwlan::run({"ifconfig", ifname, "up"});
}

int adWlanBssIsUp(const char* ifname) {
  if (!ifname) return 0;
  std::array<char, 256> buf{};
  memcpy(buf.data(), "bss", 4);
  if (wl_ioctl(ifname, WLC_GET_VAR, buf.data(), static_cast<int>(buf.size())) < 0) {
    printf("%s WLC_GET_VAR failed\n", ifname);
    return 0;
  }
  int32_t up = 0;
  memcpy(&up, buf.data(), sizeof up);
  return up != 0 ? 1 : 0;
}

int adWlanBssDestroy(const char* ifname) {
  if (!ifname) {
    ADWLAN_ERROR("NULL ifname");
    return -1;
  }
  const int probe = wl_probe(ifname);
  if (probe != 0) {
    ADWLAN_ERROR("ifname: %s isn't setup", ifname);
    return probe;
  }
  if (strncmp(ifname, "eth", 3) == 0) {
    ADWLAN_ERROR("Primary vap:%s should not destroy", ifname);
    return -1;
  }
  ADWLAN_DEBUG("destroy bss: %s", ifname);
  adwlan::run({"wl", "-i", ifname, "ap_bss", "destroy"});
  return 0;
}

int adWlanBssSyncVlan(const char* ifname, int vid, int op) {
  // A name with blanks would split into several members.
  if (!ifname || vid < 0 || vid > 4094 || !adwlan::isPlainIfname(ifname)) {
    ADWLAN_ERROR("Invalid param");
    return -1;
  }
  char bridgeKey[32], listKey[32], bridge[16];
  if (vid >= 1) {
    snprintf(bridgeKey, sizeof bridgeKey, "lan%d_ifname", vid);
    snprintf(listKey, sizeof listKey, "lan%d_ifnames", vid);
    snprintf(bridge, sizeof bridge, "br%d", vid);
  } else {
    snprintf(bridgeKey, sizeof bridgeKey, "lan_ifname");
    snprintf(listKey, sizeof listKey, "lan_ifnames");
    snprintf(bridge, sizeof bridge, "br0");
  }
  if (nvram_set(bridgeKey, bridge) != 0) return -1;
  const std::string old = adWlanNvramRead(listKey);
  ADWLAN_DEBUG("get lan_ifnames: %s", old.c_str());

  std::string list;
  if (op == 1) {
    if (l_hasWord(old, ifname)) return 0;
    list = old + " " + ifname;
    if (list.size() > kLanIfnamesMax) {
      ADWLAN_ERROR("%s full, %s not added", listKey, ifname);
      return -1;
    }
  } else if (op == 2) {
    list = l_without(old, ifname, true, kLanIfnamesMax, Where::here());
  } else {
    ADWLAN_ERROR("Invalid op type: %d", op);
    return -1;
  }
  ADWLAN_DEBUG("set %s: %s", listKey, list.c_str());
  return nvram_set(listKey, list.c_str()) == 0 ? 0 : -1;
}

int adWlanBssBandWidth(const char* ifname, const char* up, const char* down) {
  if (!ifname || !up || !down) return 0;
  ADWLAN_DEBUG("wl -i %s bandwidth %s %s", ifname, up, down);
  return adwlan::run({"wl", "-i", ifname, "bandwidth", up, down}) == 0 ? 0 : -1;
}

int adWlanBssProbSupSet(const char* ifname, int flag) {
  if (!ifname) return -1;
  return adwlan::run({"wl", "-i", ifname, "probsup", flag == 1 ? "1" : "0"});
}
