// The portal relay and the firmware download, called directly in a device:
// the managed connection is a socket pair read back through the filter, the
// portal module a netlink sender of this process, the controller's image
// server a listener on loopback. Waits are divided by AP_KELTOCS_TIME_DIV.
#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "keltocs/zor_msg.h"
#include "keltocs/zor_ops.h"
#include "keltocs/zor_portal.h"
#include "keltocs/zor_reg.h"
#include "keltocs/zor_upgrade.h"
#include "tests/keltocs/ctlsim_peer.h"
#include "tests/keltocs/zor_responder.h"

namespace {

// Read once, before any wait: a 10 s stall limit becomes 1 s.
[[maybe_unused]] const bool kDiv = setenv("AP_KELTOCS_TIME_DIV", "10", 1) == 0;

const std::array<uint8_t, 6> kOwnMac = {0x02, 0x00, 0x5e, 0x0a, 0xbc, 0x01};

uint32_t loopback() { return htonl(INADDR_LOOPBACK); }

// A managed session whose connection's far end is `peer`, read in clear.
struct Managed {
  ZorSession sess;
  int peerFd = -1;
  BIO* peer = nullptr;
  Managed() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    sess.mngrFd.reset(sv[0]);
    peerFd = sv[1];
    // Both ends get a filter with the same 16-byte key, so what the session writes through one
    // comes out of the other in clear.
    sess.mngrBio.reset(BIO_new_zor(sv[0], ctlsimpeer::kKey, 16));
    peer = BIO_new_zor(peerFd, ctlsimpeer::kKey, 16);
    sess.pktBuf.data.reset(new uint8_t[kZorPktBufSize]);
    sess.pktBuf.cap = kZorPktBufSize;
    sess.ownMac = kOwnMac;
    sess.localAddr.sin_family = AF_INET;
    sess.localAddr.sin_addr.s_addr = loopback();
    // ctrlIp belongs to the process and not to the session, so it stays set after this object is
    // gone. With loopback here, the download's connection reaches the ImageServer.
    zor_process().ctrlIp = loopback();
  }
  ~Managed() {
    BIO_free(peer);
    close(peerFd);
  }
  // Every frame waiting on the far end, parsed; bytes that are not whole frames fail.
  std::vector<ZorJson> frames() {
    std::vector<ZorJson> out;
    // The wait of 0 takes only what has already arrived, so call this after the code under test
    // has returned. A frame that cannot be read ends the loop, since the rest of the stream has no
    // known boundary.
    while (zor_wait_ms(peerFd, POLLIN, 0) > 0) {
      std::string text;
      if (!ctlsimpeer::recvFrame(peer, text)) {
        ADD_FAILURE() << "not a frame";
        break;
      }
      EXPECT_EQ(text.back(), '\0');
      out.emplace_back(cJSON_Parse(text.c_str()));
    }
    return out;
  }
};

// Returns text and numbers alike as a string, so a check doesn't tell 64 from "64". Numbers go
// through valueint and must fit an int, which holds for the types, radio ids and error codes
// compared here.
std::string memberText(const cJSON* j, const char* path1, const char* path2 = nullptr) {
  const cJSON* m = cJSON_GetObjectItemCaseSensitive(j, path1);
  if (path2) m = cJSON_GetObjectItemCaseSensitive(m, path2);
  if (cJSON_IsString(m)) return m->valuestring;
  if (cJSON_IsNumber(m)) return std::to_string(m->valueint);
  return "<none>";
}

// ---- the portal module's side ----

struct Report {
  uint16_t type = kZorPortalWaitType;
  std::array<uint8_t, 6> mac{};
  std::string ifName, ssid;  // copied whole, even past their fields
  uint8_t radio = 0;
  // A whole report as bytes() lays it out: the 16-byte netlink header with length at 0 and type at
  // 4, the address at 16, the interface name in 17 bytes at 22, the SSID in 33 at 39 and the radio
  // at 72, so 16 + 6 + 17 + 33 + 1 = 73.
  size_t size = 73;
  std::string bytes() const {
    // At least 80 bytes are built so that the fixed offsets below stay in range even for a short
    // report; the cut to size comes last. With size 40 the address, the name and one SSID byte
    // remain and the radio 7 is lost, so the receiver is expected to show 0.
    std::string f(std::max<size_t>(size, 80), '\0');
    const uint32_t len = static_cast<uint32_t>(size);
    std::memcpy(&f[0], &len, 4);
    std::memcpy(&f[4], &type, 2);
    std::memcpy(&f[16], mac.data(), 6);
    // Texts may fill their fields to the last byte with no ending zero: 20 characters put 17 in
    // the name field, and the receiver must take 16 of them.
    std::memcpy(&f[22], ifName.data(), std::min<size_t>(ifName.size(), 17));
    std::memcpy(&f[39], ssid.data(), std::min<size_t>(ssid.size(), 33));
    f[72] = static_cast<char>(radio);
    return f.substr(0, size);
  }
};

// keltocs's socket (port id from the kernel) and a sender, on USERSOCK.
struct PortalNetlink {
  ZorFd rx{socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK, NETLINK_USERSOCK)};
  ZorFd tx{socket(AF_NETLINK, SOCK_RAW, NETLINK_USERSOCK)};
  sockaddr_nl to{};
  PortalNetlink() {
    // nl_pid is left 0, so the kernel picks the port id; getsockname then reads it into to, the
    // address that send() uses.
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    EXPECT_EQ(bind(rx.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t len = sizeof to;
    EXPECT_EQ(getsockname(rx.get(), reinterpret_cast<sockaddr*>(&to), &len), 0);
  }
  void send(const Report& r) {
    const std::string b = r.bytes();
    ASSERT_EQ(sendto(tx.get(), b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(b.size()));
  }
  bool empty() { return zor_wait_ms(rx.get(), POLLIN, 0) == 0; }
};

class ZorC8Portal : public ::testing::Test {
 protected:
  zortest::TempLog log;
  zortest::ScopedResponder core;
  Managed m;
  PortalNetlink nl;
};

// The reports of a case are all queued before one call, which has to drain the socket, ask core
// about each accepted report and send the controller one frame per client. Its return is 0 also
// when core refuses or a type is dropped.
TEST_F(ZorC8Portal, ReportsAreRelayedToCoreAndTheController) {
  const std::array<uint8_t, 6> a = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const std::string ssid32(32, 'S');
  struct Sent {
    Report report;
    const char* mac;      // expected in both relays, "" for none relayed
    std::string ifName;   // as core gets it
    std::string ssid;     // as the controller gets it
    int radio;
    const char* logged;   // "" for none
  };
  struct Case {
    const char* what;
    int coreResult;
    std::vector<Sent> sent;
  } cases[] = {
      {"three queued, all relayed in one call",
       0,
       {{{14, a, "wlan0", "guest", 0}, "00:11:22:33:44:55", "wlan0", "guest", 0, ""},
        {{14, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}, "wlan1", "café", 1}, "aa:bb:cc:dd:ee:ff", "wlan1", "café", 1, ""},
        {{14, a, "wlan0-1", "lobby", 255}, "00:11:22:33:44:55", "wlan0-1", "lobby", 255, ""}}},
      {"foreign type dropped", 0, {{{15, a, "wlan0", "guest", 0}, "", "", "", 0, "netlink msg type(0xf) error, drop pkt"}}},
      {"32-character SSID whole", 0, {{{14, a, "wlan0", ssid32, 0}, "00:11:22:33:44:55", "wlan0", ssid32, 0, ""}}},
      {"texts cut at their fields' ends", 0,
       {{{14, a, std::string(20, 'i'), std::string(40, 's'), 1}, "00:11:22:33:44:55", std::string(16, 'i'),
         std::string(32, 's'), 1, ""}}},
      {"40 bytes read the rest as zeros; core's refusal changes nothing", -5,
       {{{14, a, "wlan0", "", 7, 40}, "00:11:22:33:44:55", "wlan0", "", 0, ""}}},
      {"a message past 80 bytes is cut there", 0,
       {{{14, a, "wlan0", "guest", 2, 100}, "00:11:22:33:44:55", "wlan0", "guest", 2, ""}}},
  };
  for (const Case& c : cases) {
    zortest::responder() = {};
    zortest::responder().result = c.coreResult;
    for (const Sent& s : c.sent) nl.send(s.report);
    EXPECT_EQ(_managed_recvPortalKernel(&m.sess, nl.rx.get(), 10), 0) << c.what;
    EXPECT_TRUE(nl.empty()) << c.what;
    std::vector<std::string> wantCore;
    std::vector<std::string> logged;
    for (const Sent& s : c.sent)
      if (*s.mac) wantCore.push_back(std::string("clientMac:str=") + s.mac + " ifName:str=" + s.ifName);
    std::vector<std::string> gotCore;
    for (const zortest::Call& call : zortest::responder().calls) {
      EXPECT_EQ(call.name, "imi_keltocs_PortalSetWaitAuthClient") << c.what;
      EXPECT_EQ(call.proc, 2) << c.what;
      gotCore.push_back(call.params);
    }
    EXPECT_EQ(gotCore, wantCore) << c.what;
    std::vector<ZorJson> frames = m.frames();
    size_t i = 0;
    for (const Sent& s : c.sent) {
      if (!*s.mac) continue;
      // i moves on only for relayed reports, so a dropped one uses up no frame; the assertion
      // stops before an index past the end.
      ASSERT_LT(i, frames.size()) << c.what;
      const cJSON* f = frames[i++].get();
      EXPECT_EQ(memberText(f, "header", "type"), "64") << c.what;
      EXPECT_EQ(memberText(f, "header", "mac"), "02:00:5e:0a:bc:01") << c.what;
      const cJSON* q = cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(f, "body"), "queryInfos"), 0);
      EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(cJSON_GetObjectItem(f, "body"), "queryInfos")), 1);
      EXPECT_EQ(memberText(q, "clientMac"), s.mac) << c.what;
      EXPECT_EQ(memberText(q, "ssid"), s.ssid) << c.what;
      EXPECT_EQ(memberText(q, "radioId"), std::to_string(s.radio)) << c.what;
    }
    EXPECT_EQ(i, frames.size()) << c.what;
    const std::string text = log.take();
    for (const Sent& s : c.sent) {
      if (*s.logged) {
        EXPECT_NE(text.find(">_managed_recvPortalKernel():"), std::string::npos) << c.what << text;
        EXPECT_NE(text.find(s.logged), std::string::npos) << c.what << text;
      }
    }
    if (c.sent.size() == 1 && !*c.sent[0].logged) {
      EXPECT_EQ(text, "") << c.what;
    }
  }
}

TEST_F(ZorC8Portal, AFailedSendCostsOneClientAndTheLoopGoesOn) {
  // The filter gone: each report's send fails, and every report is still drained.
  m.sess.mngrBio.reset();
  const Report r{14, {1, 2, 3, 4, 5, 6}, "wlan0", "guest", 0};
  nl.send(r);
  nl.send(r);
  EXPECT_EQ(_managed_recvPortalKernel(&m.sess, nl.rx.get(), 10), 0);
  EXPECT_TRUE(nl.empty());
  EXPECT_EQ(zortest::responder().calls.size(), 2u);
  const std::string text = log.take();
  size_t lines = 0;
  // buf_len = 4 is the frame's length word. Its failure ends that frame, so there is one line for
  // each report; ++at steps off the match just counted, or find would return it again.
  for (size_t at = 0; (at = text.find("BIO_write err, ret = -1, buf_len = 4", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 2u) << text;

  // Parameters refused before anything is read: the report stays queued.
  nl.send(r);
  // A null session, a descriptor of -1 and a negative wait in turn; the report queued just before
  // must still be there after all three.
  EXPECT_EQ(_managed_recvPortalKernel(nullptr, nl.rx.get(), 10), 0);
  EXPECT_EQ(_managed_recvPortalKernel(&m.sess, -1, 10), 0);
  EXPECT_EQ(_managed_recvPortalKernel(&m.sess, nl.rx.get(), -1), 0);
  EXPECT_FALSE(nl.empty());
  EXPECT_NE(log.take().find("invalid parameters, sess = (nil), waitWriteTmo = 10"), std::string::npos);
}

// ---- the download ----

// The controller's image server for one order: accepts once, reads the
// access point's clear frame, then plays `serve` on the connection.
struct ImageServer {
  // The listener, and with it the port, is ready before the constructor returns, so an order can
  // name the port at once. The thread writes frame without a lock; read it only after join().
  ZorFd lfd{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  int port = 0;
  std::atomic<bool> accepted{false};
  std::string frame;  // the text of the access point's frame
  std::thread th;
  explicit ImageServer(std::function<void(int)> serve) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = loopback();
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(lfd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(lfd.get(), 1), 0);
    getsockname(lfd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    th = std::thread([this, serve] {
      // The hang guard only: an order that never connects is seen at join().
      if (zor_wait_ms(lfd.get(), POLLIN, 60000) <= 0) return;
      // c closes when the thread function returns, so a serve that simply returns is what makes
      // the early close; one that calls untilClosed keeps the connection open.
      ZorFd c(accept(lfd.get(), nullptr, nullptr));
      if (c.get() < 0) return;
      accepted = true;
      unsigned char l[4];
      if (recv(c.get(), l, 4, MSG_WAITALL) != 4) return;
      frame.assign((uint32_t{l[0]} << 24) | (uint32_t{l[1]} << 16) | (uint32_t{l[2]} << 8) | l[3], '\0');
      if (recv(c.get(), frame.data(), frame.size(), MSG_WAITALL) != static_cast<ssize_t>(frame.size())) return;
      serve(c.get());
    });
  }
  // Ends the accept wait of an order that never connected.
  void join() {
    // On Linux, shutting down a listening socket wakes the poll, and the accept after it fails, so
    // the thread returns without waiting out the 60 s. A connection already accepted is untouched,
    // so join() then waits for serve to finish.
    shutdown(lfd.get(), SHUT_RDWR);
    if (th.joinable()) th.join();
  }
  ~ImageServer() { join(); }
};

// A port of loopback that nobody listens on.
int unusedPort() {
  ZorFd s(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = loopback();
  socklen_t len = sizeof a;
  bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

void sendAll(int fd, const std::string& b) {
  for (size_t at = 0; at < b.size();) {
    // send may take only part, so the loop goes on from at. MSG_NOSIGNAL turns a closed peer into
    // an error return in place of SIGPIPE, which would end the test process.
    const ssize_t n = send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}
// Blocks until the access point closes its end.
void untilClosed(int fd) {
  char c;
  // Incoming bytes are thrown away; a return of 0 from recv means the other end has closed. The 60
  // s is per wait and only guards against a hang.
  while (zor_wait_ms(fd, POLLIN, 60000) > 0 && recv(fd, &c, 1, 0) > 0) {
  }
}

std::string image(size_t n) {
  std::string s(n, '\0');
  // i * 131 alone repeats after 256 bytes; the second term shifts the pattern by one at each 977
  // bytes, so a lost or repeated chunk shows. Byte 977 is (127987 + 1) & 0xff = 244 where the
  // first term alone would give 243.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return s;
}

class ZorC8Download : public ::testing::Test {
 protected:
  void SetUp() override { testutil::writeFile(kZorUpgradeFile, "an earlier image"); }
  zortest::TempLog log;
  Managed m;
  void order(const std::string& body) {
    // "" for an order without a body.
    const std::string b = body.empty() ? "" : R"(,"body":)" + body;
    m.sess.mngrJs.reset(cJSON_Parse((R"({"header":{"type":32768})" + b + "}").c_str()));
  }
};

// The image ends when the count reaches length, not when the connection closes, and bytes beyond
// it in the last chunk stay: 150 sent for length 100 gives a file of 150. On a stall or early
// close the bytes received so far stay in the file and the result is -1. Refused orders also
// expect an empty file, so it is emptied before port and length are judged.
TEST_F(ZorC8Download, OrdersAndTheirOutcomes) {
  const std::string img = image(200000);
  struct Case {
    const char* what;
    std::function<std::string(int port)> body;
    std::function<void(int)> serve;
    int result;
    bool connects;
    std::string file;  // what the image file holds afterwards
    const char* logged;
  } cases[] = {
      {"whole image in several writes", [](int p) { return R"({"port":)" + std::to_string(p) + R"(,"length":200000})"; },
       [&](int fd) {
         // Seven writes: six of 30000 bytes and a last of 20000. The connection is then held open,
         // so the download has to finish by its count.
         for (size_t at = 0; at < img.size(); at += 30000) sendAll(fd, img.substr(at, 30000));
         untilClosed(fd);
       },
       0, true, img, ""},
      {"extra bytes in the last chunk are kept", [](int p) { return R"({"port":)" + std::to_string(p) + R"(,"length":100})"; },
       [&](int fd) {
         sendAll(fd, img.substr(0, 150));
         untilClosed(fd);
       },
       0, true, img.substr(0, 150), ""},
      {"length 0: the empty file after the wait", [](int p) { return R"({"port":)" + std::to_string(p) + R"(,"length":0})"; },
       untilClosed, 0, true, "", ""},
      {"negative length: the empty file", [](int p) { return R"({"port":)" + std::to_string(p) + R"(,"length":-5})"; },
       untilClosed, 0, true, "", ""},
      {"early close", [](int p) { return R"({"port":)" + std::to_string(p) + R"(,"length":200000})"; },
       [&](int fd) { sendAll(fd, img.substr(0, 5000)); }, -1, true, img.substr(0, 5000),
       "connection closed by controller."},
      {"stall mid-image", [](int p) { return R"({"port":)" + std::to_string(p) + R"(,"length":200000})"; },
       [&](int fd) {
         sendAll(fd, img.substr(0, 7000));
         untilClosed(fd);
       },
       -1, true, img.substr(0, 7000), "wait to recv fail."},
      {"silence before any byte", [](int p) { return R"({"port":)" + std::to_string(p) + R"(,"length":10})"; },
       untilClosed, -1, true, "", "wait to recv fail."},
      {"port as text", [](int p) { return R"({"port":")" + std::to_string(p) + R"(","length":10})"; }, nullptr, -1,
       false, "", "port is error."},
      {"port out of range", [](int) { return std::string(R"({"port":70000,"length":10})"); }, nullptr, -1, false, "",
       "port is error."},
      {"length as text", [](int p) { return R"({"port":)" + std::to_string(p) + R"(,"length":"10"})"; }, nullptr, -1,
       false, "", "length is error."},
      {"length one past the largest image", [](int p) { return R"({"port":)" + std::to_string(p) + R"(,"length":16783509})"; },
       nullptr, -1, false, "", "length is error."},
      {"no body", [](int) { return std::string(); }, nullptr, -1, false, "", "no body found."},
  };
  for (const Case& c : cases) {
    testutil::writeFile(kZorUpgradeFile, "an earlier image");
    // A case with no serve expects no connection; the empty lambda is there because calling a null
    // std::function would throw in the thread and end the process.
    ImageServer server(c.serve ? c.serve : std::function<void(int)>([](int) {}));
    order(c.body(server.port));
    EXPECT_EQ(_readUpgradeFile(&m.sess), c.result) << c.what;
    server.join();
    EXPECT_EQ(server.accepted.load(), c.connects) << c.what;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print up to 200000 bytes of image.
    EXPECT_TRUE(testutil::readFile(kZorUpgradeFile) == c.file) << c.what;
    const std::string text = log.take();
    if (*c.logged) {
      EXPECT_NE(text.find(">_readUpgradeFile():"), std::string::npos) << c.what << text;
      EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << text;
    } else {
      EXPECT_EQ(text, "") << c.what;
    }
    if (c.connects) {
      // The clear adopting inform, without its zero.
      ZorJson inform(cJSON_Parse(server.frame.c_str()));
      // The length covers the text alone here, while frames on the managed connection count a
      // closing zero.
      EXPECT_EQ(server.frame.find('\0'), std::string::npos) << c.what;
      EXPECT_EQ(memberText(inform.get(), "header", "type"), "3") << c.what;
      EXPECT_EQ(memberText(inform.get(), "header", "mac"), "02:00:5e:0a:bc:01") << c.what;
    }
    // Taken once both values are read; on other paths the managed state deletes it.
    EXPECT_EQ(m.sess.mngrJs == nullptr, c.connects) << c.what;
    EXPECT_FALSE(zor_wait_ms(m.peerFd, POLLIN, 0) > 0) << c.what << ": the download sends nothing on the managed connection";
  }
}

TEST_F(ZorC8Download, TheFileIsPrivateAndNoLinkIsFollowed) {
  // SetUp's file must go, or the download would keep its mode; only a file it creates itself shows
  // the 0600.
  unlink(kZorUpgradeFile);
  ImageServer server([](int fd) {
    sendAll(fd, "0123456789");
    untilClosed(fd);
  });
  order(R"({"port":)" + std::to_string(server.port) + R"(,"length":10})");
  ASSERT_EQ(_readUpgradeFile(&m.sess), 0);
  server.join();
  struct stat st {};
  ASSERT_EQ(lstat(kZorUpgradeFile, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link planted at the name: refused, its target untouched, no connection.
  const std::string target = "/tmp/zor_c8_target";
  testutil::writeFile(target, "keep me");
  unlink(kZorUpgradeFile);
  ASSERT_EQ(symlink(target.c_str(), kZorUpgradeFile), 0);
  ImageServer none([](int) {});
  order(R"({"port":)" + std::to_string(none.port) + R"(,"length":10})");
  // The link must be refused at the open, which comes before the connect: accepted stays false and
  // the target keeps its text.
  EXPECT_EQ(_readUpgradeFile(&m.sess), -1);
  none.join();
  EXPECT_FALSE(none.accepted.load());
  EXPECT_EQ(testutil::readFile(target), "keep me");
  EXPECT_NE(log.take().find("open upgrade file failed."), std::string::npos);
  // Removes the link itself; with it gone the next order gets past the open and fails at the
  // connect.
  unlink(kZorUpgradeFile);
  unlink(target.c_str());

  // Nobody listening on the port.
  order(R"({"port":)" + std::to_string(unusedPort()) + R"(,"length":10})");
  EXPECT_EQ(_readUpgradeFile(&m.sess), -1);
  EXPECT_NE(log.take().find("open tcp client fail."), std::string::npos);
  EXPECT_EQ(_readUpgradeFile(nullptr), -1);
  EXPECT_NE(log.take().find("sess is NULL."), std::string::npos);
}

// ---- the check and the answer ----

TEST_F(ZorC8Download, CoresVerdictGoesToTheControllerInTheUpgradeResponse) {
  // The handler under test is the one ZOR_system_reg puts in the emptied registry, and the
  // responder plays core behind it.
  ZOR_reg_op_clear();
  ZOR_system_reg();
  zortest::ScopedResponder core;
  struct Case {
    // A refusal by core becomes -1 for the caller, while the frame's errcode carries core's own
    // number, so -3 gives result -1 and errcode -3.
    int coreResult;
    int result;
    int errcode;
    const char* logged;
  } cases[] = {
      {0, 0, 0, ""},
      {-3, -1, -3, "ZOR_op_handler() fail."},
      {IMI_ERR_UNREACHABLE, -1, IMI_ERR_UNREACHABLE, "ZOR_op_handler() fail."},
  };
  for (const Case& c : cases) {
    zortest::responder() = {};
    zortest::responder().result = c.coreResult;
    EXPECT_EQ(_checkAndUpgradeFirmware(&m.sess), c.result) << c.coreResult;
    ASSERT_EQ(zortest::responder().calls.size(), 1u);
    EXPECT_EQ(zortest::responder().calls[0].name, "imi_keltocs_UpgradeFirmware");
    std::vector<ZorJson> frames = m.frames();
    ASSERT_EQ(frames.size(), 1u) << c.coreResult;
    EXPECT_EQ(memberText(frames[0].get(), "header", "type"), "65536");
    EXPECT_EQ(memberText(frames[0].get(), "body", "errcode"), std::to_string(c.errcode));
    const std::string text = log.take();
    if (*c.logged) {
      EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, "");
    }
  }
  // The answer cannot go: -1 even for an accepted image, so the session goes on.
  zortest::responder() = {};
  m.sess.mngrBio.reset();
  EXPECT_EQ(_checkAndUpgradeFirmware(&m.sess), -1);
  EXPECT_NE(log.take().find("BIO_write err, ret = -1, buf_len = 4"), std::string::npos);
  EXPECT_EQ(_checkAndUpgradeFirmware(nullptr), -1);
  EXPECT_NE(log.take().find("sess is NULL."), std::string::npos);
}

}  // namespace
