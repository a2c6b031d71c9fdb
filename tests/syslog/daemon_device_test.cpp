// Inside a fresh device: the mzsyslogd program itself. A burst while its
// receiver is stopped fits the queue; SIGTERM writes the flash log back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "mzsyslogd/syslog.h"
#include "platform/rt/syslog.h"
#include "tests/support/test_util.h"

namespace {

unsigned long waiting() {
  struct msqid_ds ds{};
  const int q = msgget(SYSLOG_QUEUE_KEY, 0);
  return q >= 0 && msgctl(q, IPC_STAT, &ds) == 0 ? ds.msg_qnum : ~0ul;
}

bool exists(const char* path) {
  struct stat st{};
  return stat(path, &st) == 0;
}

TEST(DaemonDevice, BurstWhileStoppedIsKeptAndSigtermWritesTheFlashLogBack) {
  const pid_t pid = testutil::spawnProgram(MZSYSLOGD_BIN, {"mzsyslogd"}, "/tmp/mzsyslogd.log");
  ASSERT_GT(pid, 0);
  // Limits here only guard a hang.
  ASSERT_TRUE(testutil::waitFor([] { return exists("/tmp/.apdev/started/mzsyslogd"); }, 60000))
      << testutil::readFile("/tmp/mzsyslogd.log");
  EXPECT_TRUE(exists(SYSLOG_FLASH_FILE)) << "a missing flash log is made at start";
  EXPECT_TRUE(testutil::waitFor([] { return waiting() == 0; }, 60000));

  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);  // the signal lands later than kill returns
  ASSERT_TRUE(WIFSTOPPED(status));
  int sent = 0;
  for (int i = 0; i < 1000; ++i) sent += syslogAdd(0x60d10011, "burst") == 0;
  EXPECT_EQ(sent, 1000);
  EXPECT_EQ(waiting(), 1000u);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_TRUE(testutil::waitFor([] { return waiting() == 0; }, 60000)) << waiting() << " still waiting";

  // core's call before a reboot, then the end of the program.
  static const int key = 0;
  imi_add_conn_env(0, &key);
  ASSERT_EQ(unlink(SYSLOG_FLASH_FILE), 0);
  EXPECT_EQ(imi_execute(&key, 0, IMI_PROC_SYSLOG, "imi_flashLogCacheWriteBack", nullptr), 0);
  imi_delete_conn_env(0, &key);
  EXPECT_TRUE(exists(SYSLOG_FLASH_FILE));
  ASSERT_EQ(unlink(SYSLOG_FLASH_FILE), 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat st{};
  ASSERT_EQ(stat(SYSLOG_FLASH_FILE, &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), SYSLOG_FLASH_SIZE);
}

}  // namespace
