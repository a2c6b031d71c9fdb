// The chipset's `wl` tool: live driver commands on the simulated state.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/wldrv/wldrv.h"
#include "platform/wldrv/wlsim_state.h"
#include "platform/wlsim/wlsim_util.h"

namespace wlsim {
namespace {

// Stations leave a BSS that goes down.
void dropStations(Vap& v) { v.nSta = 0; }

// Returns true when the address is in the list afterwards: one already there counts as added, even
// if the list is full. False therefore means that the list is full and the address is not in it.
// The duplicate check has to run before the capacity check for this to hold.
bool addMac(uint8_t (*list)[6], uint32_t& n, uint32_t cap, const uint8_t mac[6]) {
  for (uint32_t i = 0; i < n; ++i)
    if (memcmp(list[i], mac, 6) == 0) return true;
  if (n >= cap) return false;
  memcpy(list[n++], mac, 6);
  return true;
}

// Removes every copy of the address and keeps the order of the rest. After a removal the index
// stays put, because the next entry has just moved into slot i. When the last entry goes, the move
// covers zero bytes.
void delMac(uint8_t (*list)[6], uint32_t& n, const uint8_t mac[6]) {
  for (uint32_t i = 0; i < n;) {
    if (memcmp(list[i], mac, 6) == 0) {
      memmove(list[i], list[i + 1], (n - i - 1) * 6);
      --n;
    } else {
      ++i;
    }
  }
}

// Sets one bit per channel: byte n / 8, bit n % 8. Channel 36 sets bit 4 of byte 4. Limiting n to
// 255 keeps the byte index within 0 to 31. A trailing comma is accepted, but an empty item between
// commas is refused. On false the bitmap may be partly filled, so the caller must drop it.
bool parseChannelList(std::string_view text, uint8_t bitmap[32]) {
  memset(bitmap, 0, 32);
  while (!text.empty()) {
    size_t comma = text.find(',');
    auto n = parseNum(text.substr(0, comma));
    if (!n || *n < 1 || *n > 255) return false;
    bitmap[*n / 8] |= static_cast<uint8_t>(1u << (*n % 8));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace

int wlMain(const Args& argsIn, FILE* out) {
  logLine("wl " + joinArgs(argsIn));
  Args args = argsIn;
  std::string ifname;
  // The interface option counts only as the first argument; anywhere else "-i" is taken as a
  // command or as one of its arguments.
  if (args.size() >= 2 && args[0] == "-i") {
    ifname = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return fail(out, "wl: no command");
  const std::string cmd = args[0];
  const Args a(args.begin() + 1, args.end());
  // A return inside the lambda leaves only the lambda, so the exit status travels through rc. If
  // withState itself fails, its result overrides rc at the end.
  int rc = 0;
  bool ok = withState(true, [&](State& s) {
    if (ifname.empty()) {
      // The driver's default interface: the first radio present.
      for (int u = 0; u < kMaxRadios && ifname.empty(); ++u)
        if (s.radio[u].present) ifname = ifName(u, 0);
    }
    int unit, vi;
    if (!findIf(s, ifname, unit, vi)) {
      rc = fail(out, "wl: wrong interface: " + ifname);
      return;
    }
    Radio& r = s.radio[unit];
    Vap& v = r.vap[vi];
    // Gives nothing when the argument is missing, is not a number or lies outside lo to hi. It
    // does not look at surplus arguments; commands that refuse those test a.size() themselves.
    auto intArg = [&](size_t i, long lo, long hi) -> std::optional<long> {
      if (i >= a.size()) return std::nullopt;
      auto n = parseNum(a[i]);
      if (!n || *n < lo || *n > hi) return std::nullopt;
      return n;
    };
    auto bad = [&]() { rc = fail(out, "wl: " + cmd + ": bad argument"); };

    if (cmd == "up" || cmd == "down") {
      // Only "down" reaches the BSSs, clearing their up flags as well as their stations. A later
      // "up" sets the radio flag alone, so each BSS has to be brought up again by `wl bss up` or
      // `wlconf start`.
      r.up = cmd == "up";
      if (!r.up)
        for (Vap& x : r.vap) x.up = 0, dropStations(x);
    } else if (cmd == "bss") {
      if (a.empty()) {
        // A BSS counts as up only while its radio is up too, so one set up on a stopped radio
        // still prints "down".
        fprintf(out, "%s\n", r.up && v.up ? "up" : "down");
      } else if (a[0] == "up" || a[0] == "down") {
        v.up = a[0] == "up";
        if (!v.up) dropStations(v);
      } else {
        bad();
      }
    } else if (cmd == "ap_bss") {
      if (a.size() != 1 || a[0] != "destroy") return bad();
      v.up = 0;
      // Clearing the configured flag as well keeps a later `wlconf start` from raising this BSS,
      // since that requires cfg.enabled.
      v.cfg.enabled = 0;
      dropStations(v);
    } else if (cmd == "phy_ed_thresh") {
      auto n = intArg(0, -128, 127);
      if (!n) return bad();
      r.phyEdThresh = static_cast<int32_t>(*n);
    } else if (cmd == "vht_features") {
      auto n = intArg(0, 0, 255);
      if (!n) return bad();
      r.vhtFeatures = static_cast<uint8_t>(*n);
    } else if (cmd == "scan") {
      std::string chans;
      // Options come in pairs. The value after -a is checked but not used further, and the last -c
      // wins.
      for (size_t i = 0; i < a.size(); i += 2) {
        if (i + 1 >= a.size() || (a[i] != "-a" && a[i] != "-c")) return bad();
        if (a[i] == "-a" && !parseNum(a[i + 1])) return bad();
        if (a[i] == "-c") chans = a[i + 1];
      }
      // The bitmap is built locally and copied at the end, so a bad channel list leaves the
      // previous scan result as it was. Without a channel list, all channels valid for the radio
      // are marked.
      uint8_t bitmap[32];
      if (chans.empty()) {
        int ch[64];
        int n = validChannels(r, ch, 64);
        memset(bitmap, 0, sizeof bitmap);
        for (int i = 0; i < n; ++i) bitmap[ch[i] / 8] |= static_cast<uint8_t>(1u << (ch[i] % 8));
      } else if (!parseChannelList(chans, bitmap)) {
        return bad();
      }
      memcpy(r.scanChannels, bitmap, sizeof bitmap);
      r.scanned = 1;
    } else if (cmd == "macblocklist") {
      if (a.size() == 1 && a[0] == "clear") {
        // This list belongs to the whole chipset state, unlike the `mac` list, which belongs to
        // one VAP. The interface given does not matter here beyond having to exist.
        s.nBlock = 0;
      } else if (a.size() == 2 && (a[0] == "add" || a[0] == "del")) {
        uint8_t mac[6];
        if (str2ether(a[1].c_str(), mac) != 0) return bad();
        if (a[0] == "del")
          delMac(s.block, s.nBlock, mac);
        else if (!addMac(s.block, s.nBlock, kMaxBlock, mac))
          rc = fail(out, "wl: macblocklist: list full");
      } else if (a.empty()) {
        for (uint32_t i = 0; i < s.nBlock; ++i) fprintf(out, "%s\n", macText(s.block[i]).c_str());
      } else {
        bad();
      }
    } else if (cmd == "probresp_sw" || cmd == "bs_enable" || cmd == "bs_threshold" ||
               cmd == "bs_gap" || cmd == "bs_maxreject") {
      auto n = intArg(0, 0, 1000);
      if (!n) return bad();
      // One range check serves five settings. Only probresp_sw is kept per radio; the bs_ values
      // are shared by all radios.
      int32_t val = static_cast<int32_t>(*n);
      if (cmd == "probresp_sw") r.probrespSw = val;
      if (cmd == "bs_enable") s.bsEnable = val;
      if (cmd == "bs_threshold") s.bsThreshold = val;
      if (cmd == "bs_gap") s.bsGap = val;
      if (cmd == "bs_maxreject") s.bsMaxReject = val;
    } else if (cmd == "filt_rx_mgmt_rssi") {
      auto n = intArg(0, 0, 1);
      if (!n || a.size() != 1) return bad();
      r.filtRxMgmtRssi = static_cast<int32_t>(*n);
    } else if (cmd == "filt_rx_mgmt_rssi_thresh") {
      // Upper half: the slot; lower half: the threshold as a 16-bit signed number.
      auto n = intArg(0, 0, 0xFFFFFFFFL);
      // The slot is checked before it is used as an index. For example, 130992 is 0x1FFB0: slot 1,
      // and the lower half 0xFFB0 read as signed is -80.
      if (!n || a.size() != 1 || (*n >> 16) >= kFiltRssiSlots) return bad();
      r.filtRxMgmtRssiThresh[*n >> 16] = static_cast<int16_t>(static_cast<uint16_t>(*n & 0xffff));
    } else if (cmd == "bandwidth") {
      auto up = intArg(0, 0, 0xFFFFFFFFL), down = intArg(1, 0, 0xFFFFFFFFL);
      if (!up || !down || a.size() != 2) return bad();
      v.bwUp = static_cast<uint32_t>(*up);
      v.bwDown = static_cast<uint32_t>(*down);
    } else if (cmd == "probsup") {
      auto n = intArg(0, 0, 1);
      if (!n) return bad();
      v.probsup = static_cast<uint8_t>(*n);
    } else if (cmd == "macmode") {
      if (a.empty()) {
        fprintf(out, "%d\n", v.macmode);
      } else {
        auto n = intArg(0, 0, 2);
        if (!n) return bad();
        v.macmode = static_cast<int32_t>(*n);
      }
    } else if (cmd == "mac") {
      if (a.empty()) {
        for (uint32_t i = 0; i < v.nMac; ++i) fprintf(out, "%s\n", macText(v.maclist[i]).c_str());
      } else if (a.size() == 1 && a[0] == "none") {
        v.nMac = 0;
      } else {
        // Each address given is added to the list.
        for (const std::string& m : a) {
          uint8_t mac[6];
          // Addresses are added one by one, so those before a malformed one, or before the list
          // fills up, stay in the list although the command fails.
          if (str2ether(m.c_str(), mac) != 0) return bad();
          if (!addMac(v.maclist, v.nMac, kMaxMacList, mac)) return void(rc = fail(out, "wl: mac: list full"));
        }
      }
    } else if (cmd == "txbf_imp" || cmd == "txbf_bfe_cap" || cmd == "txbf_bfr_cap") {
      auto n = intArg(0, 0, 1);
      if (!n || a.size() != 1) return bad();
      int32_t& field = cmd == "txbf_imp" ? r.txbfImp : cmd == "txbf_bfe_cap" ? r.txbfBfe : r.txbfBfr;
      field = static_cast<int32_t>(*n);
    } else if (cmd == "txbf" || cmd == "ctf_enable") {
      // No state of their own on the simulated chip: the command log keeps them.
      if (!intArg(0, 0, 1) || a.size() != 1) return bad();
    } else if (cmd == "deauthenticate") {
      uint8_t mac[6];
      if (a.size() != 1 || str2ether(a[0].c_str(), mac) != 0) return bad();
      for (uint32_t i = 0; i < v.nSta; ++i) {
        if (memcmp(v.sta[i].mac, mac, 6) == 0) {
          // Closes the gap so that the first nSta entries stay the valid ones. An address that
          // matches no station changes nothing and still gives status 0.
          memmove(&v.sta[i], &v.sta[i + 1], (v.nSta - i - 1) * sizeof(Station));
          --v.nSta;
          break;
        }
      }
    } else {
      rc = fail(out, "wl: unsupported command: " + cmd);
    }
  });
  return ok ? rc : 1;
}

}  // namespace wlsim
