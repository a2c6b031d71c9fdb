// Client side of a VAP: the driver's MAC restriction, client kick and the
// associated stations read into station rows.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/adapters/wlan/vap_priv.h"
#include "platform/rt/helpers.h"
#include "platform/wldrv/wldrv.h"

namespace {

// Asks the wireless driver which stations are associated, applies MAC restriction through driver
// calls and wl commands, and fills station rows. Driver lists pass through l_readList into a
// MacList, whose cut count bounds later loops. Changing the mode or the whole list ends in
// l_deauthRefused, because stations already associated must be matched against the new rule. The
// restriction and kick functions use the given interface name directly, while the station rows and
// the client count first resolve it through nvram.
constexpr size_t kAssocBytes = 4 + ADWLAN_ASSOC_MAX * 6;  // 772
constexpr size_t kMacListBytes = 8192;
constexpr size_t kStaInfoBytes = 8192;

// An address list read from the driver. The count is cut to the room of the
// buffer: a driver that reports more never leads a reader past it.
struct MacList {
  // Driver layout: a 4-byte count, then packed 6-byte addresses, so address 1 starts at offset 10.
  // The buffer is owned here and freed with the list.
  std::unique_ptr<uint8_t[]> buf;
  uint32_t count = 0;

  // Does no range check: i must be below count, and buf must be set.
  const uint8_t* at(uint32_t i) const { return buf.get() + 4 + static_cast<size_t>(i) * 6; }
  bool has(const uint8_t mac[6]) const {
    for (uint32_t i = 0; i < count; ++i)
      if (memcmp(at(i), mac, 6) == 0) return true;
    return false;
  }
};

enum class ListRead { ok, noMemory, failed };

// Sends the capacity in the first word and reads the driver's count back from the same word. On
// noMemory `ret` is left untouched, and on either failure out.count is not updated, so callers
// must check the result before using the list.
ListRead l_readList(const char* ifname, int cmd, size_t bytes, uint32_t capacity, MacList& out, int& ret,
                    adwlan::Where at = adwlan::Where::here()) {
  out.buf.reset(new (std::nothrow) uint8_t[bytes]);
  if (!out.buf) return ListRead::noMemory;
  memset(out.buf.get(), 0, bytes);
  memcpy(out.buf.get(), &capacity, 4);
  ret = wl_ioctl(ifname, cmd, out.buf.get(), static_cast<int>(bytes));
  if (ret < 0) return ListRead::failed;
  uint32_t n = 0;
  memcpy(&n, out.buf.get(), 4);
  // The smaller of the caller's capacity and what the bytes can hold: 772 bytes give (772 - 4) / 6
  // = 128 addresses, and 8192 bytes give at most 1364.
  const uint32_t room = std::min<uint32_t>(capacity, static_cast<uint32_t>((bytes - 4) / 6));
  if (n > room) {
    ADWLAN_DEBUG_AT(at, "%s: driver count %u cut to %u", ifname, n, room);
    n = room;
  }
  out.count = n;
  return ListRead::ok;
}

// Associated stations; on failure the line `failText` (with the result) and false.
bool l_readAssoc(const char* ifname, MacList& out, const char* failText, adwlan::Where at = adwlan::Where::here()) {
  int ret = 0;
  switch (l_readList(ifname, WLC_GET_ASSOCLIST, kAssocBytes, ADWLAN_ASSOC_MAX, out, ret, at)) {
    case ListRead::ok: return true;
    case ListRead::noMemory: ADWLAN_ERROR_AT(at, "no enough memory for mac list."); return false;
    case ListRead::failed: ADWLAN_ERROR_AT(at, "%s: ret = %d", failText, ret); return false;
  }
  return false;
}

void l_deauth(const char* ifname, const uint8_t mac[6]) {
  // Seventeen characters of colon-separated hex and the NUL.
  char text[18];
  ether2str(mac, text, 0);
  adwlan::run({"wl", "-i", ifname, "deauthenticate", text});
}

// Deauthenticates the associated stations that `mode` refuses with `list`:
// mode 1 those in the list, mode 2 those not in it.
void l_deauthRefused(const char* ifname, int mode, const MacList& assoc, const MacList& list) {
  // Mode 0, and the -1 of a failed mode read, disconnect nobody.
  if (mode != 1 && mode != 2) return;
  for (uint32_t i = 0; i < assoc.count; ++i)
    if (list.has(assoc.at(i)) == (mode == 1)) l_deauth(ifname, assoc.at(i));
}

// Averages only the chains with a nonzero reading, so absent ones do not pull the result towards
// 0: {-60, -62, 0, 0} gives -122 / 2 = -61. All zeros give 0 without a division.
int8_t l_chainAverage(const int8_t chains[4]) {
  int sum = 0, n = 0;
  for (int c = 0; c < 4; ++c) {
    if (chains[c] == 0) continue;
    sum += chains[c];
    ++n;
  }
  return static_cast<int8_t>(n ? sum / n : 0);
}

// The interface that answers for a VAP: nvram <prefix>ifname ("" when missing).
bool l_vapIfname(const char* name, std::string& ifname, adwlan::Where at = adwlan::Where::here()) {
  AdWlanPrefix p;
  if (adwlan::bssPrefix(name, p, nullptr, nullptr, false, at) != 0) return false;
  ifname = adwlan::vapKeyGet(p, "ifname");
  return true;
}

}  // namespace

// Returns the driver's mode, or -1 when the call fails.
int adWlanMacRestrictModeGet(const char* ifname) {
  int32_t mode = 0;
  if (wl_ioctl(ifname, WLC_GET_MACMODE, &mode, sizeof mode) < 0) return -1;
  return mode;
}

int adWlanMacRestrictModeSet(const char* ifname, int mode) {
  ADWLAN_ASSERT_RET(NULL != ifname, -1, "NULL ifname");
  MacList assoc, list;
  // Both lists are read before macmode changes, so a failed read returns -1 with the old mode
  // still in force.
  if (!l_readAssoc(ifname, assoc, "get assoc list failed")) return -1;
  int ret = 0;
  switch (l_readList(ifname, WLC_GET_MACLIST, kMacListBytes, ADWLAN_MACLIST_MAX, list, ret)) {
    case ListRead::ok: break;
    case ListRead::noMemory: ADWLAN_ERROR("no enough memory for mac list."); return -1;
    case ListRead::failed: ADWLAN_ERROR("get mac list failed: ret = %d", ret); return -1;
  }
  // Any value other than 0 and 1 becomes 2, and the same value then drives the disconnects.
  const int m = mode == 0 ? 0 : mode == 1 ? 1 : 2;
  adwlan::run({"wl", "-i", ifname, "macmode", m == 0 ? "0" : m == 1 ? "1" : "2"});
  l_deauthRefused(ifname, m, assoc, list);
  return 0;
}

int adWlanMacRestrictListSet(const char* ifname, std::span<const WlMacAddr> macs) {
  ADWLAN_ASSERT_RET(NULL != ifname, -1, "NULL ifname");
  const int mode = adWlanMacRestrictModeGet(ifname);
  MacList list;
  // An empty span still gives a valid 4-byte buffer with count 0. In mode 2 such a list matches no
  // one, so every associated station read below is disconnected.
  const size_t bytes = 4 + macs.size() * 6;
  list.buf.reset(new (std::nothrow) uint8_t[bytes]);
  if (!list.buf) {
    ADWLAN_ERROR("no enough memory for mac list.");
    return -1;
  }
  list.count = static_cast<uint32_t>(macs.size());
  memcpy(list.buf.get(), &list.count, 4);
  for (size_t i = 0; i < macs.size(); ++i) memcpy(list.buf.get() + 4 + i * 6, macs[i].data(), 6);
  const int ret = wl_ioctl(ifname, WLC_SET_MACLIST, list.buf.get(), static_cast<int>(bytes));
  if (ret < 0) {
    ADWLAN_ERROR("set mac list failed: ret = %d", ret);
    return -1;
  }
  MacList assoc;
  // The driver has already taken the new list here, so this -1 means only that the disconnects
  // were not done.
  if (!l_readAssoc(ifname, assoc, "get assoc list failed")) return -1;
  l_deauthRefused(ifname, mode, assoc, list);
  return 0;
}

int adWlanMacRestrictMacSet(const char* ifname, const char* mac) {
  ADWLAN_ASSERT_RET(NULL != ifname, -1, "NULL ifname");
  const int mode = adWlanMacRestrictModeGet(ifname);
  // A null address sends "mac none" and returns before any station is looked at.
  if (!mac) {
    adwlan::run({"wl", "-i", ifname, "mac", "none"});
    return 0;
  }
  uint8_t ea[6];
  // Parsed before the command runs, so malformed text never reaches wl. The bytes are also needed
  // to search the association list.
  if (str2ether(mac, ea) != 0) {
    ADWLAN_ERROR("wrong mac address");
    return -1;
  }
  adwlan::run({"wl", "-i", ifname, "mac", mac});
  MacList assoc;
  if (!l_readAssoc(ifname, assoc, "get mac list failed")) return -1;
  const bool associated = assoc.has(ea);
  if ((mode == 1 && associated) || (mode == 2 && !associated))
    adwlan::run({"wl", "-i", ifname, "deauthenticate", mac});
  return 0;
}

// The caller owns the returned buffer, laid out as count then addresses; null means the read
// failed.
std::unique_ptr<uint8_t[]> adWlanMacRestrictListGet(const char* ifname) {
  MacList list;
  int ret = 0;
  switch (l_readList(ifname, WLC_GET_MACLIST, kMacListBytes, ADWLAN_MACLIST_MAX, list, ret)) {
    case ListRead::ok: break;
    case ListRead::noMemory: ADWLAN_ERROR("no enough memory for mac list."); return nullptr;
    case ListRead::failed: ADWLAN_ERROR("get mac list failed: ret = %d", ret); return nullptr;
  }
  // The caller reads the count from the buffer: the one cut to its room.
  memcpy(list.buf.get(), &list.count, 4);
  // A member of a local is not moved implicitly, and unique_ptr cannot be copied.
  return std::move(list.buf);
}

int adWlanBssKickClient(const char* name, const char* macstr) {
  ADWLAN_ASSERT_RET(NULL != name && NULL != macstr, -1, "Invalid param");
  // The values are not used afterwards, but the name check refuses null pointers.
  int unit = -1, subunit = -1;
  if (adWlanBssNameCheck(name, &unit, &subunit) != 0) {
    ADWLAN_ERROR("wrong vap name: %s", name);
    return -1;
  }
  uint8_t ea[6];
  if (str2ether(macstr, ea) != 0) {
    ADWLAN_ERROR("wrong mac address");
    return -1;
  }
  adwlan::run({"wl", "-i", name, "deauthenticate", macstr});
  return 0;
}

int adWlanStationListGet(const char* ifname, uint32_t* count, std::span<MssidStaRecord> rows) {
  if (!count) return -1;
  std::string vapIf;
  if (!l_vapIfname(ifname, vapIf)) return -1;
  int32_t band = 0;
  const int bandRet = wl_ioctl(vapIf.c_str(), WLC_GET_BAND, &band, sizeof band);
  if (bandRet < 0) {
    ADWLAN_ERROR("failed to get band ret = %d", bandRet);
    return -1;
  }
  // In the same unit as tx_rate; stands in below when the driver reports all ones.
  const uint32_t defaultTxRate = band == WLC_BAND_5G ? 6000 : 1000;
  MacList assoc;
  if (!l_readAssoc(vapIf.c_str(), assoc, "get mac list failed")) return -1;
  std::unique_ptr<uint8_t[]> req(new (std::nothrow) uint8_t[kStaInfoBytes]);
  if (!req) {
    ADWLAN_ERROR("no enough memory");
    return -1;
  }
  // Never more rows than the caller has room for.
  const uint32_t n = std::min<uint32_t>(assoc.count, static_cast<uint32_t>(rows.size()));
  *count = n;
  for (uint32_t i = 0; i < n; ++i) {
    // The reply overwrites the request in this shared buffer, so it is cleared and rebuilt for
    // each station.
    memset(req.get(), 0, kStaInfoBytes);
    // Nine bytes include the NUL that ends the variable name; the station address follows it
    // directly as the argument.
    memcpy(req.get(), "sta_info", 9);
    memcpy(req.get() + 9, assoc.at(i), 6);
    const int ret = wl_ioctl(vapIf.c_str(), WLC_GET_VAR, req.get(), static_cast<int>(kStaInfoBytes));
    if (ret < 0) {
      ADWLAN_ERROR("get station info error: ret = %d", ret);
      return -1;
    }
    WlStaInfo si;
    // Copied out rather than cast, since the byte buffer holds no WlStaInfo object. The struct
    // must not outgrow kStaInfoBytes.
    memcpy(&si, req.get(), sizeof si);
    MssidStaRecord& r = rows[i];
    r.rssi = l_chainAverage(si.rssi);
    r.noise = l_chainAverage(si.nf);
    // For example, -60 - (-90) = 30.
    r.snr = static_cast<int8_t>(r.rssi - r.noise);
    r.txRate = si.tx_rate == 0xFFFFFFFFu ? defaultTxRate : si.tx_rate;
    r.rxRate = si.rx_rate;
    r.txPackets = si.tx_tot_pkts;
    r.rxPackets = si.rx_tot_pkts;
    r.txBytes = si.tx_tot_bytes;
    // Received bytes come as separate counters in rx_bytes_ac, so they are summed in 64 bits.
    uint64_t rx = 0;
    for (const auto& ac : si.rx_bytes_ac) rx += ac.bytes;
    r.rxBytes = rx;
    r.assocSeconds = si.in;
    snprintf(r.ifname, sizeof r.ifname, "%s", vapIf.c_str());
    memcpy(r.mac, si.ea, 6);
  }
  return 0;
}

// A failure also gives 0, so callers cannot tell it from a VAP without stations.
int adWlanBssClientNumGet(const char* ifname) {
  std::string vapIf;
  if (!l_vapIfname(ifname, vapIf)) return 0;
  MacList assoc;
  if (!l_readAssoc(vapIf.c_str(), assoc, "get mac list failed")) return 0;
  return static_cast<int>(assoc.count);
}
