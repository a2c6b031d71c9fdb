// Device start of the chipset: a fresh driver state and the radios' interfaces.
//
// Every VAP interface (wl<u>.1 .. wl<u>.<n-1>, n from the product profile) is made
// at start, as a veth whose peer "x<name>" stays in the device: the driver's VAPs
// come and go by their BSS state, the kernel interfaces stay, so bridging and
// `ifconfig` never meet a missing interface.
#include <net/if.h>

#include <cstring>
#include <vector>

#include "platform/rt/eval.h"
#include "platform/rt/nvram.h"
#include "platform/rt/profile.h"
#include "platform/wldrv/wldrv.h"
#include "platform/wldrv/wlsim_state.h"
#include "platform/wlsim/wlsim_util.h"

namespace wlsim {
namespace {

int run(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return _eval(argv.data(), ">/dev/null", 10, nullptr);
}

bool linkExists(const std::string& name) { return if_nametoindex(name.c_str()) != 0; }

// The MAC a board keeps for a radio: "<devpath>macaddr", written when the device MAC is set.
bool boardMac(int unit, uint8_t mac[6]) {
  std::string key = "pci/" + std::to_string(unit + 1) + "/1/macaddr";
  const char* v = nvram_get(key.c_str());
  return v && str2ether(v, mac) == 0 && (mac[0] & 1) == 0;
}

}  // namespace

void syncInterfaces(FILE* out) {
  struct Want {
    std::string name, mac;
    bool keep;
  };
  std::vector<Want> want;
  withState(false, [&](const State& s) {
    for (int u = 0; u < kMaxRadios; ++u) {
      const Radio& r = s.radio[u];
      for (int v = 0; v < kMaxVaps; ++v) {
        if (v > 0 && v >= s.vapsPerRadio) break;
        uint8_t mac[6];
        memcpy(mac, r.hwaddr, 6);
        if (v > 0) {
          // Locally administered, apart per radio, stepping per VAP.
          mac[0] |= 0x02;
          mac[4] ^= static_cast<uint8_t>((u + 1) << 4);
          mac[5] = static_cast<uint8_t>(mac[5] + v);
        }
        want.push_back({ifName(u, v), macText(mac), r.present && r.vap[v].exists});
      }
    }
  });
  for (Want& w : want) {
    if (w.keep && !linkExists(w.name)) {
      // A VAP address set in nvram wins over the derived one.
      if (w.name.rfind("wl", 0) == 0)
        if (const char* hw = nvram_get((w.name + "_hwaddr").c_str()); hw && *hw) {
          uint8_t m[6];
          if (str2ether(hw, m) == 0 && (m[0] & 1) == 0) w.mac = macText(m);
        }
      if (run({"ip", "link", "add", w.name, "type", "veth", "peer", "name", "x" + w.name}) != 0) {
        fprintf(out == stdout ? stderr : out, "wlsim-boot: cannot create %s\n", w.name.c_str());
        continue;
      }
      run({"ip", "link", "set", "dev", w.name, "address", w.mac});
      run({"ip", "link", "set", "dev", "x" + w.name, "up"});
    } else if (!w.keep && linkExists(w.name)) {
      run({"ip", "link", "del", "dev", w.name});
    }
  }
}

int bootMain(const Args& args, FILE* out) {
  if (!args.empty()) return fail(out, "usage: wlsim-boot");
  std::vector<int> bands;
  for (int i = 0; i < getRadioNum2g() && bands.size() < kMaxRadios; ++i) bands.push_back(WLC_BAND_2G);
  for (int i = 0; i < getRadioNum5g() && bands.size() < kMaxRadios; ++i) bands.push_back(WLC_BAND_5G);
  if (bands.empty()) bands.push_back(WLC_BAND_2G);
  uint8_t macs[kMaxRadios][6];
  bool haveMac[kMaxRadios];
  for (int u = 0; u < kMaxRadios; ++u) haveMac[u] = boardMac(u, macs[u]);
  bool ok = withState(true, [&](State& s) {
    initState(s, getMssidNumPerRadio());
    for (int u = 0; u < kMaxRadios; ++u) {
      Radio& r = s.radio[u];
      r.present = u < static_cast<int>(bands.size());
      if (r.present) r.band = static_cast<uint8_t>(bands[u]);
      if (haveMac[u]) memcpy(r.hwaddr, macs[u], 6);
    }
  });
  if (!ok) return 1;
  logLine("wlsim-boot: " + std::to_string(bands.size()) + " radio(s)");
  if (ap_in_device()) syncInterfaces(out);
  return 0;
}

}  // namespace wlsim
