// Inside a fresh device: this process runs the daemon's log machinery
// (syslogInit) on the device's real queue, and stands for the remote servers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "mzsyslogd/syslog.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"
#include "tests/support/test_util.h"

namespace {

constexpr const char* kServerAddr = "10.77.0.2";

void useProfile(bool logServers) {
  testutil::writeFile("/tmp/syslog_test.profile",
                      std::string("include_log=1\ninclude_log_srv=") + (logServers ? "1" : "0") + "\n");
  setenv("AP_PROFILE", "/tmp/syslog_test.profile", 1);
  profileReload();
  syslogModuleResetForTest();
  ASSERT_EQ(syslogModuleInit(), 0);
}

// With flags 0 msgget looks the queue up and does not create it. The id is fetched anew on each
// call because a queue that was removed and made again has another id under the same key.
int queue() { return msgget(SYSLOG_QUEUE_KEY, 0); }

// A queue that cannot be read counts as the largest number, so a missing queue is not mistaken for
// a drained one.
unsigned long waiting() {
  struct msqid_ds ds{};
  return msgctl(queue(), IPC_STAT, &ds) == 0 ? ds.msg_qnum : ~0ul;
}

SyslogEntry entry(LogId id, const char* text) {
  SyslogEntry e{};
  e.kind = SYSLOG_KIND_RECORD;
  e.logId = id;
  snprintf(e.time, sizeof e.time, "2026-01-02 03:04:05");
  snprintf(e.message, sizeof e.message, "%s", text);
  return e;
}

// Puts `len` bytes of `e` (padded with 'Z') on the queue.
void put(const SyslogEntry& e, size_t len = sizeof(SyslogEntry)) {
  // msgsnd takes the length without mtype, and mtype must be positive. The body has 600 bytes, so
  // `len` may not exceed that.
  struct {
    long mtype;
    char body[600];
  } m{};
  m.mtype = 1;
  memset(m.body, 'Z', sizeof m.body);
  memcpy(m.body, &e, std::min(len, sizeof e));
  ASSERT_EQ(msgsnd(queue(), &m, len, IPC_NOWAIT), 0) << strerror(errno);
}

// Waits (as a hang guard only) until the ring holds `n` records and the queue is empty.
bool deliveredUpTo(int n) {
  // An empty queue is not enough, since the receiver takes a record off before it reaches the
  // ring. The final comparison is exact, so a record delivered twice fails the test.
  return testutil::waitFor([&] { return syslogBufCount() >= n && waiting() == 0; }, 60000) &&
         syslogBufCount() == n;
}

// The receiver is started once and serves all tests of this process, so tests that count records
// clear the ring first.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    useProfile(false);
    ASSERT_EQ(syslogInit(), 0);
  }
};
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new Environment);

TEST(ReceiverDevice, QueueIsPrivateToTheDevicesGroupAndHoldsARingOfRecords) {
  struct msqid_ds ds{};
  ASSERT_EQ(msgctl(queue(), IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_perm.mode & 0777, 0660u);
  EXPECT_GE(ds.msg_qbytes, SYSLOG_RING_SIZE * sizeof(SyslogEntry));
}

TEST(ReceiverDevice, OneRecordOneDeliveryAndTheQueueDrains) {
  syslogBufClear();
  ASSERT_EQ(syslogAdd(0x20300003, "rootfs"), 0);
  ASSERT_TRUE(deliveredUpTo(1));
  SyslogEntry e;
  ASSERT_EQ(syslogBufGet(0, &e), 0);
  EXPECT_EQ(e.logId, 0x20300003u);
  EXPECT_STREQ(e.message, "Failed to find partition rootfs .");
}

TEST(ReceiverDevice, BadMessagesLeaveTheReceiverWorking) {
  syslogBufClear();
  SyslogEntry kind7 = entry(0x60d10011, "kind 7");
  kind7.kind = 7;
  SyslogEntry open = entry(0x60d10011, "");
  memset(open.time, '1', sizeof open.time);
  memset(open.message, 'm', sizeof open.message);
  memset(open.second, 's', sizeof open.second);
  put(entry(0x60d10011, "long"), 600);  // cut to the record: delivered
  put(entry(0x60d10011, "short"), 100);
  put(kind7);
  put(open);
  put(entry(0x60d10011, "good"));
  // Of the five messages the 100-byte one and the one of kind 7 are dropped, which leaves
  // \"long\", the unterminated one and \"good\". The queue keeps its order, so once \"good\" is in
  // the ring the bad ones before it have been handled.
  ASSERT_TRUE(deliveredUpTo(3));
  SyslogEntry e;
  ASSERT_EQ(syslogBufGet(0, &e), 0);
  EXPECT_STREQ(e.message, "long");
  ASSERT_EQ(syslogBufGet(1, &e), 0);
  EXPECT_EQ(strlen(e.message), sizeof e.message - 1);
  ASSERT_EQ(syslogBufGet(2, &e), 0);
  EXPECT_STREQ(e.message, "good");
}

TEST(ReceiverDevice, RemovedQueueIsMadeAgain) {
  syslogBufClear();
  ASSERT_EQ(msgctl(queue(), IPC_RMID, nullptr), 0);
  // The sender makes the queue again, or the receiver does; either way it is the one key.
  ASSERT_TRUE(testutil::waitFor([] { return syslogAdd(0x20300003, "again") == 0; }, 60000));
  ASSERT_TRUE(deliveredUpTo(1));
  struct msqid_ds ds{};
  ASSERT_EQ(msgctl(queue(), IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_perm.mode & 0777, 0660u);
}

// A UDP listener on the test address; what it received until `marker`.
struct Listener {
  int fd = -1;
  explicit Listener(int port) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, kServerAddr, &sa.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << strerror(errno);
    timeval tv{60, 0};  // a hang guard only
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Listener() { close(fd); }
  // Collects datagrams up to the marker, which is not part of the result. Since the marker is sent
  // last, whatever was meant to arrive has arrived by then, and no test has to wait to see that
  // nothing more comes. A timeout adds \"<nothing>\", so the comparison fails instead of passing
  // on an empty list.
  std::vector<std::string> until(const std::string& marker) {
    std::vector<std::string> got;
    char buf[1024];
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0) {
        got.push_back("<nothing>");
        return got;
      }
      const std::string d(buf, static_cast<size_t>(n));
      if (d.find(marker) != std::string::npos) return got;
      got.push_back(d);
    }
  }
};

std::string datagram(const SyslogEntry& e) {
  char buf[SYSLOG_LINE_LEN];
  syslogFormatRemote(&e, kServerAddr, buf);
  return buf;
}

void setServer(int index, int port, uint8_t module, uint8_t level) {
  SyslogServerCfg s{1, {}, port, module, level};
  snprintf(s.address, sizeof s.address, "%s", kServerAddr);
  ASSERT_TRUE(configResultIsSuccess(syslogServerCfgSet(index, &s)));
}

TEST(ReceiverDevice, ServersTakeWhatPassesTheirOwnFilter) {
  ASSERT_EQ(testutil::runCommand(std::string("ip link set lo up && ip addr add ") + kServerAddr +
                                 "/32 dev lo && echo ok"),
            "ok\n");
  useProfile(true);
  // The last listener sits on port 4464, which is what 70000 becomes when cut to 16 bits.
  Listener mssidOnly(5514), errors(5515), moved(5516), cutPort(70000 - 65536);
  // Server 1 takes module 0x0d at each level used here: the info and the critical record. Server 2
  // takes both modules up to level 3: the radio error and the critical record, but not the info
  // record of severity 6. The marker has the most urgent severity and module 0x0d, so it passes
  // both filters.
  setServer(1, 5514, 0x0d, 7);
  setServer(2, 5515, LOG_MODULE_ALL, 3);
  const SyslogEntry mssidInfo = entry(logIdMake(LOG_SEV_INFO, 0x0d, 11), "mssid info");
  const SyslogEntry radioError = entry(logIdMake(LOG_SEV_ERROR, 0x0c, 12), "radio error");
  const SyslogEntry mssidCrit = entry(logIdMake(LOG_SEV_CRIT, 0x0d, 13), "mssid crit");
  const SyslogEntry marker = entry(logIdMake(LOG_SEV_EMERG, 0x0d, 14), "marker");
  for (const SyslogEntry& e : {mssidInfo, radioError, mssidCrit, marker}) put(e);
  EXPECT_EQ(mssidOnly.until("marker"), (std::vector<std::string>{datagram(mssidInfo), datagram(mssidCrit)}));
  EXPECT_EQ(errors.until("marker"), (std::vector<std::string>{datagram(radioError), datagram(mssidCrit)}));

  // A new port makes a new socket; a port outside 1-65535 sends nothing.
  setServer(1, 5516, 0x0d, 7);
  setServer(2, 70000, LOG_MODULE_ALL, 7);
  put(mssidInfo);
  put(marker);
  EXPECT_EQ(moved.until("marker"), std::vector<std::string>{datagram(mssidInfo)});
  // Level 0 lets just the marker through. An empty list shows that nothing reached the old port
  // 5515 while server 2 was set to port 70000.
  setServer(2, 5515, LOG_MODULE_ALL, 0);
  put(marker);
  EXPECT_EQ(errors.until("marker"), std::vector<std::string>{});
  char buf[512];
  // A look without waiting is enough: the marker just received was queued after the records that
  // port 70000 would have got.
  EXPECT_EQ(recv(cutPort.fd, buf, sizeof buf, MSG_DONTWAIT), -1) << "port 70000 was cut to 16 bits";
}

}  // namespace
