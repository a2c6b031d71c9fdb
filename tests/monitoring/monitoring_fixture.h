// The monitoring tests' seams: /proc files in a folder of the test, a
// sysinfo with a chosen memory use, station and SSID tables the test sets.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/monitoring/monitoring.h"
#include "tests/support/test_util.h"

namespace montest {

// Held by fakeStations and fakeSsids while they copy, so a test takes it to change either table.
// It is not recursive: release it before calling monitoring code that reads them.
inline std::mutex& tablesMutex() {
  static std::mutex m;
  return m;
}
inline std::vector<MssidStaRecord>& stations() {
  static std::vector<MssidStaRecord> s;
  return s;
}
inline std::vector<MssidStatusRecord>& ssids() {
  static std::vector<MssidStatusRecord> s;
  return s;
}
// Atomic because fakeSysinfo reads it without taking the mutex.
inline std::atomic<uint32_t>& memPercent() {
  static std::atomic<uint32_t> p{10};
  return p;
}

inline int fakeSysinfo(struct sysinfo* info) {
  *info = {};
  // Out of 1000, one percent is 10 units: at 42 the free memory is 580. A value above 100 would
  // wrap the unsigned subtraction.
  info->totalram = 1000;
  info->freeram = 1000 - memPercent().load() * 10;
  // 86400 + 3600 + 60 + 1 seconds, which reads as 1 day 01:01:01.
  info->uptime = 90061;
  return 0;
}
inline int fakeStations(MssidStaTable* t) {
  std::lock_guard lock(tablesMutex());
  // Stations beyond the client capacity are left out, and count gives the rows really copied.
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(stations().size()), monitoringClientCapacity());
  t->count = n;
  std::copy_n(stations().begin(), n, t->row);
  return 0;
}
inline int fakeSsids(MssidStatusTable* t) {
  std::lock_guard lock(tablesMutex());
  t->count = static_cast<uint32_t>(ssids().size());
  std::copy(ssids().begin(), ssids().end(), t->row);
  return 0;
}

// Stations differ in the last MAC byte alone, so two records with the same `last` stand for one
// client.
inline MssidStaRecord station(uint8_t last, const char* ssid, const char* ifname, uint32_t seconds = 10,
                              uint32_t radioID = 0x20) {
  MssidStaRecord r{};
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, last};
  memcpy(r.mac, mac, 6);
  snprintf(r.essid, sizeof r.essid, "%s", ssid);
  snprintf(r.ifname, sizeof r.ifname, "%s", ifname);
  r.assocSeconds = seconds;
  r.radioID = radioID;
  r.snr = -5;
  r.txRate = 144400;
  r.txBytes = 1000;
  r.rxBytes = 2000;
  return r;
}

// An SSID of the status table: VLAN 7, broadcast, WPA-PSK.
inline MssidStatusRecord ssidRow(const char* name, uint16_t vapID, const char* bss, uint32_t key, uint32_t sta) {
  MssidStatusRecord r{};
  r.staNum = sta;
  snprintf(r.cfg.essid, sizeof r.cfg.essid, "%s", name);
  r.cfg.vapID = vapID;
  snprintf(r.cfg.bssif, sizeof r.cfg.bssif, "%s", bss);
  r.cfg.key = key;
  r.cfg.vlan = 7;
  r.cfg.broadcast = 1;
  r.cfg.security.authType = 3;
  return r;
}

// A folder for the /proc fixtures, the seams pointed at it, every state reset.
class MonitoringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/montest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(system(("mkdir -p " + dir_ + "/net").c_str()), 0);
    root_ = dir_;
    // The pointer is root_'s own buffer: root_ must stay unchanged until TearDown sets the root
    // back to nullptr.
    monitoringSetProcRootForTest(root_.c_str());
    monitoringSetSysinfoForTest(fakeSysinfo);
    monitoringSetStaSourceForTest(fakeStations);
    monitoringSetStatusSourceForTest(fakeSsids);
    ASSERT_EQ(monitoringInitTablesForTest(), 0);
    monitoringResetForTest();
    memPercent() = 10;
    // The tables are statics that outlive a test, so rows left by the previous one are dropped
    // here.
    std::lock_guard lock(tablesMutex());
    stations().clear();
    ssids().clear();
  }
  // The proc root is put back because its folder is removed here; the other seams are plain
  // functions and stay valid.
  void TearDown() override {
    monitoringSetProcRootForTest(nullptr);
    ASSERT_EQ(system(("rm -rf " + dir_).c_str()), 0);
  }
  void writeProc(const char* name, const std::string& text) { testutil::writeFile(dir_ + "/" + name, text); }

  std::string dir_, root_;
};

}  // namespace montest
