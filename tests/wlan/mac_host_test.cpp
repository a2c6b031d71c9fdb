// Wireless MAC addresses from the device MAC, against the simulated chipset and
// nvram on the host.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/wlan/radio_test_util.h"

namespace {

using namespace wlantest;

using Strings = std::vector<std::string>;

// The VAP keys wl<radio>.1 .. wl<radio>.<n-1>.
Strings vapMacs(int radio, int n) {
  // With n = 1 the loop does not run and the list is empty. A key that is not set comes back from
  // nv as the text <unset>, so a gap shows up as a differing element.
  Strings out;
  for (int j = 1; j < n; ++j) out.push_back(nv("wl" + std::to_string(radio) + "." + std::to_string(j) + "_hwaddr"));
  return out;
}

// Removes the address keys first, so that what a test reads was written by its own call. The tests
// that loop over a table call SetUp again by hand, since googletest runs it once per test and not
// once per case.
class SetMac : public WlanTest {
 protected:
  void SetUp() override {
    WlanTest::SetUp();
    nvSet("wl0_ifname", "eth1");
    nvSet("wl1_ifname", "eth2");
    for (const char* k : {"et0macaddr", "pci/1/1/macaddr", "pci/2/1/macaddr", "0:macaddr", "1:macaddr"})
      nvSet(k, nullptr);
    // Index 15 is the last VAP of the largest block tested. The <unset> checks just past a smaller
    // block depend on this.
    for (int r = 0; r < 2; ++r)
      for (int j = 1; j < 16; ++j) nvSet("wl" + std::to_string(r) + "." + std::to_string(j) + "_hwaddr", nullptr);
  }
};

// The device keeps the base address and the radios get the next two: 0x55 gives 0x56 for eth1 and
// 0x57 for eth2.
TEST_F(SetMac, RadioAndVapAddressesOfTheDeviceMac) {
  const uint8_t base[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(adWlanSetMac(base), 0);
  EXPECT_EQ(nv("et0macaddr"), "00:11:22:33:44:55");
  EXPECT_EQ(nv("pci/1/1/macaddr"), "00:11:22:33:44:56");
  EXPECT_EQ(nv("pci/2/1/macaddr"), "00:11:22:33:44:57");
  // Byte 3 is 0x33 plus the radio's last byte 0x56, which is 0x89, and the first byte gains 0x02,
  // the locally administered bit. The last byte starts one above the radio's own, at 0x57, then
  // wraps to 0x50 because a block of eight changes only the low three bits.
  EXPECT_EQ(vapMacs(0, 8), (Strings{"02:11:22:89:44:57", "02:11:22:89:44:50", "02:11:22:89:44:51",
                                    "02:11:22:89:44:52", "02:11:22:89:44:53", "02:11:22:89:44:54",
                                    "02:11:22:89:44:55"}));
  // 0x33 + 0x57 in byte 3; the last byte steps within 0x50..0x57.
  EXPECT_EQ(vapMacs(1, 8), (Strings{"02:11:22:8a:44:50", "02:11:22:8a:44:51", "02:11:22:8a:44:52",
                                    "02:11:22:8a:44:53", "02:11:22:8a:44:54", "02:11:22:8a:44:55",
                                    "02:11:22:8a:44:56"}));
  EXPECT_EQ(nv("wl0.8_hwaddr"), "<unset>");

}

// The committed nvram file as text.
std::string committedFile() {
  // Binary mode and the raw stream iterators keep the NUL bytes that end the records, which the
  // record search below needs.
  std::ifstream committed(std::string(getenv("AP_NVRAM_DIR")) + "/nvram.dat", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(committed)), std::istreambuf_iterator<char>());
}

// Both commits of the adapter put the MAC keys on flash and nothing else: no
// secret set before them reaches the file, and what it held stays.
TEST_F(SetMac, OnlyTheMacKeysReachFlash) {
  const uint8_t base[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  struct Case {
    const char* what;
    std::function<void()> before;
    std::function<int()> commit;
  };
  const Case cases[] = {
      {"set mac", [] {}, [&] { return adWlanSetMac(base); }},
      // A MAC changed in RAM after adWlanSetMac reaches flash with the next commit.
      {"nvram commit",
       [&] {
         ASSERT_EQ(adWlanSetMac(base), 0);
         // The derived address of this VAP ends in 56, so 5f on flash can only have come from this
         // later change in RAM.
         nvSet("wl1.7_hwaddr", "02:11:22:8a:44:5f");
       },
       [] { return adWlanNvramCommit(); }},
  };
  const std::pair<const char*, const char*> secrets[] = {
      {"wl0_wpa_psk", "psk-of-the-office"}, {"wl1.2_radius_key", "radius-shared-secret"},
      {"wl0.3_key1", "wep-key-0123"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    nvSet("boardflags", "0x110");
    ASSERT_EQ(nvram_commit(), 0);  // what flash held before
    // Changed in RAM only: the commit under test must leave the older 0x110 on flash.
    nvSet("boardflags", "0x10");
    for (const auto& [key, value] : secrets) nvSet(key, value);
    nvSet("wl0.1_ssid", "lobby");
    c.before();
    ASSERT_EQ(c.commit(), 0);

    const std::string file = committedFile();
    for (const auto& [key, value] : secrets) {
      EXPECT_EQ(file.find(value), std::string::npos) << key;
      // Taken out of RAM so that the plain nvram_commit at the start of the next case has no
      // secret to write.
      nvSet(key, nullptr);
    }
    EXPECT_EQ(file.find("wl0.1_ssid"), std::string::npos);
    nvSet("wl0.1_ssid", nullptr);
    // The NUL at the end makes the whole value match: boardflags=0x110 would not be found in a
    // record boardflags=0x1100.
    auto has = [&](const std::string& record) { return file.find(record + '\0') != std::string::npos; };
    EXPECT_TRUE(has("boardflags=0x110"));
    EXPECT_TRUE(has("et0macaddr=00:11:22:33:44:55"));
    EXPECT_TRUE(has("pci/2/1/macaddr=00:11:22:33:44:57"));
    EXPECT_TRUE(has("wl0.1_hwaddr=02:11:22:89:44:57"));
    // Takes the expected value from RAM, so one check serves both cases: 56 as derived in the
    // first, 5f in the second.
    EXPECT_TRUE(has("wl1.7_hwaddr=" + nv("wl1.7_hwaddr")));
  }
}

TEST_F(SetMac, VerboseLinesShowTheDerivedAddresses) {
  setVerbose(1);
  const uint8_t base[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(adWlanSetMac(base), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  setVerbose(0);
  EXPECT_NE(err.find("): eth1 devpath pci/1/1/\n"), std::string::npos) << err;
  EXPECT_NE(err.find("): set pci/1/1/ macaddr 00:11:22:33:44:56\n"), std::string::npos) << err;
  EXPECT_NE(err.find("): set vif macaddr 02:11:22:89:44:57\n"), std::string::npos) << err;
}

TEST_F(SetMac, TwoPointFourGigahertzRadioComesFirstWhateverItsUnit) {
  simEdit([](wlsim::State& s) {
    s.radio[0].band = WLC_BAND_5G;
    s.radio[1].band = WLC_BAND_2G;
  });
  const uint8_t base[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(adWlanSetMac(base), 0);
  // eth2 now holds the 2.4 GHz band, so its path takes base + 1 and eth1 takes base + 2.
  EXPECT_EQ(nv("pci/2/1/macaddr"), "00:11:22:33:44:56");
  EXPECT_EQ(nv("pci/1/1/macaddr"), "00:11:22:33:44:57");
  // VAP keys go by radio number.
  EXPECT_EQ(nv("wl1.1_hwaddr"), "02:11:22:89:44:57");
  // The block is derived from the radio's own address, so it moves with the order of the bands:
  // wl0 ends in 0x57 here, and 0x33 + 0x57 is 0x8a.
  EXPECT_EQ(nv("wl0.1_hwaddr"), "02:11:22:8a:44:50");
}

// Adding 1 to FF:FF:FF gives 00:00:00 and adding 2 gives 00:00:01, while the first three bytes
// must stay 00:11:22.
TEST_F(SetMac, CarryStaysInTheLastThreeBytes) {
  const uint8_t base[6] = {0x00, 0x11, 0x22, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(adWlanSetMac(base), 0);
  EXPECT_EQ(nv("pci/1/1/macaddr"), "00:11:22:00:00:00");
  EXPECT_EQ(nv("pci/2/1/macaddr"), "00:11:22:00:00:01");
}

TEST_F(SetMac, VapBlockFollowsTheSsidsPerRadio) {
  struct Case {
    const char* profile;
    // BSSs per radio including the radio itself, so radio0 lists n - 1 addresses.
    int n;
    Strings radio0;
  };
  // The block size decides which low bits of the last byte may change. From 0x56 a block of four
  // runs 57, 54, 55 within 0x54..0x57, a block of two has only 57 left, and a block of one leaves
  // no VAP.
  const Case cases[] = {
      {"mssid_num_per_radio=4\n", 4, {"02:11:22:89:44:57", "02:11:22:89:44:54", "02:11:22:89:44:55"}},
      {"mssid_num_per_radio=2\n", 2, {"02:11:22:89:44:57"}},
      {"mssid_num_per_radio=1\n", 1, {}},
      // Sixteen VAPs clear the bits 0x70 .. 0xF0 of the first byte.
      {"mssid_num_per_radio=16\n", 16,
       {"02:11:22:89:44:57", "02:11:22:89:44:58", "02:11:22:89:44:59", "02:11:22:89:44:5a", "02:11:22:89:44:5b",
        "02:11:22:89:44:5c", "02:11:22:89:44:5d", "02:11:22:89:44:5e", "02:11:22:89:44:5f", "02:11:22:89:44:50",
        "02:11:22:89:44:51", "02:11:22:89:44:52", "02:11:22:89:44:53", "02:11:22:89:44:54", "02:11:22:89:44:55"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    SetUp();
    ScopedProfile profile(c.profile);
    const uint8_t base[6] = {0xF0, 0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(adWlanSetMac(base), 0);
    // The table's first byte of 02 is right for sixteen only. For four, 0xF0 loses 0x30 and gains
    // 0x02, giving c2; for two it loses 0x10, giving e2. With one the list is empty.
    Strings want = c.radio0;
    // The first byte keeps the bits the block does not use.
    for (std::string& m : want) m.replace(0, 2, c.n == 16 ? "02" : c.n == 4 ? "c2" : c.n == 2 ? "e2" : "f2");
    EXPECT_EQ(vapMacs(0, c.n), want);
    EXPECT_EQ(nv("wl0." + std::to_string(c.n) + "_hwaddr"), "<unset>");
  }
}

TEST_F(SetMac, RefusedAddressesAndUnreadableBandsWriteNothing) {
  struct Case {
    const char* what;
    std::array<uint8_t, 6> mac;
    std::function<void()> board;
  };
  // Broadcast and multicast both have the lowest bit of the first byte set. The last two cases
  // pass a valid address and break a lookup, so the lookups must succeed for both radios before
  // the first key is written.
  const Case cases[] = {
      {"all zero", {0, 0, 0, 0, 0, 0}, [] {}},
      {"broadcast", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, [] {}},
      {"multicast", {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, [] {}},
      {"second radio's interface unknown", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, [] { nvSet("wl1_ifname", nullptr); }},
      {"band read fails", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
       [] { simEdit([](wlsim::State& s) { s.failIoctls[0] = WLC_GET_BAND; }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.board();
    // Taken after board, so that the case's own change to nvram is not counted as a write.
    const std::string before = nvSnapshot();
    EXPECT_EQ(adWlanSetMac(c.mac.data()), -1);
    EXPECT_EQ(nvSnapshot(), before);
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(adWlanSetMac(nullptr), -1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("(NULL != pMac) failed: Invalid param\n\n"), std::string::npos) << err;
}

TEST_F(SetMac, RadioNumberStandsInForAMissingDevicePath) {
  // This single entry makes both radios fall back, as 1:macaddr is expected too. Only the key
  // names differ; the addresses are the usual ones.
  simEdit([](wlsim::State& s) { s.failIoctls[0] = WLC_GET_VAR; });
  const uint8_t base[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(adWlanSetMac(base), 0);
  EXPECT_EQ(nv("0:macaddr"), "00:11:22:33:44:56");
  EXPECT_EQ(nv("1:macaddr"), "00:11:22:33:44:57");
  EXPECT_EQ(nv("pci/1/1/macaddr"), "<unset>");
}

using GetMac = WlanTest;

TEST_F(GetMac, ReadsTheRadiosDriverAddress) {
  struct Case {
    const char* what;
    const char* name;
    const char* hwaddr;  // wl<unit>_hwaddr, nullptr: missing
    int result;
    std::array<uint8_t, 6> mac;
  };
  const Case cases[] = {
      {"eth1", "eth1", "00:11:22:33:44:56", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x56}},
      {"eth2, dashes", "eth2", "00-aa-bb-CC-dd-01", 0, {0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x01}},
      {"missing", "eth1", nullptr, -1, {}},
      {"not an address", "eth1", "00:11:22:33:44", -1, {}},
      {"unknown radio", "eth9", "00:11:22:33:44:56", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // eth9 gets a valid address under wl0_hwaddr, so that case can fail for the name alone.
    nvSet(std::string("wl") + (std::string(c.name) == "eth2" ? "1" : "0") + "_hwaddr", c.hwaddr);
    std::array<uint8_t, 6> mac{};
    EXPECT_EQ(adWlanGetMac(c.name, mac.data()), c.result);
    if (c.result == 0) {
      EXPECT_EQ(mac, c.mac);
    }
  }
  ::testing::internal::CaptureStderr();
  uint8_t mac[6];
  EXPECT_EQ(adWlanGetMac(nullptr, mac), -1);
  EXPECT_EQ(adWlanGetMac("eth1", nullptr), -1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("(NULL !=name && NULL !=pMac) failed: Invalid param\n\n"), std::string::npos) << err;
}

// Refused before any command runs (the command runner itself refuses on the host).
TEST(BandSteerRanges, OutOfRangeValuesAreRefused) {
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"threshold 1", [] { return adWlanBandSteerThreshold(1); }},
      {"threshold 41", [] { return adWlanBandSteerThreshold(41); }},
      {"gap 0", [] { return adWlanBandSteerGap(0); }},
      {"gap 9", [] { return adWlanBandSteerGap(9); }},
      {"max reject -1", [] { return adWlanBandSteerMaxReject(-1); }},
      {"max reject 101", [] { return adWlanBandSteerMaxReject(101); }},
      {"block add, no address", [] { return adWlanMacBlockAdd(nullptr); }},
      {"block add, not an address", [] { return adWlanMacBlockAdd("-i"); }},
      {"block del, short address", [] { return adWlanMacBlockDel("00:11:22:33:44"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(), -1);
    // A result of -1 alone would not tell a refused value from the command runner refusing, so
    // silence on stderr is checked as well.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
