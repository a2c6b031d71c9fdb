// Discovery on the host: the response check, the choice among responders,
// the address files, and a round's reads over loopback.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keltocs/zor_adopt.h"
#include "keltocs/zor_disc.h"
#include "keltocs/zor_managed.h"
#include "keltocs/zor_msg.h"
#include "keltocs/zor_ops.h"
#include "tests/keltocs/zor_c6_fake_ops.h"
#include "tests/keltocs/zor_responder.h"

namespace {

// The address every check here compares with; accepted responses spell it in lower case with
// colons.
const std::array<uint8_t, 6> kMac = {0x02, 0x00, 0x5e, 0x0a, 0xbc, 0x01};

// Puts the text behind a four-byte length word, high byte first. lengthDelta falsifies the word
// and leaves the text alone: for 100 bytes of text, a delta of -1 gives 00 00 00 63 followed by
// all 100 bytes.
std::string datagram(const std::string& text, int lengthDelta = 0) {
  const auto n = static_cast<uint32_t>(static_cast<int>(text.size()) + lengthDelta);
  std::string d = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                   static_cast<char>(n)};
  return d + text;
}

// type goes in as raw JSON, so the default becomes a number, while a value passed with its own
// quotes becomes a text. ip and mac are quoted here but not escaped.
std::string response(const std::string& ip, const std::string& mac, const std::string& type = "2") {
  return R"({"header":{"type":)" + type + R"(},"body":{"ip":")" + ip + R"(","mac":")" + mac + R"("}})";
}

// The result is in network byte order, as in sin_addr, and stays 0 for text that does not convert.
uint32_t addr(const char* dotted) {
  uint32_t a = 0;
  inet_pton(AF_INET, dotted, &a);
  return a;
}

TEST(ZorC6Disc, ResponseCheckRefusesEachBadFormWithItsLine) {
  c6test::TempLog log;
  const std::string good = response("10.0.0.1", "02:00:5e:0a:bc:01");
  struct Case {
    const char* what;
    std::string data;
    const char* logged;  // "" for an accepted response
  } cases[] = {
      {"valid", datagram(good), ""},
      {"valid, mac with more after the 17 characters", datagram(response("10.0.0.1", "02:00:5e:0a:bc:01/x")), ""},
      {"member names in other letter case", datagram(R"({"HEADER":{"Type":2},"Body":{"IP":"1.2.3.4","Mac":"02:00:5e:0a:bc:01"}})"), ""},
      {"upper-case mac", datagram(response("10.0.0.1", "02:00:5E:0A:BC:01")),
       "mac check failed, mac = 02:00:5E:0A:BC:01, ethAddr = 02:00:5e:0a:bc:01"},
      {"another access point's mac", datagram(response("10.0.0.1", "02:00:5e:0a:bc:02")), "mac check failed"},
      {"short mac", datagram(response("10.0.0.1", "02:00:5e:0a:bc:0")), "mac check failed"},
      {"all-ones ip", datagram(response("255.255.255.255", "02:00:5e:0a:bc:01")), "invalid ip = 255.255.255.255"},
      {"ip not an address", datagram(response("ctl.example", "02:00:5e:0a:bc:01")), "invalid ip = ctl.example"},
      {"ip a number", datagram(R"({"header":{"type":2},"body":{"ip":1,"mac":"02:00:5e:0a:bc:01"}})"),
       "cJSON_GetObjectItem() fail."},
      {"no mac", datagram(R"({"header":{"type":2},"body":{"ip":"1.2.3.4"}})"), "cJSON_GetObjectItem() fail."},
      {"wrong type", datagram(response("10.0.0.1", "02:00:5e:0a:bc:01", "1")), "REQ type is not disc rsp."},
      {"type as text", datagram(response("10.0.0.1", "02:00:5e:0a:bc:01", "\"2\"")), "cJSON_GetObjectItem() fail."},
      {"no header", datagram(R"({"body":{}})"), "GET CJSON OBJ ERR."},
      {"no body", datagram(R"({"header":{"type":2}})"), "parse json err"},
      {"not JSON", datagram("{\"header\":"), "cJSON_Parse() fail!"},
      {"length word one short", datagram(good, -1), "recv err. ret="},
      {"length word one long", datagram(good, 1), "recv err. ret="},
      {"only part of a length word", std::string("\0\0", 2), "recv err. ret=2"},
      {"over 1028 bytes", datagram(good + std::string(1025 - good.size(), ' ')), "recv err. ret=1029"},
  };
  for (const Case& c : cases) {
    const int r = zor_disc_check_rsp(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), kMac);
    const std::string logged = log.take();
    EXPECT_EQ(r, *c.logged ? -1 : 0) << c.what;
    // An empty expected line is found in any text, so an accepted response passes this check
    // trivially and the next one has to demand an empty log.
    EXPECT_NE(logged.find(c.logged), std::string::npos) << c.what << ": " << logged;
    if (!*c.logged) {
      EXPECT_EQ(logged, "") << c.what;
    }
  }
  // Exactly 1024 bytes of text is the most taken.
  const std::string full = datagram(good + std::string(1024 - good.size(), ' '));
  // Trailing spaces keep the JSON valid, so the size alone decides: 4 + 1024 = 1028 bytes pass
  // here, while the table's 4 + 1025 = 1029 bytes are refused.
  EXPECT_EQ(zor_disc_check_rsp(reinterpret_cast<const uint8_t*>(full.data()), full.size(), kMac), 0);
}

TEST(ZorC6Disc, ChoiceAmongResponders) {
  const uint32_t A = addr("192.168.0.10"), B = addr("192.168.0.11"), C = addr("192.168.0.12");
  struct Case {
    const char* what;
    std::vector<uint32_t> list;
    // 0 stands for no configured controller, just as a result of 0 means that nobody answered.
    uint32_t known;
    // Whether the unicast to the configured controller went out. If it did not, that controller is
    // passed over while another responder is there: for B, A, C with B configured the answer is A.
    bool sent;
    uint32_t want;
  } cases[] = {
      {"none configured: the first", {A, B}, 0, false, A},
      {"B configured, unicast sent: B", {A, B}, B, true, B},
      {"B configured, unicast failed: the first other than B", {B, A, C}, B, false, A},
      {"unicast failed, A first and not configured", {A, B}, B, false, A},
      {"configured one silent, unicast sent: the first", {A, C}, B, true, A},
      {"only the configured one answered, unicast failed: it all the same", {B}, B, false, B},
      {"nobody", {}, B, true, 0},
  };
  for (const Case& c : cases) {
    ZorResponderList l;
    // The order of the list counts, since the fallback takes the first usable entry.
    for (uint32_t a : c.list) l.addrs[l.count++] = a;
    EXPECT_EQ(zor_disc_choose(l, c.known, c.sent), c.want) << c.what;
  }
}

TEST(ZorC6Disc, KnownControllerFromTheFiles) {
  c6test::TempLog log;
  char tmpl[] = "/tmp/zorc6disc.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  zor_set_rwfs_dir(dir.c_str());
  const std::string acip = dir + "/acip.txt", resolv = dir + "/resolv.conf";
  testutil::writeFile(resolv, "");  // no name server: every name fails at once
  // Both paths point into the temporary directory before the first lookup, so the machine's own
  // resolver setup and address file have no part in the results.
  zor_disc_set_paths(resolv.c_str(), acip.c_str());
  struct Case {
    const char* what;
    std::string controllerIp;  // "-": no file
    int dnsResult;
    uint32_t dnsAddr;
    const char* acipText;  // null: no file
    int acipResult;
    uint32_t acipAddr;
  } cases[] = {
      {"no files", "-", -1, 0, nullptr, -1, 0},
      {"configured address", std::string("10.1.2.3\0", 9), 0, addr("10.1.2.3"), "10.9.9.9", 0, addr("10.9.9.9")},
      {"configured 0.0.0.0 means none; a line end after the acip address", "0.0.0.0", -1, 0, "10.9.9.9\n", 0,
       addr("10.9.9.9")},
      {"a name that does not resolve", "ctl.example.com", -1, 0, "10.9.9.9", 0, addr("10.9.9.9")},
      {"acip text not an address", "-", -1, 0, "controller", -1, 0},
      {"acip all ones is text that converts", "-", -1, 0, "255.255.255.255", 0, 0xffffffffu},
      {"acip read up to 15 characters", "-", -1, 0, "10.10.10.10    9", 0, addr("10.10.10.10")},
      {"acip address in more than 15 characters", "-", -1, 0, "    10.10.10.10", -1, 0},
  };
  for (const Case& c : cases) {
    // Without removing both files first, a case that wants no file would read the one left by the
    // case before it.
    unlink((dir + "/controller_ip").c_str());
    unlink(acip.c_str());
    if (c.controllerIp != "-") testutil::writeFile(dir + "/controller_ip", c.controllerIp);
    if (c.acipText) testutil::writeFile(acip, c.acipText);
    uint32_t got = 0;
    // Any failure code counts the same here, so results other than 0 are folded into -1; _getAddr
    // below is held to its exact result.
    EXPECT_EQ(_getControllerAddrByDns(addr("127.0.0.1"), &got) == 0 ? 0 : -1, c.dnsResult) << c.what;
    if (c.dnsResult == 0) {
      EXPECT_EQ(got, c.dnsAddr) << c.what;
    }
    got = 0;
    EXPECT_EQ(_getAddr(acip.c_str(), &got), c.acipResult) << c.what;
    if (c.acipResult == 0 && c.acipAddr) {
      EXPECT_EQ(got, c.acipAddr) << c.what;
    }
  }
  EXPECT_EQ(log.take().find("10.1.2.3"), std::string::npos);
  zor_set_rwfs_dir(nullptr);
  zor_disc_set_paths(nullptr, nullptr);
  std::system(("rm -rf " + dir).c_str());
}

TEST(ZorC6Disc, ReadingAResponseGivesItsSourceAddress) {
  c6test::TempLog log;
  ZorSession s;
  s.ownMac = kMac;
  // A recognisable value, so that a failed read that wrote to the result would show.
  uint32_t got = 0x01020304;
  EXPECT_EQ(_readParseDiscRsp(&s, &got), -1);  // no socket yet
  EXPECT_NE(log.take().find("invalid parameters, sess = "), std::string::npos);
  const int fd = ZOR_open_udp_server(addr("127.0.0.1"));
  ASSERT_GE(fd, 0);
  s.discFd.reset(fd);
  sockaddr_in me{};
  socklen_t len = sizeof me;
  // The open call is given no port, so the bound address is asked of the socket and used as the
  // destination.
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len), 0);
  ZorFd tx(socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = addr("127.0.0.2");
  ASSERT_EQ(bind(tx.get(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  // All three are queued before the first read, and each read below takes one in order: an
  // upper-case mac that is refused, a good response, and 2000 bytes that exceed the limit.
  for (const std::string& d : {datagram(response("1.1.1.1", "02:00:5E:0A:BC:01")),
                               datagram(response("1.1.1.1", "02:00:5e:0a:bc:01")), std::string(2000, 'x')}) {
    ASSERT_EQ(sendto(tx.get(), d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&me), sizeof me),
              static_cast<ssize_t>(d.size()));
  }
  ASSERT_GT(ZOR_wait_to_recv(fd, 5), 0);
  EXPECT_EQ(_readParseDiscRsp(&s, &got), -1);
  EXPECT_EQ(got, 0x01020304u);  // untouched
  EXPECT_EQ(_readParseDiscRsp(&s, &got), 0);
  EXPECT_EQ(got, addr("127.0.0.2"));
  // The oversized datagram is reported with its full size, not with a size cut to the limit.
  EXPECT_EQ(_readParseDiscRsp(&s, &got), -1);
  EXPECT_NE(log.take().find("recv err. ret=2000"), std::string::npos);
}

}  // namespace

namespace {

TEST(ZorC6Session, OutOfRangeStatesAndMismatchedHandlers) {
  c6test::TempLog log;
  zortest::ScopedResponder imi;
  ZorSession s;
  for (int bad : {7, -1, 5}) {
    // None of these values is a state the step handles, so each must bring the session back to
    // RESET.
    s.state = static_cast<ZorState>(bad);
    zor_session_step(&s);
    EXPECT_EQ(s.state, ZOR_STATE_RESET) << bad;
  }
  EXPECT_TRUE(zortest::responder().calls.empty()) << "no handler ran";
  // Each handler called in another state: nothing done, its own answer.
  s.state = ZOR_STATE_MANAGED;
  // The IDLE and RESET handlers answer with their own state. The other three answer with the state
  // the session is in, so a stray call to them moves it nowhere.
  EXPECT_EQ(do_idle_state(&s), ZOR_STATE_IDLE);
  EXPECT_EQ(do_reset_state(&s), ZOR_STATE_RESET);
  EXPECT_EQ(do_disc_state(&s), ZOR_STATE_MANAGED);
  EXPECT_EQ(do_adopting_state(&s), ZOR_STATE_MANAGED);
  s.state = ZOR_STATE_DISC;
  EXPECT_EQ(do_managed_state(&s), ZOR_STATE_DISC);
  const std::string logged = log.take();
  EXPECT_NE(logged.find("state isn't ZOR_STATE_ADOPTING"), std::string::npos);
  EXPECT_NE(logged.find("state isn't ZOR_STATE_MANAGED"), std::string::npos);
  EXPECT_TRUE(zortest::responder().calls.empty());
}

}  // namespace
