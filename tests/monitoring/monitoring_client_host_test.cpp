// DHCP snooping and the client view on the host: crafted hook messages, the
// DHCP table, the merge into the station table, the three lists, the portal's
// station lookup, and all of them at once from several threads.
#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "common/notify_events.h"
#include "core/system/sys_debug.h"
#include "platform/rt/helpers.h"
#include "platform/rt/notify.h"
#include "platform/rt/profile.h"
#include "tests/monitoring/dhcp_packet.h"
#include "tests/monitoring/monitoring_fixture.h"

namespace {

using montest::DhcpPacket;
using montest::ip4;
using montest::MonitoringTest;
using montest::station;

// Drives the snooping and client-view code from crafted packets and a fake station table. Packets
// change the DHCP table at once, whereas the client lists show a view that is rebuilt by a
// refresh, so tests set the stations, feed packets, refresh and then list. The first group checks
// parsing and the table itself; the second checks the merge with the stations, the split by portal
// state and the portal's lookup. The last test runs these paths from several threads against the
// same shared tables.
struct Row {
  uint32_t ip;
  std::string name;
  bool operator==(const Row&) const = default;
};
// Copies the table out through a buffer of full capacity, so no row is cut off, and keys it by MAC
// so that tests need not rely on row order.
std::map<std::string, Row> dhcpRows() {
  std::vector<MonitoringDhcpEntry> rows(monitoringClientCapacity());
  const uint32_t n = monitoringDhcpSnapshot(rows.data(), static_cast<uint32_t>(rows.size()));
  std::map<std::string, Row> out;
  for (uint32_t i = 0; i < n; ++i) out[rows[i].mac] = {rows[i].ip, rows[i].hostName};
  return out;
}

// Sender 0 is the port id that netlink gives to messages from the kernel; another value plays a
// foreign process.
DhcpSnoop feed(const DhcpPacket& p, uint32_t sender = 0) {
  const std::vector<uint8_t> b = p.bytes();
  return monitoringDhcpReceive(b.data(), b.size(), sender);
}

// The text form of the default MAC in DhcpPacket, and of the station built with last byte 1, so
// packets and stations meet on this key.
constexpr const char* kMac1 = "02-11-22-33-44-01";

class DhcpTest : public MonitoringTest {};

TEST_F(DhcpTest, CraftedMessages) {
  struct Case {
    const char* what;
    DhcpPacket packet;
    uint32_t sender;
    DhcpSnoop result;
    std::optional<Row> row;  // the row of kMac1 afterwards
  };
  const std::string name40(40, 'h');
  DhcpPacket full = DhcpPacket{};
  // Client and source address are both set and differ, so the cases can tell which one won: option
  // 50 gives .5, without it ciaddr gives .9, and with ciaddr zero the source gives .8.
  full.ciaddr = ip4(10, 0, 0, 9);
  full.srcIp = ip4(10, 0, 0, 8);
  DhcpPacket ciaddrOnly = full;
  DhcpPacket sourceOnly = full;
  sourceOnly.ciaddr = 0;
  DhcpPacket relay = DhcpPacket{};
  // The destination port is 67 by default, so this makes both ports 67.
  relay.sport = 67;
  DhcpPacket ihl4 = DhcpPacket{};
  ihl4.ihlWords = 4;
  DhcpPacket forgedLen = DhcpPacket{};
  forgedLen.nlLenDelta = 200;
  DhcpPacket shortNl = DhcpPacket{};
  shortNl.nlLenDelta = -1000;
  DhcpPacket ipTooLong = DhcpPacket{};
  // One byte too many is the smallest excess, which pins the limit exactly; the UDP case below
  // does the same one layer up.
  ipTooLong.ipLenDelta = 1;
  DhcpPacket udpTooLong = DhcpPacket{};
  udpTooLong.udpLenDelta = 1;
  DhcpPacket noCookie = DhcpPacket{};
  noCookie.cookie = false;
  DhcpPacket notForward = DhcpPacket{};
  notForward.nlType = 2;
  DhcpPacket opt50Short = full;
  DhcpPacket udpShort = DhcpPacket{};
  // With no options the UDP part is 8 + 236 + 4 = 248 bytes, so 247 cuts off the last byte of the
  // cookie.
  udpShort.udpLenDelta = -1;

  // Each packet is copied from a template before options are chained on, so templates stay
  // unchanged. A 40-byte name is cut to 32. In the UTF-8 case the lone ff becomes one "?", the
  // complete pair c3 a9 stays, and the unfinished e2 82 becomes two. The option that claims 50
  // bytes with one present ends the parsing, but the type and address read before it still count.
  const std::vector<Case> cases = {
      {"option 50 before ciaddr", DhcpPacket(full).type(3).requested(ip4(10, 0, 0, 5)).host("pc").end(), 0,
       DhcpSnoop::Request, Row{ip4(10, 0, 0, 5), "pc"}},
      {"ciaddr without option 50", DhcpPacket(ciaddrOnly).type(3).end(), 0, DhcpSnoop::Request,
       Row{ip4(10, 0, 0, 9), ""}},
      {"source address last", DhcpPacket(sourceOnly).type(3).host("x").end(), 0, DhcpSnoop::Request,
       Row{ip4(10, 0, 0, 8), "x"}},
      {"no address keeps the name", DhcpPacket{}.type(3).host("laptop1").end(), 0, DhcpSnoop::Request,
       Row{0, "laptop1"}},
      {"option 50 of 3 bytes is ignored", DhcpPacket(opt50Short).type(3).opt(50, {1, 2, 3}).end(), 0,
       DhcpSnoop::Request, Row{ip4(10, 0, 0, 9), ""}},
      {"40-byte host name", DhcpPacket{}.type(3).host(name40).requested(1).end(), 0, DhcpSnoop::Request,
       Row{1, std::string(32, 'h')}},
      {"invalid UTF-8 becomes ?", DhcpPacket{}.type(3).host("a\xff\xc3\xa9\xe2\x82").requested(1).end(), 0,
       DhcpSnoop::Request, Row{1, "a?\xc3\xa9??"}},
      {"padding and no end option, last option at the very end",
       DhcpPacket{}.raw({0, 0}).type(3).requested(7).host("edge"), 0, DhcpSnoop::Request, Row{7, "edge"}},
      {"wild pointer after the type", DhcpPacket{}.type(3).requested(9).raw({12, 50, 'a'}), 0, DhcpSnoop::Request,
       Row{9, ""}},
      {"option 53 of length 0", DhcpPacket{}.opt(53, {}).requested(9).end(), 0, DhcpSnoop::Other, std::nullopt},
      {"DISCOVER changes nothing", DhcpPacket{}.type(1).requested(9).end(), 0, DhcpSnoop::Other, std::nullopt},
      {"67 to 67 relay traffic", DhcpPacket(relay).type(3).requested(9).end(), 0, DhcpSnoop::Malformed,
       std::nullopt},
      {"IHL 4", DhcpPacket(ihl4).type(3).requested(9).end(), 0, DhcpSnoop::Malformed, std::nullopt},
      {"netlink length above the bytes", DhcpPacket(forgedLen).type(3).requested(9).end(), 0, DhcpSnoop::Malformed,
       std::nullopt},
      {"netlink length below 16", DhcpPacket(shortNl).type(3).requested(9).end(), 0, DhcpSnoop::Malformed,
       std::nullopt},
      {"IP length above the bytes", DhcpPacket(ipTooLong).type(3).requested(9).end(), 0, DhcpSnoop::Malformed,
       std::nullopt},
      {"UDP length above the IP payload", DhcpPacket(udpTooLong).type(3).requested(9).end(), 0,
       DhcpSnoop::Malformed, std::nullopt},
      {"no magic cookie", DhcpPacket(noCookie).type(3).requested(9).end(), 0, DhcpSnoop::Malformed, std::nullopt},
      {"cookie without options", DhcpPacket{}, 0, DhcpSnoop::Other, std::nullopt},
      {"UDP length short of the cookie", DhcpPacket(udpShort), 0, DhcpSnoop::Malformed, std::nullopt},
      {"foreign sender", DhcpPacket{}.type(3).requested(9).end(), 4242, DhcpSnoop::Foreign, std::nullopt},
      {"not a forwarded packet", DhcpPacket(notForward).type(3).requested(9).end(), 0, DhcpSnoop::NotForward,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one MAC, so a row left from the case before would hide a packet that stored
    // nothing.
    monitoringResetForTest();
    EXPECT_EQ(feed(c.packet, c.sender), c.result);
    const auto rows = dhcpRows();
    if (c.row) {
      // Fatal on purpose: the lookups below throw if the row is absent.
      ASSERT_EQ(rows.count(kMac1), 1u);
      EXPECT_EQ(rows.at(kMac1).ip, c.row->ip);
      EXPECT_EQ(rows.at(kMac1).name, c.row->name);
    } else {
      EXPECT_TRUE(rows.empty());
    }
  }
}

TEST_F(DhcpTest, UpdatesReleaseAndAFullTable) {
  feed(DhcpPacket{}.type(3).requested(ip4(10, 0, 0, 5)).host("one").end());
  feed(DhcpPacket{}.type(3).end());                     // nothing new keeps both
  feed(DhcpPacket{}.type(3).requested(ip4(10, 0, 0, 6)).end());  // a new address, the name stays
  EXPECT_EQ(dhcpRows().at(kMac1), (Row{ip4(10, 0, 0, 6), "one"}));
  EXPECT_EQ(feed(DhcpPacket{}.type(7).end()), DhcpSnoop::Release);
  EXPECT_TRUE(dhcpRows().empty());
  EXPECT_EQ(feed(DhcpPacket{}.type(7).end()), DhcpSnoop::Release);  // no row: nothing happens

  const uint32_t m = monitoringClientCapacity();
  // Three more rows than fit. The table must be empty at this point, which the release above
  // ensures, for exactly the first m to be kept and the last three to be dropped.
  for (uint32_t i = 0; i < m + 3; ++i) {
    char mac[24];
    snprintf(mac, sizeof mac, "02-00-00-00-%02x-%02x", (i >> 8) & 0xFF, i & 0xFF);
    // The address starts at 1 because an entry with address 0 and no name stores nothing.
    swMonitoringClientDhcpAdd(mac, i + 1, "");
  }
  EXPECT_EQ(dhcpRows().size(), m);
  // This MAC belongs to i = 256, the 257th row, so it is present just when the capacity exceeds
  // 256.
  EXPECT_EQ(dhcpRows().count("02-00-00-00-01-00"), m > 256 ? 1u : 0u);
  swMonitoringClientDhcpAdd("02-00-00-00-00-00", 0, "");  // empty: nothing
  swMonitoringClientDhcpDel("02-00-00-00-00-00");          // the last row moves into its place
  EXPECT_EQ(dhcpRows().size(), m - 1);
  // A null MAC must be ignored by both calls; the test passes here by not crashing.
  swMonitoringClientDhcpAdd(nullptr, 1, "x");
  swMonitoringClientDhcpDel(nullptr);
}

// Flips the module's debug output through the command handler. A failed assertion marks the test
// as failed but returns from this helper alone, and the caller goes on.
void debugSwitch(int on) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_str(&p, "moduleName", "monitoring");
  imi_param_set_int(&p, "status", on);
  ASSERT_EQ(imi_cli_sysDebugSetModules(nullptr, &p), 0);
}

TEST_F(DhcpTest, DebugListingOnlyWhileTheSwitchIsOn) {
  ::testing::internal::CaptureStdout();
  // Fed before the switch is on: it must print nothing, yet it stores the address that the listing
  // below shows.
  feed(DhcpPacket{}.type(3).requested(ip4(10, 0, 0, 5)).host("pc").end());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  debugSwitch(1);
  ::testing::internal::CaptureStdout();
  // Carries a new name and no address, so the printed row must combine this name with the address
  // learnt earlier.
  feed(DhcpPacket{}.type(3).host("laptop1").end());
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Switched off before the checks, because the first half of this test counts on silence when it
  // is run again.
  debugSwitch(0);
  EXPECT_NE(out.find("<monitoring>[debug]"), std::string::npos) << out;
  // The listing numbers its rows from 1, while the index in the client lists starts at 0.
  EXPECT_NE(out.find("\n1\t02-11-22-33-44-01\t10.0.0.5\tlaptop1\n"), std::string::npos) << out;
}

// ---- the client view ---------------------------------------------------------------

class ClientTest : public MonitoringTest {
 protected:
  // Replaces the whole station table under its mutex, since other threads may be reading it. The
  // lists show the change after the next refresh.
  static void setStations(std::vector<MssidStaRecord> rows) {
    std::lock_guard lock(montest::tablesMutex());
    montest::stations() = std::move(rows);
  }
  // The list functions receive no buffer size, so the buffer must hold the full capacity; it is
  // then cut to the count they report. The check is non-fatal because a fatal one cannot be used
  // in a function that returns a value.
  static std::vector<MonitoringClient> list(int (*fn)(MonitoringClient*, uint32_t*)) {
    std::vector<MonitoringClient> view(monitoringClientCapacity());
    uint32_t n = 0;
    EXPECT_EQ(fn(view.data(), &n), 0);
    view.resize(n);
    return view;
  }
};

TEST_F(ClientTest, ListAllMergesLearntAddresses) {
  // 90061 seconds are 86400 + 3600 + 60 + 1, shown below as "1 days 01:01:01".
  MssidStaRecord a = station(0x01, "office", "wl0.1", 90061);
  MssidStaRecord b = station(0x02, "fast", "wl1.1", 5, 0x50);
  setStations({a, b});
  feed(DhcpPacket{}.type(3).requested(ip4(192, 168, 0, 7)).host("laptop1").end());
  swMonitoringClientRefresh();
  auto all = list(swMonitoringClientListAll);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].index, 0u);
  EXPECT_STREQ(all[0].mac, kMac1);
  EXPECT_STREQ(all[0].ip, "192.168.0.7");
  EXPECT_STREQ(all[0].hostName, "laptop1");
  EXPECT_STREQ(all[0].ssid, "office");
  EXPECT_STREQ(all[0].activeTime, "1 days 01:01:01");
  EXPECT_STREQ(all[0].band, "2.4GHz");
  EXPECT_EQ(all[0].rate, 144u);
  EXPECT_EQ(all[0].ccq, 100u);
  // The field is unsigned, so a negative ratio is stored wrapped and must be cast back before it
  // is compared.
  EXPECT_EQ(static_cast<int32_t>(all[0].snr), -5);
  EXPECT_EQ(all[0].downBytes, 1000u);
  EXPECT_EQ(all[0].upBytes, 2000u);
  EXPECT_EQ(all[0].radioId, 0x20u);
  // No packet was fed for the second station; it is still listed, with a zero address.
  EXPECT_STREQ(all[1].ip, "0.0.0.0");
  EXPECT_STREQ(all[1].band, "5GHz");
  EXPECT_EQ(all[1].index, 1u);

  // A RELEASE shows 0.0.0.0 from the next refresh; the client stays listed.
  feed(DhcpPacket{}.type(7).end());
  // The release has already removed the DHCP row, but the list still shows what the last refresh
  // merged.
  EXPECT_STREQ(list(swMonitoringClientListAll)[0].ip, "192.168.0.7");
  swMonitoringClientRefresh();
  EXPECT_STREQ(list(swMonitoringClientListAll)[0].ip, "0.0.0.0");
  EXPECT_EQ(list(swMonitoringClientListAll).size(), 2u);

  // A station that left the air loses its row, even when it is back a second later.
  feed(DhcpPacket{}.type(3).requested(ip4(192, 168, 0, 7)).end());
  // A refresh without station a drops its freshly learnt row, so its return below starts with no
  // address instead of taking up the old one.
  setStations({b});
  swMonitoringClientRefresh();
  EXPECT_TRUE(dhcpRows().empty());
  setStations({a, b});
  swMonitoringClientRefresh();
  EXPECT_STREQ(list(swMonitoringClientListAll)[0].ip, "0.0.0.0");
}

std::atomic<int> gAuthedLast{0};
// Treats a station as authenticated when its last MAC byte matches the chosen one and it is on
// wl0.1; the other stations count as unauthenticated.
int fakeAuthed(const uint8_t* mac, const char* ssid, const char* ifname) {
  return mac[5] == gAuthedLast.load() && strcmp(ifname, "wl0.1") == 0 ? 1 : 0;
}
int fakeAuthTime(const uint8_t* mac, const char*, const char*, uint32_t* s) {
  *s = 3661;
  return 0;
}

TEST_F(ClientTest, PortalSplitsTheLists) {
  // The hooks outlive this test body unless they are replaced, so the last line sets them back to
  // null.
  monitoringSetPortalForTest(fakeAuthed, fakeAuthTime);
  gAuthedLast = 2;
  // Station 2 is the authenticated one. Its 86400 seconds on the air differ from the 3661 seconds
  // the portal reports, so the two times cannot be confused below.
  setStations({station(1, "office", "wl0.1"), station(2, "office", "wl0.1", 86400), station(3, "office", "wl0.1")});
  swMonitoringClientRefresh();
  auto unauthed = list(swMonitoringClientListUnauthed);
  ASSERT_EQ(unauthed.size(), 2u);
  EXPECT_STREQ(unauthed[1].mac, "02-11-22-33-44-03");
  // Each list numbers its own rows without gaps: station 3 has index 1 here because station 2 was
  // left out.
  EXPECT_EQ(unauthed[1].index, 1u);
  auto users = list(swMonitoringClientListPortalUsers);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].index, 0u);
  // For portal users the active time is the portal's 3661 seconds, and the time on the air moves
  // to the duration. In the full list the active time is the time on the air.
  EXPECT_STREQ(users[0].activeTime, "0 days 01:01:01");
  EXPECT_STREQ(users[0].duration, "1 days 00:00:00");
  EXPECT_EQ(swMonitoringClientListAll(nullptr, nullptr), -1);
  monitoringSetPortalForTest(nullptr, nullptr);
}

TEST_F(ClientTest, StationLookupOfThePortal) {
  // Three rows share one MAC with 50, 20 and 20 seconds, which tests both the minimum and the tie.
  // The fourth has the shortest time of all but another MAC, so it must not win.
  MssidStaRecord a = station(1, "office", "wl0.1", 50), b = station(1, "guest", "wl0.2", 20),
                 c = station(1, "late", "wl1.3", 20), d = station(4, "other", "wl0.1", 1);
  setStations({a, b, c, d});
  feed(DhcpPacket{}.type(3).requested(5).end());
  swMonitoringClientRefresh();
  EXPECT_EQ(list(swMonitoringClientListAll)[0].hostName, std::string());
  EXPECT_STREQ(list(swMonitoringClientListAll)[0].ip, "0.0.0.5");
  // Room for a 32-byte SSID and its terminator, and for an interface name of 15 characters and its
  // terminator; the lookup is given no sizes.
  char ssid[33], ifname[16];
  ASSERT_EQ(sw_get_SSID(a.mac, ssid, ifname), 0);
  EXPECT_STREQ(ssid, "late");  // shortest time; of equal ones the later row
  EXPECT_STREQ(ifname, "wl1.3");
  // Right after the lookup the rows carry no learnt address until the next refresh.
  EXPECT_STREQ(list(swMonitoringClientListAll)[0].ip, "0.0.0.0");
  // The address comes back without a new packet, so the lookup had cleared it in the view and not
  // in the DHCP table.
  swMonitoringClientRefresh();
  EXPECT_STREQ(list(swMonitoringClientListAll)[0].ip, "0.0.0.5");
  const uint8_t absent[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(sw_get_SSID(absent, ssid, ifname), -1);
  EXPECT_EQ(sw_get_SSID(nullptr, ssid, ifname), -1);
}

// Refresh, lists, lookups, snooping and event 41 at once (run under TSan too).
TEST_F(ClientTest, EverythingInParallel) {
  std::vector<MssidStaRecord> rows;
  // The last MAC bytes run from 0 to 63, the same range the snooping thread uses, so its packets
  // hit listed stations.
  for (uint8_t i = 0; i < 64; ++i) rows.push_back(station(i, "office", "wl0.1", i));
  setStations(rows);
  const int rounds = 300;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) swMonitoringStep();
  });
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) {
      DhcpPacket p{};
      p.mac[5] = static_cast<uint8_t>(i % 64);
      // Every fifth packet is a release, so rows come and go while others read them. The address
      // is at least 1, and each stored row gets the name "h".
      feed(p.type(i % 5 == 0 ? 7 : 3).requested(static_cast<uint32_t>(i + 1)).host("h").end());
    }
  });
  // The function pointer is captured by value because the loop variable is gone when the thread
  // runs; the rest is captured by reference and lives until the joins.
  for (auto fn : {swMonitoringClientListAll, swMonitoringClientListUnauthed, swMonitoringClientListPortalUsers})
    threads.emplace_back([&, fn] {
      std::vector<MonitoringClient> view(monitoringClientCapacity());
      for (int i = 0; i < rounds; ++i) {
        uint32_t n = 0;
        EXPECT_EQ(fn(view.data(), &n), 0);
        // The station table stays fixed during the run, so a count above 64 would mean a list was
        // read while half built.
        EXPECT_LE(n, 64u);
      }
    });
  threads.emplace_back([&] {
    char ssid[33], ifname[16];
    // Lookups must succeed throughout, whatever the refreshes and releases do, because the
    // stations themselves do not change.
    for (int i = 0; i < rounds; ++i) EXPECT_EQ(sw_get_SSID(rows[static_cast<size_t>(i % 64)].mac, ssid, ifname), 0);
  });
  threads.emplace_back([&] {
    WlanSsidEvent ev{};
    snprintf(ev.bssif, sizeof ev.bssif, "wl0.1");
    for (int i = 0; i < rounds; ++i) {
      // Cycles through the event types 0, 1 and 2 while the same thread also reads the counters of
      // that interface.
      ev.type = static_cast<uint32_t>(i % 3);
      notify_call(NOTIFY_WLAN_SSID, &ev, sizeof ev);
      InterfaceCounters c{};
      _getDevStaticSSID("wl0.1", &c);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) {
      MonitoringSsidItem* items = nullptr;
      uint32_t n = 0;
      EXPECT_EQ(monitoringSsidListGet(&items, &n), 0);
      uint32_t out[MONITORING_CPU_SAMPLES_MAX + 1];
      monitoringGetCpuPercents(out);
    }
  });
  // The threads use locals of this test by reference, so they must have ended before it returns
  // and before the final state is checked.
  for (auto& t : threads) t.join();
  swMonitoringClientRefresh();
  // How many rows remain depends on timing, so just their content is checked: a name other than
  // "h" would mean a damaged row.
  for (const auto& [mac, row] : dhcpRows()) EXPECT_EQ(row.name, "h") << mac;
}

}  // namespace
