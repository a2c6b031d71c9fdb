// Runs inside a fresh device (own IPC namespace, /tmp, run folder).
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/syslog_entry.h"
#include "platform/rt/eval.h"
#include "platform/rt/nvram.h"
#include "platform/rt/syslog.h"
#include "tests/support/test_util.h"

namespace {
// Copies the stream buffer whole, so embedded NUL bytes survive; the comparisons with /proc
// command lines and with nvram.dat need them. A file that cannot be opened gives an empty string
// instead of an error, so a process that exits during the scan of /proc just fails to match.
std::string slurp(const char* path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
// What a command prints, through the device's command runner.
std::string output(const std::string& cmd) {
  FILE* f = ap_popen(cmd.c_str());
  if (f == nullptr) return "<failed>";
  std::string out;
  // A line longer than 255 characters arrives in several pieces, which the appending joins again.
  char buf[256];
  while (fgets(buf, sizeof buf, f)) out += buf;
  ap_pclose(f);
  return out;
}
// How many live "sleep 30" programs the device has (zombies have no command line).
int sleepersRunning() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The kernel ends each argument with a NUL, so the match is 5 + 1 + 2 + 1 = 9 bytes. The
    // length must be given because a plain literal would stop at its first NUL, and the literal is
    // split because "\030" would be read as one octal escape.
    n += slurp(("/proc/" + name + "/cmdline").c_str()) == std::string("sleep\0" "30\0", 9);
  }
  return n;
}
}  // namespace

// _eval and ap_popen run nothing when the marker is not recognised, so a failure here explains
// failures in the tests below that start programs.
TEST(Device, MarkerIsRecognised) { ASSERT_EQ(ap_in_device(), 1); }

TEST(DeviceSyslog, RecordIsReadBackFromTheDevicesQueue) {
  ASSERT_EQ(syslogAdd(0x20300003, "rootfs"), 0);
  // Without IPC_CREAT this only opens a queue that exists already; the test never makes one
  // itself.
  int q = msgget(SYSLOG_QUEUE_KEY, 0);
  ASSERT_GE(q, 0) << strerror(errno);
  SyslogQueueMsg m{};
  // The size counts the body without mtype, type 0 takes the oldest message of whatever type, and
  // IPC_NOWAIT makes an empty queue fail at once instead of hanging the test.
  ASSERT_EQ(msgrcv(q, &m, sizeof m.body, 0, IPC_NOWAIT), static_cast<ssize_t>(sizeof m.body));
  EXPECT_EQ(m.mtype, 1);
  EXPECT_EQ(m.body.kind, SYSLOG_KIND_RECORD);
  EXPECT_EQ(m.body.logId, 0x20300003u);
  EXPECT_STREQ(m.body.message, "Failed to find partition rootfs .");
  EXPECT_NE(m.body.time[0], '\0');
  EXPECT_EQ(msgrcv(q, &m, sizeof m.body, 0, IPC_NOWAIT), -1) << "exactly one record";
}

TEST(DeviceSyslog, FullQueueDropsInsteadOfBlocking) {
  int q = msgget(SYSLOG_QUEUE_KEY, IPC_CREAT | 0660);
  ASSERT_GE(q, 0);
  struct msqid_ds ds;
  ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
  unsigned long oldBytes = ds.msg_qbytes;
  // Room for two entries: of the ten sends below two fit and eight must come back with an error.
  // The count holds only if the queue is empty at this point.
  ds.msg_qbytes = sizeof(SyslogEntry) * 2;
  ASSERT_EQ(msgctl(q, IPC_SET, &ds), 0);
  // The sends run aside: one that blocks is found by the generous limit and
  // freed by emptying the queue, so the test reports it instead of hanging.
  std::atomic<int> sent{0};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (int i = 0; i < 10; ++i) sent += syslogAdd(0x60701004) == 0;
    done = true;
  });
  // The verdict is taken before the queue is drained, since draining lets a blocked sender finish
  // and would hide the wait.
  const bool blocked = !testutil::waitFor([&] { return done.load(); }, 60000);
  SyslogQueueMsg m{};
  while (!done) {
    msgrcv(q, &m, sizeof m.body, 0, IPC_NOWAIT);
    std::this_thread::yield();
  }
  sender.join();
  while (msgrcv(q, &m, sizeof m.body, 0, IPC_NOWAIT) >= 0) {
  }
  EXPECT_FALSE(blocked) << "a send waited for room on the full queue";
  EXPECT_EQ(sent.load(), 2);
  // The other fields still hold what IPC_STAT read, so this puts back the limit and leaves owner
  // and mode alone.
  ds.msg_qbytes = oldBytes;
  msgctl(q, IPC_SET, &ds);
}

TEST(DeviceNvram, SharedWithOtherProcessesAndCommitted) {
  ASSERT_STREQ(nvram_get("rftestflag"), "1") << "a new device is in normal mode";
  ASSERT_EQ(nvram_set("wl0_ssid", "two words \"q\""), 0);
  EXPECT_EQ(output("nvram get wl0_ssid"), "two words \"q\"\n");
  char* argv[] = {const_cast<char*>("nvram"), const_cast<char*>("set"), const_cast<char*>("from_tool=42"), nullptr};
  ASSERT_EQ(_eval(argv, nullptr, 0, nullptr), 0);
  EXPECT_STREQ(nvram_get("from_tool"), "42");

  ASSERT_EQ(nvram_commit(), 0);
  struct stat st;
  ASSERT_EQ(stat("/mnt/nvram/nvram.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The NUL is part of the search, so that a longer value such as 421 would not match.
  EXPECT_NE(slurp("/mnt/nvram/nvram.dat").find(std::string("from_tool=42") + '\0'), std::string::npos);
}

TEST(DeviceEval, RunsRecordsAndRedirects) {
  char* ok[] = {const_cast<char*>("true"), nullptr};
  char* three[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("exit 3"), nullptr};
  char* echo[] = {const_cast<char*>("echo"), const_cast<char*>("to console"), nullptr};
  char* missing[] = {const_cast<char*>("no-such-program-here"), nullptr};
  EXPECT_EQ(_eval(ok, ">/dev/console", 0, nullptr), 0);
  EXPECT_EQ(_eval(three, nullptr, 0, nullptr), 3);
  EXPECT_EQ(_eval(echo, ">/dev/console", 0, nullptr), 0);
  EXPECT_EQ(_eval(missing, nullptr, 0, nullptr), -1);
  // ap_system leaves the exit code in the upper byte, 2 << 8 = 512, while _eval above has already
  // decoded it to a plain 3.
  EXPECT_EQ(ap_system("exit 2"), 2 << 8) << "the wait status, as system() gives it";
  EXPECT_EQ(output("echo hi; echo there"), "hi\nthere\n");

  std::string console = slurp("/dev/console");
  EXPECT_NE(console.find("to console\n"), std::string::npos);

  std::string log = slurp("/tmp/log/commands.log");
  // Commands given as an argument vector are logged with quotes around arguments that hold blanks;
  // command strings are logged as they were passed.
  for (const char* line : {"true\n", "sh -c \"exit 3\"\n", "echo \"to console\"\n", "exit 2\n", "echo hi; echo there\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " missing in:\n" << log;
}

TEST(DeviceEval, TimeoutKillsAndBackgroundGivesThePid) {
  char* sleeper[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
  // Without the kill the program would end by itself and give 0.
  EXPECT_EQ(_eval(sleeper, nullptr, 1, nullptr), -1);
  EXPECT_EQ(sleepersRunning(), 0) << "the timed-out program was left running";
  int pid = 0;
  EXPECT_EQ(_eval(sleeper, nullptr, 0, &pid), 0);
  // Must stop the test here: kill() with pid 0 would hit the test's own process group, and with -1
  // every process it may signal.
  ASSERT_GT(pid, 0);
  // The child may still be between fork and exec: wait for its command line.
  EXPECT_TRUE(testutil::waitFor([] { return sleepersRunning() == 1; }, 60000)) << "the one in the background";
  EXPECT_EQ(kill(pid, SIGKILL), 0);
}
