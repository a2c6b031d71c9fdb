// The system service as a process of the device: ready marker, requests
// over its socket, the requests log, the sysmsg tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sysservice/mzmsg.h"
#include "tests/support/test_util.h"

// Runs the service binary as a child process and checks it from outside, through mzmsg_send, the
// sysmsg tool and the log file. The fixture removes the old marker and log before each test, and a
// test that needs the service calls start() itself, which returns once the ready marker exists.
// TearDown then stops and reaps the child. The marker, log and socket paths are fixed, so the
// tests count on one service running at a time.
extern char** environ;

namespace {

using testutil::readFile;
using testutil::runCommand;

int sendLed(const char* name, uint32_t state, uint32_t param) {
  SysMsgPayload p{};
  p.cmd = SYSMSG_CMD_LED;
  // snprintf cuts a long name to the field and still ends it with a NUL.
  std::snprintf(p.u.led.name, sizeof p.u.led.name, "%s", name);
  p.u.led.state = state;
  p.u.led.param = param;
  const SysMsgHeader h = sysmsgHeader(&p);
  return mzmsg_send(&h);
}

class SysService : public ::testing::Test {
 protected:
  void SetUp() override {
    // A marker left by an earlier run would end the wait in start() at once, before the new
    // process is ready.
    unlink(SYSMSG_READY_FILE);
    unlink("/tmp/log/sysmsg.log");
  }
  void start() {
    // The test also sends a reboot request; with this option the service logs it as "recorded
    // only". The list must end with a null pointer for posix_spawn.
    char* const argv[] = {const_cast<char*>(SYSSERVICE_BIN), const_cast<char*>("--no-reboot"), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, SYSSERVICE_BIN, nullptr, nullptr, argv, environ), 0);
    // The limit only stops a hang: a loaded machine may take seconds to start it.
    ASSERT_TRUE(testutil::waitFor([] { return access(SYSMSG_READY_FILE, F_OK) == 0; }, 60000)) << "no ready marker";
  }
  void TearDown() override {
    // pid_ stays -1 when no child was started, and kill(-1, ...) would signal every process the
    // test may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waiting reaps the child and makes sure it is gone before the next test starts its own.
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid_ = -1;
};

TEST_F(SysService, WithoutTheServiceARequestFailsAndNoMarkerExists) {
  EXPECT_EQ(sendLed("gre", SYSMSG_LED_ON, 2), -1);
  EXPECT_NE(access(SYSMSG_READY_FILE, F_OK), 0);
}

TEST_F(SysService, TakesRequestsLogsThemAndShowsTheStates) {
  start();
  EXPECT_EQ(sendLed("gre", SYSMSG_LED_BLINK, 1), 0);
  EXPECT_EQ(sendLed("yel", SYSMSG_LED_ON, 2), 0);
  EXPECT_EQ(sendLed("pur", SYSMSG_LED_ON, 2), -1);
  EXPECT_EQ(runCommand("sysmsg gpio 1 2 3 4 5"), "result: 0\n");
  EXPECT_EQ(runCommand("sysmsg reboot"), "result: 0\n");
  // The log is read without any wait, so the service has to write a line before it answers the
  // request. The refused "pur" leaves a line here but is left out of the count of 4 below.
  EXPECT_EQ(readFile("/tmp/log/sysmsg.log"),
            "led gre blink param=1\nled yel on param=2\nbad message: unknown LED name\n"
            "gpio red=1 green=2 yellow=3 reset=4 reboot=5\nreboot (recorded only)\n");
  EXPECT_EQ(runCommand("sysmsg state"),
            "led gre blink param=1\nled red off param=0\nled yel on param=2\n"
            "gpio red=1 green=2 yellow=3 reset=4 reboot=5\nrefuse 0\ntaken 4\n");
}

TEST_F(SysService, RefusesAsToldByTheTool) {
  start();
  EXPECT_EQ(runCommand("sysmsg refuse 1"), "ok\n");
  EXPECT_EQ(sendLed("red", SYSMSG_LED_ON, 2), -1);
  // The same request again: the single refusal has been used up, so it is now taken.
  EXPECT_EQ(sendLed("red", SYSMSG_LED_ON, 2), 0);
  EXPECT_EQ(readFile("/tmp/log/sysmsg.log"), "refused led red on param=2\nled red on param=2\n");
  for (const char* bad : {"lots", "-3"})
    EXPECT_EQ(runCommand(std::string("sysmsg refuse ") + bad), "error: refuse needs a count from 0 to 1000000\n") << bad;
}

TEST_F(SysService, ServesAgainAfterAClientThatSendsNothing) {
  start();
  // A caller that connects and stalls must not block the others for good.
  const int stalled = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", "/tmp/.apdev/sysmsg.sock");
  ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // The silent connection is still open here, so the service has to get past it to answer. Closing
  // it earlier would remove the case under test.
  EXPECT_EQ(sendLed("gre", SYSMSG_LED_ON, 2), 0);
  close(stalled);
}

}  // namespace
