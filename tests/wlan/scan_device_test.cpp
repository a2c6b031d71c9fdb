// Neighbour scans inside a device: the scan command, the wait, the results of
// the simulated chipset and their rows.
#include <cstring>
#include <string>
#include <vector>

#include "tests/wlan/radio_test_util.h"

namespace {

using namespace wlantest;
using Strings = std::vector<std::string>;

// An element is an id byte, a length byte and that many body bytes, here 6. The length must match
// the body, or a walk over joined elements goes astray.
const std::vector<uint8_t> kWpaIe = {221, 6, 0x00, 0x50, 0xF2, 0x01, 0x01, 0x00};
const std::vector<uint8_t> kRsnIe = {48, 2, 0x01, 0x00};

struct Table {
  // getRadioNum() is read here, so a ScopedProfile must be in place before the table is built. The
  // vector zeroes its bytes, so count starts at 0 and scans add their rows behind it.
  Table() : bytes(adWlanScanTableSize(getRadioNum() * ADWLAN_SCAN_ROWS_PER_RADIO)) {}
  ScanResultTable* get() { return reinterpret_cast<ScanResultTable*>(bytes.data()); }
  const ScanResultEntry* find(uint8_t last) {
    for (int i = 0; i < get()->count; ++i)
      if (get()->entry[i].bssid[5] == last) return &get()->entry[i];
    return nullptr;
  }
  std::vector<uint8_t> bytes;
};

// Appends to the unit's list, so rows can be expected in the order of the calls. The last BSSID
// byte also goes into the SSID as a decimal number: 0x10 gives "nb-16", length 5 without the
// terminator.
void addNeighbour(int unit, uint8_t last, const char* chanspec, uint16_t capability, const std::vector<uint8_t>& ies) {
  simEdit([&](wlsim::State& s) {
    wlsim::Radio& r = s.radio[unit];
    ASSERT_LT(r.nNeighbours, static_cast<uint32_t>(wlsim::kMaxNeighbours));
    wlsim::Neighbour& n = r.nb[r.nNeighbours++];
    // The slot may hold an older neighbour; clearing it keeps those fields out of this one.
    n = wlsim::Neighbour{};
    const uint8_t bssid[6] = {0x00, 0x33, 0x44, static_cast<uint8_t>(unit), 0x00, last};
    memcpy(n.bssid, bssid, 6);
    n.ssidLen = static_cast<uint8_t>(snprintf(reinterpret_cast<char*>(n.ssid), sizeof n.ssid, "nb-%d", last));
    n.chanspec = wlsim::chanspecFromText(chanspec, r.band);
    n.beacon = 100;
    n.capability = capability;
    n.rssi = -60;
    n.noise = -90;
    n.ieLen = static_cast<uint16_t>(ies.size());
    if (!ies.empty()) memcpy(n.ies, ies.data(), ies.size());
  });
}

std::string chanlist(const char* name) {
  char text[256];
  EXPECT_EQ(wl_get_chanlist(name, text, sizeof text), 0);
  return text;
}

using Scan = RadioDevice;

TEST_F(Scan, HundredRowsOfAHundredAndFiftyNeighboursOnAOneRadioDevice) {
  ScopedProfile profile("radio_num_2g=1\nradio_num_5g=0\n");
  for (int i = 0; i < 150; ++i) addNeighbour(0, static_cast<uint8_t>(i), std::to_string(1 + i % 11).c_str(), 1, {});
  Table t;
  ASSERT_EQ(adWlanRadioScan("eth1", t.get()), 0);
  EXPECT_EQ(t.get()->count, 100);
  EXPECT_EQ(commandsSinceMark(), Strings{"wl -i eth1 scan -a 100 -c " + chanlist("eth1")});
  // The last row is neighbour 99, so it is the tail, 100 to 149, that was dropped.
  EXPECT_EQ(t.get()->entry[99].bssid[5], 99);
  // The table is full: a second scan adds nothing.
  ASSERT_EQ(adWlanRadioScan("eth1", t.get()), 0);
  EXPECT_EQ(t.get()->count, 100);
}

TEST_F(Scan, AllRadiosShareOneTableTwoPointFourFirst) {
  // Added first although its radio is scanned last: its row at the end shows that the order of the
  // radios counts, not that of these calls.
  addNeighbour(1, 0x10, "36/80", 0x0011, [] {
    std::vector<uint8_t> ies = kRsnIe;
    ies.insert(ies.end(), kWpaIe.begin(), kWpaIe.end());
    return ies;
  }());
  addNeighbour(0, 0x01, "1", 0x0001, {});
  addNeighbour(0, 0x02, "6", 0x0011, {});
  addNeighbour(0, 0x03, "6", 0x0011, kWpaIe);
  addNeighbour(0, 0x04, "11", 0x0011, kRsnIe);
  Table t;
  ASSERT_EQ(adWlanRadioScan(nullptr, t.get()), 0);
  ASSERT_EQ(t.get()->count, 5);
  EXPECT_EQ(commandsSinceMark(), (Strings{"wl -i eth1 scan -a 100 -c " + chanlist("eth1"),
                                          "wl -i eth2 scan -a 100 -c " + chanlist("eth2")}));
  EXPECT_EQ(t.get()->entry[4].bssid[5], 0x10);
  struct Want {
    uint8_t last;
    uint32_t security;
    uint8_t band;
    int channel;
  };
  // With the same capability 0x0011 the elements decide: none reads as WEP, one kind as WPA or
  // WPA2, both as the mix. "36/80" comes back as its primary channel 36.
  const Want wants[] = {{0x01, WLAN_SCAN_SEC_OPEN, 0, 1},
                        {0x02, WLAN_SCAN_SEC_WEP, 0, 6},
                        {0x03, WLAN_SCAN_SEC_WPA, 0, 6},
                        {0x04, WLAN_SCAN_SEC_WPA2, 0, 11},
                        {0x10, WLAN_SCAN_SEC_WPA_WPA2, 1, 36}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.last);
    const ScanResultEntry* e = t.find(w.last);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->security, w.security);
    EXPECT_EQ(e->band, w.band);
    EXPECT_EQ(e->channel, w.channel);
    EXPECT_EQ(e->rssi, -60);
    EXPECT_EQ(e->noise, -90);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->ssid)), "nb-" + std::to_string(w.last));
  }
}

TEST_F(Scan, ARadioThatCannotBeScannedAddsNoRows) {
  addNeighbour(0, 0x01, "1", 0x0001, {});
  addNeighbour(0, 0x02, "11", 0x0001, {});
  simEdit([](wlsim::State& s) { s.radio[1].present = 0; });
  Table t;
  ::testing::internal::CaptureStderr();
  // A scan of all radios still succeeds with the rows of the radio that is left; the missing one
  // gets no scan command.
  EXPECT_EQ(adWlanRadioScan(nullptr, t.get()), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.get()->count, 2);
  EXPECT_EQ(commandsSinceMark(), Strings{"wl -i eth1 scan -a 100 -c " + chanlist("eth1")});
  // Named, the missing radio is a failure.
  EXPECT_NE(adWlanRadioScan("eth2", t.get()), 0);
  EXPECT_EQ(t.get()->count, 2);
}

}  // namespace
