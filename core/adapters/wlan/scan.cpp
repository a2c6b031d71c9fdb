// Live radio information: channel lists, neighbour scans and their parse, the
// radio status, and the hardware addresses of the VAP interfaces.
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/radio_id.h"
#include "core/adapters/wlan/adwlan_priv.h"
#include "common/chanspec.h"
#include "platform/rt/helpers.h"
#include "platform/rt/nvram.h"
#include "platform/rt/profile.h"
#include "platform/wldrv/wldrv.h"

namespace {

constexpr int kChanlistMax = 64;
// One 32-bit count followed by 64 entries of 4 bytes: 4 + 64 * 4 = 260. It must change together
// with kChanlistMax.
constexpr int kChanlistBufLen = 260;
// Fits a full list of three-digit channels exactly: 64 * 3 digits, 63 commas and the terminator
// make 256.
constexpr size_t kChanlistTextLen = 256;
constexpr unsigned kScanWaitSeconds = 2;
constexpr int kIovarBufLen = 100;

// What the parse reads of a record: everything up to the element length.
constexpr size_t kBssFixedLen = offsetof(WlBssInfo, ie_length) + sizeof(uint32_t);

constexpr uint8_t kIeRsn = 48;
constexpr uint8_t kIeVendor = 221;
// Compared as a whole by l_security: the element id 221 is shared by many vendor elements, and
// these four leading bytes pick out the WPA one.
constexpr uint8_t kWpaOui[4] = {0x00, 0x50, 0xF2, 0x01};

// Copies instead of casting the pointer, because records follow each other at byte lengths the
// driver chooses and a field may be unaligned. Bytes are taken in the host's order.
template <typename T>
T l_read(const uint8_t* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Walks the elements; stops where fewer than 2 bytes remain or a length runs past the end.
template <typename Fn>
void l_forEachIe(const uint8_t* ies, size_t len, Fn fn) {
  while (len >= 2) {
    const uint8_t id = ies[0];
    const size_t n = ies[1];
    // The length byte does not count the two header bytes. With 10 bytes left, a length of 8 is
    // complete and 9 ends the walk. Using size_t keeps n + 2 from wrapping at 255, and every step
    // moves on by at least 2, so the loop ends.
    if (n + 2 > len) return;
    fn(id, ies + 2, n);
    ies += n + 2;
    len -= n + 2;
  }
}

// Elements take priority over the capability bit: a network with an RSN or WPA element is reported
// by that, and the privacy bit 0x10 decides between WEP and open only if neither was found.
// Capability 0x0411 without elements gives WEP, 0x0401 gives open.
uint32_t l_security(uint16_t capability, const uint8_t* ies, size_t len) {
  bool wpa = false, rsn = false;
  l_forEachIe(ies, len, [&](uint8_t id, const uint8_t* data, size_t n) {
    // The length is tested before memcmp, so a short vendor element is never read past its end.
    if (id == kIeVendor && n > 5 && memcmp(data, kWpaOui, sizeof kWpaOui) == 0) wpa = true;
    if (id == kIeRsn) rsn = true;
  });
  if (wpa && rsn) return WLAN_SCAN_SEC_WPA_WPA2;
  if (rsn) return WLAN_SCAN_SEC_WPA2;
  if (wpa) return WLAN_SCAN_SEC_WPA;
  return (capability & 0x10) ? WLAN_SCAN_SEC_WEP : WLAN_SCAN_SEC_OPEN;
}

// Number of rows the parse may fill in one table. The table type must have at least this many
// entries for the largest radio count.
int l_maxRows() { return getRadioNum() * ADWLAN_SCAN_ROWS_PER_RADIO; }

// Steps of a scan after the name: channel list, scan command, wait, results, parse.
int l_scanRadio(const char* name, ScanResultTable* table, bool allRadios, adwlan::Where at = adwlan::Where::here()) {
  std::array<char, kChanlistTextLen> chanlist{};
  if (wl_get_chanlist(name, chanlist.data(), chanlist.size()) != 0) {
    ADWLAN_ERROR_AT(at, "failed to get chan list");
    return -1;
  }
  // The text from wl_get_chanlist becomes a single argument, such as "1,6,11", so it must stay
  // free of blanks.
  adwlan::run({"wl", "-i", name, "scan", "-a", "100", "-c", chanlist.data()});
  // The driver is not asked whether the scan is done.
  sleep(kScanWaitSeconds);
  std::unique_ptr<uint8_t[]> results;
  if (wl_scanresults(name, &results) != 0) {
    if (allRadios)
      ADWLAN_ERROR_AT(at, "failed to get scan results ");
    else
      ADWLAN_ERROR_AT(at, "failed to get scan results radio: %s", name);
    return -1;
  }
  if (wl_parse_scanresults(results.get(), WL_SCAN_RESULTS_LEN, table) != 0) {
    if (allRadios)
      ADWLAN_ERROR_AT(at, "failed to parse scan results ");
    else
      ADWLAN_ERROR_AT(at, "failed to get scan results radio: %s", name);
    return -1;
  }
  return 0;
}

}  // namespace

int wl_get_chanlist(const char* name, char* text, size_t size) {
  if (name == nullptr || text == nullptr || size == 0) return -1;
  std::array<uint8_t, kChanlistBufLen> buf{};
  const uint32_t want = kChanlistMax;
  // The first word works both ways: going in it tells the driver how many entries fit, coming out
  // it is the number filled in.
  memcpy(buf.data(), &want, sizeof want);
  if (wl_ioctl(name, WLC_GET_VALID_CHANNELS, buf.data(), static_cast<int>(buf.size())) < 0) {
    ADWLAN_ERROR("failed to get chanlist");
    return -1;
  }
  // A count beyond the buffer is the driver's fault: read what is there.
  uint32_t count = l_read<uint32_t>(buf.data());
  if (count > kChanlistMax) count = kChanlistMax;
  text[0] = '\0';
  size_t used = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t ch = l_read<int32_t>(buf.data() + 4 + 4 * i);
    char item[16];
    const int n = snprintf(item, sizeof item, i == 0 ? "%d" : ",%d", ch);
    // Whole channels only: a cut number would name another channel.
    if (n < 0 || used + static_cast<size_t>(n) >= size) break;
    // The extra byte copies the terminator, so the text is valid after every step and when the
    // loop breaks.
    memcpy(text + used, item, static_cast<size_t>(n) + 1);
    used += static_cast<size_t>(n);
  }
  return 0;
}

// On success the caller owns the buffer, which is WL_SCAN_RESULTS_LEN bytes long; on failure *out
// is left alone and the memory is freed here.
int wl_scanresults(const char* name, std::unique_ptr<uint8_t[]>* out) {
  if (name == nullptr || out == nullptr) return -1;
  // The trailing parentheses zero the memory, so bytes the driver does not fill are defined when
  // the parse reads them.
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[WL_SCAN_RESULTS_LEN]());
  if (!buf) {
    ADWLAN_ERROR("Failed to allocate dump buffer of %d bytes", WL_SCAN_RESULTS_LEN);
    return -1;
  }
  // buflen goes in as the capacity of the buffer and comes back as the length the driver used.
  WlScanResultsHead head{WL_SCAN_RESULTS_LEN, 0, 0};
  memcpy(buf.get(), &head, sizeof head);
  if (wl_ioctl(name, WLC_SCAN_RESULTS, buf.get(), WL_SCAN_RESULTS_LEN) < 0) {
    ADWLAN_ERROR("Failed to get scan results");
    return -1;
  }
  memcpy(&head, buf.get(), sizeof head);
  // All three accepted versions are later read with the same WlBssInfo offsets. Any other version
  // is turned into an empty result with return value 0, so the caller sees a scan without networks
  // and not a failure.
  if (head.buflen != 0 && head.version != 109 && head.version != 108 && head.version != 107) {
    fprintf(stderr, "Sorry, your driver has bss_info_version %d but this program supports only version %d.\n",
            static_cast<int>(head.version), 109);
    head.buflen = 0;
    head.count = 0;
  } else if (head.buflen == 0) {
    head.version = 0;
    head.count = 0;
  }
  // The corrected head must go back into the buffer, because wl_parse_scanresults takes the count
  // and length from there.
  memcpy(buf.get(), &head, sizeof head);
  *out = std::move(buf);
  return 0;
}

// Appends after the rows already in the table and stops at the table's limit. A full table, an
// empty result or a damaged record is not an error: 0 is returned with the rows that could be
// read.
int wl_parse_scanresults(const void* results, size_t size, ScanResultTable* table) {
  if (results == nullptr || table == nullptr) return -1;
  if (size < sizeof(WlScanResultsHead)) return 0;
  const auto* base = static_cast<const uint8_t*>(results);
  WlScanResultsHead head;
  memcpy(&head, base, sizeof head);
  if (head.count == 0) return 0;

  const int maxRows = l_maxRows();
  // Clamped at 0, since a table already at or above the limit would otherwise give a negative
  // number that turns huge when cast to unsigned. With a limit of 64, 60 rows present and 10
  // found, room and take are both 4.
  const int room = table->count < maxRows ? maxRows - table->count : 0;
  // Summed in 64 bits so that a very large count from the driver cannot wrap and slip under the
  // limit.
  if (static_cast<uint64_t>(table->count) + head.count > static_cast<uint64_t>(maxRows))
    ADWLAN_DEBUG("scan retults exceed max scan entry: %d(>%d)", static_cast<int>(table->count + head.count),
                 maxRows);
  const uint32_t take = head.count < static_cast<uint32_t>(room) ? head.count : static_cast<uint32_t>(room);

  // Records lie in what the driver says it used, and never past the buffer.
  const uint8_t* rec = base + sizeof head;
  size_t left = size - sizeof head;
  if (head.buflen < left) left = head.buflen;

  uint32_t written = 0;
  while (written < take) {
    // The fixed fields must be present before the length among them can be read.
    if (left < kBssFixedLen) break;
    const uint32_t length = l_read<uint32_t>(rec + offsetof(WlBssInfo, length));
    // A length below the fixed part, 0 included, would keep the walk from advancing properly; one
    // above `left` would lead past the data. Since the next record is found through this length,
    // parsing ends here and keeps the earlier rows.
    if (length < kBssFixedLen || length > left) break;
    const uint16_t ieOffset = l_read<uint16_t>(rec + offsetof(WlBssInfo, ie_offset));
    const uint32_t ieLength = l_read<uint32_t>(rec + offsetof(WlBssInfo, ie_length));
    // Written as a subtraction because ieOffset + ieLength could wrap in 32 bits. The first test
    // guarantees the subtraction does not go below zero.
    if (ieOffset > length || ieLength > length - ieOffset) break;

    ScanResultEntry& row = table->entry[table->count + written];
    // The entry may hold data of an earlier scan; clearing it leaves no old value in fields that
    // are not assigned below.
    memset(&row, 0, sizeof row);
    memcpy(row.ssid, rec + offsetof(WlBssInfo, SSID), sizeof row.ssid);
    memcpy(row.bssid, rec + offsetof(WlBssInfo, BSSID), sizeof row.bssid);
    const chanspec_t chanspec = l_read<uint16_t>(rec + offsetof(WlBssInfo, chanspec));
    row.band = (chanspec & WL_CHANSPEC_BAND_MASK) != 0 ? 1 : 0;
    row.channel = chanspecCtlChannel(chanspec);
    row.beaconPeriod = static_cast<int16_t>(l_read<uint16_t>(rec + offsetof(WlBssInfo, beacon_period)));
    row.noise = l_read<int8_t>(rec + offsetof(WlBssInfo, phy_noise));
    row.rssi = l_read<int16_t>(rec + offsetof(WlBssInfo, RSSI));
    row.security = l_security(l_read<uint16_t>(rec + offsetof(WlBssInfo, capability)), rec + ieOffset, ieLength);

    ++written;
    rec += length;
    left -= length;
  }
  // Raised once, after the loop, so the count covers completed rows only.
  table->count = static_cast<uint16_t>(table->count + written);
  return 0;
}

// A null name means all radios. A named radio returns its own failure, while the scan of all
// returns 0 even if some radio gave nothing, so the caller has to look at the table.
int adWlanRadioScan(const char* name, ScanResultTable* table) {
  if (table == nullptr) return -1;
  if (name != nullptr) {
    int unit = -1;
    if (int r = adWlanRadioNameCheck(name, &unit); r != 0) {
      ADWLAN_ERROR("radio name check failed.");
      return r;
    }
    return l_scanRadio(name, table, false);
  }
  const int num2g = getRadioNum2g();
  for (int i = 0; i < getRadioNum(); ++i) {
    const char* ifname = adWlanRadioIndexToName(radioNumToRadioId(i, num2g));
    if (ifname == nullptr) {
      ADWLAN_ERROR("failed to get ifname");
      continue;
    }
    // A radio that cannot be scanned only adds no rows.
    l_scanRadio(ifname, table, true);
  }
  return 0;
}

int adWlanRadioGetStatus(const char* name, WlanRadioStatus* status) {
  ADWLAN_ASSERT_RET(NULL != status, -1, "Invalid param");
  int unit = -1;
  if (adWlanRadioNameCheck(name, &unit) != 0) {
    ADWLAN_ERROR("radio name check failed.");
    return -1;
  }
  int32_t up = 0, rate = 0;
  if (wl_ioctl(name, WLC_GET_UP, &up, sizeof up) < 0) {
    ADWLAN_ERROR("failed to get radio link state");
    return -1;
  }
  if (wl_ioctl(name, WLC_GET_RATE, &rate, sizeof rate) < 0) {
    ADWLAN_ERROR("failed to get rate");
    return -1;
  }
  std::array<uint8_t, kIovarBufLen> buf{};
  if (wl_iovar_get(name, "up_bss", buf.data(), kIovarBufLen) != 0) {
    ADWLAN_ERROR("failed to get up bss info");
    return -1;
  }
  const int32_t upBss = l_read<int32_t>(buf.data());
  // The buffer is used for both queries; clearing it keeps bytes of the up_bss answer from being
  // taken for part of the chanspec.
  buf.fill(0);
  if (wl_iovar_get(name, "chanspec", buf.data(), kIovarBufLen) != 0) {
    ADWLAN_ERROR("failed to get channel info");
    return -1;
  }
  // The driver answers with a 32-bit number of which the low 16 bits are the chanspec.
  const chanspec_t chanspec = static_cast<chanspec_t>(l_read<uint32_t>(buf.data()) & 0xFFFF);

  // Filled locally and copied out at the end, so a failing query above leaves the caller's
  // structure unchanged.
  WlanRadioStatus st{};
  st.up = up != 0 ? 1 : 0;
  st.rate = static_cast<uint32_t>(rate);
  // Channel and frequency stay 0 while the radio is down or has no BSS up, although the driver may
  // still report a chanspec. The width is set in either case.
  if (st.up && upBss != 0) {
    st.channel = chanspecCtlChannel(chanspec);
    const int mhz = chanspecChannelToMhz(
        st.channel, chanspec > 0x3FFF ? WF_CHAN_FACTOR_5_G : WF_CHAN_FACTOR_2_4_G);
    // A channel the band does not have gives no frequency rather than a wrapped one.
    st.frequency = mhz > 0 ? static_cast<uint16_t>(mhz) : 0;
  }
  const chanspec_t bw = chanspec & WL_CHANSPEC_BW_MASK;
  // Uses the codes of adWlanRadioChannelWidthSet: 2, 3 or 5. Codes 4 and 6 also carry the
  // coexistence setting, which a chanspec does not tell, so they do not occur here.
  st.width = bw == WL_CHANSPEC_BW_80 ? 5 : bw == WL_CHANSPEC_BW_40 ? 3 : 2;
  *status = st;
  return 0;
}

// ---- VAP hardware addresses --------------------------------------------------

int wl_vif_hwaddr_set(const char* name) {
  if (name == nullptr) {
    ADWLAN_ERROR("invalid param");
    return -1;
  }
  std::array<char, ADWLAN_KEY_LEN> key;
  // For "wl0.1" the key is "wl0.1_hwaddr".
  const char* k = adWlanKeyJoin(key, name, "_hwaddr");
  const char* hwaddr = k ? nvram_get(k) : nullptr;
  if (hwaddr == nullptr) {
    ADWLAN_ERROR("NET: No hw addr found for %s", name);
    return -1;
  }
  ADWLAN_DEBUG("NET: Setting %s hw addr to %s", name, hwaddr);
  // A cut name would address another interface; a bad text is no address.
  ifreq ifr{};
  uint8_t mac[6];
  // ether_atoe fills `mac` in the same expression, so the address may be used only after this test
  // has passed.
  if (strlen(name) >= sizeof ifr.ifr_name || !ether_atoe(hwaddr, mac)) {
    ADWLAN_ERROR("NET: bad hw addr %s for %s", hwaddr, name);
    return -1;
  }
  // Serves only as a handle for the ioctl, and nothing is sent through it. On Linux a raw socket
  // needs CAP_NET_RAW.
  const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
  if (fd < 0) {
    ADWLAN_ERROR("socket create error");
    return -1;
  }
  // The terminator is not copied: ifr was zeroed and the name is shorter than the field, so a zero
  // byte follows it.
  memcpy(ifr.ifr_name, name, strlen(name));
  // The Linux kernel compares this family with the interface type and refuses the address if they
  // differ.
  ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  memcpy(ifr.ifr_hwaddr.sa_data, mac, sizeof mac);
  if (ioctl(fd, SIOCSIFHWADDR, &ifr) < 0) ADWLAN_ERROR("ioctl SIOCSIFHWADDR error (not down)");
  close(fd);
  return 0;
}

// Takes the list of VAPs from "wl<unit>_vifs" and sets the address of those that are enabled. One
// VAP without an address does not stop the others or change the result.
int adWlanVifsHwaddrSet(const char* name) {
  int unit = -1;
  if (int r = adWlanRadioNameCheck(name, &unit); r != 0) {
    ADWLAN_ERROR("radio name check failed.");
    return r;
  }
  char key[ADWLAN_KEY_LEN];
  snprintf(key, sizeof key, "wl%d_vifs", unit);
  const std::string vifs = adWlanNvramRead(key);
  for (std::string_view word : splitWords(vifs)) {
    // The word is a view without its own terminator, while the key builder and wl_vif_hwaddr_set
    // need a C string.
    const std::string vif(word);
    // Skips entries that do not start with "wl" and overlong ones; neither counts as an error.
    if (vif.size() > 99 || vif.compare(0, 2, "wl") != 0) continue;
    std::array<char, ADWLAN_KEY_LEN> enabled;
    const char* k = adWlanKeyJoin(enabled, vif.c_str(), "_bss_enabled");
    if (k && adWlanNvramReadInt(k) != 0) wl_vif_hwaddr_set(vif.c_str());
  }
  return 0;
}
