// keltocs's socket layer in a device against the kernel's bridge and the LAN
// side: the interface reads, the waits, the TCP client with its options and
// the managed connection's reuse of a local port, the UDP sends, and the
// hand-built broadcast as a plain socket and tcpdump see it.
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <array>
#include <cstring>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "keltocs/zor_net.h"
#include "tests/keltocs/net_lan.h"

namespace {

using netlan::addr;
using netlan::kDevAddr;
using netlan::kLanAddr;

const std::array<uint8_t, 6> kAllOnes = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// Kept in host order; the sends pass it through htons, and the tcpdump filter takes it as text.
constexpr uint16_t kDiscoveryPort = 29810;

// 18 characters hold six pairs of digits, five colons and the terminator. The digits are lower
// case to match the kernel's text in sysfs.
std::string macText(const uint8_t* m) {
  char buf[18];
  snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return buf;
}

std::string sysMac(const std::string& ifname) {
  std::string s = testutil::readFile("/sys/class/net/" + ifname + "/address");
  return s.substr(0, s.find('\n'));
}

using NetTest = netlan::LogFixture;

TEST_F(NetTest, ReadInterface) {
  // The outputs start with values a good read can't leave in place, so a match below means they
  // were written.
  int index = -1;
  uint32_t a = 0;
  uint8_t mac[6] = {};
  ASSERT_EQ(0, ZOR_read_interface("br1", &index, &a, mac));
  EXPECT_EQ(addr(kDevAddr), a);
  EXPECT_EQ(static_cast<int>(if_nametoindex("br1")), index);
  EXPECT_EQ(sysMac("br1"), macText(mac));
  // The outputs are optional: with none asked for, the call still succeeds for a configured
  // interface.
  EXPECT_EQ(0, ZOR_read_interface("br1", nullptr, nullptr, nullptr));

  // A bridge without an IPv4 address: the address query fails and nothing
  // further is read; without an address output, index and MAC come back.
  ASSERT_EQ(0, system("ip link add br9 type bridge && ip link set br9 up"));
  // -1 and 7 are markers: finding them unchanged after the failure shows that neither output was
  // written.
  index = -1;
  a = 7;
  EXPECT_EQ(-1, ZOR_read_interface("br9", &index, &a, mac));
  EXPECT_EQ(-1, index);
  EXPECT_EQ(7u, a);
  EXPECT_NE(std::string::npos, log().find(">ZOR_read_interface():"));
  EXPECT_NE(std::string::npos, log().find("@ SIOCGIFADDR failed, is the interface up and configured?\n"));
  EXPECT_EQ(0, ZOR_read_interface("br9", &index, nullptr, mac));
  EXPECT_EQ(static_cast<int>(if_nametoindex("br9")), index);
  EXPECT_EQ(sysMac("br9"), macText(mac));
  system("ip link del br9");

  struct Bad {
    const char* name;
    const char* text;  // nullptr: silent
  };
  // An interface name has 16 bytes with its terminator, so 15 characters are the most that can be
  // put to the kernel. That one fails because no such interface exists, the longer one before any
  // query.
  const Bad bad[] = {
      {nullptr, nullptr},
      {"nosuch0", "@ SIOCGIFINDEX failed!\n"},
      {"abcdefghijklmno", "@ SIOCGIFINDEX failed!\n"},  // 15 characters: asked
      {"abcdefghijklmnop", "interface name too long"},   // 16: refused
  };
  for (const Bad& b : bad) {
    // Emptied before each name, so that the text found belongs to this call.
    testutil::writeFile(netlan::kLog, "");
    EXPECT_EQ(-1, ZOR_read_interface(b.name, &index, nullptr, mac)) << (b.name ? b.name : "null");
    // For the silent case this searches for an empty text, which is found in any log; the next
    // line is what checks the silence.
    EXPECT_NE(std::string::npos, log().find(b.text ? b.text : "")) << log();
    EXPECT_EQ(b.text == nullptr, log().empty()) << log();
  }
}

// Two sockets on the same address: `a` is waited on and `b` sends to it, so no LAN peer is needed.
TEST_F(NetTest, Waits) {
  const int a = ZOR_open_udp_server(addr(kDevAddr));
  const int b = ZOR_open_udp_server(addr(kDevAddr));
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  sockaddr_in sa{}, sb{};
  socklen_t len = sizeof sa;
  ASSERT_EQ(0, getsockname(a, reinterpret_cast<sockaddr*>(&sa), &len));
  len = sizeof sb;
  ASSERT_EQ(0, getsockname(b, reinterpret_cast<sockaddr*>(&sb), &len));
  EXPECT_NE(0, sa.sin_port);
  EXPECT_NE(sa.sin_port, sb.sin_port) << "two sockets, two system-chosen ports";
  EXPECT_EQ(addr(kDevAddr), sa.sin_addr.s_addr);
  EXPECT_NE(0, fcntl(a, F_GETFL) & O_NONBLOCK);

  EXPECT_EQ(0, ZOR_wait_to_recv(a, 0)) << "nothing waiting: a poll gives 0 at once";
  EXPECT_GT(ZOR_wait_to_send(a, 0), 0);
  // -1 waits without limit until the datagram a second thread sends arrives.
  std::thread sender([&] {
    // The pause lets the wait below begin while nothing has arrived, so it has to block and be
    // woken rather than find the datagram ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, ZOR_send_udp_packet(b, "x", 1, sa.sin_addr.s_addr, sa.sin_port));
  });
  EXPECT_GT(ZOR_wait_to_recv(a, -1), 0);
  // Joined before the sockets are closed, since the thread uses `b` and `sa` by reference.
  sender.join();
  char c = 0;
  EXPECT_EQ(1, recv(a, &c, 1, 0));
  EXPECT_EQ('x', c);

  EXPECT_EQ(-1, ZOR_wait_to_recv(-1, 1));
  EXPECT_EQ(-1, ZOR_wait_to_send(-1, 1));
  // The failure line carries the name of the shared inner wait, not of the function called here.
  EXPECT_NE(std::string::npos, log().find(">zor_wait_ms():"));
  EXPECT_NE(std::string::npos, log().find("@ invalid parameters, fd = -1\n"));
  close(a);
  close(b);
}

// A UDP socket on the LAN side bound to the discovery port, as a plain receiver.
struct LanSink {
  int fd = netlan::lanBound(SOCK_DGRAM, kDiscoveryPort);
  ~LanSink() { close(fd); }
  // The next datagram and its sender, or an empty text after 30 s.
  std::string next(sockaddr_in* from = nullptr) {
    // A timeout and a failed wait both end in an empty text, and `from` is then left as it was.
    if (ZOR_wait_to_recv(fd, 30) <= 0) return "";
    // Larger than the longest UDP payload over IPv4 (65507 bytes), so a datagram is not cut.
    std::vector<char> buf(65536);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (from) *from = sa;
    return n < 0 ? "" : std::string(buf.data(), static_cast<size_t>(n));
  }
};

TEST_F(NetTest, UdpSendRefusesUnusableArguments) {
  // Bound before the refused sends, so that anything they let out would be queued ahead of the
  // good datagram.
  LanSink sink;
  ASSERT_GE(sink.fd, 0);
  const int fd = ZOR_open_udp_server(addr(kDevAddr));
  ASSERT_GE(fd, 0);
  const uint32_t to = addr(kLanAddr);
  const uint16_t port = htons(kDiscoveryPort);
  struct Bad {
    const char* what;
    int fd;
    const char* payload;
    int len;
    uint32_t to;
    uint16_t port;
  };
  // Each row spoils one argument and keeps the others usable, so a refusal can be put down to that
  // argument.
  const Bad bad[] = {
      {"port 0", fd, "bad", 3, to, 0},         {"address 0", fd, "bad", 3, 0, port},
      {"descriptor -1", -1, "bad", 3, to, port}, {"null payload", fd, nullptr, 3, to, port},
      {"length 0", fd, "bad", 0, to, port},
  };
  for (const Bad& b : bad) EXPECT_EQ(-1, ZOR_send_udp_packet(b.fd, b.payload, b.len, b.to, b.port)) << b.what;
  EXPECT_NE(std::string::npos, log().find("@ invalid parameters: fd = -1, payload = "));
  EXPECT_NE(std::string::npos, log().find(", len = 3, dest_ip = 0, dest_port = "));
  // Nothing went out: the first datagram the sink sees is the good one.
  ASSERT_EQ(0, ZOR_send_udp_packet(fd, "good", 4, to, port));
  sockaddr_in from{};
  EXPECT_EQ("good", sink.next(&from));
  EXPECT_EQ(addr(kDevAddr), from.sin_addr.s_addr);
  close(fd);
}

// tcpdump on the LAN side's port, one line per packet (-vvv -e -x), until stopped.
class Tcpdump {
 public:
  Tcpdump() {
    // An old capture would satisfy the wait for "listening on" before the new tcpdump is ready.
    system("rm -f /tmp/td.out /tmp/td.err");
    // nsenter replaces itself with tcpdump, so `pid_` is the process that stop() signals. -l and
    // --immediate-mode bring packets to the file as they come, which the polling in the test
    // needs.
    pid_ = testutil::spawnProgram("/usr/bin/nsenter",
                                  {"nsenter", std::string("--net=") + netlan::kLanNetns, "tcpdump", "--immediate-mode",
                                   "-l", "-n", "-e",
                                   "-vvv", "-x", "-i", "lan0", "udp", "port", std::to_string(kDiscoveryPort)},
                                  "/tmp/td.out", {.truncateLog = true});
    // Packets sent before the capture is open would be missed, so the constructor doesn't return
    // until tcpdump says it listens or the time is up.
    EXPECT_TRUE(testutil::waitFor([] { return testutil::readFile("/tmp/td.out").find("listening on") != std::string::npos; },
                                  60000));
  }
  ~Tcpdump() { stop(); }
  std::string stop() {
    // Clearing `pid_` lets the destructor follow an explicit stop() without a second signal. The
    // output is read after waitpid, when tcpdump has written its last lines.
    if (pid_ > 0) {
      kill(pid_, SIGINT);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    return testutil::readFile("/tmp/td.out");
  }

 private:
  pid_t pid_ = -1;
};

// The packets of tcpdump's text: the summary lines and the IPv4 bytes.
struct Seen {
  std::string text;
  std::vector<uint8_t> ip;
};
// A packet starts at an unindented line with " > ". With -vvv the addresses and checksums follow
// on an indented line, which is added to the same packet's text. Lines before the first packet,
// such as "listening on", are dropped.
std::vector<Seen> packets(const std::string& out) {
  std::vector<Seen> all;
  std::istringstream in(out);
  std::string line;
  static const std::regex hexLine(R"(^\s+0x[0-9a-f]{4}:\s+(.*)$)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, hexLine) && !all.empty()) {
      std::istringstream words(m[1].str());
      std::string w;
      // Words are groups of up to four digits: "4500" gives 0x45 and 0x00. With -x the link header
      // is not in the dump, so index 0 is the first byte of the IPv4 header.
      while (words >> w)
        for (size_t i = 0; i + 1 < w.size(); i += 2) all.back().ip.push_back(std::stoi(w.substr(i, 2), nullptr, 16));
    } else if (!line.empty() && line[0] != ' ' && line[0] != '\t' && line.find(" > ") != std::string::npos) {
      all.push_back({line, {}});
    } else if (!all.empty()) {
      all.back().text += "\n" + line;
    }
  }
  return all;
}

// Reads two bytes high byte first: 0x01 0x48 gives 328. A field beyond the end gives -1, which no
// 16-bit value equals.
int be16(const std::vector<uint8_t>& b, size_t at) { return b.size() < at + 2 ? -1 : b[at] << 8 | b[at + 1]; }

TEST_F(NetTest, RawBroadcast) {
  int index = -1;
  uint32_t src = 0;
  ASSERT_EQ(0, ZOR_read_interface("br1", &index, &src, nullptr));
  LanSink sink;
  ASSERT_GE(sink.fd, 0);
  Tcpdump dump;
  const uint16_t srcPort = htons(40123);
  const auto send = [&](const std::string& payload) {
    return ZOR_send_udp_raw_packet(payload.data(), static_cast<int>(payload.size()), src, srcPort, INADDR_BROADCAST,
                                   htons(kDiscoveryPort), kAllOnes.data(), index);
  };
  std::string p300(300, '\0');
  // The step of 7 runs through all 256 byte values before it repeats, so a lost or shifted byte
  // changes the payload.
  for (size_t i = 0; i < p300.size(); ++i) p300[i] = static_cast<char>(i * 7 + 1);
  const std::string p1400(1400, 'D'), pOdd(kZorRawPayloadMax, 'o');

  // The result counts the IPv4 packet without its link header: 20 bytes of IPv4 header, 8 of UDP
  // header and 300 of payload.
  ASSERT_EQ(328, send(p300));
  sockaddr_in from{};
  // The kernel of the LAN side hands it to a plain socket: both checksums held.
  EXPECT_EQ(p300, sink.next(&from));
  EXPECT_EQ(src, from.sin_addr.s_addr);
  EXPECT_EQ(srcPort, from.sin_port);
  ASSERT_EQ(1428, send(p1400));
  EXPECT_EQ(p1400, sink.next());
  // 1472 + 28 = 1500, the usual Ethernet limit for one packet; one byte more is refused below.
  ASSERT_EQ(1500, send(pOdd));
  EXPECT_EQ(pOdd, sink.next()) << "the longest payload, summed over every byte";
  EXPECT_EQ(-1, send(std::string(kZorRawPayloadMax + 1, 'x')));
  EXPECT_NE(std::string::npos, log().find("@ payload of 1473 bytes does not fit one frame (1472 at most)"));

  // Two sends within one second share their identification; the loop only
  // guards against a second boundary falling between them.
  int pairs = 0;
  for (; pairs < 20; ++pairs) {
    const time_t before = time(nullptr);
    ASSERT_EQ(29, send("a"));
    ASSERT_EQ(29, send("b"));
    EXPECT_EQ("a", sink.next());
    EXPECT_EQ("b", sink.next());
    // The clock is read again after both sends: the same second here means that both fell within
    // it. Otherwise another pair is tried.
    if (time(nullptr) == before) break;
  }
  ASSERT_LT(pairs, 20);

  // Packets come out in order: once the last pair is printed, the refused
  // payload would have been too.
  const size_t sent = static_cast<size_t>(3 + 2 * (pairs + 1));
  // Waits for at least `sent` packets; the exact count is checked after the capture has ended, so
  // one too many fails there.
  EXPECT_TRUE(testutil::waitFor([&] { return packets(testutil::readFile("/tmp/td.out")).size() >= sent; }, 60000));
  const std::vector<Seen> seen = packets(dump.stop());
  ASSERT_EQ(sent, seen.size()) << "nothing of the refused payload on the wire";
  const Seen& first = seen[0];
  EXPECT_NE(std::string::npos, first.text.find("> ff:ff:ff:ff:ff:ff, ethertype IPv4 (0x0800)")) << first.text;
  EXPECT_NE(std::string::npos, first.text.find("ttl 64")) << first.text;
  EXPECT_NE(std::string::npos, first.text.find("proto UDP (17), length 328")) << first.text;
  EXPECT_NE(std::string::npos, first.text.find("192.168.0.254.40123 > 255.255.255.255.29810")) << first.text;
  EXPECT_NE(std::string::npos, first.text.find("[udp sum ok]")) << first.text;
  EXPECT_EQ(std::string::npos, first.text.find("bad cksum")) << first.text;
  // Stops the test before the direct indexing below: 28 bytes cover the IPv4 and UDP headers.
  ASSERT_GE(first.ip.size(), 28u);
  // Version 4 and a header of five 32-bit words, so the UDP header starts at byte 20.
  EXPECT_EQ(0x45, first.ip[0]);
  EXPECT_EQ(328, be16(first.ip, 2));
  EXPECT_EQ(0, be16(first.ip, 6)) << "no flags, no fragment offset";
  EXPECT_EQ(64, first.ip[8]);
  EXPECT_EQ(17, first.ip[9]);
  EXPECT_EQ(40123, be16(first.ip, 20));
  EXPECT_EQ(29810, be16(first.ip, 22));
  // The UDP length counts its own header: 300 + 8.
  EXPECT_EQ(308, be16(first.ip, 24));
  for (size_t i = 1; i < 3; ++i) EXPECT_NE(std::string::npos, seen[i].text.find("[udp sum ok]")) << seen[i].text;
  // The last two packets are the pair that held; earlier pairs may lie across a second's boundary.
  const Seen& a = seen[seen.size() - 2];
  const Seen& b = seen[seen.size() - 1];
  EXPECT_EQ(be16(a.ip, 4), be16(b.ip, 4)) << "same second, same identification";
}

// A listener on the LAN side.
int lanListener(uint16_t port) {
  const int fd = netlan::lanBound(SOCK_STREAM, port);
  EXPECT_EQ(0, listen(fd, 4));
  return fd;
}

int intOption(int fd, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  return getsockopt(fd, level, name, &v, &len) == 0 ? v : -1;
}

TEST_F(NetTest, TcpClient) {
  const uint32_t local = addr(kDevAddr), remote = addr(kLanAddr);
  EXPECT_EQ(-1, ZOR_open_tcp_client(local, 0, remote, htons(29899)));
  EXPECT_NE(std::string::npos, log().find(">ZOR_open_tcp_client():"));
  // 111 is ECONNREFUSED on Linux: nothing listens on port 29899. The connect is non-blocking, so
  // the refusal comes out of the wait.
  EXPECT_NE(std::string::npos, log().find("@ wait to connect failed, errno = 111\n")) << log();

  const int adoption = lanListener(29812), managed = lanListener(29811);
  const int fd = ZOR_open_tcp_client(local, 0, remote, htons(29812));
  ASSERT_GE(fd, 0);
  const int peer = accept(adoption, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  struct Opt {
    const char* name;
    int level, option, want;
  };
  // With these keepalive values a silent peer is given up after about 60 + 5 * 10 = 110 seconds.
  const Opt opts[] = {
      {"SO_REUSEADDR", SOL_SOCKET, SO_REUSEADDR, 1}, {"SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE, 1},
      {"TCP_NODELAY", IPPROTO_TCP, TCP_NODELAY, 1},  {"TCP_KEEPIDLE", IPPROTO_TCP, TCP_KEEPIDLE, 60},
      {"TCP_KEEPINTVL", IPPROTO_TCP, TCP_KEEPINTVL, 10}, {"TCP_KEEPCNT", IPPROTO_TCP, TCP_KEEPCNT, 5},
  };
  for (const Opt& o : opts) EXPECT_EQ(o.want, intOption(fd, o.level, o.option)) << o.name;
  EXPECT_NE(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
  sockaddr_in me{};
  socklen_t len = sizeof me;
  ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len));
  EXPECT_EQ(local, me.sin_addr.s_addr);

  // The adoption connection ends from our side first and lies in TIME_WAIT;
  // the managed connection takes its local port to the other remote port.
  close(fd);
  char c;
  // The 0 shows that our end of stream has arrived before the peer closes. Were the peer to close
  // first, TIME_WAIT would lie on its side and the local port would not be held here.
  EXPECT_EQ(0, recv(peer, &c, 1, 0));
  close(peer);
  const std::string port = std::to_string(ntohs(me.sin_port));
  // The colon and the blank around the port keep it from matching part of a longer number.
  ASSERT_TRUE(testutil::waitFor(
      [&] { return testutil::runCommand("ss -Htan state time-wait").find(":" + port + " ") != std::string::npos; },
      30000));
  // SO_REUSEADDR lets the bind take a port still in TIME_WAIT, and the other remote port makes it
  // a different connection from the old one. `sin_port` is passed on in network order as
  // getsockname gave it.
  const int second = ZOR_open_tcp_client(local, me.sin_port, remote, htons(29811));
  ASSERT_GE(second, 0) << log();
  const int peer2 = accept(managed, nullptr, nullptr);
  EXPECT_GE(peer2, 0);
  // MSG_NOSIGNAL turns a broken connection into a failed check instead of a SIGPIPE that ends the
  // test program.
  EXPECT_EQ(1, send(second, "m", 1, MSG_NOSIGNAL));
  EXPECT_GT(ZOR_wait_to_recv(peer2, 30), 0);
  EXPECT_EQ(1, recv(peer2, &c, 1, 0));
  close(peer2);
  close(second);
  close(adoption);
  close(managed);
}

}  // namespace
