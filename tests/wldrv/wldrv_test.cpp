// Driver requests of the simulated chipset: names, integer replies and the byte
// layouts the adapter reads at fixed offsets.
#include <vector>

#include "tests/wldrv/wlsim_fixture.h"

namespace {

// The unit is the plain number in the name and sub is what follows the dot, or -1 without one. So
// eth1 gives 1 here, although the driver calls that radio unit 0.
TEST(IfnameUnit, SplitsNames) {
  struct Case {
    const char* name;
    int rc, unit, sub;
  } cases[] = {
      {"wl0.3", 0, 0, 3}, {"wl1.15", 0, 1, 15}, {"eth1", 0, 1, -1}, {"eth2", 0, 2, -1},
      {"wl1", 0, 1, -1},  {"eth", -1, 0, 0},    {"wl0.", -1, 0, 0}, {"wl0.x", -1, 0, 0},
      {"wl.1", -1, 0, 0}, {"", -1, 0, 0},       {"eth99999", -1, 0, 0},
  };
  for (const Case& c : cases) {
    // Both start at 77, which no row expects, so a success that forgets to set one of them is
    // caught. After a failure their contents are not checked.
    int unit = 77, sub = 77;
    EXPECT_EQ(get_ifname_unit(c.name, &unit, &sub), c.rc) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(unit, c.unit) << c.name;
      EXPECT_EQ(sub, c.sub) << c.name;
    }
  }
  int u, s;
  // A null name or a null place for the unit gives -1 rather than a crash.
  EXPECT_EQ(get_ifname_unit(nullptr, &u, &s), -1);
  EXPECT_EQ(get_ifname_unit("eth1", nullptr, &s), -1);
}

// Uses no fixture on purpose: without the two variables there is no chipset state, so the probe
// must return nonzero and a request a negative value.
TEST(NoDevice, RefusesWithoutAStateFolder) {
  unsetenv("AP_WLSIM_DIR");
  unsetenv("AP_DEVICE");
  int v = 0;
  EXPECT_NE(wl_probe("eth1"), 0);
  EXPECT_LT(wl_ioctl("eth1", WLC_GET_INSTANCE, &v, 4), 0);
}

using Driver = WlsimTest;

// Each radio has VAPs 1 to 7, so wl0.0 and wl0.8 fall just outside. "wl0" is the nvram prefix of a
// radio, not an interface, and is refused as well.
TEST_F(Driver, ProbeKnowsRadiosAndVaps) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"eth1", true},  {"eth2", true},  {"wl0.1", true},  {"wl1.7", true}, {"wl0.8", false},
               {"wl0.0", false}, {"eth3", false}, {"wl2.1", false}, {"wl0", false},  {"br0", false}};
  for (const Case& c : cases) EXPECT_EQ(wl_probe(c.name) == 0, c.ok) << c.name;
  EXPECT_NE(wl_probe(nullptr), 0);
}

TEST_F(Driver, UnitAndBandFollowTheRadios) {
  int v = -1;
  struct Case {
    const char* name;
    int unit, band;
  } cases[] = {{"eth1", 0, WLC_BAND_2G}, {"eth2", 1, WLC_BAND_5G}, {"wl1.3", 1, WLC_BAND_5G}};
  // A VAP answers with the unit and band of the radio it belongs to, so wl1.3 gives the same as
  // eth2.
  for (const Case& c : cases) {
    ASSERT_EQ(wl_ioctl(c.name, WLC_GET_INSTANCE, &v, 4), 0);
    EXPECT_EQ(v, c.unit) << c.name;
    ASSERT_EQ(wl_ioctl(c.name, WLC_GET_BAND, &v, 4), 0);
    EXPECT_EQ(v, c.band) << c.name;
  }
  EXPECT_LT(wl_ioctl("eth1", WLC_GET_BAND, &v, 3), 0) << "a reply that does not fit";
  EXPECT_LT(wl_ioctl("eth1", 9999, &v, 4), 0) << "an unknown request";

  // The band-swapped board: units stay with the interface names.
  ASSERT_EQ(tool({"radios", "5,2"}), 0);
  // The first band in the list goes to eth1 and the second to eth2, so the bands change places
  // while eth2 keeps unit 1.
  ASSERT_EQ(wl_ioctl("eth1", WLC_GET_BAND, &v, 4), 0);
  EXPECT_EQ(v, WLC_BAND_5G);
  ASSERT_EQ(wl_ioctl("eth2", WLC_GET_BAND, &v, 4), 0);
  EXPECT_EQ(v, WLC_BAND_2G);
  ASSERT_EQ(wl_ioctl("eth2", WLC_GET_INSTANCE, &v, 4), 0);
  EXPECT_EQ(v, 1);

  // One radio only.
  ASSERT_EQ(tool({"radios", "5"}), 0);
  // The single radio takes the name eth1; eth2 disappears together with its VAPs.
  EXPECT_EQ(wl_probe("eth1"), 0);
  EXPECT_NE(wl_probe("eth2"), 0);
  EXPECT_NE(wl_probe("wl1.1"), 0);
  EXPECT_LT(wl_ioctl("eth2", WLC_GET_BAND, &v, 4), 0);
  // An unknown band and an empty list are both refused.
  EXPECT_NE(tool({"radios", "3"}), 0);
  EXPECT_NE(tool({"radios", ""}), 0);
}

TEST_F(Driver, InjectedFaultFailsTheRequest) {
  int v = 0;
  // Faults are chosen by request number. The two listed here hit the band and up requests, while
  // the instance request, not in the list, must go on working.
  ASSERT_EQ(tool({"fault", "ioctl=141,162"}), 0);
  EXPECT_LT(wl_ioctl("eth1", WLC_GET_BAND, &v, 4), 0);
  EXPECT_LT(wl_ioctl("eth1", WLC_GET_UP, &v, 4), 0);
  EXPECT_EQ(wl_ioctl("eth1", WLC_GET_INSTANCE, &v, 4), 0);
  ASSERT_EQ(tool({"fault", "clear"}), 0);
  EXPECT_EQ(wl_ioctl("eth1", WLC_GET_BAND, &v, 4), 0);
  EXPECT_NE(tool({"fault", "ioctl=x"}), 0);
}

TEST_F(Driver, RadioStatusRequests) {
  // Both start at -1, so the zeros expected below must have been written by the driver.
  int up = -1, rate = -1;
  ASSERT_EQ(wl_ioctl("eth2", WLC_GET_UP, &up, 4), 0);
  EXPECT_EQ(up, 0);
  ASSERT_EQ(wl_ioctl("eth2", WLC_GET_RATE, &rate, 4), 0);
  EXPECT_EQ(rate, 0) << "no rate while down";
  ASSERT_EQ(wl({"-i", "eth2", "up"}), 0);
  ASSERT_EQ(wl_ioctl("eth2", WLC_GET_UP, &up, 4), 0);
  EXPECT_EQ(up, 1);
  ASSERT_EQ(wl_ioctl("eth2", WLC_GET_RATE, &rate, 4), 0);
  EXPECT_GT(rate, 0);

  uint8_t buf[100] = {};
  ASSERT_EQ(wl_iovar_get("eth2", "up_bss", buf, sizeof buf), 0);
  // Bringing the radio up starts no BSS by itself; the count rises to 1 only after the VAP's own
  // command below.
  EXPECT_EQ(at<int32_t>(buf, 0), 0);
  ASSERT_EQ(wl({"-i", "wl1.2", "bss", "up"}), 0);
  ASSERT_EQ(wl_iovar_get("eth2", "up_bss", buf, sizeof buf), 0);
  EXPECT_EQ(at<int32_t>(buf, 0), 1);
  ASSERT_EQ(wl_iovar_get("wl1.2", "bss", buf, sizeof buf), 0);
  EXPECT_EQ(at<int32_t>(buf, 0), 1);
  ASSERT_EQ(wl_iovar_get("wl1.3", "bss", buf, sizeof buf), 0);
  // The command named wl1.2, so its neighbour on the same radio stays down.
  EXPECT_EQ(at<int32_t>(buf, 0), 0);
  ASSERT_EQ(wl_iovar_get("eth2", "devpath", buf, sizeof buf), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "pci/2/1/");
  ASSERT_EQ(wl_iovar_get("eth2", "cap", buf, sizeof buf), 0);
  // Eight BSSs are the radio's own plus the seven VAPs the probe accepts.
  EXPECT_NE(std::string(reinterpret_cast<char*>(buf)).find("mbss8"), std::string::npos);

  EXPECT_LT(wl_iovar_get("eth2", "no_such_var", buf, sizeof buf), 0);
  // "pci/2/1/" needs nine bytes with its NUL, so five are too few, and the driver fails rather
  // than cut the text short.
  EXPECT_LT(wl_iovar_get("eth2", "devpath", buf, 5), 0) << "reply longer than the buffer";
  // The variable name is read from the buffer itself. Filled with 'x' to the end it has no
  // terminator, and the driver must refuse it instead of reading on.
  memset(buf, 'x', sizeof buf);
  EXPECT_LT(wl_ioctl("eth2", WLC_GET_VAR, buf, sizeof buf), 0) << "a name without its NUL";
}

TEST_F(Driver, CountryReplyLayout) {
  // Sets the country in use to US, which the reply then reports beside the different code and
  // revision the driver works with.
  ASSERT_EQ(tool({"set", "eth1", "country_in_use=US"}), 0);
  uint8_t buf[12];
  // The reply is twelve bytes: a NUL-terminated code at 0, the revision as a 32-bit integer at 4
  // and the country in use at 8. Eleven bytes are therefore refused below.
  ASSERT_EQ(wl_iovar_get("eth1", "country", buf, sizeof buf), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "Q2");
  EXPECT_EQ(at<int32_t>(buf, 4), 79);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 8)), "US");
  uint8_t small[11];
  EXPECT_LT(wl_iovar_get("eth1", "country", small, sizeof small), 0);
}

TEST_F(Driver, TransmitPowerIsRecorded) {
  // The request is the name with its NUL, 8 + 1 = 9 bytes, followed directly by a 4-byte value at
  // offset 9, 13 bytes in all. A length of 12 cuts off the value's last byte.
  uint8_t req[13] = "qtxpower";
  int32_t value = 6;
  memcpy(req + 9, &value, 4);
  ASSERT_EQ(wl_ioctl("eth1", WLC_SET_VAR, req, sizeof req), 0);
  uint8_t buf[16];
  ASSERT_EQ(wl_iovar_get("eth1", "qtxpower", buf, sizeof buf), 0);
  EXPECT_EQ(at<int32_t>(buf, 0), 6);
  EXPECT_LT(wl_ioctl("eth1", WLC_SET_VAR, req, 12), 0) << "value cut short";
  uint8_t other[13] = "txpwr";
  EXPECT_LT(wl_ioctl("eth1", WLC_SET_VAR, other, sizeof other), 0);
  EXPECT_NE(log().find("set qtxpower 6"), std::string::npos);
}

TEST_F(Driver, ChannelListFollowsBandAndCountry) {
  // Room for a 4-byte count and 64 channels of 4 bytes each: 4 + 64 * 4 = 260.
  uint8_t buf[260] = {};
  uint32_t cap = 64;
  memcpy(buf, &cap, 4);
  ASSERT_EQ(wl_ioctl("eth1", WLC_GET_VALID_CHANNELS, buf, sizeof buf), 0);
  ASSERT_EQ(at<uint32_t>(buf, 0), 11u) << "Q2 stops at channel 11";
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(at<uint32_t>(buf, 4 + i * 4), i + 1);
  // The first word is the capacity going in and the number of channels coming out, so it must be
  // set again before each call.
  memcpy(buf, &cap, 4);
  ASSERT_EQ(wl_ioctl("eth2", WLC_GET_VALID_CHANNELS, buf, sizeof buf), 0);
  EXPECT_EQ(at<uint32_t>(buf, 4), 36u);
  cap = 4;
  memcpy(buf, &cap, 4);
  // Eleven channels do not fit a capacity of 4. The request fails instead of returning a shortened
  // list, even though the buffer itself is large enough.
  EXPECT_LT(wl_ioctl("eth1", WLC_GET_VALID_CHANNELS, buf, sizeof buf), 0) << "capacity too small";
}

TEST_F(Driver, ScanRecordLayoutByteByByte) {
  // A 5 GHz WPA2 neighbour on 36/80 with an RSN element.
  ASSERT_EQ(tool({"nb", "add", "eth2", "00:11:22:33:44:55", "ssid=office", "chanspec=36/80", "rssi=-61",
                  "noise=-95", "beacon=102", "cap=0x11", "ie=30140100000fac040100000fac040100000fac020000"}),
            0);
  // This neighbour is outside the channels scanned below and must be missing from the results,
  // which shows that the channel list is honoured.
  ASSERT_EQ(tool({"nb", "add", "eth2", "00:11:22:33:44:66", "chanspec=149"}), 0);
  std::vector<uint8_t> buf(130048);
  uint32_t len = 130048;
  memcpy(buf.data(), &len, 4);
  ASSERT_EQ(wl_ioctl("eth2", WLC_SCAN_RESULTS, buf.data(), static_cast<int>(buf.size())), 0);
  EXPECT_EQ(at<uint32_t>(buf.data(), 8), 0u) << "no records before a scan";
  EXPECT_EQ(at<uint32_t>(buf.data(), 0), 0u);

  ASSERT_EQ(wl({"-i", "eth2", "scan", "-a", "100", "-c", "36,40,44,48"}), 0);
  memcpy(buf.data(), &len, 4);
  ASSERT_EQ(wl_ioctl("eth2", WLC_SCAN_RESULTS, buf.data(), static_cast<int>(buf.size())), 0);
  const uint8_t* h = buf.data();
  // The header is 12 bytes: record bytes at 0, version at 4 and count at 8, with the records after
  // it. The total leaves the header out, so with one record it equals that record's own length.
  EXPECT_EQ(at<uint32_t>(h, 4), 109u);
  ASSERT_EQ(at<uint32_t>(h, 8), 1u) << "channel 149 was not scanned";
  const uint8_t* r = h + 12;
  uint32_t recLen = at<uint32_t>(r, 4);
  EXPECT_EQ(at<uint32_t>(h, 0), recLen);
  EXPECT_EQ(at<uint32_t>(r, 0), 109u);
  const uint8_t bssid[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(memcmp(r + 8, bssid, 6), 0);
  EXPECT_EQ(at<uint16_t>(r, 14), 102);
  EXPECT_EQ(at<uint16_t>(r, 16), 0x11);
  // The SSID has its length at 18 and its bytes from 19, so it is compared by length and not as a
  // terminated string.
  EXPECT_EQ(r[18], 6);
  EXPECT_EQ(memcmp(r + 19, "office", 6), 0);
  EXPECT_EQ(at<uint16_t>(r, 72), 0xE02A) << "36/80: centre 42, sideband 0, 80 MHz, 5 GHz";
  // Signal is a signed 16-bit value but noise a single signed byte; read unsigned, -95 would come
  // out as 161.
  EXPECT_EQ(at<int16_t>(r, 78), -61);
  EXPECT_EQ(static_cast<int8_t>(r[80]), -95);
  // The offset of the information elements counts from the start of the record, not of the buffer.
  // The length of 22 is the two header bytes 0x30 and 0x14 plus 20 bytes of content.
  uint16_t ieOff = at<uint16_t>(r, 116);
  uint32_t ieLen = at<uint32_t>(r, 120);
  EXPECT_EQ(ieLen, 22u);
  // Has to hold before the bytes at ieOff are read, or a bad offset would lead outside the record.
  ASSERT_LE(ieOff + ieLen, recLen);
  EXPECT_EQ(r[ieOff], 48) << "RSN element";
  EXPECT_EQ(r[ieOff + 1], 20);

  // A driver of another record version.
  ASSERT_EQ(tool({"fault", "scan_version=110"}), 0);
  memcpy(buf.data(), &len, 4);
  ASSERT_EQ(wl_ioctl("eth2", WLC_SCAN_RESULTS, buf.data(), static_cast<int>(buf.size())), 0);
  // The request still succeeds with another version, so a reader has to check this field before
  // relying on the offsets.
  EXPECT_EQ(at<uint32_t>(h, 4), 110u);
  // Eleven bytes cannot hold even the 12-byte header.
  EXPECT_LT(wl_ioctl("eth2", WLC_SCAN_RESULTS, buf.data(), 11), 0);
}

TEST_F(Driver, ScanResultsFillTheBufferAndNoMore) {
  // 510 hex digits make 255 bytes: the id 0xdd, the length 0xfd = 253 and 253 bytes of zeros, the
  // longest such element used here.
  std::string ie(2 * 255, '0');
  ie[0] = 'd', ie[1] = 'd', ie[2] = 'f', ie[3] = 'd';  // vendor element of 253 bytes
  ASSERT_EQ(tool({"nb", "fill", "eth1", "256", "ie=" + ie}), 0);
  EXPECT_NE(tool({"nb", "fill", "eth1", "1"}), 0) << "the table is full";
  ASSERT_EQ(wl({"-i", "eth1", "scan"}), 0);
  std::vector<uint8_t> buf(130048);
  // The first word is still 0 here, so the length passed with the call is what bounds the reply.
  ASSERT_EQ(wl_ioctl("eth1", WLC_SCAN_RESULTS, buf.data(), static_cast<int>(buf.size())), 0);
  uint32_t count = at<uint32_t>(buf.data(), 8), used = at<uint32_t>(buf.data(), 0);
  EXPECT_GT(count, 100u) << "more than one radio's table";
  EXPECT_LE(used + 12, buf.size());
  // Walk the records as the adapter does.
  size_t off = 12;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t l = at<uint32_t>(buf.data(), off + 4);
    // The walk steps by each record's own length. A length below the 128 fixed bytes would lead
    // into the middle of a record, so the test stops there.
    ASSERT_GE(l, 128u);
    off += l;
  }
  // The steps must end exactly where the header's total says, which proves that the lengths and
  // the total agree.
  EXPECT_EQ(off, used + 12);

  // The fixed 128 bytes and the 255-byte element come to 383, so 384 per record leaves room for
  // exactly two. Here a short buffer is no error: the driver returns the whole records that fit.
  std::vector<uint8_t> small(12 + 2 * 384);
  ASSERT_EQ(wl_ioctl("eth1", WLC_SCAN_RESULTS, small.data(), static_cast<int>(small.size())), 0);
  EXPECT_EQ(at<uint32_t>(small.data(), 8), 2u);
}

TEST_F(Driver, StationInfoLayoutByteByByte) {
  // The station joins wl0.1, so that BSS is brought up first.
  bssUp("wl0.1");
  ASSERT_EQ(tool({"sta", "add", "wl0.1", "02:aa:bb:cc:dd:01", "rssi=-60,-62,0,0", "noise=-90,-91,-92,0",
                  "tx_rate=0xFFFFFFFF", "rx_rate=54000", "tx_pkts=1001", "rx_pkts=2002",
                  "tx_bytes=5000000000", "rx_bytes=1,2,3,4", "secs=30"}),
            0);
  std::vector<uint8_t> buf(8192);
  // The request is the name with its NUL, nine bytes, followed by the six address bytes at offset
  // 9. The reply then overwrites it in the same buffer, with the address at 16.
  memcpy(buf.data(), "sta_info", 9);
  const uint8_t mac[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
  memcpy(buf.data() + 9, mac, 6);
  ASSERT_EQ(wl_ioctl("wl0.1", WLC_GET_VAR, buf.data(), static_cast<int>(buf.size())), 0);
  const uint8_t* p = buf.data();
  EXPECT_EQ(memcmp(p + 16, mac, 6), 0);
  // Checked as a range because the connection time may advance while the test runs.
  EXPECT_GE(at<uint32_t>(p, 44), 30u);
  EXPECT_LE(at<uint32_t>(p, 44), 40u);
  EXPECT_EQ(at<uint32_t>(p, 68), 0xFFFFFFFFu);
  EXPECT_EQ(at<uint32_t>(p, 72), 54000u);
  EXPECT_EQ(at<uint32_t>(p, 84), 1001u);
  EXPECT_EQ(at<uint32_t>(p, 88), 2002u);
  // 5000000000 is more than 32 bits can hold (4294967295), so a counter cut to 32 bits would fail
  // here.
  EXPECT_EQ(at<uint64_t>(p, 96), 5000000000ull);
  const int8_t rssi[4] = {-60, -62, 0, 0}, nf[4] = {-90, -91, -92, 0};
  EXPECT_EQ(memcmp(p + 144, rssi, 4), 0);
  EXPECT_EQ(memcmp(p + 148, nf, 4), 0);
  // The four numbers given as rx_bytes lie 16 bytes apart, at 296, 312, 328 and 344; distinct
  // values reveal a swapped or shifted one.
  EXPECT_EQ(at<uint64_t>(p, 296), 1u);
  EXPECT_EQ(at<uint64_t>(p, 312), 2u);
  EXPECT_EQ(at<uint64_t>(p, 328), 3u);
  EXPECT_EQ(at<uint64_t>(p, 344), 4u);

  // Not associated here, or a request cut short.
  memcpy(buf.data(), "sta_info", 9);
  // The reply overwrote the request, so name and address are written again before the failing
  // calls.
  memcpy(buf.data() + 9, mac, 6);
  EXPECT_LT(wl_ioctl("wl0.2", WLC_GET_VAR, buf.data(), static_cast<int>(buf.size())), 0);
  // Twelve bytes hold the name but just three bytes of the address.
  EXPECT_LT(wl_ioctl("wl0.1", WLC_GET_VAR, buf.data(), 12), 0);
  // 200 bytes hold the request but not the reply, whose last field checked above ends at 352.
  EXPECT_LT(wl_ioctl("wl0.1", WLC_GET_VAR, buf.data(), 200), 0);
}

TEST_F(Driver, AddressListsHonourTheCapacity) {
  bssUp("eth1");
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(tool({"sta", "add", "eth1", "02:00:00:00:00:0" + std::to_string(i)}), 0);
  // 772 bytes are a 4-byte count and 128 addresses of 6 bytes.
  std::vector<uint8_t> buf(772);
  uint32_t cap = 128;
  memcpy(buf.data(), &cap, 4);
  ASSERT_EQ(wl_ioctl("eth1", WLC_GET_ASSOCLIST, buf.data(), static_cast<int>(buf.size())), 0);
  ASSERT_EQ(at<uint32_t>(buf.data(), 0), 3u);
  // Last byte of the third address, which shows that the addresses are packed six bytes apart,
  // straight after the count.
  EXPECT_EQ(buf[4 + 2 * 6 + 5], 2);
  cap = 2;
  memcpy(buf.data(), &cap, 4);
  // Three stations with a capacity of two make the request fail; the list is not shortened, unlike
  // scan results.
  EXPECT_LT(wl_ioctl("eth1", WLC_GET_ASSOCLIST, buf.data(), static_cast<int>(buf.size())), 0);
  cap = 128;
  memcpy(buf.data(), &cap, 4);
  EXPECT_LT(wl_ioctl("eth1", WLC_GET_ASSOCLIST, buf.data(), 4 + 2 * 6), 0) << "buffer shorter than its count";
  memcpy(buf.data(), &cap, 4);
  ASSERT_EQ(wl_ioctl("wl0.3", WLC_GET_ASSOCLIST, buf.data(), static_cast<int>(buf.size())), 0);
  // A VAP without stations is no error and gives a count of zero.
  EXPECT_EQ(at<uint32_t>(buf.data(), 0), 0u);

  // MAC restriction list: written exactly, read back, bounded.
  std::vector<uint8_t> set(4 + 2 * 6);
  uint32_t n = 2;
  memcpy(set.data(), &n, 4);
  for (int i = 0; i < 12; ++i) set[4 + i] = static_cast<uint8_t>(i);
  ASSERT_EQ(wl_ioctl("wl0.1", WLC_SET_MACLIST, set.data(), static_cast<int>(set.size())), 0);
  std::vector<uint8_t> get(8192);
  cap = 500;
  memcpy(get.data(), &cap, 4);
  ASSERT_EQ(wl_ioctl("wl0.1", WLC_GET_MACLIST, get.data(), static_cast<int>(get.size())), 0);
  EXPECT_EQ(memcmp(get.data(), set.data(), set.size()), 0);
  // Ten bytes hold the count and one address, while the count claims two.
  EXPECT_LT(wl_ioctl("wl0.1", WLC_SET_MACLIST, set.data(), 10), 0) << "count says more than the buffer holds";
  n = 501;
  // The buffer really holds 501 addresses, so the refusal can only come from the limit on the
  // count and not from a short buffer.
  std::vector<uint8_t> big(4 + 501 * 6);
  memcpy(big.data(), &n, 4);
  EXPECT_LT(wl_ioctl("wl0.1", WLC_SET_MACLIST, big.data(), static_cast<int>(big.size())), 0);
  memcpy(get.data(), &cap, 4);
  ASSERT_EQ(wl_ioctl("wl0.1", WLC_GET_MACLIST, get.data(), static_cast<int>(get.size())), 0);
  EXPECT_EQ(at<uint32_t>(get.data(), 0), 2u) << "a refused list leaves the old one";

  int mode = -1;
  ASSERT_EQ(wl({"-i", "wl0.1", "macmode", "2"}), 0);
  ASSERT_EQ(wl_ioctl("wl0.1", WLC_GET_MACMODE, &mode, 4), 0);
  EXPECT_EQ(mode, 2);
}

}  // namespace
