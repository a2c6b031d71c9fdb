// Shared by the VAP, station and security tests of the adapter.
#pragma once

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/system/sys_debug.h"
#include "tests/wlan/wlan_fixture.h"

namespace vaptest {

using wlantest::HostStores;
using wlantest::readLines;
using wlantest::setVerbose;

using wlantest::nv;
using wlantest::nvSet;
using wlantest::simEdit;

// Every nvram pair in one text: a refused call must leave it as it was.
inline std::string nvramAll() {
  std::vector<char> buf(1 << 20);
  while (nvram_getall(buf.data(), static_cast<int>(buf.size())) != 0) buf.resize(buf.size() * 2);
  size_t n = 0;
  while (n + 1 < buf.size() && !(buf[n] == 0 && buf[n + 1] == 0)) ++n;
  return std::string(buf.data(), n);
}

// What `fn` prints on stderr and stdout, in that order.
inline std::string printedBy(const std::function<void()>& fn) {
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  fn();
  std::string out = ::testing::internal::GetCapturedStdout();
  return ::testing::internal::GetCapturedStderr() + out;
}

inline WlMacAddr mac(const char* text) {
  WlMacAddr m{};
  EXPECT_EQ(str2ether(text, m.data()), 0) << text;
  return m;
}

// A station with every counter of the driver's record.
inline wlsim::Station station(const char* text, std::array<int8_t, 4> rssi = {-50, 0, 0, 0},
                              std::array<int8_t, 4> noise = {-90, 0, 0, 0}) {
  wlsim::Station st{};
  str2ether(text, st.mac);
  std::copy(rssi.begin(), rssi.end(), st.rssi);
  std::copy(noise.begin(), noise.end(), st.noise);
  st.txRate = 144000;
  st.rxRate = 72000;
  st.txPackets = 1000;
  st.rxPackets = 2000;
  st.txBytes = 5000000000ull;  // past 32 bits
  st.rxBytes[0] = 100;
  st.rxBytes[1] = 200;
  st.rxBytes[2] = 4000000000ull;
  st.rxBytes[3] = 4000000000ull;
  st.assocAt = wlsim::nowSeconds() - 100;
  return st;
}

// Puts stations on a VAP of the chipset (radio and BSS up).
inline void associate(int unit, int vap, const std::vector<wlsim::Station>& stations) {
  simEdit([&](wlsim::State& s) {
    wlsim::Radio& r = s.radio[unit];
    r.up = 1;
    wlsim::Vap& v = r.vap[vap];
    v.up = 1;
    v.nSta = static_cast<uint32_t>(std::min<size_t>(stations.size(), wlsim::kMaxStations));
    for (uint32_t i = 0; i < v.nSta; ++i) v.sta[i] = stations[i];
  });
}

// The addresses associated with a VAP, in the driver's order, as text.
inline std::vector<std::string> stationsOf(int unit, int vap) {
  std::vector<std::string> out;
  simEdit([&](wlsim::State& s) {
    const wlsim::Vap& v = s.radio[unit].vap[vap];
    for (uint32_t i = 0; i < v.nSta; ++i) out.push_back(wlsim::macText(v.sta[i].mac));
  });
  return out;
}

// Each test on a fresh chipset, with the adapter's lines on.
class VapTest : public wlantest::WlanTest {
 protected:
  void SetUp() override {
    WlanTest::SetUp();
    setVerbose(1);
  }
  void TearDown() override { setVerbose(0); }
};

}  // namespace vaptest
