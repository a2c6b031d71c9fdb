// The DHCP server's rules without a device: the configuration file's text,
// the pool of a new management address, reservation edits, the web's JSON,
// the saved lines read back, and the lease file turned into the client list.
#include <arpa/inet.h>
#include <endian.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/network/dhcps.h"
#include "platform/udhcpd/lease_file.h"

namespace {

constexpr uint32_t A(int a, int b, int c, int d) {
  // Each part is widened before the shift, because 192 << 24 does not fit in an int. The result is
  // in host order: A(192, 168, 0, 1) is 0xC0A80001.
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
}
constexpr uint32_t M24 = A(255, 255, 255, 0);
constexpr uint8_t kOwnMac[6] = {0x00, 0x0a, 0xeb, 0x12, 0x34, 0x56};

// The lease time is in minutes and the file gives seconds, so 120 becomes 7200. Domain, gateway
// and DNS servers stay zero, which means not set.
dhcps_cfg cfg(uint32_t start, uint32_t end) {
  dhcps_cfg c{};
  c.enable = 1;
  c.ip_start = start;
  c.ip_end = end;
  c.ip_mask = M24;
  c.lease = 120;
  return c;
}

dhcpsDarEntry entry(uint8_t last, uint32_t ip, const char* desc, uint32_t enable) {
  // The record is zeroed first, so its unused bytes are known and the restore test can compare
  // whole records with memcmp.
  dhcpsDarEntry e{};
  const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, last};
  memcpy(e.mac, mac, 6);
  e.ip = ip;
  snprintf(e.desc, sizeof e.desc, "%s", desc);
  e.enable = enable;
  return e;
}

dhcpsDarTable tableOf(std::initializer_list<dhcpsDarEntry> es) {
  dhcpsDarTable t{};
  // The count grows with each copy and is not held against the table's size, so the caller has to
  // keep the list short enough.
  for (const auto& e : es) t.entry[t.count++] = e;
  return t;
}

TEST(DhcpsFile, GoldenTextWithReservationsDomainAndRouter) {
  // The pool holds 199 - 50 + 1 = 150 addresses, the "max_leases" of the file. Reservation 2 is
  // disabled and gets no line, and the device's own MAC is tied to the management address behind
  // the reservations.
  dhcps_cfg c = cfg(A(192, 168, 0, 50), A(192, 168, 0, 199));
  strcpy(c.domain, "lan.example");
  c.gateway = A(192, 168, 0, 1);
  c.dns_fst = A(8, 8, 8, 8);
  c.dns_sec = A(1, 1, 1, 1);
  const dhcpsDarTable t = tableOf({entry(1, A(192, 168, 0, 10), "", 1), entry(2, A(192, 168, 0, 11), "x", 0),
                                   entry(3, A(192, 168, 0, 12), "", 1)});
  EXPECT_EQ(dhcpsConfigText(c, t, A(192, 168, 0, 254), kOwnMac),
            "start  192.168.0.50\n"
            "end    192.168.0.199\n"
            "opt    lease   7200\n"
            "opt    dns 8.8.8.8 1.1.1.1\n"
            "opt    domain  lan.example\n"
            "opt    router  192.168.0.1\n"
            "opt    subnet  255.255.255.0\n"
            "static_lease   02:00:00:00:00:01 192.168.0.10\n"
            "static_lease   02:00:00:00:00:03 192.168.0.12\n"
            "static_lease   00:0a:eb:12:34:56 192.168.0.254\n"
            "interface  br1\n"
            "max_leases 150\n"
            "auto_time  7200\n"
            "lease_file /tmp/udhcpd.leases\n"
            "pidfile    /tmp/udhcpd.pid\n");
}

// The line of one setting in the file, or "" when it has none.
std::string lineOf(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return "";
  // If the text ends without a line break, find gives npos and substr stops at the end of the
  // text.
  return text.substr(at, text.find('\n', at) - at);
}

TEST(DhcpsFile, DnsServersAndPoolSizes) {
  const struct {
    uint32_t fst, sec;
    const char* line;
  } dns[] = {{0, 0, "opt    dns 192.168.0.254"},
             {A(8, 8, 8, 8), 0, "opt    dns 8.8.8.8 "},
             {0, A(8, 8, 4, 4), "opt    dns 8.8.4.4"},
             {A(8, 8, 8, 8), A(8, 8, 4, 4), "opt    dns 8.8.8.8 8.8.4.4"}};
  for (const auto& d : dns) {
    dhcps_cfg c = cfg(A(192, 168, 0, 50), A(192, 168, 0, 199));
    c.dns_fst = d.fst, c.dns_sec = d.sec;
    EXPECT_EQ(lineOf(dhcpsConfigText(c, {}, A(192, 168, 0, 254), kOwnMac), "opt    dns"), d.line);
  }
  const struct {
    uint32_t start, end;
    const char* line;
  } pools[] = {{A(192, 168, 0, 2), A(192, 168, 0, 254), "max_leases 253"},
               {A(10, 0, 0, 1), A(10, 0, 0, 10), "max_leases 10"},
               {A(10, 0, 0, 0), A(10, 255, 255, 255), "max_leases 253"}};
  for (const auto& p : pools)
    EXPECT_EQ(lineOf(dhcpsConfigText(cfg(p.start, p.end), {}, 1, kOwnMac), "max_leases"), p.line);
}

TEST(DhcpsFile, OnlyADnsNameReachesTheFile) {
  const struct {
    std::string domain;
    bool valid;
  } cases[] = {{"", true},
               {"lan.example-1", true},
               {std::string(31, 'a'), true},
               {std::string(32, 'a'), false},
               {"a\nnotify_file /tmp/x", false},
               {"a b", false},
               {"a\"b", false},
               {"\xc3\xa9t\xc3\xa9", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(dhcpsDomainValid(c.domain), c.valid) << c.domain;
    // A record that bypassed the checks still writes no extra line.
    dhcps_cfg s = cfg(A(192, 168, 0, 50), A(192, 168, 0, 199));
    // Raw bytes are copied without a check, and the longest name can fill the field with no
    // terminator, as a damaged record might.
    memcpy(s.domain, c.domain.data(), std::min(c.domain.size(), sizeof s.domain));
    const std::string text = dhcpsConfigText(s, {}, 1, kOwnMac);
    // Without a domain the file has 11 lines: start, end, lease, dns, subnet, the device's own
    // static lease and the five closing settings. A valid domain adds one; an invalid one is left
    // out whole, so a line break inside it adds nothing.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.valid && !c.domain.empty() ? 12 : 11) << c.domain;
  }
}

TEST(DhcpsPool, FollowsTheManagementAddress) {
  // The usual pool is .50 to .199 in the address's own last-byte range, even under a /16 mask. A
  // subnet too small for that gives all its hosts: /25 runs from 1 to 126, /30 from 1 to 2.
  const struct {
    uint32_t ip, mask, start, end;
  } cases[] = {{A(192, 168, 0, 254), M24, A(192, 168, 0, 50), A(192, 168, 0, 199)},
               {A(10, 0, 0, 1), A(255, 255, 255, 128), A(10, 0, 0, 1), A(10, 0, 0, 126)},
               {A(10, 0, 0, 1), A(255, 255, 255, 252), A(10, 0, 0, 1), A(10, 0, 0, 2)},
               {A(172, 16, 5, 9), A(255, 255, 0, 0), A(172, 16, 5, 50), A(172, 16, 5, 199)}};
  for (const auto& c : cases) {
    // The pool of 1 to 2 fits none of the results, so both ends must have been replaced.
    dhcps_cfg in = cfg(1, 2);
    strcpy(in.domain, "keep");
    const dhcps_cfg out = dhcpsPoolFor(in, c.ip, c.mask);
    EXPECT_EQ(out.ip_start, c.start);
    EXPECT_EQ(out.ip_end, c.end);
    EXPECT_EQ(out.ip_mask, M24);  // left as it was
    EXPECT_STREQ(out.domain, "keep");
  }
}

// The last MAC byte is each entry's identity in these tests; the list shows which entries are left
// and in what order.
std::vector<uint8_t> lastBytes(const dhcpsDarTable& t) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < t.count; ++i) out.push_back(t.entry[i].mac[5]);
  return out;
}

// Entry i has the last MAC byte i and the address i + 1, so neither can be taken for the other.
dhcpsDarTable five() {
  return tableOf({entry(0, 1, "", 1), entry(1, 2, "", 1), entry(2, 3, "", 1), entry(3, 4, "", 1), entry(4, 5, "", 1)});
}

TEST(DhcpsReservations, RemoveAndEnableTakeAscendingListsInRange) {
  dhcpsDarTable t = five();
  // The indexes mean positions before the removal: taking 0 and 3 out of five leaves 1, 2 and 4,
  // moved up without gaps.
  const int list[] = {0, 3};
  ASSERT_TRUE(dhcpsDarRemove(t, list, 2));
  EXPECT_EQ(lastBytes(t), (std::vector<uint8_t>{1, 2, 4}));
  EXPECT_EQ(t.entry[3].ip, 0u);  // the freed slot is cleared

  // In turn: descending, repeated, past the end, negative, and longer than the table. The last
  // list begins with valid indexes, so the whole list has to be checked before the first change is
  // made.
  const struct {
    std::vector<int> list;
    int n;
  } refused[] = {{{3, 0}, 2}, {{1, 1}, 2}, {{5}, 1}, {{-1}, 1}, {{0, 1, 2, 3, 4, 4}, 6}};
  for (const auto& r : refused) {
    dhcpsDarTable u = five();
    EXPECT_FALSE(dhcpsDarRemove(u, r.list.data(), r.n));
    EXPECT_FALSE(dhcpsDarSetEnable(u, r.list.data(), r.n, 0));
    EXPECT_EQ(lastBytes(u), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(u.entry[0].enable, 1u);
  }
  dhcpsDarTable u = five();
  const int two[] = {1, 4};
  ASSERT_TRUE(dhcpsDarSetEnable(u, two, 2, 0));
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(u.entry[i].enable, i == 1 || i == 4 ? 0u : 1u);
  // An entry counts as present when MAC and address match; description and enable flag play no
  // part. The same MAC with another address is not a match.
  EXPECT_TRUE(dhcpsDarHas(u, entry(3, 4, "other", 0)));
  EXPECT_FALSE(dhcpsDarHas(u, entry(3, 5, "", 1)));
}

TEST(DhcpsReservations, BatchIndexText) {
  // The count decides the length: further numbers are dropped and missing ones become 0. Text that
  // is no number also gives 0, a huge number stops at 999999, and a count of zero or less gives an
  // empty list.
  const struct {
    const char* text;
    int cnt;
    std::vector<int> list;
  } cases[] = {{"0,3", 2, {0, 3}},    {"0,3,4", 2, {0, 3}}, {"7", 3, {7, 0, 0}}, {"x,2", 2, {0, 2}},
               {"", 1, {0}},          {"1,,2", 3, {1, 0, 2}}, {"99999999999", 1, {999999}},
               {"1", 0, {}},          {"1", -4, {}}};
  for (const auto& c : cases) EXPECT_EQ(dhcpsParseIndexList(c.text, c.cnt), c.list) << c.text;
  // The length itself stops at 100, whatever count is asked for.
  EXPECT_EQ(dhcpsParseIndexList("", 1000).size(), 100u);
}

TEST(DhcpsReservations, WebJson) {
  const char* why = nullptr;
  auto e = dhcpsDarFromJson(
      R"({"macaddr":"02-00-00-00-00-09","ipaddr":"192.168.0.9","description":"a","enable":"true"})", &why);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ip, A(192, 168, 0, 9));
  EXPECT_EQ(e->mac[5], 9);
  EXPECT_STREQ(e->desc, "a");
  EXPECT_EQ(e->enable, 1u);

  // The MAC may be written with ':' as well as '-', and a description of 40 characters is cut to
  // 31 instead of being refused.
  const std::string longDesc = R"({"macaddr":"02:00:00:00:00:09","ipaddr":"1.2.3.4","enable":true,"description":")" +
                               std::string(40, 'd') + "\"}";
  e = dhcpsDarFromJson(longDesc.c_str(), &why);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->enable, 0u);  // the boolean is not the text "true"
  EXPECT_EQ(std::string(e->desc), std::string(31, 'd'));

  // A text that is not a JSON object fails before its members are looked at. A missing member, one
  // of the wrong type and one with too few parts give the same reason.
  const struct {
    const char* text;
    const char* why;
  } bad[] = {{"", "invalid data format!"},
             {"[1]", "invalid data format!"},
             {R"({"macaddr":"02-00-00-00-00-09"})", "invalid ipaddr!"},
             {R"({"macaddr":5,"ipaddr":"1.2.3.4"})", "invalid macaddr!"},
             {R"({"macaddr":"02-00-00-00-00","ipaddr":"1.2.3.4"})", "invalid macaddr!"},
             {R"({"macaddr":"02-00-00-00-00-09","ipaddr":"1.2.3"})", "invalid ipaddr!"}};
  for (const auto& b : bad) {
    EXPECT_FALSE(dhcpsDarFromJson(b.text, &why)) << b.text;
    EXPECT_STREQ(why, b.why) << b.text;
  }
}

TEST(DhcpsSaved, ProducerLinesAndTheRestoreReadsThemBack) {
  dhcps_cfg c = cfg(A(192, 168, 0, 60), A(192, 168, 0, 70));
  strcpy(c.domain, "lan.example");
  c.dns_sec = A(8, 8, 4, 4);
  const dhcpsDarTable t = tableOf({entry(1, A(192, 168, 0, 10), "", 1), entry(2, A(192, 168, 0, 11), "a \"b\"", 0),
                                   entry(3, A(192, 168, 0, 12), "back\\slash\ttab", 1)});
  const std::vector<std::string> lines = dhcpsConfigLines(c, t);
  // Reservations come first, then the server's settings with "enable" last. Values that are not
  // set have no line, here the gateway, the first DNS server and the first entry's description.
  // Quotes, backslashes and tabs in a text are escaped.
  const std::vector<std::string> want = {
      "addr-reserve mac 02:00:00:00:00:01 ip 192.168.0.10 enable 1",
      "addr-reserve mac 02:00:00:00:00:02 ip 192.168.0.11 desc \"a \\\"b\\\"\" enable 0",
      "addr-reserve mac 02:00:00:00:00:03 ip 192.168.0.12 desc \"back\\\\slash\\ttab\" enable 1",
      "dhcp-server ip_start 192.168.0.60",
      "dhcp-server ip_end 192.168.0.70",
      "dhcp-server ip_mask 255.255.255.0",
      "dhcp-server lease 120",
      "dhcp-server domain \"lan.example\"",
      "dhcp-server dns_sec 8.8.4.4",
      "dhcp-server enable 1"};
  EXPECT_EQ(lines, want);
  // Line i belongs to entry i because the reservations lead the list. A blank in front and a
  // carriage return behind are accepted.
  for (uint32_t i = 0; i < t.count; ++i) {
    const auto e = dhcpsDarFromLine(" " + lines[i] + "\r");
    ASSERT_TRUE(e) << lines[i];
    // The whole record is compared, so the parser also has to leave the unused bytes at zero.
    EXPECT_EQ(memcmp(&*e, &t.entry[i], sizeof *e), 0) << lines[i];
  }
  // A server that is off and has no settings is saved as this single line.
  EXPECT_EQ(dhcpsConfigLines(dhcps_cfg{}, {}), std::vector<std::string>{"dhcp-server enable 0"});
}

TEST(DhcpsSaved, RestoreRefusesLinesOfAnyOtherLayout) {
  // Each line breaks one rule: no enable, a double blank, a short MAC, an octet of 300, an open
  // quote, an unknown escape, an escaped zero byte, a description of 34 characters, a flag that is
  // no digit, text behind the end, and another command.
  const char* bad[] = {
      "addr-reserve mac 02:00:00:00:00:01 ip 192.168.0.10",
      "addr-reserve mac 02:00:00:00:00:01  ip 192.168.0.10 enable 1",
      "addr-reserve mac 02:00:00:00:00:0 ip 192.168.0.10 enable 1",
      "addr-reserve mac 02:00:00:00:00:01 ip 192.168.0.300 enable 1",
      "addr-reserve mac 02:00:00:00:00:01 ip 192.168.0.10 desc \"open enable 1",
      "addr-reserve mac 02:00:00:00:00:01 ip 192.168.0.10 desc \"bad\\q\" enable 1",
      "addr-reserve mac 02:00:00:00:00:01 ip 192.168.0.10 desc \"nul\\x00\" enable 1",
      "addr-reserve mac 02:00:00:00:00:01 ip 192.168.0.10 desc \"0123456789012345678901234567890123\" enable 1",
      "addr-reserve mac 02:00:00:00:00:01 ip 192.168.0.10 enable x",
      "addr-reserve mac 02:00:00:00:00:01 ip 192.168.0.10 enable 1 extra",
      "dhcp-server enable 1",
  };
  for (const char* line : bad) EXPECT_FALSE(dhcpsDarFromLine(line)) << line;
}

// A busybox lease file: 8-byte big-endian time, then 36-byte leases.
std::vector<uint8_t> leaseFile(int64_t writtenAt, std::initializer_list<BbLease> leases) {
  std::vector<uint8_t> out(8);
  const uint64_t be = htobe64(static_cast<uint64_t>(writtenAt));
  memcpy(out.data(), &be, 8);
  for (const BbLease& l : leases) {
    // The record is copied byte for byte, so BbLease must have the file's layout without padding.
    // Its numbers are already big-endian from lease().
    const auto* p = reinterpret_cast<const uint8_t*>(&l);
    out.insert(out.end(), p, p + sizeof l);
  }
  return out;
}

BbLease lease(uint32_t ip, uint32_t left, const char* name) {
  // The time is the number of seconds left when the file was written, in network order like the
  // address. The last MAC byte repeats the address's last byte, and a name as long as its field
  // has no terminator.
  BbLease l{};
  l.expires = htonl(left);
  l.nip = htonl(ip);
  l.mac[5] = static_cast<uint8_t>(ip);
  memcpy(l.hostname, name, strnlen(name, sizeof l.hostname));
  return l;
}

TEST(DhcpsClients, LeaseFileToSegmentAndTheList) {
  const std::string longName(20, 'h');  // fills its field with no end
  // The file is written at 1000 and read at 1005, so 5 s are taken from each lease. The first
  // keeps 90061 s, "gone" had 3 s and is dropped, the entry without an address is skipped, and the
  // last keeps 199995 s.
  auto file = leaseFile(1000, {lease(A(192, 168, 0, 50), 90061 + 5, "pc1"), lease(A(192, 168, 0, 51), 3, "gone"),
                               lease(0, 500, "nip0"), lease(A(192, 168, 0, 52), 200000, longName.c_str())});
  file.resize(file.size() + 7);  // a torn tail is ignored
  dhcpsClientEntry seg[DHCPS_CLIENT_MAX];
  // The segment is filled with ones, so the zeros found behind the last lease must have been
  // written by the call.
  memset(seg, 0xff, sizeof seg);
  ASSERT_EQ(leasesToSegment(file.data(), file.size(), 1005, seg, DHCPS_CLIENT_MAX), 2);
  EXPECT_EQ(seg[0].state, DHCPS_LEASE_ACTIVE);
  EXPECT_STREQ(seg[0].hostname, "pc1");
  // The address stays in network order in the segment, while the remaining time is in host order
  // and goes to dhcpsLeaseText() as it is.
  EXPECT_EQ(ntohl(seg[0].ip), A(192, 168, 0, 50));
  EXPECT_EQ(seg[0].mac[5], 50);
  EXPECT_EQ(dhcpsLeaseText(seg[0].expires), "1 days 01:01:01");
  EXPECT_EQ(std::string(seg[1].hostname), longName);
  // 199995 s is shown as "Permanent", while the 172800 s at the end of the test are still written
  // out as two days.
  EXPECT_EQ(dhcpsLeaseText(seg[1].expires), "Permanent");
  EXPECT_EQ(seg[2].state, 0u);  // the end marker: the rest zeroed
  EXPECT_EQ(dhcpsCountClients(seg, DHCPS_CLIENT_MAX), 2);

  // A time stamp from the far past: every lease has run out, nothing overflows.
  const auto old = leaseFile(INT64_MIN, {lease(A(192, 168, 0, 50), 100, "pc1")});
  EXPECT_EQ(leasesToSegment(old.data(), old.size(), 1005, seg, DHCPS_CLIENT_MAX), 0);
  // Five bytes do not even hold the 8-byte time stamp. The result is an empty list and not an
  // error.
  EXPECT_EQ(leasesToSegment(file.data(), 5, 0, seg, DHCPS_CLIENT_MAX), 0);
  EXPECT_EQ(dhcpsCountClients(seg, DHCPS_CLIENT_MAX), 0);

  // Counting stops at the end marker and skips entries that are not active.
  dhcpsClientEntry list[4] = {};
  list[0] = {DHCPS_LEASE_ACTIVE, "a", {1}, {}, 1, 10};
  list[1] = {4, "b", {1}, {}, 1, 10};
  list[2] = {DHCPS_LEASE_ACTIVE, "", {}, {}, 0, 10};
  list[3] = {DHCPS_LEASE_ACTIVE, "c", {1}, {}, 1, 10};  // behind no marker: counted
  // Entries 0 and 3 count. Entry 1 is in another state, and entry 2 is active but has neither MAC
  // nor address.
  EXPECT_EQ(dhcpsCountClients(list, 4), 2);
  list[1] = {};
  // A zeroed entry is the end marker, so entry 3 behind it is no longer reached.
  EXPECT_EQ(dhcpsCountClients(list, 4), 1);
  EXPECT_EQ(dhcpsLeaseText(172800), "2 days 00:00:00");
}

}  // namespace
