// Scan-result parse, channel list, scan results and radio status against the
// simulated chipset on the host.
#include <cstring>
#include <string>
#include <vector>

#include "common/chanspec.h"
#include "tests/wlan/radio_test_util.h"

namespace {

using namespace wlantest;

// ---- Driver replies built by hand ----------------------------------------------

struct Bss {
  // The defaults make a complete open neighbour on channel 6, so a test sets just the fields it is
  // about.
  uint8_t bssid[6] = {0x00, 0x22, 0x33, 0x44, 0x55, 0x01};
  std::string ssid = "neighbour";
  uint16_t chanspec = 0x1006;  // 6, 20 MHz
  // The privacy bit, 0x0010, is clear here; the security cases use 0x0011 to set it.
  uint16_t capability = 0x0001;
  uint16_t beacon = 100;
  int16_t rssi = -70;
  int8_t noise = -92;
  std::vector<uint8_t> ies;
};

const std::vector<uint8_t> kWpaIe = {221, 6, 0x00, 0x50, 0xF2, 0x01, 0x01, 0x00};
const std::vector<uint8_t> kRsnIe = {48, 2, 0x01, 0x00};
// Shares id 221 and the next three body bytes with the WPA element and differs in the fourth, 0x02
// against 0x01. A parser that stopped comparing before that byte would take it for WPA.
const std::vector<uint8_t> kWmeIe = {221, 7, 0x00, 0x50, 0xF2, 0x02, 0x00, 0x01, 0x00};
const std::vector<uint8_t> kSsidIe = {0, 3, 'a', 'b', 'c'};

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Lays out one record as the driver does: the fixed part, then the elements, then zero padding.
// The length is rounded up to a multiple of 4: with a fixed part of 128 bytes, the 9 bytes of
// kWmeIe give 137, rounded to 140.
std::vector<uint8_t> record(const Bss& b) {
  WlBssInfo bi{};
  bi.version = WL_BSS_INFO_VERSION;
  bi.length = static_cast<uint32_t>((sizeof bi + b.ies.size() + 3) & ~size_t{3});
  memcpy(bi.BSSID, b.bssid, 6);
  bi.beacon_period = b.beacon;
  bi.capability = b.capability;
  bi.SSID_len = static_cast<uint8_t>(std::min<size_t>(b.ssid.size(), 32));
  memcpy(bi.SSID, b.ssid.data(), bi.SSID_len);
  bi.chanspec = b.chanspec;
  bi.RSSI = b.rssi;
  bi.phy_noise = b.noise;
  bi.ie_offset = sizeof bi;
  // The unpadded size, so that the padding is not read as elements. A single element byte makes
  // the record 132 bytes long, but ie_length stays 1.
  bi.ie_length = static_cast<uint32_t>(b.ies.size());
  std::vector<uint8_t> out(bi.length, 0);
  memcpy(out.data(), &bi, sizeof bi);
  if (!b.ies.empty()) memcpy(out.data() + sizeof bi, b.ies.data(), b.ies.size());
  return out;
}

// Joins the records behind a head whose first field counts the bytes after the head, not the head
// itself: three records of 128 bytes give 384. A negative count means the real number of records;
// another value lets the head claim something else.
std::vector<uint8_t> reply(const std::vector<std::vector<uint8_t>>& records, int count = -1) {
  std::vector<uint8_t> out(sizeof(WlScanResultsHead));
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  WlScanResultsHead head{static_cast<uint32_t>(out.size() - sizeof head), WL_BSS_INFO_VERSION,
                         static_cast<uint32_t>(count < 0 ? records.size() : count)};
  memcpy(out.data(), &head, sizeof head);
  return out;
}

// A table with room for every radio of the product.
struct Table {
  // The capacity follows getRadioNum() at this moment, so a test that changes the profile does it
  // before building a table. The zeroed bytes give a count of 0, and parsing appends from there.
  Table() : bytes(adWlanScanTableSize(getRadioNum() * ADWLAN_SCAN_ROWS_PER_RADIO)) {}
  ScanResultTable* get() { return reinterpret_cast<ScanResultTable*>(bytes.data()); }
  std::vector<uint8_t> bytes;
};

int parse(const std::vector<uint8_t>& buf, Table& t) { return wl_parse_scanresults(buf.data(), buf.size(), t.get()); }

// ---- Parse ---------------------------------------------------------------------

TEST(ScanParse, RowCarriesTheRecordsFields) {
  Bss b;
  // A name of 32 characters fills the whole field, the longest that record() will copy.
  b.ssid = std::string(32, 'S');  // no terminator in the row
  b.chanspec = chanspecFromText("36/80");
  b.rssi = -81;
  b.noise = -95;
  b.beacon = 200;
  Bss g;
  g.bssid[5] = 0x02;
  g.chanspec = chanspecFromText("11");
  Table t;
  ASSERT_EQ(parse(reply({record(b), record(g)}), t), 0);
  ASSERT_EQ(t.get()->count, 2);
  const ScanResultEntry& r = t.get()->entry[0];
  EXPECT_EQ(r.band, 1);
  EXPECT_EQ(r.channel, 36);
  EXPECT_EQ(r.beaconPeriod, 200);
  EXPECT_EQ(r.rssi, -81);
  EXPECT_EQ(r.noise, -95);
  // The length is given because there is no terminator to stop at; the shorter name of the second
  // row can be read as a plain C string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.ssid), 32), std::string(32, 'S'));
  EXPECT_EQ(memcmp(r.bssid, b.bssid, 6), 0);
  // The row is compared down to its padding, so that no stray bytes get into the table.
  EXPECT_EQ(r.pad0 | r.pad1 | r.pad2, 0);
  const ScanResultEntry& r2 = t.get()->entry[1];
  EXPECT_EQ(r2.band, 0);
  EXPECT_EQ(r2.channel, 11);
  EXPECT_EQ(r2.bssid[5], 0x02);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r2.ssid)), "neighbour");
}

TEST(ScanParse, SecurityFromPrivacyBitAndElements) {
  struct Case {
    const char* what;
    uint16_t capability;
    std::vector<uint8_t> ies;
    uint32_t security;
  };
  // Its length byte is truthful, but 5 body bytes are one fewer than kWpaIe has. The element is
  // passed over, and the privacy bit alone makes the row WEP.
  const std::vector<uint8_t> shortWpa = {221, 5, 0x00, 0x50, 0xF2, 0x01, 0x01};
  // Announces 20 body bytes with 2 present. The walk stops there and keeps what it found before,
  // so a WPA element in front of it still counts.
  const std::vector<uint8_t> truncatedRsn = {48, 20, 0x01, 0x00};
  const Case cases[] = {
      {"open", 0x0001, {}, WLAN_SCAN_SEC_OPEN},
      {"open with other elements", 0x0001, cat({kSsidIe, kWmeIe}), WLAN_SCAN_SEC_OPEN},
      {"privacy only", 0x0011, {}, WLAN_SCAN_SEC_WEP},
      {"privacy and a WME vendor element", 0x0011, kWmeIe, WLAN_SCAN_SEC_WEP},
      {"WPA", 0x0011, cat({kSsidIe, kWpaIe}), WLAN_SCAN_SEC_WPA},
      {"WPA behind another vendor element", 0x0011, cat({kWmeIe, kWpaIe}), WLAN_SCAN_SEC_WPA},
      {"RSN", 0x0011, cat({kSsidIe, kRsnIe}), WLAN_SCAN_SEC_WPA2},
      {"RSN without privacy bit", 0x0001, kRsnIe, WLAN_SCAN_SEC_WPA2},
      {"both", 0x0011, cat({kRsnIe, kWmeIe, kWpaIe}), WLAN_SCAN_SEC_WPA_WPA2},
      {"WPA element of 5 bytes is too short", 0x0011, shortWpa, WLAN_SCAN_SEC_WEP},
      {"element running past the rest", 0x0011, cat({kWpaIe, truncatedRsn}), WLAN_SCAN_SEC_WPA},
      {"one byte left", 0x0001, {48}, WLAN_SCAN_SEC_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bss b;
    b.capability = c.capability;
    b.ies = c.ies;
    Table t;
    ASSERT_EQ(parse(reply({record(b)}), t), 0);
    ASSERT_EQ(t.get()->count, 1);
    EXPECT_EQ(t.get()->entry[0].security, c.security);
  }
}

// The limit is the table's total, 100 rows times the number of radios, not a share for each reply.
// With two radios the first reply fits whole, 150 rows, and the second adds 50 until the table is
// full at 200.
TEST(ScanParse, TableNeverHoldsMoreThanHundredRowsARadio) {
  struct Case {
    const char* profile;
    int first, second;  // rows after one and after two replies of 150 records
  };
  const Case cases[] = {
      {"radio_num_2g=1\nradio_num_5g=0\n", 100, 100},
      {"radio_num_2g=1\nradio_num_5g=1\n", 150, 200},
  };
  std::vector<std::vector<uint8_t>> records;
  for (int i = 0; i < 150; ++i) {
    Bss b;
    b.bssid[4] = static_cast<uint8_t>(i >> 8);
    b.bssid[5] = static_cast<uint8_t>(i);
    records.push_back(record(b));
  }
  const auto buf = reply(records);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    // Must stand before the table, whose size is taken from the profile in its constructor.
    ScopedProfile profile(c.profile);
    Table t;
    ASSERT_EQ(parse(buf, t), 0);
    EXPECT_EQ(t.get()->count, c.first);
    EXPECT_EQ(t.get()->entry[99].bssid[5], 99);
    ASSERT_EQ(parse(buf, t), 0);
    EXPECT_EQ(t.get()->count, c.second);
  }
}

TEST(ScanParse, MalformedRepliesEndWithTheRowsReadSoFar) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;  // on a reply of three records
    size_t rows;
  };
  // Address of a field in a record. The step of 128 is the size of a record without elements,
  // which is what this test builds; with elements the records would be longer and the offsets
  // wrong.
  auto at = [](std::vector<uint8_t>& b, size_t record, size_t field) -> uint8_t* {
    return b.data() + sizeof(WlScanResultsHead) + record * 128 + field;
  };
  // Copied bytewise, since a field in the middle of a byte buffer need not be aligned for its
  // type.
  auto put32 = [](uint8_t* p, uint32_t v) { memcpy(p, &v, 4); };
  auto put16 = [](uint8_t* p, uint16_t v) { memcpy(p, &v, 2); };
  // Offset 8 in the head is the count; in a record, 4 is the length, 116 the element offset and
  // 120 the element length. For example, a length of 129 in the third record makes it end at 12 +
  // 256 + 129 = 397, one byte past the 396 of the reply, so the two rows before it stand.
  const Case cases[] = {
      {"as built", [](std::vector<uint8_t>&) {}, 3},
      {"count 0", [&](auto& b) { put32(b.data() + 8, 0); }, 0},
      {"count above the records", [&](auto& b) { put32(b.data() + 8, 1000); }, 3},
      {"length 0", [&](auto& b) { put32(at(b, 1, 4), 0); }, 1},
      {"length below the fixed part", [&](auto& b) { put32(at(b, 1, 4), 120); }, 1},
      {"length past the buffer", [&](auto& b) { put32(at(b, 2, 4), 129); }, 2},
      {"huge length", [&](auto& b) { put32(at(b, 0, 4), 0xFFFFFFF0u); }, 0},
      {"elements past the record", [&](auto& b) { put32(at(b, 1, 120), 1); }, 1},
      {"element offset past the record", [&](auto& b) { put16(at(b, 0, 116), 200); }, 0},
      {"used length shorter than the records", [&](auto& b) { put32(b.data(), 2 * 128 + 10); }, 2},
      {"used length 0", [&](auto& b) { put32(b.data(), 0); }, 0},
      {"cut in the middle of a record", [](auto& b) { b.resize(b.size() - 60); }, 2},
      {"head only", [](auto& b) { b.resize(sizeof(WlScanResultsHead)); }, 0},
      {"shorter than the head", [](auto& b) { b.resize(5); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto buf = reply({record(Bss{}), record(Bss{}), record(Bss{})});
    c.mutate(buf);
    // Exactly the bytes of the reply, so that any read past them is caught.
    std::vector<uint8_t> exact(buf);
    Table t;
    // A damaged reply is no error: the call returns 0 and the row count tells how far it got. Just
    // a null buffer or a null table gives -1.
    EXPECT_EQ(wl_parse_scanresults(exact.data(), exact.size(), t.get()), 0);
    EXPECT_EQ(t.get()->count, c.rows);
  }
  Table t;
  EXPECT_EQ(wl_parse_scanresults(nullptr, 100, t.get()), -1);
  const auto buf = reply({record(Bss{})});
  EXPECT_EQ(wl_parse_scanresults(buf.data(), buf.size(), nullptr), -1);
}

// ---- Against the simulated chipset -----------------------------------------------

using ScanDriver = WlanTest;

TEST_F(ScanDriver, ChannelListInDriverOrderCutAfterWholeChannels) {
  struct Case {
    const char* name;
    const char* country;
    size_t size;
    const char* text;
  };
  // The size includes the terminator. "1,2,3" needs 6 bytes; with 5, the ",3" no longer fits and
  // is left out whole, which gives "1,2". A size of 1 has room for the terminator alone.
  const Case cases[] = {
      {"eth1", "US", 256, "1,2,3,4,5,6,7,8,9,10,11"},
      {"eth1", "DE", 256, "1,2,3,4,5,6,7,8,9,10,11,12,13"},
      {"eth2", "US", 256, "36,40,44,48,52,56,60,64,100,104,108,112,116,120,124,128,132,136,140,149,153,157,161,165"},
      {"eth1", "US", 6, "1,2,3"},
      {"eth1", "US", 5, "1,2"},
      {"eth1", "US", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.country + " " + std::to_string(c.size));
    // Set on every radio, so that a case need not know which unit its interface name belongs to.
    simEdit([&](wlsim::State& s) {
      for (auto& r : s.radio) wlsim::copyText(r.countryCode, sizeof r.countryCode, c.country);
    });
    // Filled with a letter, so that a missing terminator shows up as extra text in the comparison.
    std::vector<char> text(c.size, 'Z');
    ASSERT_EQ(wl_get_chanlist(c.name, text.data(), text.size()), 0);
    EXPECT_EQ(std::string(text.data()), c.text);
  }
  char text[16];
  EXPECT_EQ(wl_get_chanlist("eth9", text, sizeof text), -1);
  // Makes the simulated driver fail this one request, so that the name is good and the read behind
  // it is not.
  simEdit([](wlsim::State& s) { s.failIoctls[0] = WLC_GET_VALID_CHANNELS; });
  EXPECT_EQ(wl_get_chanlist("eth1", text, sizeof text), -1);
}

TEST_F(ScanDriver, ResultsOfAnUnsupportedVersionReadAsNoRecords) {
  simEdit([](wlsim::State& s) {
    wlsim::Radio& r = s.radio[0];
    r.nNeighbours = 2;
    for (uint32_t i = 0; i < 2; ++i) {
      r.nb[i] = wlsim::Neighbour{};
      r.nb[i].bssid[5] = static_cast<uint8_t>(i + 1);
      r.nb[i].chanspec = 0x1001;
    }
    // Marks the scan as already done on this channel, since the test reads results without running
    // a scan.
    r.scanned = 1;
    r.scanChannels[0] = 0x02;  // channel 1
  });
  struct Case {
    int version;
    uint16_t rows;
    bool message;
  };
  // Versions 0, 107 and 108 give both rows without a message. 106 and 110, just outside, give the
  // message and no rows, yet wl_scanresults still returns 0.
  for (const Case c : {Case{0, 2, false}, Case{107, 2, false}, Case{108, 2, false}, Case{110, 0, true},
                       Case{106, 0, true}}) {
    SCOPED_TRACE(c.version);
    simEdit([&](wlsim::State& s) { s.scanVersion = c.version; });
    std::unique_ptr<uint8_t[]> buf;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(wl_scanresults("eth1", &buf), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Sorry, your driver has bss_info_version " + std::to_string(c.version) +
                       " but this program supports only version 109.\n") != std::string::npos,
              c.message)
        << err;
    Table t;
    // The whole buffer length is passed, not the used part, so it is the head that must tell the
    // parser where the records end.
    ASSERT_EQ(wl_parse_scanresults(buf.get(), WL_SCAN_RESULTS_LEN, t.get()), 0);
    EXPECT_EQ(t.get()->count, c.rows);
  }
  std::unique_ptr<uint8_t[]> buf;
  EXPECT_EQ(wl_scanresults("eth9", &buf), -1);
  // After a failure the caller is left without a buffer to parse.
  EXPECT_EQ(buf, nullptr);
}

// ---- Radio status ----------------------------------------------------------------

TEST_F(ScanDriver, StatusOfTheLiveRadio) {
  struct Case {
    const char* what;
    const char* name;
    const char* chanspec;
    bool radioUp, bssUp;
    WlanRadioStatus want;  // rate not compared
  };
  // The wanted values are up, channel, frequency and width. The channel is the primary one, also
  // in wide channels, and the frequency is its centre: 2407 + 5 * 6 = 2437, or 5000 + 5 * 36 =
  // 5180. The width codes are 2 for 20 MHz, 3 for 40 and 5 for 80. Without a BSS up, channel and
  // frequency are 0 but the width is still reported.
  const Case cases[] = {
      {"channel 6", "eth1", "6", true, true, {1, 6, 2437, 2, 0}},
      {"channel 11, 40 MHz", "eth1", "11u", true, true, {1, 11, 2462, 3, 0}},
      {"channel 36/80", "eth2", "36/80", true, true, {1, 36, 5180, 5, 0}},
      {"channel 44/80", "eth2", "44/80", true, true, {1, 44, 5220, 5, 0}},
      {"channel 149, 40 MHz", "eth2", "149l", true, true, {1, 149, 5745, 3, 0}},
      {"no BSS up", "eth2", "36/80", true, false, {1, 0, 0, 5, 0}},
      {"radio down", "eth1", "6", false, false, {0, 0, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    simEdit([&](wlsim::State& s) {
      int unit, vap;
      ASSERT_TRUE(wlsim::findIf(s, c.name, unit, vap));
      wlsim::Radio& r = s.radio[unit];
      r.chanspec = wlsim::chanspecFromText(c.chanspec, r.band);
      r.up = c.radioUp;
      r.vap[0].up = c.bssUp;
      // A fixed rate makes the reply predictable; it has to come back unchanged.
      r.rateOverride = 1080;
    });
    WlanRadioStatus st;
    // The pattern shows up a field that the call leaves unwritten, above all where the wanted
    // value is 0.
    memset(&st, 0xAB, sizeof st);
    ASSERT_EQ(adWlanRadioGetStatus(c.name, &st), 0);
    EXPECT_EQ(st.up, c.want.up);
    EXPECT_EQ(st.channel, c.want.channel);
    EXPECT_EQ(st.frequency, c.want.frequency);
    EXPECT_EQ(st.width, c.want.width);
    if (c.radioUp) {
      EXPECT_EQ(st.rate, 1080u);
    }
  }
}

TEST_F(ScanDriver, StatusFailsOnEveryDriverReadThatFails) {
  WlanRadioStatus st{};
  // The same slot is overwritten in each round, so one request fails at a time and each has to be
  // enough to fail the status.
  for (int cmd : {WLC_GET_UP, WLC_GET_RATE, WLC_GET_VAR, WLC_GET_INSTANCE}) {
    SCOPED_TRACE(cmd);
    simEdit([&](wlsim::State& s) { s.failIoctls[0] = cmd; });
    EXPECT_EQ(adWlanRadioGetStatus("eth1", &st), -1);
  }
  // Cleared first, so that the next failure comes from the unknown name alone.
  simEdit([](wlsim::State& s) { s.failIoctls[0] = 0; });
  EXPECT_EQ(adWlanRadioGetStatus("eth9", &st), -1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(adWlanRadioGetStatus("eth1", nullptr), -1);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(ScanDriver, ScanRefusesUnknownRadiosAndMissingTables) {
  Table t;
  EXPECT_NE(adWlanRadioScan("eth9", t.get()), 0);
  EXPECT_EQ(adWlanRadioScan("eth1", nullptr), -1);
  // Neither refused scan has touched the table.
  EXPECT_EQ(t.get()->count, 0);
}

}  // namespace
