// `wlsim`: shows and changes the simulated chipset for tests and users.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/rt/eval.h"
#include "platform/wldrv/wldrv.h"
#include "platform/wldrv/wlsim_state.h"
#include "platform/wlsim/wlsim_util.h"

namespace wlsim {

// Makes the kernel interfaces match the radios of the state (boot.cpp).
void syncInterfaces(FILE* out);
// Called below from inside a withState callback, so it must never call withState itself. It needs
// only the record passed in plus the kernel's view of that pid.
bool daemonRunning(const Daemon& d);

namespace {

constexpr const char* kUsage =
    "usage: wlsim show\n"
    "       wlsim radio <radio if>\n"
    "       wlsim vap <if> [--secrets]\n"
    "       wlsim sta add <if> <mac> [rssi=a,b,c,d] [noise=a,b,c,d] [tx_rate=N] [rx_rate=N]\n"
    "                 [tx_pkts=N] [rx_pkts=N] [tx_bytes=N] [rx_bytes=a,b,c,d] [secs=N]\n"
    "       wlsim sta del <if> <mac>\n"
    "       wlsim nb add <radio if> <bssid> [ssid=TEXT] [chanspec=TEXT] [rssi=N] [noise=N]\n"
    "                 [beacon=N] [cap=N] [ie=HEX]\n"
    "       wlsim nb fill <radio if> <count> [ie=HEX]\n"
    "       wlsim nb clear <radio if>\n"
    "       wlsim radios <band>[,<band>]    (2 or 5, in unit order: 2,5 | 5,2 | 2 | 5)\n"
    "       wlsim set <radio if> rate=N|country_in_use=CC|up=0|1\n"
    "       wlsim bss <if> up|down          (also brings its radio up)\n"
    "       wlsim fault scan_version=N | ioctl=N[,N...] | over_count=N | wlconf_up=N | clear\n"
    "       wlsim log [clear]\n"
    "       wlsim reset\n";

// Usage asked for goes to stdout; after bad usage it goes to stderr, with status 2.
int badUsage(FILE* out) {
  fputs(kUsage, out == stdout ? stderr : out);
  return 2;
}

// key=value options after the positional words.
bool options(const Args& a, size_t from, std::map<std::string, std::string>& kv) {
  for (size_t i = from; i < a.size(); ++i) {
    size_t eq = a[i].find('=');
    if (eq == std::string::npos || eq == 0) return false;
    kv[a[i].substr(0, eq)] = a[i].substr(eq + 1);
  }
  return true;
}

// Reads 1 to `max` comma-separated numbers into `out`. A shorter list leaves the remaining slots
// as the caller set them: "rssi=-40" changes the first antenna and keeps the other three defaults.
// A longer list fails, because the loop ends with a comma still pending. On failure the slots
// before the bad number are already written, so callers pass a local buffer and drop it.
template <typename T>
bool numList(const std::string& text, T* out, int max) {
  size_t pos = 0;
  for (int i = 0; i < max && pos <= text.size(); ++i) {
    size_t comma = text.find(',', pos);
    auto n = parseNum(std::string_view(text).substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (!n) return false;
    out[i] = static_cast<T>(*n);
    if (comma == std::string::npos) return true;
    pos = comma + 1;
  }
  return false;
}

// Two hex digits make one byte, so "dd05" gives dd 05 and a length of 2. An odd digit count, or
// more than `max` bytes, is refused before anything is written. Empty text succeeds with length 0.
// `len` is set only on success.
bool hexBytes(const std::string& hex, uint8_t* out, size_t max, uint16_t& len) {
  if (hex.size() % 2 || hex.size() / 2 > max) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto n = parseNum("0x" + hex.substr(i, 2));
    if (!n || *n < 0) return false;
    out[i / 2] = static_cast<uint8_t>(*n);
  }
  len = static_cast<uint16_t>(hex.size() / 2);
  return true;
}

std::string vapSummary(const Vap& v, bool secrets) {
  // An empty secret prints as empty even when secrets are hidden, so the output still tells a key
  // that is not set from one that is.
  auto secret = [&](const char* s) { return !*s || secrets ? std::string(s) : std::string("(hidden)"); };
  std::string o;
  char b[96];
  auto line = [&](const char* k, const std::string& val) { o += std::string(k) + "=" + val + "\n"; };
  line("bss_enabled", std::to_string(v.cfg.enabled));
  line("up", std::to_string(v.up));
  line("ssid", v.cfg.ssid);
  line("closed", std::to_string(v.cfg.closed));
  line("ap_isolate", std::to_string(v.cfg.apIsolate));
  line("wme_bss_disable", std::to_string(v.cfg.wmeBssDisable));
  line("wmf_bss_enable", std::to_string(v.cfg.wmfBssEnable));
  line("bss_opmode_cap_reqd", std::to_string(v.cfg.opmodeCapReqd));
  line("radio", std::to_string(v.cfg.radioOn));
  line("mode", v.cfg.mode);
  line("hwaddr", v.cfg.hasHwaddr ? macText(v.cfg.hwaddr) : "");
  line("akm", v.cfg.akm);
  line("crypto", v.cfg.crypto);
  line("wep", v.cfg.wep);
  line("auth", std::to_string(v.cfg.auth));
  line("auth_mode", v.cfg.authMode);
  line("wpa_psk", secret(v.cfg.wpaPsk));
  line("wpa_gtk_rekey", std::to_string(v.cfg.gtkRekey));
  line("radius_ipaddr", v.cfg.radiusIp);
  line("radius_port", std::to_string(v.cfg.radiusPort));
  line("radius_key", secret(v.cfg.radiusKey));
  line("key", std::to_string(v.cfg.keyIndex));
  for (int k = 0; k < 4; ++k) {
    // `b` serves here as the name of the line, not its value; `line` copies it into `o` at once,
    // so the buffer can be reused on the next pass.
    snprintf(b, sizeof b, "key%d", k + 1);
    line(b, secret(v.cfg.keys[k]));
  }
  line("ap_bss_maxassoc", std::to_string(v.cfg.maxassoc));
  line("macmode", std::to_string(v.macmode));
  std::string macs;
  for (uint32_t i = 0; i < v.nMac; ++i) macs += (i ? " " : "") + macText(v.maclist[i]);
  line("maclist", macs);
  snprintf(b, sizeof b, "%u %u", v.bwUp, v.bwDown);
  line("bandwidth", b);
  line("probsup", std::to_string(v.probsup));
  line("stations", std::to_string(v.nSta));
  for (uint32_t i = 0; i < v.nSta; ++i) {
    const Station& st = v.sta[i];
    // The widest case, four times -128 and two ten-digit rates, takes 63 characters, so it fits
    // the 96 of `b`. A new field here needs that sum done again, as snprintf would cut the line
    // silently.
    snprintf(b, sizeof b, " rssi=%d,%d,%d,%d tx_rate=%u rx_rate=%u", st.rssi[0], st.rssi[1], st.rssi[2],
             st.rssi[3], st.txRate, st.rxRate);
    line("sta", macText(st.mac) + b);
  }
  return o;
}

std::string radioSummary(const Radio& r, int unit) {
  std::string o;
  char b[64];
  auto line = [&](const char* k, const std::string& val) { o += std::string(k) + "=" + val + "\n"; };
  line("ifname", ifName(unit, 0));
  line("unit", std::to_string(unit));
  line("present", std::to_string(r.present));
  line("band", r.band == WLC_BAND_5G ? "5" : "2");
  line("up", std::to_string(r.up));
  line("hwaddr", macText(r.hwaddr));
  line("radio", std::to_string(r.radioOn));
  snprintf(b, sizeof b, "%s 0x%04x", chanspecText(r.chanspec).c_str(), r.chanspec);
  line("chanspec", b);
  line("channel", std::to_string(chanspecCtlChannel(r.chanspec)));
  line("bw_cap", std::to_string(r.bwCap));
  line("nmode", std::to_string(r.nmode));
  line("gmode", std::to_string(r.gmode));
  line("country", std::string(r.countryCode) + "/" + std::to_string(r.countryRev));
  line("country_in_use", r.countryInUse);
  line("rate", std::to_string(radioRate(r)));
  line("qtxpower", std::to_string(r.qtxpower));
  // The marker for "never set" prints as an empty value, so it can't be mistaken for a real
  // threshold of -1000.
  line("phy_ed_thresh", r.phyEdThresh == kUnsetThresh ? "" : std::to_string(r.phyEdThresh));
  line("vht_features", std::to_string(r.vhtFeatures));
  line("bss_opmode_cap_reqd", std::to_string(r.opmodeCapReqd));
  line("obss_coex", std::to_string(r.obssCoex));
  line("frag", std::to_string(r.frag));
  line("rts", std::to_string(r.rts));
  line("dtim", std::to_string(r.dtim));
  line("bcn", std::to_string(r.bcn));
  line("maxassoc", std::to_string(r.maxassoc));
  line("frameburst", std::to_string(r.frameburst));
  line("wme", r.wme == kWmeOff ? "off" : r.wme == kWmeOn ? "on" : "auto");
  line("wme_apsd", r.wmeApsd ? "on" : "off");
  line("wme_no_ack", r.wmeNoAck ? "on" : "off");
  static constexpr const char* kSide[] = {"ap", "sta"};
  static constexpr const char* kAc[] = {"be", "bk", "vi", "vo"};
  for (int side = 0; side < 2; ++side)
    for (int ac = 0; ac < 4; ++ac) {
      const Edca& e = r.edca[side][ac];
      // Edca holds a single txop, so it is printed twice, and the two closing flags are fixed
      // text. With cwMin 15, cwMax 1023, aifsn 3 and txop 0 the line reads "15 1023 3 0 0 off
      // off".
      snprintf(b, sizeof b, "%u %u %u %u %u off off", e.cwMin, e.cwMax, e.aifsn, e.txop, e.txop);
      o += std::string("wme_") + kSide[side] + "_" + kAc[ac] + "=" + b + "\n";
    }
  line("atf", std::to_string(r.atf));
  line("nar", std::to_string(r.nar));
  line("txbf_bfr_cap", std::to_string(r.txbfBfr));
  line("txbf_bfe_cap", std::to_string(r.txbfBfe));
  line("txbf_imp", std::to_string(r.txbfImp));
  line("probresp_sw", std::to_string(r.probrespSw));
  line("filt_rx_mgmt_rssi", std::to_string(r.filtRxMgmtRssi));
  std::string thresh;
  for (int i = 0; i < kFiltRssiSlots; ++i) thresh += (i ? "," : "") + std::to_string(r.filtRxMgmtRssiThresh[i]);
  line("filt_rx_mgmt_rssi_thresh", thresh);
  // A VAP keeps its own `up` flag when its radio goes down, so the radio is checked first and a
  // stopped radio reports 0 BSSs.
  line("up_bss", std::to_string(r.up ? upBssCount(r) : 0));
  line("wlconf_up", std::to_string(r.upCount));
  line("wlconf_start", std::to_string(r.startCount));
  line("scanned", std::to_string(r.scanned));
  line("neighbours", std::to_string(r.nNeighbours));
  // The length is bounded by the field, so a list that fills all 256 bytes without a terminator is
  // still read within its array.
  line("refused", std::string(r.refused, strnlen(r.refused, sizeof r.refused)));
  return o;
}

// Association as the driver would allow it.
std::string associate(const State& s, const Radio& r, Vap& v, const Station& st) {
  if (!r.up || !v.up) return "the BSS is not up";
  for (uint32_t i = 0; i < s.nBlock; ++i)
    if (memcmp(s.block[i], st.mac, 6) == 0) return "the address is on the MAC block list";
  bool listed = false;
  for (uint32_t i = 0; i < v.nMac; ++i) listed |= memcmp(v.maclist[i], st.mac, 6) == 0;
  // An empty list has opposite effects in the two modes: mode 1 then refuses nobody, mode 2
  // refuses everybody. In mode 0 the list is ignored.
  if ((v.macmode == 1 && listed) || (v.macmode == 2 && !listed)) return "the MAC restriction refuses the address";
  // Known stations are looked up before the limit is checked, so a full BSS still takes new values
  // for a station it already has, and an address never takes two slots.
  for (uint32_t i = 0; i < v.nSta; ++i) {
    if (memcmp(v.sta[i].mac, st.mac, 6) == 0) {
      v.sta[i] = st;  // a known station: new values
      return "";
    }
  }
  // A maxassoc of 0 or less means no limit of its own, and the table size caps the rest: 5 gives
  // 5, 0 gives 128, and 200 gives 128 too. Without that cap the append below could run past `sta`.
  uint32_t limit = std::min<uint32_t>(kMaxStations, v.cfg.maxassoc > 0 ? v.cfg.maxassoc : kMaxStations);
  if (v.nSta >= limit) return "the BSS is full";
  v.sta[v.nSta++] = st;
  return "";
}

// The address and options are parsed into a local Station before the lock is taken, so a bad
// option leaves the chipset untouched and the lock is held only for the lookup and the edit.
int staCmd(const Args& a, FILE* out) {
  if (a.size() < 3) return badUsage(out);
  uint8_t mac[6];
  if (str2ether(a[2].c_str(), mac) != 0) return fail(out, "wlsim: bad address " + a[2]);
  std::map<std::string, std::string> kv;
  if (!options(a, 3, kv)) return badUsage(out);
  Station st{};
  memcpy(st.mac, mac, 6);
  // Defaults describe a station heard on two antennas; the last two slots stay 0. Options given on
  // the command line overwrite these values afterwards.
  const int8_t rssi[4] = {-50, -52, 0, 0}, noise[4] = {-90, -91, 0, 0};
  memcpy(st.rssi, rssi, 4);
  memcpy(st.noise, noise, 4);
  st.txRate = 300000;
  st.rxRate = 150000;
  long secs = 0;
  for (const auto& entry : kv) {
    const std::string& k = entry.first;
    const std::string& val = entry.second;  // captured below: not a binding (clang 14)
    bool good = true;
    // Generic so that one helper fills fields of different widths. It reports through `good`
    // instead of a return value, and a missing or negative number leaves the field at its default.
    auto num = [&](auto& field) {
      auto n = parseNum(val);
      good = n && *n >= 0;
      if (good) field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
    };
    if (k == "rssi") good = numList(val, st.rssi, 4);
    else if (k == "noise") good = numList(val, st.noise, 4);
    else if (k == "rx_bytes") good = numList(val, st.rxBytes, 4);
    else if (k == "tx_rate") num(st.txRate);
    else if (k == "rx_rate") num(st.rxRate);
    else if (k == "tx_pkts") num(st.txPackets);
    else if (k == "rx_pkts") num(st.rxPackets);
    else if (k == "tx_bytes") num(st.txBytes);
    else if (k == "secs") num(secs);
    else good = false;
    if (!good) return fail(out, "wlsim: bad option " + k + "=" + val);
  }
  // `secs` is how long the station has been associated already: secs=60 puts the association one
  // minute in the past, on the clock that all processes share.
  st.assocAt = nowSeconds() - secs;
  std::string err;
  bool ok = withState(true, [&](State& s) {
    int unit, vi;
    if (!findIf(s, a[1], unit, vi)) return void(err = "no interface " + a[1]);
    Vap& v = s.radio[unit].vap[vi];
    if (a[0] == "add") {
      err = associate(s, s.radio[unit], v, st);
      return;
    }
    for (uint32_t i = 0; i < v.nSta; ++i) {
      if (memcmp(v.sta[i].mac, mac, 6) == 0) {
        // Closes the gap so that the live entries stay in slots 0 to nSta-1, which is all that
        // readers look at. With 5 stations and i = 1, the three after it move down; for the last
        // station nothing is moved.
        memmove(&v.sta[i], &v.sta[i + 1], (v.nSta - i - 1) * sizeof(Station));
        --v.nSta;
        return;
      }
    }
    err = "no such station";
  });
  if (!ok) return 1;
  if (!err.empty()) return fail(out, "wlsim: " + err);
  logLine("wlsim sta " + a[0] + " " + a[1] + " " + macText(mac));
  return 0;
}

// Builds one template neighbour from the options, then appends it once for `add` or `count` times
// for `fill`. The channel text stays unparsed until the lock is held, because its meaning depends
// on the radio's band, which is in the state.
int nbCmd(const Args& a, FILE* out) {
  if (a.size() < 2 || (a[0] != "add" && a[0] != "fill" && a[0] != "clear")) return badUsage(out);
  std::map<std::string, std::string> kv;
  // `clear` has no third positional word, while `add` has a BSSID there and `fill` a count, so
  // their options start one word later.
  size_t optFrom = a[0] == "clear" ? 2 : 3;
  if (a.size() < optFrom || !options(a, optFrom, kv)) return badUsage(out);
  Neighbour nb{};
  nb.beacon = 100;
  nb.capability = 0x0001;
  nb.rssi = -70;
  nb.noise = -92;
  std::string chanspecText_;
  long count = 1;
  if (a[0] == "add" && str2ether(a[2].c_str(), nb.bssid) != 0) return fail(out, "wlsim: bad BSSID " + a[2]);
  if (a[0] == "fill") {
    auto n = parseNum(a[2]);
    if (!n || *n < 0 || *n > kMaxNeighbours) return fail(out, "wlsim: bad count " + a[2]);
    count = *n;
  }
  for (auto& [k, val] : kv) {
    bool good = true;
    // Parsed for every key, but only the numeric branches look at it. A number that is missing or
    // out of range makes its branch fail and falls through to the last else, which reports the
    // option as bad.
    auto n = parseNum(val);
    if (k == "ssid") {
      good = val.size() <= 32;
      // The length is capped even though a longer text is refused below, because the copy runs
      // before that check and `ssid` holds just 32 bytes.
      nb.ssidLen = static_cast<uint8_t>(std::min<size_t>(val.size(), 32));
      memcpy(nb.ssid, val.data(), nb.ssidLen);
    } else if (k == "chanspec") {
      chanspecText_ = val;
    } else if (k == "rssi" && n && *n >= -128 && *n <= 0) {
      nb.rssi = static_cast<int16_t>(*n);
    } else if (k == "noise" && n && *n >= -128 && *n <= 0) {
      nb.noise = static_cast<int8_t>(*n);
    } else if (k == "beacon" && n && *n > 0 && *n < 65536) {
      nb.beacon = static_cast<uint16_t>(*n);
    } else if (k == "cap" && n && *n >= 0 && *n < 65536) {
      nb.capability = static_cast<uint16_t>(*n);
    } else if (k == "ie") {
      good = hexBytes(val, nb.ies, kMaxIeLen, nb.ieLen);
    } else {
      good = false;
    }
    if (!good) return fail(out, "wlsim: bad option " + k + "=" + val);
  }
  std::string err;
  bool ok = withState(true, [&](State& s) {
    int unit, vi;
    if (!findIf(s, a[1], unit, vi) || vi != 0) return void(err = "no radio " + a[1]);
    Radio& r = s.radio[unit];
    if (a[0] == "clear") {
      // Clearing the scan mark along with the list puts the radio back to having no scan, rather
      // than a scan that found nothing.
      r.nNeighbours = 0;
      r.scanned = 0;
      return;
    }
    int ch[64];
    int nch = validChannels(r, ch, 64);
    if (!chanspecText_.empty()) {
      auto raw = parseNum(chanspecText_);
      // A value with "0x" is taken as a raw chanspec and skips the band check, so a test can plant
      // one that the library would refuse. Other text must name a channel of this radio's band.
      // Zero means refusal in both cases.
      nb.chanspec = chanspecText_.rfind("0x", 0) == 0 && raw ? static_cast<uint16_t>(*raw)
                                                            : chanspecFromText(chanspecText_, r.band);
      if (!nb.chanspec) return void(err = "bad chanspec " + chanspecText_);
    }
    // Checked for the whole batch before the first append, so a `fill` adds its full count or
    // nothing: with 250 entries present, a fill of 10 is refused.
    if (r.nNeighbours + count > kMaxNeighbours) return void(err = "too many neighbours");
    for (long i = 0; i < count; ++i) {
      Neighbour x = nb;
      if (a[0] == "fill") {
        // The address is built from the unit and the slot about to be filled, so generated
        // neighbours differ within a radio, between radios and over repeated fills. Slot 5 of unit
        // 1 becomes 02:11:00:01:00:05. The SSID below uses the same two numbers, and both replace
        // what the template held.
        const uint8_t mac[6] = {0x02, 0x11, 0x00, static_cast<uint8_t>(unit), static_cast<uint8_t>(r.nNeighbours >> 8),
                                static_cast<uint8_t>(r.nNeighbours)};
        memcpy(x.bssid, mac, 6);
        x.ssidLen = static_cast<uint8_t>(snprintf(reinterpret_cast<char*>(x.ssid), sizeof x.ssid, "neighbour-%u-%u",
                                                  unit, r.nNeighbours));
        // Walks through the radio's channels by slot number and starts over at the end, so a large
        // fill spreads over the band: with 11 channels, slot 11 is back on the first.
        x.chanspec = chanspecFromText(std::to_string(ch[r.nNeighbours % nch]), r.band);
      } else if (!x.chanspec) {
        x.chanspec = chanspecFromText(std::to_string(ch[0]), r.band);
      }
      r.nb[r.nNeighbours++] = x;
    }
  });
  if (!ok) return 1;
  if (!err.empty()) return fail(out, "wlsim: " + err);
  return 0;
}

int radiosCmd(const Args& a, FILE* out) {
  if (a.size() != 1) return badUsage(out);
  std::vector<int> bands;
  // Splits at the first comma only, so there are at most two words, which matches kMaxRadios. In
  // "2,5,2" the second word is "5,2" and is refused; in "2," the empty second word is skipped and
  // one radio remains.
  for (const std::string& w : {a[0].substr(0, a[0].find(',')),
                               a[0].find(',') == std::string::npos ? std::string() : a[0].substr(a[0].find(',') + 1)}) {
    if (w.empty()) continue;
    if (w != "2" && w != "5") return fail(out, "wlsim: bands are 2 or 5");
    bands.push_back(w == "2" ? WLC_BAND_2G : WLC_BAND_5G);
  }
  if (bands.empty()) return badUsage(out);
  bool ok = withState(true, [&](State& s) {
    for (int u = 0; u < kMaxRadios; ++u) {
      Radio& r = s.radio[u];
      r.present = u < static_cast<int>(bands.size());
      if (r.present) r.band = static_cast<uint8_t>(bands[u]);
      // A radio that is taken away is also stopped, so code that checks just `up` doesn't treat it
      // as running.
      if (!r.present) r.up = 0;
    }
  });
  if (!ok) return 1;
  logLine("wlsim radios " + a[0]);
  // Has to follow the withState call, not sit inside it: syncInterfaces takes the lock itself, and
  // withState must not be nested.
  if (ap_in_device()) syncInterfaces(out);
  return 0;
}

int setCmd(const Args& a, FILE* out) {
  std::map<std::string, std::string> kv;
  if (a.size() < 2 || !options(a, 1, kv)) return badUsage(out);
  std::string err;
  bool ok = withState(true, [&](State& s) {
    int unit, vi;
    if (!findIf(s, a[0], unit, vi) || vi != 0) return void(err = "no radio " + a[0]);
    Radio& r = s.radio[unit];
    for (auto& [k, val] : kv) {
      auto n = parseNum(val);
      // A rate of -1 removes the override, so the rate is derived again; lower numbers are
      // refused.
      if (k == "rate" && n && *n >= -1) r.rateOverride = static_cast<int32_t>(*n);
      else if (k == "country_in_use" && val.size() <= 2) copyText(r.countryInUse, sizeof r.countryInUse, val);
      else if (k == "up" && n && (*n == 0 || *n == 1)) r.up = static_cast<uint8_t>(*n);
      else err = "bad option " + k + "=" + val;
    }
  });
  if (!ok) return 1;
  return err.empty() ? 0 : fail(out, "wlsim: " + err);
}

int bssCmd(const Args& a, FILE* out) {
  if (a.size() != 2 || (a[1] != "up" && a[1] != "down")) return badUsage(out);
  std::string err;
  bool ok = withState(true, [&](State& s) {
    int unit, vi;
    if (!findIf(s, a[0], unit, vi)) return void(err = "no interface " + a[0]);
    Vap& v = s.radio[unit].vap[vi];
    // Starting a BSS also starts its radio, because `associate` needs both up. Stopping one drops
    // its stations but leaves the radio alone, as other BSSs may be running on it.
    v.up = a[1] == "up";
    if (v.up) s.radio[unit].up = 1, v.cfg.enabled = 1;
    else v.nSta = 0;
  });
  if (!ok) return 1;
  return err.empty() ? 0 : fail(out, "wlsim: " + err);
}

int faultCmd(const Args& a, FILE* out) {
  if (a.size() != 1) return badUsage(out);
  std::map<std::string, std::string> kv;
  bool clear = a[0] == "clear";
  if (!clear && !options(a, 0, kv)) return badUsage(out);
  // Zeroed first, so a short list fills the front and leaves the other slots 0. The whole array is
  // copied into the state later, which means "ioctl=10,20" replaces the earlier list instead of
  // adding to it.
  int32_t ioctls[kMaxFailIoctls] = {};
  // Checks each value before the state is opened, which is why the callback below can dereference
  // the parseNum results without testing them again.
  for (auto& [k, val] : kv) {
    if (k == "ioctl" && numList(val, ioctls, kMaxFailIoctls)) continue;
    if (k == "scan_version" && parseNum(val)) continue;
    if ((k == "over_count" || k == "wlconf_up") && parseNum(val) && *parseNum(val) >= 0 && *parseNum(val) <= 1000000)
      continue;
    return fail(out, "wlsim: bad option " + k + "=" + val);
  }
  return withState(true, [&](State& s) {
           // `clear` comes without options, so the later lines do nothing then. In the other case
           // just the named fault changes and the rest stay armed.
           if (clear) {
             s.scanVersion = 0;
             s.overCount = 0;
             s.failWlconfUp = 0;
             memset(s.failIoctls, 0, sizeof s.failIoctls);
           }
           if (kv.count("scan_version")) s.scanVersion = static_cast<int32_t>(*parseNum(kv["scan_version"]));
           if (kv.count("ioctl")) memcpy(s.failIoctls, ioctls, sizeof ioctls);
           if (kv.count("over_count")) s.overCount = static_cast<int32_t>(*parseNum(kv["over_count"]));
           if (kv.count("wlconf_up")) s.failWlconfUp = static_cast<int32_t>(*parseNum(kv["wlconf_up"]));
         })
             ? 0
             : 1;
}

}  // namespace

// Commands that change something have their own handler, which gets the words after the command,
// so its a[0] is the second word typed. `show`, `radio` and `vap` fall through to the shared-lock
// reader at the end, where an unknown command ends up as well.
int toolMain(const Args& args, FILE* out) {
  if (args.empty()) return badUsage(out);
  const std::string& cmd = args[0];
  if (args.size() == 1 && (cmd == "--help" || cmd == "-h" || cmd == "help")) {
    fputs(kUsage, out);
    return 0;
  }
  const Args a(args.begin() + 1, args.end());
  if (cmd == "sta") return staCmd(a, out);
  if (cmd == "nb") return nbCmd(a, out);
  if (cmd == "radios") return radiosCmd(a, out);
  if (cmd == "set") return setCmd(a, out);
  if (cmd == "bss") return bssCmd(a, out);
  if (cmd == "fault") return faultCmd(a, out);
  if (cmd == "log") {
    std::string path = logPath();
    if (path.empty()) return fail(out, "wlsim: no chipset outside the device");
    // Opening with trunc is what empties the log; the temporary stream is then tested to see
    // whether the open worked, and closes at once.
    if (a.size() == 1 && a[0] == "clear") return std::ofstream(path, std::ios::trunc) ? 0 : 1;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) fprintf(out, "%s\n", line.c_str());
    return 0;
  }
  if (cmd == "reset") {
    // The current VAP count is passed back in, so a reset keeps the product's size instead of
    // falling to the default. It goes by value, so it is read before initState overwrites the
    // state.
    return withState(true, [](State& s) { initState(s, s.vapsPerRadio); }) ? 0 : 1;
  }
  // The report is collected under the shared lock and written after it is released, so a slow
  // reader of the output can't hold up writers.
  std::string text, err;
  bool ok = withState(false, [&](const State& s) {
    int unit, vi;
    if (cmd == "show" && a.empty()) {
      // Each radio, then each of its BSSs that is enabled or up.
      for (int u = 0; u < kMaxRadios; ++u) {
        const Radio& r = s.radio[u];
        if (!r.present) continue;
        text += radioSummary(r, u) + "\n";
        for (int v = 0; v < kMaxVaps; ++v)
          if (r.vap[v].exists && (r.vap[v].cfg.enabled || r.vap[v].up))
            text += "ifname=" + ifName(u, v) + "\n" + vapSummary(r.vap[v], false) + "\n";
      }
      std::string block;
      for (uint32_t i = 0; i < s.nBlock; ++i) block += (i ? " " : "") + macText(s.block[i]);
      text += "macblocklist=" + block + "\n";
      text += "bs_enable=" + std::to_string(s.bsEnable) + "\nbs_threshold=" + std::to_string(s.bsThreshold) +
              "\nbs_gap=" + std::to_string(s.bsGap) + "\nbs_maxreject=" + std::to_string(s.bsMaxReject) + "\n";
      for (const Daemon& d : s.daemons)
        text += std::string(d.name) + "=" + (daemonRunning(d) ? "running" : "stopped") + " starts " +
                std::to_string(d.starts) + "\n";
    } else if (cmd == "radio" && a.size() == 1) {
      if (!findIf(s, a[0], unit, vi) || vi != 0) return void(err = "no radio " + a[0]);
      text = radioSummary(s.radio[unit], unit);
    } else if (cmd == "vap" && (a.size() == 1 || (a.size() == 2 && a[1] == "--secrets"))) {
      if (!findIf(s, a[0], unit, vi)) return void(err = "no interface " + a[0]);
      text = "ifname=" + a[0] + "\n" + vapSummary(s.radio[unit].vap[vi], a.size() == 2);
    } else {
      // The usage text doubles as a marker for bad arguments, found by comparison after the lock
      // is gone. It leads to status 2, apart from lookup errors, which go through `fail`.
      err = kUsage;
    }
  });
  if (!ok) return 1;
  if (err == kUsage) return badUsage(out);
  if (!err.empty()) return fail(out, "wlsim: " + err);
  fputs(text.c_str(), out);
  return 0;
}

}  // namespace wlsim
