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
#include <sstream>

#include "platform/rt/eval.h"
#include "platform/rt/nvram.h"
#include "platform/wldrv/wldrv.h"
#include "platform/wldrv/wlsim_state.h"
#include "platform/wlsim/wlsim_util.h"

namespace wlsim {
namespace {

std::string nv(const std::string& key) {
  const char* v = nvram_get(key.c_str());
  return v ? v : "";
}

std::optional<long> nvNum(const std::string& key) { return parseNum(nv(key)); }

std::vector<int> vifsOf(int unit) {
  std::vector<int> out;
  std::istringstream in(nv("wl" + std::to_string(unit) + "_vifs"));
  std::string word;
  while (in >> word) {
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

// A BSS's settings from nvram; `macmode` -1 when nvram names none.
VapConfig takeVap(const std::string& p, int32_t& macmode) {
  VapConfig v{};
  copyText(v.ssid, sizeof v.ssid, nv(p + "ssid"));
  v.enabled = nv(p + "bss_enabled") == "1";
  v.closed = nv(p + "closed") == "1";
  v.apIsolate = nv(p + "ap_isolate") == "1";
  v.wmeBssDisable = nv(p + "wme_bss_disable") == "1";
  copyText(v.akm, sizeof v.akm, nv(p + "akm"));
  copyText(v.crypto, sizeof v.crypto, nv(p + "crypto"));
  std::string wep = nv(p + "wep");
  copyText(v.wep, sizeof v.wep, wep.empty() ? "disabled" : wep);
  std::string authMode = nv(p + "auth_mode");
  copyText(v.authMode, sizeof v.authMode, authMode.empty() ? "none" : authMode);
  v.auth = static_cast<int32_t>(nvNum(p + "auth").value_or(0));
  copyText(v.wpaPsk, sizeof v.wpaPsk, nv(p + "wpa_psk"));
  copyText(v.radiusIp, sizeof v.radiusIp, nv(p + "radius_ipaddr"));
  v.radiusPort = static_cast<int32_t>(nvNum(p + "radius_port").value_or(1812));
  copyText(v.radiusKey, sizeof v.radiusKey, nv(p + "radius_key"));
  v.keyIndex = static_cast<int32_t>(nvNum(p + "key").value_or(1));
  for (int k = 0; k < 4; ++k) copyText(v.keys[k], sizeof v.keys[k], nv(p + "key" + std::to_string(k + 1)));
  v.gtkRekey = static_cast<int32_t>(nvNum(p + "wpa_gtk_rekey").value_or(0));
  auto maxassoc = nvNum(p + "ap_bss_maxassoc");
  if (!maxassoc) maxassoc = nvNum(p + "bss_maxassoc");
  v.maxassoc = static_cast<int32_t>(maxassoc.value_or(128));
  // The MAC restriction stays as `wl` set it unless nvram names one for this BSS.
  std::string mode = nv(p + "macmode");
  macmode = mode == "deny" ? 1 : mode == "allow" ? 2 : mode == "disabled" ? 0 : -1;
  return v;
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
  struct Taken {
    int radioOn, bwCap, nmode, gmode, maxassoc, countryRev;
    std::string chanspec, country;
  } t{};
  if (action == "up") {
    vifs = vifsOf(unit);
    t.radioOn = nv(rp + "radio") != "0";
    t.bwCap = static_cast<int>(nvNum(rp + "bw_cap").value_or(1));
    t.nmode = static_cast<int>(nvNum(rp + "nmode").value_or(-1));
    t.gmode = static_cast<int>(nvNum(rp + "gmode").value_or(1));
    t.maxassoc = static_cast<int>(nvNum(rp + "maxassoc").value_or(128));
    t.chanspec = nv(rp + "chanspec");
    t.country = nv(rp + "country_code");
    t.countryRev = static_cast<int>(nvNum(rp + "country_rev").value_or(0));
  } else if (action == "start") {
    vifs = vifsOf(unit);
  }

  std::string summary, macText_;
  bool ok = withState(true, [&](State& s) {
    Radio& r = s.radio[unit];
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
    r.radioOn = t.radioOn;
    r.bwCap = t.bwCap;
    r.nmode = t.nmode;
    r.gmode = t.gmode;
    r.maxassoc = t.maxassoc;
    if (!t.country.empty()) {
      copyText(r.countryCode, sizeof r.countryCode, t.country);
      r.countryRev = t.countryRev;
    }
    uint16_t cs = t.chanspec.empty() || t.chanspec == "0" ? 0 : chanspecFromText(t.chanspec, r.band);
    r.chanspec = cs ? cs : autoChanspec(r, t.bwCap);
    r.up = r.radioOn != 0;
    if (!r.up)
      for (Vap& v : r.vap) v.up = 0, v.nSta = 0;
    macText_ = macText(r.hwaddr);
    bool unusable = !cs && !t.chanspec.empty() && t.chanspec != "0";
    summary = "chanspec " + chanspecText(r.chanspec) + (unusable ? " (nvram \"" + t.chanspec + "\" unusable)" : "") +
              " country " + std::string(r.countryCode) + "/" + std::to_string(r.countryRev) +
              (r.up ? " radio up" : " radio off");
  });
  if (!ok) return 1;

  if (action == "up") {
    // VAP settings, read outside the state lock, then stored in one go.
    struct VapTaken {
      int vap;
      VapConfig cfg;
      int32_t macmode;
    };
    std::vector<VapTaken> taken;
    std::vector<int> vaps{0};
    vaps.insert(vaps.end(), vifs.begin(), vifs.end());
    for (int v : vaps) {
      int32_t macmode = -1;
      VapConfig cfg = takeVap(v == 0 ? rp : ifName(unit, v) + "_", macmode);
      taken.push_back({v, cfg, macmode});
    }
    withState(true, [&](State& s) {
      Radio& r = s.radio[unit];
      for (int v = 1; v < kMaxVaps; ++v) {
        if (std::find(vifs.begin(), vifs.end(), v) == vifs.end()) r.vap[v].cfg.enabled = 0, r.vap[v].up = 0;
      }
      for (const auto& [v, cfg, macmode] : taken) {
        Vap& d = r.vap[v];
        if (!d.exists) continue;
        // Settings only: the live parts (up, stations, lists) stay.
        d.cfg = cfg;
        if (macmode >= 0) d.macmode = macmode;
        summary += " " + ifName(unit, v) + (d.cfg.enabled ? " ssid \"" + std::string(d.cfg.ssid) + "\" akm \"" +
                                                           d.cfg.akm + "\" wep " + d.cfg.wep
                                                     : " disabled");
      }
    });
    nvram_set((rp + "ifname").c_str(), ifname.c_str());
    nvram_set((rp + "hwaddr").c_str(), macText_.c_str());
    for (int v : vifs) nvram_set((ifName(unit, v) + "_ifname").c_str(), ifName(unit, v).c_str());
    linkUp(ifname);
  }
  logLine("wlconf " + ifname + " " + action + ": " + summary);
  return 0;
}

}  // namespace wlsim
