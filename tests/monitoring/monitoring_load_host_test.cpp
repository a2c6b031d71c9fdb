// The load alarms, the interface table and the SSID statistics on the host,
// with /proc fixtures and a sysinfo of chosen memory use.
#include <string>
#include <vector>

#include "common/notify_events.h"
#include "platform/rt/notify.h"
#include "tests/monitoring/monitoring_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using montest::MonitoringTest;

// `seconds` is the length of the run being reported, `percent` the load of its last high second.
std::string cpuAlarm(unsigned percent, unsigned seconds) {
  return "CPU rising threshold: last second cpu utilization is " + std::to_string(percent) + "%, continue " +
         std::to_string(seconds) + " seconds over threshold.";
}
// The same wording serves the rise over the threshold and the fall back below it.
std::string memAlarm(unsigned percent) {
  return "Memory rising threshold: total memory Utilization is " + std::to_string(percent) + "%.";
}

// Plays the sampler's clock by hand: one call of second() is one sampled second, so 600 seconds of
// load need no waiting.
class LoadTest : public MonitoringTest {
 protected:
  // /proc/stat with `cpus` CPUs whose counters moved by `percent` busy of 100 ticks.
  void writeStat(unsigned percent, int cpus = 2) {
    // The counters add up as the kernel's do, so the load is the difference between two files:
    // from 1000/5000, 37 percent gives 1037/5063, 37 busy ticks of 100. `percent` must not exceed
    // 100, or idle_ would go back.
    user_ += percent;
    idle_ += 100 - percent;
    std::string s = "cpu  " + line();
    for (int i = 0; i < cpus; ++i) s += "cpu" + std::to_string(i) + " " + line();
    s += "intr 1 2 3\nctxt 99\n";
    writeProc("stat", s);
  }
  // Column order is that of /proc/stat: user first, idle fourth. The aggregate and the CPU lines
  // get the same numbers, so they all show the same percent.
  std::string line() const { return std::to_string(user_) + " 0 0 " + std::to_string(idle_) + " 0 0 0 0 0\n"; }
  // Both inputs must be in place before the read, which samples them at once.
  void second(unsigned cpu, unsigned mem = 10) {
    writeStat(cpu);
    montest::memPercent() = mem;
    swMonitoringApDevinfoReadStatis();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const SyslogEntry& e : log_.entries()) out.emplace_back(e.message);
    return out;
  }

  testutil::LogCapture log_;
  // Carried on from case to case without a reset, so the counters never go back within a test.
  uint64_t user_ = 1000, idle_ = 5000;
};

TEST_F(LoadTest, CpuAndMemoryAlarmsFollowTheLoad) {
  struct Case {
    const char* what;
    std::vector<std::pair<unsigned, unsigned>> seconds;  // cpu, memory
    std::vector<std::string> logged;
  };
  auto run = [](unsigned cpu, int n, unsigned mem = 10) {
    return std::vector<std::pair<unsigned, unsigned>>(static_cast<size_t>(n), {cpu, mem});
  };
  auto cat = [](std::vector<std::pair<unsigned, unsigned>> a, const std::vector<std::pair<unsigned, unsigned>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The CPU counts as high from 90: ten seconds at 89 log nothing. One high second is too short to
  // report; a longer run is reported when the load drops, and also every 256 seconds, so 600 gives
  // 256 + 256 + 88. Memory is over from 80 and logs changes only: 85, 70, 70 gives one line for
  // the rise, one for the fall and none for the repeat.
  const std::vector<Case> cases = {
      {"one high second", cat(run(90, 1), run(50, 1)), {}},
      {"five high seconds", cat(run(95, 4), cat(run(90, 1), run(50, 1))), {cpuAlarm(90, 5)}},
      {"600 high seconds", cat(run(95, 600), run(50, 1)), {cpuAlarm(95, 256), cpuAlarm(95, 256), cpuAlarm(95, 88)}},
      {"just below", cat(run(89, 10), run(10, 1)), {}},
      {"memory 85 70 70", {{10, 85}, {10, 70}, {10, 70}}, {memAlarm(85), memAlarm(70)}},
      {"memory at 80 twice", {{10, 80}, {10, 80}, {10, 79}}, {memAlarm(80), memAlarm(79)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    monitoringResetForTest();
    // The starting counters have to exist before the init reads them; the first second is measured
    // against these.
    writeStat(0);
    ASSERT_EQ(swMonitoringApDevinfoReadStatisInit(), 0);
    // Cleared after the init, so the comparison covers the messages of the sampled seconds alone.
    log_.clear();
    for (const auto& [cpu, mem] : c.seconds) second(cpu, mem);
    EXPECT_EQ(texts(), c.logged);
  }
}

TEST_F(LoadTest, PercentsPerCpuAndTheirFirstSecond) {
  writeStat(0);
  ASSERT_EQ(swMonitoringApDevinfoReadStatisInit(), 0);
  // One element more than the samples, as out[0] holds their number.
  uint32_t out[MONITORING_CPU_SAMPLES_MAX + 1] = {};
  ASSERT_EQ(monitoringGetCpuPercents(out), 0);  // zeros until the first second
  // Three samples: the aggregate line and two CPUs.
  EXPECT_EQ(out[0], 3u);
  EXPECT_EQ(out[1], 0u);
  second(37);
  ASSERT_EQ(monitoringGetCpuPercents(out), 0);
  EXPECT_EQ((std::vector<uint32_t>(out, out + 4)), (std::vector<uint32_t>{3, 37, 37, 37}));
  // nice and iowait are not busy; a counter that went back is unknown for a second.
  writeProc("stat", "cpu  2000 500 0 6000 900 0 0 0 0\ncpu0 1 0 0 1 0 0 0 0 0\ncpu1 9999999 0 0 9999999\n");
  swMonitoringApDevinfoReadStatis();
  // Only cpu0 went back, from 1037 to 1, yet the whole call fails, not just that CPU's value.
  EXPECT_EQ(monitoringGetCpuPercents(out), -1);
  uint32_t mem = 0;
  // Set after the last sampled second and still reported, so memory is read at the call and not
  // taken from a sample.
  montest::memPercent() = 42;
  ASSERT_EQ(monitoringGetMemPercent(&mem), 0);
  EXPECT_EQ(mem, 42u);
}

TEST_F(LoadTest, SamplerOffWithoutTwoCpuLines) {
  struct Case {
    const char* what;
    const char* stat;  // nullptr: no file
    int result;
  };
  // Lines count by their "cpu" prefix and not by their contents: the aggregate plus cpu0 is
  // enough, and so are the two unreadable lines of the garbage case.
  const Case cases[] = {
      {"one CPU", "cpu  1 0 0 1 0 0 0 0 0\ncpu0 1 0 0 1 0 0 0 0 0\n", 0},
      {"only the aggregate line", "cpu  1 0 0 1 0 0 0 0 0\nintr 5\n", -1},
      {"no file", nullptr, -1},
      {"garbage", "cpu\ncpux y z\n\xff\xfe", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    monitoringResetForTest();
    // Removes the previous case's file, which the "no file" case must not find.
    unlink((dir_ + "/stat").c_str());
    if (c.stat) writeProc("stat", c.stat);
    EXPECT_EQ(swMonitoringApDevinfoReadStatisInit(), c.result);
    uint32_t out[MONITORING_CPU_SAMPLES_MAX + 1] = {};
    if (c.result != 0) {
      EXPECT_EQ(monitoringGetCpuPercents(out), -1);
    }
  }
  // Off: the CPU alarm never fires, memory still does.
  monitoringResetForTest();
  unlink((dir_ + "/stat").c_str());
  ASSERT_EQ(swMonitoringApDevinfoReadStatisInit(), -1);
  log_.clear();
  // second() writes a proper stat file with two CPUs again, but the init's verdict stands: five
  // seconds at 100 percent log no CPU alarm. Memory logs its rise to 90 once and then the fall to
  // 10.
  for (int i = 0; i < 5; ++i) second(100, 90);
  second(0, 10);
  EXPECT_EQ(texts(), (std::vector<std::string>{memAlarm(90), memAlarm(10)}));
}

// ---- interfaces -------------------------------------------------------------------

class IfTest : public MonitoringTest {
 protected:
  struct Row {
    std::string name;
    uint64_t rxBytes, txBytes;
  };
  // Replaces the whole file and refreshes at once, so an interface not in `rows` is missing from
  // that refresh. The columns other than bytes hold different constants, which makes a value taken
  // from the wrong column show up.
  void writeDev(const std::vector<Row>& rows) {
    std::string s =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n";
    for (const Row& r : rows)
      s += "  " + r.name + ": " + std::to_string(r.rxBytes) + " 2 3 4 5 6 7 8 " + std::to_string(r.txBytes) +
           " 9 10 11 12 13 14 15\n";
    writeProc("net/dev", s);
    swMonitoringInterfaceRefresh();
  }
  // Reads the SSID view, counted from a baseline, or the interface view with the running totals. A
  // failed read fails the test but still returns zeros.
  static InterfaceCounters get(const char* name, bool ssid = false) {
    InterfaceCounters c{};
    EXPECT_EQ(ssid ? _getDevStaticSSID(name, &c) : _getDevStaticRespone(name, &c), 0) << name;
    return c;
  }
  // The tests read the counters as soon as notify_call returns, so the event has to take effect
  // within the call.
  static void ssidEvent(uint32_t type, const char* bss) {
    WlanSsidEvent ev{};
    ev.type = type;
    snprintf(ev.bssif, sizeof ev.bssif, "%s", bss);
    notify_call(NOTIFY_WLAN_SSID, &ev, sizeof ev);
  }
};

TEST_F(IfTest, CountersColumnsWrapsAndExactNames) {
  // xwl0.1 stands before wl0.1 so that a substring match would return 777 instead of 100. eth0
  // starts 296 below 2^32 for the wrap.
  writeDev({{"xwl0.1", 777, 888}, {"wl0.1", 100, 200}, {"eth0", 4294967296ull - 296, 50}});
  InterfaceCounters c = get("wl0.1");
  EXPECT_EQ(c.rxBytes, 100u);
  EXPECT_EQ(c.rxPackets, 2u);
  EXPECT_EQ(c.rxErrors, 3u);
  EXPECT_EQ(c.rxDropped, 4u);
  EXPECT_EQ(c.txBytes, 200u);
  EXPECT_EQ(c.txPackets, 9u);
  EXPECT_EQ(c.txErrors, 10u);
  EXPECT_EQ(c.txDropped, 11u);
  writeDev({{"eth0", 500, 50}});  // wl0.1 missing: keeps its values
  // A value lower than the last one counts as a 32-bit wrap: 2^32 is added, so the total grows by
  // 796 instead of dropping.
  EXPECT_EQ(get("eth0").rxBytes, 4294967296ull + 500);
  EXPECT_EQ(get("wl0.1").rxBytes, 100u);
  InterfaceCounters none{};
  // Present in the file but not an interface of the table; "eth" then shows that a prefix of eth0
  // is no match either.
  EXPECT_EQ(_getDevStaticRespone("xwl0.1", &none), -1);
  EXPECT_EQ(_getDevStaticRespone("eth", &none), -1);
  EXPECT_EQ(_getDevStaticRespone(nullptr, &none), -1);
}

TEST_F(IfTest, SsidDeletedAndAddedAgainStartsAtZero) {
  writeDev({{"wl1.2", 1000, 3000}});
  EXPECT_EQ(get("wl1.2", true).txBytes, 3000u);  // baselines start at 0
  ssidEvent(NOTIFY_WLAN_SSID_DELETE, "wl1.2");
  EXPECT_EQ(get("wl1.2", true).txBytes, 0u);
  // Traffic while the SSID is deleted stays out of its statistics. This refresh also sets the zero
  // point for the ADD: 1600 - 1500 = 100 received and 3800 - 3500 = 300 sent.
  writeDev({{"wl1.2", 1500, 3500}});
  EXPECT_EQ(get("wl1.2", true).rxBytes, 0u);
  ssidEvent(NOTIFY_WLAN_SSID_ADD, "wl1.2");
  writeDev({{"wl1.2", 1600, 3800}});
  EXPECT_EQ(get("wl1.2", true).rxBytes, 100u);
  EXPECT_EQ(get("wl1.2", true).txBytes, 300u);
  EXPECT_EQ(get("wl1.2").txBytes, 3800u);  // the interface view keeps the totals
  ssidEvent(NOTIFY_WLAN_SSID_DELETE, "nosuch0");  // ignored
}

TEST_F(IfTest, GroupTotals) {
  // Each kind of link has its own decimal place, so a missing or doubled link shows in the sum:
  // WIFI0 receives 10 + 7 * 1000 = 7010, WIFI1 sends 200 + 7 * 10000 = 70200.
  std::vector<Row> rows = {{"eth0", 1, 2}, {"eth1", 10, 20}, {"eth2", 100, 200}};
  for (int k = 1; k <= 7; ++k) {
    rows.push_back({"wl0." + std::to_string(k), 1000, 0});
    rows.push_back({"wl1." + std::to_string(k), 0, 10000});
  }
  writeDev(rows);
  struct Case {
    const char* group;
    int result;
    uint64_t rx, tx;
  } cases[] = {{"LAN", 0, 1, 2}, {"WIFI0", 0, 7010, 20}, {"WIFI1", 0, 100, 70200}, {"WAN", -1, 0, 0}, {"lan", -1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    // Starts at zero because an unknown group must leave it untouched; names are case-sensitive,
    // so "lan" is unknown.
    InterfaceCounters sum{};
    EXPECT_EQ(monitoringIfGroupCounters(c.group, &sum), c.result);
    EXPECT_EQ(sum.rxBytes, c.rx);
    EXPECT_EQ(sum.txBytes, c.tx);
  }
}

// ---- SSID statistics -----------------------------------------------------------------

using montest::ssidRow;

TEST_F(IfTest, SsidListAndTheFiveGigahertzFlag) {
  {
    // In a scope of its own: fakeSsids takes the same mutex, and this thread must not still hold
    // it when the list is read.
    std::lock_guard lock(montest::tablesMutex());
    montest::ssids() = {ssidRow("office", 0x2001, "wl0.1", 11, 2), ssidRow("fast", 0x5001, "wl1.1", 12, 3),
                        ssidRow("guest", 0x2002, "wl0.2", 13, 0)};
  }
  writeDev({{"wl0.1", 500, 600}});
  // Copies the names into strings, so a result holds no pointer into the item array and can be
  // compared after later calls.
  auto names = [] {
    MonitoringSsidItem* items = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(monitoringSsidListGet(&items, &n), 0);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i) out.emplace_back(items[i].name);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"office", "fast", "guest"}));
  MonitoringSsidItem* items = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(monitoringSsidListGet(&items, &n), 0);
  EXPECT_EQ(items[0].key, 11u);
  EXPECT_EQ(items[0].band, 0u);
  EXPECT_EQ(items[1].band, 1u);
  EXPECT_EQ(items[0].staNum, 2u);
  EXPECT_EQ(items[0].security, 3u);
  EXPECT_EQ(items[0].vlan, 7u);
  // Directions are the client's: what the interface sent, 600, is the download.
  EXPECT_EQ(items[0].downBytes, 600u);
  EXPECT_EQ(items[0].upBytes, 500u);
  // wl0.2 has no line in net/dev, and its SSID is still listed, with zero traffic.
  EXPECT_EQ(items[2].downBytes, 0u);
  uint32_t total = 0;
  ASSERT_EQ(monitoringGetTotalStaNum(&total), 0);
  EXPECT_EQ(total, 5u);

  // The event hides the SSIDs of radio 0x50 without touching the status table, which still holds
  // "fast"; that is why BAND_SUPPORTED brings it back.
  RadioChangeEvent ev{BAND_UNSUPPORTED, 0x50};
  notify_call(NOTIFY_WLAN_RADIO_CHANGE, &ev, sizeof ev);
  EXPECT_EQ(names(), (std::vector<std::string>{"office", "guest"}));
  ev.type = BAND_SUPPORTED;
  notify_call(NOTIFY_WLAN_RADIO_CHANGE, &ev, sizeof ev);
  EXPECT_EQ(names().size(), 3u);
  EXPECT_EQ(monitoringSsidListGet(nullptr, &n), -1);
}

TEST(MonitoringTexts, DurationAndUptime) {
  // Room for 17 characters and the terminator; "1000 days 00:00:59" has 18, so its last digit is
  // lost.
  char t[18];
  monitoringDurationText(90061, t);
  EXPECT_STREQ(t, "1 days 01:01:01");
  monitoringDurationText(0, t);
  EXPECT_STREQ(t, "0 days 00:00:00");
  monitoringDurationText(1000u * 86400 + 59, t);  // 18 characters: cut, never past the field
  EXPECT_STREQ(t, "1000 days 00:00:5");
  // Set here because this test does not use the fixture, whose SetUp would do it.
  monitoringSetSysinfoForTest(montest::fakeSysinfo);
  char up[32];
  ASSERT_EQ(monitoringGetUptimeText(up), 0);
  EXPECT_STREQ(up, "1 days 01:01:01");
  EXPECT_STREQ(monitoringGetWorkMode(), "standalone");
  EXPECT_STREQ(monitoringGetNewMode(), "accessPoint");
}

}  // namespace
