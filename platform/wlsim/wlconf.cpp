// The chipset's `wlconf`: takes a radio's nvram settings into the driver.
//
// `up` also rewrites wl<u>_ifname, wl<u>_hwaddr and wl<u>.<v>_ifname (for the VAPs
// of wl<u>_vifs): the adapter's defaults restore unsets them at every start and
// reads them afterwards, and the chipset's own tool is what writes them back.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/rt/eval.h"
#include "platform/rt/helpers.h"
#include "platform/rt/nvram.h"
#include "platform/wldrv/wldrv.h"
#include "platform/wldrv/wlsim_keys.h"
#include "platform/wldrv/wlsim_state.h"
#include "platform/wlsim/wlsim_util.h"

namespace wlsim {
namespace {

std::string nv(const std::string& key) {
  const char* v = nvram_get(key.c_str());
  return v ? v : "";
}

std::vector<int> vifsOf(int unit) {
  std::vector<int> out;
  const std::string list = nv("wl" + std::to_string(unit) + "_vifs");
  for (const std::string_view w : splitWords(list)) {
    const std::string word(w);
    int u, sub;
    if (get_ifname_unit(word.c_str(), &u, &sub) == 0 && u == unit && sub > 0 && sub < kMaxVaps &&
        word == ifName(unit, sub))
      out.push_back(sub);
  }
  return out;
}

// Lowest usable channel at the widest width the radio allows.
uint16_t autoChanspec(const Radio& r, int bwCap) {
  if (r.band == WLC_BAND_5G) {
    if (bwCap & 4) return chanspecFromText("36/80", r.band);
    if (bwCap & 2) return chanspecFromText("36l", r.band);
    return chanspecFromText("36", r.band);
  }
  return chanspecFromText((bwCap & 2) ? "1l" : "1", r.band);
}

// One key as nvram holds it (or its fallback), read before the state is locked.
struct Taken {
  const KeyRule* rule;
  int vap;
  std::string key;
  std::string text;
};

std::vector<Taken> readKeys(int unit, const std::vector<int>& vaps) {
  std::vector<Taken> out;
  for (const KeyRule& k : keyRules()) {
    for (int v : vaps) {
      if (k.scope == KeyScope::Radio && v != 0) continue;
      std::string key = (v == 0 ? "wl" + std::to_string(unit) + "_" : ifName(unit, v) + "_") + k.key;
      const char* text = nvram_get(key.c_str());
      if (!text) text = k.fallback;
      if (text) out.push_back({&k, v, key, text});
    }
  }
  return out;
}

// The MAC restriction stays as `wl` set it unless nvram names one; -1: none named.
int32_t macmodeOf(const std::string& prefix) {
  std::string mode = nv(prefix + "macmode");
  return mode == "deny" ? 1 : mode == "allow" ? 2 : mode == "disabled" ? 0 : -1;
}

// Sets the kernel link of a radio interface up; only inside the device.
void linkUp(const std::string& name) {
  if (!ap_in_device()) return;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ifreq ifr{};
  copyText(ifr.ifr_name, IFNAMSIZ, name);
  if (ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && !(ifr.ifr_flags & IFF_UP)) {
    ifr.ifr_flags |= IFF_UP;
    ioctl(fd, SIOCSIFFLAGS, &ifr);
  }
  close(fd);
}

}  // namespace

int wlconfMain(const Args& args, FILE* out) {
  logLine("wlconf " + joinArgs(args));
  if (args.size() != 2 || (args[1] != "up" && args[1] != "down" && args[1] != "start"))
    return fail(out, "usage: wlconf <radio interface> up|down|start");
  const std::string& ifname = args[0];
  const std::string& action = args[1];
  int unit = -1;
  bool known = false;
  if (!withState(false, [&](State& s) {
        int vi;
        known = findIf(s, ifname, unit, vi) && vi == 0;
      }))
    return 1;
  if (!known) return fail(out, "wlconf: " + ifname + " is not a radio interface");

  const std::string rp = "wl" + std::to_string(unit) + "_";
  std::vector<int> vifs;
  // nvram first, outside the state lock: the store has a lock of its own.
  std::vector<Taken> keys;
  std::vector<std::pair<int, int32_t>> macmodes;
  std::string chanspec;
  if (action != "down") vifs = vifsOf(unit);
  if (action == "up") {
    std::vector<int> vaps{0};
    vaps.insert(vaps.end(), vifs.begin(), vifs.end());
    keys = readKeys(unit, vaps);
    for (int v : vaps) macmodes.emplace_back(v, macmodeOf(v == 0 ? rp : ifName(unit, v) + "_"));
    chanspec = nv(rp + "chanspec");
  }

  std::string summary, macText_, refused;
  bool faulted = false;
  bool ok = withState(true, [&](State& s) {
    Radio& r = s.radio[unit];
    if (action == "up" && s.failWlconfUp > 0) {
      --s.failWlconfUp;
      faulted = true;
      return;
    }
    if (action == "down") {
      r.up = 0;
      for (Vap& v : r.vap) v.up = 0, v.nSta = 0;
      return;
    }
    if (action == "start") {
      ++r.startCount;
      for (int v = 0; v < kMaxVaps; ++v) {
        bool listed = v == 0 || std::find(vifs.begin(), vifs.end(), v) != vifs.end();
        Vap& x = r.vap[v];
        x.up = r.up && x.exists && listed && x.cfg.enabled;
        if (!x.up) x.nSta = 0;
      }
      summary = "up_bss " + std::to_string(upBssCount(r));
      return;
    }
    ++r.upCount;
    // Settings only: the live parts of a BSS (up, stations, lists) stay.
    for (int v = 1; v < kMaxVaps; ++v)
      if (std::find(vifs.begin(), vifs.end(), v) == vifs.end()) r.vap[v].cfg.enabled = 0, r.vap[v].up = 0;
    for (const Taken& t : keys) {
      if (!r.vap[t.vap].exists || takeKey(*t.rule, r, t.vap, t.text)) continue;
      refused += " " + t.key + "=" + (t.rule->secret ? "(hidden)" : "\"" + t.text + "\"");
    }
    for (auto [v, mode] : macmodes)
      if (mode >= 0 && r.vap[v].exists) r.vap[v].macmode = mode;
    // A channel the chanspec library refuses never runs: the radio stays down.
    bool automatic = chanspec.empty() || chanspec == "0";
    uint16_t cs = automatic ? autoChanspec(r, r.bwCap) : chanspecFromText(chanspec, r.band);
    if (!cs) refused += " " + rp + "chanspec=\"" + chanspec + "\"";
    r.chanspec = cs;
    r.up = r.radioOn != 0 && cs != 0;
    if (!r.up)
      for (Vap& v : r.vap) v.up = 0, v.nSta = 0;
    copyText(r.refused, sizeof r.refused, refused.empty() ? "" : refused.substr(1));
    macText_ = macText(r.hwaddr);
    summary = "chanspec " + chanspecText(r.chanspec) + " country " + std::string(r.countryCode) + "/" +
              std::to_string(r.countryRev) + (r.up ? " radio up" : " radio off");
    for (const auto& [v, mode] : macmodes) {
      const VapConfig& c = r.vap[v].cfg;
      summary += " " + ifName(unit, v) +
                 (c.enabled ? " ssid \"" + std::string(c.ssid) + "\" akm \"" + c.akm + "\" wep " + c.wep : " disabled");
    }
  });
  if (!ok) return 1;
  if (faulted) {
    logLine("wlconf " + ifname + " up: failed (fault)");
    return fail(out, "wlconf: " + ifname + " up: failed (fault)");
  }

  if (action == "up") {
    nvram_set((rp + "ifname").c_str(), ifname.c_str());
    nvram_set((rp + "hwaddr").c_str(), macText_.c_str());
    for (int v : vifs) nvram_set((ifName(unit, v) + "_ifname").c_str(), ifName(unit, v).c_str());
    linkUp(ifname);
    if (!refused.empty()) summary += "; refused" + refused;
  }
  logLine("wlconf " + ifname + " " + action + ": " + summary);
  if (!refused.empty()) return fail(out, "wlconf: " + ifname + " up: refused" + refused);
  return 0;
}

}  // namespace wlsim
