// This process as core with the portal started: its names called as the web
// server or keltocs would call them, the stations a table of the test, the
// kernel module a netlink socket of the test, the ARP table the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "common/notify_events.h"
#include "core/access/portal.h"
#include "core/access/portal_priv.h"
#include "core/access/portal_web.h"
#include "core/monitoring/monitoring.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "platform/rt/timer.h"
#include "tests/portal/portal_test_util.h"
#include "tests/support/imi_self.h"
#include "tests/support/log_capture.h"

namespace portalnames {

using portaltest::gStations;
using portaltest::testStations;
// Hosts' MACs by address.
inline std::map<std::string, std::string> gArp;

// A handler's prints without the separators the IMI self-call puts after each.
inline std::string plain(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '|'), s.end());
  return s;
}

inline int testArp(const char* ip, uint8_t mac[6]) {
  const auto it = gArp.find(ip);
  return it == gArp.end() ? -1 : str2ether(it->second.c_str(), mac);
}

inline void registerAll() {
  monitoringSetStaSourceForTest(testStations);
  monitoringInitTablesForTest();
  swPortalInit();
}

// A fresh portal for each test, its start frames taken, the ageing left to the test.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tap_.ready());
    gStations.clear();
    gArp.clear();
    portalWebSetHostLookupForTest(testArp);
    swPortalDeinit();
    ASSERT_EQ(swPortalInit(), 0);
    del_timer(portalAgeingTimerId());
    tap_.take();
    log_.clear();
  }
  void TearDown() override {
    swPortalDeinit();
    portalWebSetHostLookupForTest(nullptr);
  }
  // A portal SSID on `bss`, and a station of it at `mac` that is host `ip`.
  void portalSsid(const char* ssid, const char* bss, uint8_t radio = 0x21) {
    WlanSsidEvent ev{};
    ev.type = NOTIFY_WLAN_SSID_PORTAL_ENABLE;
    ev.radioID = radio;
    std::strncpy(ev.essid, ssid, sizeof ev.essid);
    std::strncpy(ev.bssif, bss, sizeof ev.bssif);
    notify_call(NOTIFY_WLAN_SSID_PORTAL, &ev, sizeof ev);
    tap_.take();
  }
  void station(const std::string& mac, const char* ssid, const char* bss, const std::string& ip = "") {
    gStations[mac] = {ssid, bss};
    if (!ip.empty()) gArp[ip] = mac;
  }

  portaltest::KernelTap tap_;
  testutil::LogCapture log_;
};

}  // namespace portalnames
