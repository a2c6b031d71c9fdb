// A web session's idle expiry as a browser meets it: this process stands for
// core (accounts, the session slot with a clock of the test's own) and the
// device's web server serves the LAN side.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/access/http_session.h"
#include "core/access/webserver_ctl.h"
#include "platform/imi/imi.h"
#include "tests/support/test_util.h"
#include "tests/support/web_session.h"

namespace {

// SetUpTestSuite adds this address to eth0, so the requests reach the web server started by this
// process.
const std::string kDevice = "http://192.168.0.254";
// Counts seconds and moves only when a test adds to it, so expiry needs no waiting. It is atomic
// so that another thread may read it during a change.
std::atomic<uint32_t> gClock{5000};
uint32_t fakeNow() { return gClock.load(); }
void ignorePrint(const void*, const char*) {}

// Status line and body of a call of `name` with `session` (curl arguments).
std::pair<int, std::string> get(const std::string& session, const std::string& name) {
  // session is pasted straight in front of the URL, so it must bring its own separator; an empty
  // one sends a request without a login.
  const std::string raw = testutil::lanCurl(session + kDevice + "/imi/" + name);
  // Stays 0 when no HTTP/1.1 status line came back, which the start-up wait treats as not ready
  // yet.
  int status = 0;
  std::sscanf(raw.c_str(), "HTTP/1.1 %d", &status);
  const size_t split = raw.find("\r\n\r\n");
  return {status, split == std::string::npos ? "" : raw.substr(split + 4)};
}

class WebSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Core's names have to be in place before the web server starts, since the server's calls are
    // answered by this process.
    ASSERT_EQ(imi_process_init(
                  [] {
                    testutil::webLoginRegister();
                    swWebServerCtlInit();
                  },
                  ignorePrint, IMI_PROC_CORE),
              0);
    httpSessionSetClock(fakeNow);
    ASSERT_EQ(system("ip addr add 192.168.0.254/24 dev eth0"), 0);
    webPid_ = testutil::spawnProgram(WEBSERVER_BIN, {"webserver"}, "/tmp/log/webserver-test.log", {{}, false, false});
    // This name is open to callers without a session, so a 200 shows that both the server and its
    // path to core work.
    ASSERT_TRUE(testutil::waitFor([] { return get("", "imi_http_LoginDutInfo").first == 200; }, 120000))
        << testutil::readFile("/tmp/log/webserver-test.log");
  }
  static void TearDownTestSuite() {
    // A pid of -1 passed to kill would signal every process it may reach, so a server that never
    // started is skipped.
    if (webPid_ > 0) {
      kill(webPid_, SIGTERM);
      waitpid(webPid_, nullptr, 0);
    }
  }
  static pid_t webPid_;
};
pid_t WebSession::webPid_ = -1;

TEST_F(WebSession, IdleExpiryAnswersTimeoutOnceThenLoginFirst) {
  const std::string session = testutil::webLogin(kDevice);
  ASSERT_NE(session, "");
  EXPECT_EQ(get(session, "imi_HttpWebServerCtlGet").first, 200);
  // Exactly the idle limit, which still counts as active; the later step of one second more is
  // what ends the session.
  gClock += WEB_SESSION_MINUTES_DEFAULT * 60;
  EXPECT_EQ(get(session, "imi_HttpWebServerCtlGet").first, 200) << "the idle time itself is not over it";
  gClock += WEB_SESSION_MINUTES_DEFAULT * 60 + 1;
  EXPECT_EQ(get(session, "imi_HttpWebServerCtlGet"),
            (std::pair<int, std::string>{401, "{\n\t\"success\":\tfalse,\n\t\"timeout\":\ttrue\n}"}));
  EXPECT_EQ(get(session, "imi_HttpWebServerCtlGet"),
            (std::pair<int, std::string>{401, "{\n\t\"success\":\tfalse,\n\t\"error\":\t\"log in first\"\n}"}));
  const std::string again = testutil::webLogin(kDevice);
  ASSERT_NE(again, "");
  EXPECT_EQ(get(again, "imi_HttpWebServerCtlGet").first, 200) << "a new login is a new session";
}

}  // namespace
