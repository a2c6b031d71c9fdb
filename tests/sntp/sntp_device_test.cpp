// The SNTP exchange against a fake server on the device's loopback (what the
// client refuses), and the time task with its timers against silent servers,
// the fake server and chrony on the LAN side (192.168.0.100).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "common/notify_events.h"
#include "core/system/sys_time.h"
#include "tests/sntp/ntp_packet.h"
#include "platform/rt/devclock.h"
#include "platform/rt/notify.h"
#include "platform/rt/timer.h"
#include "tests/sntp/task_fakes.h"
#include "tests/support/test_util.h"

namespace {

using testutil::waitFor;

constexpr uint32_t kNtpToUnix = 2208988800u;
constexpr uint32_t kFakeTx = 0xD93DAC00;  // 2015-07-01 00:00:00 UTC
constexpr time_t kFakeUnix = 1435708800;
const char* const kChrony = "192.168.0.100";
const char* const kSilent = "192.168.0.99";  // on the LAN, nobody there

// Hang guard only: a loaded machine may be slow, a right answer comes anyway.
bool eventually(const std::function<bool()>& cond) { return waitFor(cond, 60000); }

int udpSocket(const char* addr, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = inet_addr(addr);
  a.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint32_t ip(const char* text) { return ntohl(inet_addr(text)); }

SysTimeCfg config(const char* primary, const char* backup, uint32_t rate = 12, uint32_t ntpMode = 2) {
  SysTimeCfg c{};
  c.zoneMinutes = 480;
  c.ntpMode = ntpMode;
  c.timeSource = 1;
  c.updateRateHours = rate;
  c.primaryNtpServer = ip(primary);
  c.backupNtpServer = ip(backup);
  return c;
}

time_t deviceNow() {
  struct timespec ts{};
  devClockGet(&ts);
  return ts.tv_sec;
}

// The exchange: the fake server on 127.0.0.1:123 reads the request and answers
// from the socket and with the bytes each case gives.
TEST(SntpExchange, FakeServerReplies) {
  const int server = udpSocket("127.0.0.1", 123);
  const int otherAddr = udpSocket("127.0.0.2", 123);
  const int otherPort = udpSocket("127.0.0.1", 124);
  ASSERT_GE(server, 0);
  ASSERT_GE(otherAddr, 0);
  ASSERT_GE(otherPort, 0);
  const auto good = ntpReply(0x1c, kFakeTx, 0x80000000);
  struct Case {
    const char* what;
    std::array<unsigned char, 48> bytes;
    size_t len;
    int from;
    int rc;
  } cases[] = {
      {"version 3", good, 48, server, 0},
      {"version 4", ntpReply(0x24, kFakeTx, 0), 48, server, -1},
      {"transmit seconds 0", ntpReply(0x1c, 0, 0x80000000), 48, server, -1},
      {"47 bytes", good, 47, server, -1},
      {"another address", good, 48, otherAddr, -1},
      {"another port", good, 48, otherPort, -1},
  };
  for (const Case& c : cases) {
    auto query = std::async(std::launch::async, [] {
      uint32_t sec = 0, nsec = 0;
      const int rc = sntpQuery("127.0.0.1", -1, &sec, &nsec);
      return std::array<int64_t, 3>{rc, sec, nsec};
    });
    std::array<unsigned char, 64> req{};
    sockaddr_in client{};
    socklen_t clientLen = sizeof client;
    const ssize_t n = recvfrom(server, req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&client), &clientLen);
    ASSERT_EQ(n, 48) << c.what;
    EXPECT_EQ(req[0], 0x0b) << c.what;
    EXPECT_TRUE(std::all_of(req.begin() + 1, req.end(), [](unsigned char b) { return b == 0; })) << c.what;
    ASSERT_EQ(sendto(c.from, c.bytes.data(), c.len, 0, reinterpret_cast<sockaddr*>(&client), clientLen),
              static_cast<ssize_t>(c.len));
    const auto [rc, sec, nsec] = query.get();
    EXPECT_EQ(rc, c.rc) << c.what;
    if (c.rc == 0) {
      EXPECT_EQ(sec, kFakeUnix) << c.what;
      EXPECT_EQ(nsec, 500000000) << c.what;
    }
  }
  // Nobody answers: one second, then a failure.
  uint32_t sec, nsec;
  EXPECT_EQ(sntpQuery("127.0.0.3", 60, &sec, &nsec), -1);
  close(server);
  close(otherAddr);
  close(otherPort);
}

// A fake NTP server answering every request with 2015-07-01 00:00:00 UTC.
class FakeNtpServer {
 public:
  FakeNtpServer() : fd_(udpSocket("127.0.0.1", 123)) {
    thread_ = std::thread([this] {
      const auto reply = ntpReply(0x1c, kFakeTx, 0);
      std::array<unsigned char, 64> req{};
      while (true) {
        sockaddr_in client{};
        socklen_t len = sizeof client;
        if (recvfrom(fd_, req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&client), &len) < 0) return;
        if (stop_) return;
        ++requests_;
        sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&client), len);
      }
    });
  }
  ~FakeNtpServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int requests() const { return requests_; }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// chrony on the LAN side, its files in a folder of its own.
class Chrony {
 public:
  Chrony() {
    char dir[] = "/tmp/sntp-chrony-XXXXXX";
    dir_ = mkdtemp(dir);
    const std::string conf = dir_ + "/chrony.conf";
    testutil::writeFile(conf, "local stratum 8\nallow all\ncmdport 0\nbindcmdaddress /\nport 123\n"
                              "bindaddress " + std::string(kChrony) + "\npidfile " + dir_ +
                                  "/chronyd.pid\ndriftfile " + dir_ + "/drift\n");
    // It drops to its own user, which must reach its files.
    system(("chown -R _chrony: " + dir_ + " 2>/dev/null; chmod 755 " + dir_).c_str());
    pid_ = testutil::spawnProgram("/usr/bin/nsenter",
                                  {"nsenter", "--net=/tmp/.apdev/lan.netns", "chronyd", "-x", "-d", "-f", conf},
                                  dir_ + "/chronyd.log");
  }
  ~Chrony() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Its first answer comes a moment after its start.
  bool answering() const {
    return eventually([] {
      uint32_t sec, nsec;
      return sntpQuery(kChrony, 60, &sec, &nsec) == 0;
    });
  }
  std::string log() const { return testutil::readFile(dir_ + "/chronyd.log"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

timer_info none() { return {-1, {0, 0}, nullptr, nullptr, 0}; }

class TimeTask : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(system("ip addr add 192.168.0.254/24 dev eth0 2>/dev/null; ip link set eth0 up"), 0);
    fakeTimeSetConfig(config("0.0.0.0", "0.0.0.0"));
    ASSERT_EQ(sysTimeTaskStart(), 0);
  }
  void SetUp() override {
    // Each case starts with no timer; the task's are the only ones of this process.
    ASSERT_GE(swSysTimeStopTimers(1), 0);
    ASSERT_TRUE(eventually([] { return timer_test_list().empty(); }));
  }
  // The task's next synchronisation ends by arming a new timer: the re-sync
  // timer after a success, the retry timer after a failure.
  static timer_info nextTimer(int afterId) {
    timer_info found = none();
    eventually([&] {
      for (const timer_info& t : timer_test_list())
        if (t.id > afterId) found = t;
      return found.id != -1;
    });
    return found;
  }
  static int lastId() {
    int id = 0;
    for (const timer_info& t : timer_test_list()) id = std::max(id, t.id);
    return id;
  }
  // Any timer id so far, so that nextTimer sees only the ones armed after it.
  static int mark() {
    static int seen = 0;
    seen = std::max(seen, lastId());
    return seen;
  }
};

TEST_F(TimeTask, StartSetsTheClockTo2014) {
  // Nothing has synchronised yet in this process: the clock is where the start put it.
  EXPECT_GE(deviceNow(), 1388534400);
  EXPECT_LT(deviceNow(), 1388534400 + 3600);
  EXPECT_EQ(swSysTimeGetSyncState(), 2);
}

TEST_F(TimeTask, BothSilentArmsTheRetryUntilStopped) {
  for (auto [primary, backup] : {std::pair{"0.0.0.0", "0.0.0.0"}, std::pair{kSilent, "0.0.0.0"}}) {
    fakeTimeSetConfig(config(primary, backup));
    const int before = mark();
    ASSERT_EQ(swSntpSetAutoGetTime(), 0x20c00d00u);
    const timer_info t = nextTimer(before);
    ASSERT_NE(t.id, -1) << primary << ": no retry timer";
    EXPECT_EQ(t.period.sec, 60u) << primary;
    EXPECT_EQ(t.remaining, 1) << primary << ": a one-shot";
    EXPECT_EQ(swSysTimeGetSyncState(), 2) << primary;
    EXPECT_EQ(timer_test_list().size(), 1u) << primary << ": no re-sync timer after a failure";
    // A manual setting stops the retry.
    ASSERT_GE(swSysTimeStopTimers(1), 0);
    EXPECT_TRUE(eventually([] { return timer_test_list().empty(); })) << primary;
  }
}

// The retry timer's call, made at once instead of a minute later, synchronises
// from the server that answers now; the success replaces the retry by the re-sync.
TEST_F(TimeTask, RetryCallSynchronisesAndArmsTheResync) {
  FakeNtpServer fake;
  ASSERT_TRUE(fake.ok());
  fakeTimeSetConfig(config("0.0.0.0", "0.0.0.0"));
  int before = mark();
  ASSERT_EQ(swSntpSetAutoGetTime(), 0x20c00d00u);
  const timer_info retry = nextTimer(before);
  ASSERT_NE(retry.id, -1);
  ASSERT_NE(retry.cb, nullptr);

  // "0.0.0.0" reaches this host, so the fake answered already, from an address
  // that was not the one asked.
  EXPECT_EQ(swSysTimeGetSyncState(), 2);
  const int asked = fake.requests();

  fakeTimeSetConfig(config("127.0.0.1", "0.0.0.0", 3));
  before = mark();
  retry.cb(retry.arg);
  const timer_info resync = nextTimer(before);
  ASSERT_NE(resync.id, -1);
  EXPECT_EQ(resync.period.sec, 3u * 3600);
  EXPECT_EQ(resync.remaining, -1) << "for ever";
  EXPECT_EQ(swSysTimeGetSyncState(), 1);
  EXPECT_EQ(fake.requests(), asked + 1) << "the primary answered";
  const auto timers = timer_test_list();
  ASSERT_EQ(timers.size(), 1u) << "the retry timer is gone";
  EXPECT_EQ(timers[0].id, resync.id);
  EXPECT_GE(deviceNow(), kFakeUnix);
  EXPECT_LT(deviceNow(), kFakeUnix + 3600);

  // A failure after a success keeps the re-sync timer and adds a retry.
  fakeTimeSetConfig(config("0.0.0.0", "0.0.0.0"));
  before = mark();
  ASSERT_EQ(swSntpSetAutoGetTime(), 0x20c00d00u);
  const timer_info retry2 = nextTimer(before);
  ASSERT_NE(retry2.id, -1);
  EXPECT_EQ(retry2.period.sec, 60u);
  EXPECT_EQ(timer_test_list().size(), 2u);
  EXPECT_EQ(swSysTimeGetSyncState(), 2);
}

TEST_F(TimeTask, ChronyOnTheLanSide) {
  Chrony chrony;
  ASSERT_TRUE(chrony.answering()) << chrony.log();

  // Primary silent, backup answering: synchronised from the backup.
  fakeTimeSetConfig(config(kSilent, kChrony, 6));
  int before = mark();
  ASSERT_EQ(swSntpSetAutoGetTime(), 0x20c00d00u);
  const timer_info resync = nextTimer(before);
  ASSERT_NE(resync.id, -1);
  EXPECT_EQ(resync.period.sec, 6u * 3600);
  EXPECT_EQ(swSysTimeGetSyncState(), 1);
  // chrony serves the host's clock.
  struct timespec dev{}, host{};
  devClockGet(&dev);
  clock_gettime(CLOCK_REALTIME, &host);
  EXPECT_LE(std::llabs(static_cast<long long>(dev.tv_sec) - host.tv_sec), 1);

  // The management address changed while NTP is off: still synchronised, and
  // the event's call returns the result after its wait.
  ASSERT_EQ(swSysTimeStopTimers(1), 0x20c00d00);
  ASSERT_TRUE(eventually([] { return timer_test_list().empty(); }));
  const struct timespec old{1388534400, 0};
  ASSERT_EQ(devClockSet(&old), 0);
  fakeTimeSetConfig(config(kChrony, "0.0.0.0", 12, 1));
  notify_reg(NOTIFY_MNG_IP_CHANGE, swSysTimeMngIpChange, 10);
  uint32_t addr = ip("192.168.0.254");
  before = mark();
  const auto called = std::chrono::steady_clock::now();
  notify_call(NOTIFY_MNG_IP_CHANGE, &addr, sizeof addr);
  // The event's sender waits for the synchronisation; a figure, not a limit.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - called);
  RecordProperty("event46_ms", static_cast<int>(waited.count()));
  printf("event 46 held its sender for %lld ms\n", static_cast<long long>(waited.count()));
  EXPECT_NE(nextTimer(before).id, -1);
  EXPECT_EQ(swSysTimeGetSyncState(), 1);
  EXPECT_GT(deviceNow(), 1388534400 + 3600);

  EXPECT_EQ(swSysTimeSetSntp(), 0x20c00c00u);
  fakeTimeSetConfig(config(kSilent, "0.0.0.0"));
  EXPECT_EQ(swSysTimeSetSntp(), 0xa0c00c2cu) << "nobody answered within the wait";
}

}  // namespace
