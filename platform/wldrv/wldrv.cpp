// Driver library of the simulated chipset: requests answered from the shared state.
#include "platform/wldrv/wldrv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/wldrv/wlsim_state.h"

using namespace wlsim;

namespace {

// The cap of four digits keeps std::stoi in get_ifname_unit within range: the largest text it gets
// is "9999", so it cannot throw.
bool allDigits(std::string_view s) {
  return !s.empty() && s.size() <= 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Uses memcpy because reply buffers carry no alignment promise. The caller has to check that four
// bytes fit.
void putInt(void* buf, int32_t v) { memcpy(buf, &v, 4); }

// Serialises the neighbours the last scan found, as many as fit.
int scanResults(const State& s, const Radio& r, uint8_t* buf, int len) {
  // Must come before `room` is computed: with a shorter buffer the unsigned subtraction would wrap
  // to a huge size.
  if (len < static_cast<int>(sizeof(WlScanResultsHead))) return -1;
  uint32_t version = s.scanVersion ? static_cast<uint32_t>(s.scanVersion) : WL_BSS_INFO_VERSION;
  size_t used = 0, room = static_cast<size_t>(len) - sizeof(WlScanResultsHead);
  uint32_t count = 0;
  uint8_t* out = buf + sizeof(WlScanResultsHead);
  // While r.scanned is zero the body never runs, and the reply is a bare head with count 0, still
  // a success.
  for (uint32_t i = 0; r.scanned && i < r.nNeighbours && i < kMaxNeighbours; ++i) {
    const Neighbour& n = r.nb[i];
    uint8_t ctl = chanspecCtlChannel(n.chanspec);
    // The scan's channels are a bitmap with one bit per control channel: channel 36 is byte 4, bit
    // 4. Neighbours on channels whose bit is clear are left out.
    if (!(r.scanChannels[ctl / 8] & (1u << (ctl % 8)))) continue;
    size_t ieLen = std::min<size_t>(n.ieLen, kMaxIeLen);
    // Rounds each record up to a multiple of 4. With 5 bytes of elements, 128 + 5 = 133 becomes
    // 136, and the next record starts there.
    size_t recLen = (sizeof(WlBssInfo) + ieLen + 3) & ~size_t{3};
    // A record goes in whole or not at all. The loop ends at the first one that does not fit,
    // without trying later, shorter ones, and the call still succeeds.
    if (used + recLen > room) break;
    WlBssInfo bi{};
    bi.version = version;
    bi.length = static_cast<uint32_t>(recLen);
    memcpy(bi.BSSID, n.bssid, 6);
    bi.beacon_period = n.beacon;
    bi.capability = n.capability;
    bi.SSID_len = std::min<uint8_t>(n.ssidLen, 32);
    memcpy(bi.SSID, n.ssid, bi.SSID_len);
    bi.chanspec = n.chanspec;
    bi.dtim_period = 1;
    bi.RSSI = n.rssi;
    bi.phy_noise = n.noise;
    bi.ctl_ch = ctl;
    bi.ie_offset = sizeof(WlBssInfo);
    bi.ie_length = static_cast<uint32_t>(ieLen);
    bi.SNR = static_cast<int16_t>(n.rssi - n.noise);
    // Clears the padding after the elements too, so that no old buffer bytes show up inside the
    // record.
    memset(out + used, 0, recLen);
    memcpy(out + used, &bi, sizeof bi);
    memcpy(out + used + sizeof bi, n.ies, ieLen);
    used += recLen;
    ++count;
  }
  // The head is written last because its byte total and count are only known once the loop has
  // ended.
  WlScanResultsHead head{static_cast<uint32_t>(used), version, count};
  memcpy(buf, &head, sizeof head);
  return 0;
}

// Copies `n` addresses into a caller's list whose count holds its capacity.
// `over` (a test fault) raises the count reported beyond what was copied.
int macListOut(const uint8_t (*macs)[6], uint32_t n, void* buf, int len, int32_t over = 0) {
  if (len < 4) return -1;
  uint32_t cap = 0;
  memcpy(&cap, buf, 4);
  // A list too long for the stated capacity or for the buffer is refused whole, never cut. Three
  // addresses need 4 + 18 = 22 bytes.
  if (n > cap || 4 + static_cast<size_t>(n) * 6 > static_cast<size_t>(len)) return -1;
  uint32_t reported = n + static_cast<uint32_t>(std::max<int32_t>(over, 0));
  memcpy(buf, &reported, 4);
  if (n) memcpy(static_cast<uint8_t*>(buf) + 4, macs, static_cast<size_t>(n) * 6);
  return 0;
}

// Finds the station by a linear search over the VAP's table and builds the reply in a local, so a
// station that is not found leaves `buf` untouched.
int staInfo(const Radio& r, const Vap& v, const uint8_t* mac, void* buf, int len) {
  if (len < static_cast<int>(sizeof(WlStaInfo))) return -1;
  for (uint32_t i = 0; i < v.nSta && i < kMaxStations; ++i) {
    const Station& st = v.sta[i];
    if (memcmp(st.mac, mac, 6) != 0) continue;
    WlStaInfo si{};
    si.ver = 4;
    si.len = sizeof(WlStaInfo);
    si.flags = 0x10 | 0x20;  // associated, authorised
    memcpy(si.ea, st.mac, 6);
    int64_t in = nowSeconds() - st.assocAt;
    // An association time ahead of the clock counts as 0. Without the clamp, 480 - 500 would turn
    // into 4294967276 seconds.
    si.in = static_cast<uint32_t>(std::max<int64_t>(in, 0));
    si.tx_pkts = st.txPackets;
    si.tx_tot_pkts = st.txPackets;
    si.rx_ucast_pkts = st.rxPackets;
    si.rx_tot_pkts = st.rxPackets;
    si.tx_rate = st.txRate;
    si.rx_rate = st.rxRate;
    si.tx_tot_bytes = st.txBytes;
    for (int c = 0; c < 4; ++c) {
      si.rssi[c] = st.rssi[c];
      si.nf[c] = st.noise[c];
      si.rx_bytes_ac[c].bytes = st.rxBytes[c];
      si.rx_tot_bytes += st.rxBytes[c];
    }
    memset(buf, 0, sizeof si);
    memcpy(buf, &si, sizeof si);
    return 0;
  }
  return -1;  // not associated
}

// Needs room for the text and its terminator: "pci/1/1/" takes 9 bytes. `len` must not be
// negative, since the cast would make it huge.
int putText(void* buf, int len, std::string_view text) {
  if (static_cast<size_t>(len) < text.size() + 1) return -1;
  memcpy(buf, text.data(), text.size());
  static_cast<char*>(buf)[text.size()] = 0;
  return 0;
}

// Request and reply share `buf`: it arrives holding the variable's name, a NUL and any parameter,
// and the answer overwrites it from the start. The name is therefore copied out first.
int getVar(const State& s, const Radio& r, int unit, const Vap& v, void* buf, int len) {
  const char* p = static_cast<const char*>(buf);
  // The terminator has to lie within `len`, or building the string from `p` would read past the
  // buffer.
  const void* nul = memchr(p, 0, static_cast<size_t>(len));
  if (!nul) return -1;
  std::string name(p);
  size_t paramOff = name.size() + 1;
  auto intReply = [&](int32_t value) {
    if (len < 4) return -1;
    putInt(buf, value);
    return 0;
  };
  if (name == "chanspec") return intReply(r.chanspec);
  // A radio that is down reports 0, whatever its VAPs say.
  if (name == "up_bss") return intReply(r.up ? upBssCount(r) : 0);
  if (name == "bss") return intReply(r.up && v.up);
  if (name == "qtxpower") return intReply(r.qtxpower);
  if (name == "devpath") {
    return putText(buf, len, "pci/" + std::to_string(unit + 1) + "/1/");
  }
  if (name == "cap") {
    char cap[128];
    // The number of VAPs is rounded up to 4, 8 or 16, so 6 VAPs give "mbss8".
    snprintf(cap, sizeof cap, "ap sta wme 802.11d 802.11h ampdu amsdu wds psta psr mbss%d",
             s.vapsPerRadio > 8 ? 16 : s.vapsPerRadio > 4 ? 8 : 4);
    return putText(buf, len, cap);
  }
  if (name == "country") {
    if (len < static_cast<int>(sizeof(WlCountry))) return -1;
    WlCountry c{};
    memcpy(c.country_abbrev, r.countryCode, 4);
    c.rev = r.countryRev;
    // While no code in use is recorded, the configured one is reported in its place.
    memcpy(c.ccode, r.countryInUse[0] ? r.countryInUse : r.countryCode, 4);
    // The four-byte copies may fill their fields completely, so both get a terminator by force.
    c.country_abbrev[3] = c.ccode[3] = 0;
    memcpy(buf, &c, sizeof c);
    return 0;
  }
  if (name == "sta_info") {
    if (static_cast<size_t>(len) < paramOff + 6) return -1;
    uint8_t mac[6];
    memcpy(mac, p + paramOff, 6);
    return staInfo(r, v, mac, buf, len);
  }
  return -1;
}

}  // namespace

// Splits at the first dot and takes the digits that end the head: "wl0.1" has head "wl0" and tail
// "1", giving (0, 1). The outputs are written only after both parts have passed, so a failure
// leaves them as they were.
int get_ifname_unit(const char* ifname, int* unit, int* subunit) {
  if (!ifname || !unit || !subunit) return -1;
  std::string_view n(ifname, strnlen(ifname, 32));
  size_t dot = n.find('.');
  std::string_view head = n.substr(0, dot);
  size_t d = head.size();
  while (d > 0 && head[d - 1] >= '0' && head[d - 1] <= '9') --d;
  std::string_view num = head.substr(d);
  if (!allDigits(num)) return -1;
  int sub = -1;
  if (dot != std::string_view::npos) {
    std::string_view tail = n.substr(dot + 1);
    if (!allDigits(tail)) return -1;
    sub = std::stoi(std::string(tail));
  }
  *unit = std::stoi(std::string(num));
  *subunit = sub;
  return 0;
}

// `found` stays false when the state cannot be opened, so that case also reads as "not a wireless
// interface".
int wl_probe(const char* name) {
  if (!name) return -1;
  bool found = false;
  withState(false, [&](State& s) {
    int u, v;
    found = findIf(s, name, u, v);
  });
  return found ? 0 : -1;
}

// Runs the request as a callback under the state lock. `ret` starts at -1, so each early return or
// break in the callback reports failure unless a case has set it.
int wl_ioctl(const char* name, int cmd, void* buf, int len) {
  if (!name || len < 0 || (!buf && len > 0)) return -1;
  int ret = -1;
  // Requests that change the state must be listed here. One left out would write under the shared
  // lock while others read.
  bool writes = cmd == WLC_SET_MACLIST || cmd == WLC_SET_VAR;
  std::string logged;
  bool ok = withState(writes, [&](State& s) {
    // A request number listed here fails before anything is looked up. Request 0 is exempt, so
    // zero entries in the table have no effect.
    for (int f : s.failIoctls)
      if (f == cmd && cmd != 0) return;
    int unit, vi;
    if (!findIf(s, name, unit, vi)) return;
    Radio& r = s.radio[unit];
    Vap& v = r.vap[vi];
    auto intReply = [&](int32_t value) {
      if (len < 4) return -1;
      putInt(buf, value);
      return 0;
    };
    switch (cmd) {
      case WLC_GET_RATE: ret = intReply(radioRate(r)); break;
      case WLC_GET_INSTANCE: ret = intReply(unit); break;
      case WLC_GET_BAND: ret = intReply(r.band); break;
      case WLC_GET_UP: ret = intReply(r.up); break;
      case WLC_GET_MACMODE: ret = intReply(v.macmode); break;
      case WLC_SCAN_RESULTS: ret = scanResults(s, r, static_cast<uint8_t*>(buf), len); break;
      case WLC_GET_ASSOCLIST: {
        // Station records hold more than the address, so the addresses are first packed side by
        // side as macListOut expects.
        uint8_t macs[kMaxStations][6];
        uint32_t n = std::min<uint32_t>(v.nSta, kMaxStations);
        for (uint32_t i = 0; i < n; ++i) memcpy(macs[i], v.sta[i].mac, 6);
        ret = macListOut(macs, n, buf, len, s.overCount);
        break;
      }
      case WLC_GET_MACLIST:
        ret = macListOut(v.maclist, std::min<uint32_t>(v.nMac, kMaxMacList), buf, len, s.overCount);
        break;
      case WLC_SET_MACLIST: {
        if (len < 4) break;
        uint32_t n = 0;
        memcpy(&n, buf, 4);
        // Checked before the table is touched, so a refused list leaves the old one in force. A
        // count of 0 passes and empties the list.
        if (n > kMaxMacList || 4 + static_cast<size_t>(n) * 6 > static_cast<size_t>(len)) break;
        v.nMac = n;
        if (n) memcpy(v.maclist, static_cast<uint8_t*>(buf) + 4, static_cast<size_t>(n) * 6);
        logged = "ioctl " + std::string(name) + " set maclist count " + std::to_string(n);
        ret = 0;
        break;
      }
      case WLC_GET_VALID_CHANNELS: {
        if (len < 4) break;
        uint32_t cap = 0;
        memcpy(&cap, buf, 4);
        int ch[64];
        int n = validChannels(r, ch, 64);
        // The caller's first word is its capacity in entries. Eleven channels need 4 + 44 = 48
        // bytes, and a shorter buffer is refused whole.
        if (static_cast<uint32_t>(n) > cap || 4 + static_cast<size_t>(n) * 4 > static_cast<size_t>(len)) break;
        putInt(buf, n);
        for (int i = 0; i < n; ++i) putInt(static_cast<uint8_t*>(buf) + 4 + i * 4, ch[i]);
        ret = 0;
        break;
      }
      case WLC_GET_VAR: ret = getVar(s, r, unit, v, buf, len); break;
      case WLC_SET_VAR: {
        const char* p = static_cast<const char*>(buf);
        if (!memchr(p, 0, static_cast<size_t>(len))) break;
        std::string var(p);
        // The value follows the name's NUL, so this request takes at least 8 + 1 + 4 = 13 bytes.
        // Other variable names keep the -1.
        if (var == "qtxpower" && static_cast<size_t>(len) >= var.size() + 1 + 4) {
          int32_t value = 0;
          memcpy(&value, p + var.size() + 1, 4);
          r.qtxpower = value;
          logged = "ioctl " + std::string(name) + " set qtxpower " + std::to_string(value);
          ret = 0;
        }
        break;
      }
      default: break;
    }
  });
  if (!ok) return -1;
  // Written after withState has returned, so the file access does not hold up other users of the
  // state.
  if (!logged.empty()) logLine(logged);
  return ret;
}

// Puts the name at the front of the caller's buffer as the request and lets the reply overwrite
// it. Bytes after the name stay as the caller left them. memmove allows `iovar` to lie inside that
// buffer.
int wl_iovar_get(const char* ifname, const char* iovar, void* bufptr, int buflen) {
  if (!ifname || !iovar || !bufptr || buflen <= 0) return -1;
  size_t n = strlen(iovar) + 1;
  if (n > static_cast<size_t>(buflen)) return -1;
  memmove(bufptr, iovar, n);
  return wl_ioctl(ifname, WLC_GET_VAR, bufptr, buflen) < 0 ? -1 : 0;
}
