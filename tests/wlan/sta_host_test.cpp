// Station rows, station counts and the driver's address lists, read from the
// simulated chipset (the host part: no commands).
#include "tests/wlan/vap_fixture.h"

namespace {

using namespace vaptest;

class Stations : public VapTest {
 protected:
  // The keys map each VAP name to an interface name. The VAP wl0.2 gets no key here, and the
  // failure table further down relies on that: its station list read has to end in -1.
  void SetUp() override {
    VapTest::SetUp();
    // What the chipset's own tool writes at every radio start.
    nvSet("wl0_ifname", "eth1");
    nvSet("wl1_ifname", "eth2");
    nvSet("wl0.1_ifname", "wl0.1");
    nvSet("wl1.1_ifname", "wl1.1");
  }
  // The size of this vector is the limit handed to adWlanStationListGet, which fills rows from
  // index 0 and puts the number filled in count_. Both persist between calls within one test, so a
  // stale value can look like a result.
  std::vector<MssidStaRecord> rows_ = std::vector<MssidStaRecord>(ADWLAN_ASSOC_MAX);
  uint32_t count_ = 0;
};

TEST_F(Stations, RowsTakeAveragesDefaultsAndCounters) {
  struct Case {
    const char* what;
    const char* vap;
    int unit, index;
    std::array<int8_t, 4> rssi, noise;
    uint32_t txRate;
    int8_t wantRssi, wantNoise, wantSnr;
    uint32_t wantTxRate;
  };
  // A chain value of 0 means no reading and is left out of the average: -60 and -62 give -61, not
  // -30. Division drops the fraction toward zero, so -61 and -62 sum to -123 and give -61. The SNR
  // is the averaged signal minus the averaged noise, as in -61 - (-91) = 30; the pair -1 and -128
  // gives 127, the largest int8_t. A rate of 0xFFFFFFFF is replaced by 1000 on unit 0 and by 6000
  // on unit 1.
  const Case cases[] = {
      {"two chains", "wl0.1", 0, 1, {-60, -62, 0, 0}, {-90, 0, 0, 0}, 144000, -61, -90, 29, 144000},
      {"average toward zero", "wl0.1", 0, 1, {-61, -62, 0, 0}, {-91, -92, 0, 0}, 144000, -61, -91, 30, 144000},
      {"no chain values", "wl0.1", 0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 144000, 0, 0, 0, 144000},
      {"four chains", "eth1", 0, 0, {-40, -41, -42, -44}, {-95, -95, -96, -96}, 6500, -41, -95, 54, 6500},
      {"snr wraps to 8 bits", "eth1", 0, 0, {-1, 0, 0, 0}, {-128, 0, 0, 0}, 6500, -1, -128, 127, 6500},
      {"no rate, 2.4 GHz", "wl0.1", 0, 1, {-50, 0, 0, 0}, {-90, 0, 0, 0}, 0xFFFFFFFF, -50, -90, 40, 1000},
      {"no rate, 5 GHz", "wl1.1", 1, 1, {-50, 0, 0, 0}, {-90, 0, 0, 0}, 0xFFFFFFFF, -50, -90, 40, 6000},
      {"no rate, 5 GHz radio", "eth2", 1, 0, {-50, 0, 0, 0}, {-90, 0, 0, 0}, 0xFFFFFFFF, -50, -90, 40, 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wlsim::Station a = station("00:11:22:33:44:55", c.rssi, c.noise);
    a.txRate = c.txRate;
    // The second station shows that rows keep the driver's order and that the values checked in
    // row 0 belong to the first address.
    associate(c.unit, c.index, {a, station("00:11:22:33:44:66")});
    rows_[0].radioID = 0x20;  // the SSID module's fields stay as they are
    snprintf(rows_[0].essid, sizeof rows_[0].essid, "guest");
    rows_[0].ipAddr = 0x0A000001;
    ASSERT_EQ(adWlanStationListGet(c.vap, &count_, rows_), 0);
    ASSERT_EQ(count_, 2u);
    const MssidStaRecord& r = rows_[0];
    EXPECT_EQ(r.rssi, c.wantRssi);
    EXPECT_EQ(r.noise, c.wantNoise);
    EXPECT_EQ(r.snr, c.wantSnr);
    EXPECT_EQ(r.txRate, c.wantTxRate);
    EXPECT_EQ(r.rxRate, 72000u);
    EXPECT_EQ(r.txPackets, 1000u);
    EXPECT_EQ(r.rxPackets, 2000u);
    // Both byte totals are above 4294967295, so a counter cut to 32 bits anywhere on the way would
    // fail here.
    EXPECT_EQ(r.txBytes, 5000000000ull);
    EXPECT_EQ(r.rxBytes, 8000000300ull);
    // The check is a range because the exact number of seconds is not what matters here.
    EXPECT_GE(r.assocSeconds, 100u);
    EXPECT_LT(r.assocSeconds, 1000u);
    EXPECT_STREQ(r.ifname, c.unit == 0 ? (c.index ? "wl0.1" : "eth1") : (c.index ? "wl1.1" : "eth2"));
    // Eighteen bytes hold six pairs of hex digits, five colons and the terminator.
    char text[18];
    EXPECT_STREQ(ether2str(r.mac, text, 0), "00:11:22:33:44:55");
    EXPECT_STREQ(ether2str(rows_[1].mac, text, 0), "00:11:22:33:44:66");
    EXPECT_EQ(r.radioID, 0x20u);
    EXPECT_STREQ(r.essid, "guest");
    EXPECT_EQ(r.ipAddr, 0x0A000001u);
    associate(c.unit, c.index, {});
  }
}

TEST_F(Stations, EmptyAndFailingReads) {
  associate(0, 1, {});
  // With 99 stored first, the 0 below proves that the call writes the count for an empty list and
  // does not just leave it alone.
  count_ = 99;
  EXPECT_EQ(adWlanStationListGet("wl0.1", &count_, rows_), 0);
  EXPECT_EQ(count_, 0u);
  EXPECT_EQ(adWlanBssClientNumGet("wl0.1"), 0);
  EXPECT_EQ(adWlanStationListGet("wl0.1", nullptr, rows_), -1);

  // Two stations make a working count 2, which the loop below can tell from the 0 of a failed
  // count.
  associate(0, 1, {station("00:11:22:33:44:55"), station("00:11:22:33:44:66")});
  EXPECT_EQ(adWlanBssClientNumGet("wl0.1"), 2);
  struct Case {
    const char* what;
    const char* vap;
    std::vector<int32_t> failing;  // driver requests that fail
    const char* message;
    bool countFails;  // the station count fails too (it reads no band nor records)
  };
  // Only the list function needs the band and the station records, so the count still gives 2 when
  // either of those reads fails. A bad name, a missing interface key or a failing address list
  // stops both functions.
  const Case cases[] = {
      {"bad name", "ath0", {}, "wrong vap name: -1", true},
      {"bad unit", "eth3", {}, "wrong wl unit: 3", true},
      {"no interface key", "wl0.2", {}, "failed to get band ret = -1", true},
      {"band", "wl0.1", {WLC_GET_BAND}, "failed to get band ret = -1", false},
      {"station list", "wl0.1", {WLC_GET_ASSOCLIST}, "get mac list failed: ret = -1", true},
      {"station record", "wl0.1", {WLC_GET_VAR}, "get station info error: ret = -1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The simulated driver keeps its failing requests from one case to the next, so they are
    // zeroed before this case's are copied to the front.
    simEdit([&](wlsim::State& s) {
      memset(s.failIoctls, 0, sizeof s.failIoctls);
      std::copy(c.failing.begin(), c.failing.end(), s.failIoctls);
    });
    int ret = 0;
    const std::string out = printedBy([&] { ret = adWlanStationListGet(c.vap, &count_, rows_); });
    EXPECT_EQ(ret, -1);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // Every failure of the count is 0.
    EXPECT_EQ(adWlanBssClientNumGet(c.vap), c.countFails ? 0 : 2);
  }
}

TEST_F(Stations, DriverCountsNeverPassTheBuffer) {
  std::vector<wlsim::Station> full;
  for (int i = 0; i < ADWLAN_ASSOC_MAX; ++i) {
    char text[18];
    // The index is split over the last two bytes to keep the addresses distinct: station 127
    // becomes 02:00:00:00:00:7f.
    snprintf(text, sizeof text, "02:00:00:00:%02x:%02x", i / 256, i % 256);
    full.push_back(station(text));
  }
  associate(0, 1, full);
  simEdit([](wlsim::State& s) {
    wlsim::Vap& v = s.radio[0].vap[1];
    // The address list is filled to its end as well, so one test covers the limits of both the
    // station buffer and the restriction buffer.
    v.nMac = wlsim::kMaxMacList;
    for (uint32_t i = 0; i < v.nMac; ++i) {
      const uint8_t m[6] = {0x02, 0x01, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
      memcpy(v.maclist[i], m, 6);
    }
    s.overCount = 1000;  // the driver claims more than the buffers hold
  });
  EXPECT_EQ(adWlanBssClientNumGet("wl0.1"), ADWLAN_ASSOC_MAX);
  ASSERT_EQ(adWlanStationListGet("wl0.1", &count_, rows_), 0);
  EXPECT_EQ(count_, static_cast<uint32_t>(ADWLAN_ASSOC_MAX));
  char text[18];
  EXPECT_STREQ(ether2str(rows_[127].mac, text, 0), "02:00:00:00:00:7f");

  // A table with less room gets only as many rows.
  std::vector<MssidStaRecord> small(3);
  // The limit is the vector's size, not ADWLAN_ASSOC_MAX: three rows of room give a count of 3 and
  // a return of 0, not an error.
  ASSERT_EQ(adWlanStationListGet("wl0.1", &count_, small), 0);
  EXPECT_EQ(count_, 3u);

  const auto list = adWlanMacRestrictListGet("wl0.1");
  ASSERT_NE(list, nullptr);
  uint32_t n = 0;
  // The returned buffer is raw bytes that begin with a 32-bit count; memcpy reads it without
  // assuming alignment.
  memcpy(&n, list.get(), 4);
  EXPECT_EQ(n, static_cast<uint32_t>(ADWLAN_MACLIST_MAX));
  simEdit([](wlsim::State& s) { s.overCount = 0; });
}

TEST_F(Stations, RestrictionListAndModeReads) {
  simEdit([](wlsim::State& s) {
    wlsim::Vap& v = s.radio[1].vap[2];
    v.macmode = 2;
    v.nMac = 2;
    str2ether("00:aa:bb:cc:dd:01", v.maclist[0]);
    str2ether("00:aa:bb:cc:dd:02", v.maclist[1]);
  });
  EXPECT_EQ(adWlanMacRestrictModeGet("wl1.2"), 2);
  // Index 12 is refused by the read, so the mode comes back as -1, which differs from the real
  // modes 0, 1 and 2.
  EXPECT_EQ(adWlanMacRestrictModeGet("wl1.12"), -1);
  const auto list = adWlanMacRestrictListGet("wl1.2");
  ASSERT_NE(list, nullptr);
  uint32_t n = 0;
  memcpy(&n, list.get(), 4);
  ASSERT_EQ(n, 2u);
  char text[18];
  // Addresses follow the 4-byte count and take 6 bytes each, so the second one starts at 4 + 6 =
  // 10.
  EXPECT_STREQ(ether2str(list.get() + 10, text, 0), "00:aa:bb:cc:dd:02");
  const std::string out = printedBy([] { EXPECT_EQ(adWlanMacRestrictListGet("wl1.12"), nullptr); });
  EXPECT_NE(out.find("get mac list failed: ret = -1"), std::string::npos) << out;
}

TEST_F(Stations, RefusedBeforeAnyCommand) {
  struct Case {
    const char* what;
    std::function<int()> call;
    const char* message;
  };
  // An address has to parse as six bytes before it goes into a command, so both the five-byte one
  // and the text "-i eth1" are refused. The wl0.12 cases have a well-formed name and fail at the
  // driver instead, each with its own message.
  const Case cases[] = {
      {"kick, no name", [] { return adWlanBssKickClient(nullptr, "00:11:22:33:44:55"); },
       "(NULL != name && NULL != macstr) failed: Invalid param\n\n"},
      {"kick, no address", [] { return adWlanBssKickClient("wl0.1", nullptr); }, "[ASSERT]adWlanBssKickClient("},
      {"kick, bad name", [] { return adWlanBssKickClient("ath0", "00:11:22:33:44:55"); }, "wrong vap name: ath0"},
      {"kick, bad address", [] { return adWlanBssKickClient("wl0.1", "00:11:22:33:44"); }, "wrong mac address"},
      {"add, bad address", [] { return adWlanMacRestrictMacSet("wl0.1", "-i eth1"); }, "wrong mac address"},
      {"mode, no station list", [] { return adWlanMacRestrictModeSet("wl0.12", 1); }, "get assoc list failed: ret = -1"},
      {"list, not taken", [] { return adWlanMacRestrictListSet("wl0.12", {}); }, "set mac list failed: ret = -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int ret = 0;
    const std::string out = printedBy([&] { ret = c.call(); });
    EXPECT_EQ(ret, -1);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // The device's command runner was never reached (it complains outside the device).
    EXPECT_EQ(out.find("device"), std::string::npos) << out;
  }
}

}  // namespace
