// The CLI server's login dialogue against scripted answers of core: what is
// asked on each line in each mode, what a refusal costs, and when the
// privileged mode opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "platform/cliserver/login.h"

namespace {

using cli::Admission;
using ::testing::HasSubstr;
using ::testing::Not;

// Core as the dialogue sees it: line modes, which lines have a password,
// and the passwords that match.
struct FakeCore {
  // Mode 0 asks a line for its own password, mode 1 for an account. A vty in mode 0 with no
  // password set still asks for an account, while a console in that state asks nothing. enableSet
  // goes back unchanged as core's reply: 0 for nothing set, 1 for set, negative for no answer.
  int consoleMode = 0, vtyMode = 0, enableSet = 0;
  bool consolePwd = false, vtyPwd = false;
  std::string account = "admin", accountPwd = "adminpw", linePwd = "linepw", enablePwd = "enpw";
};

// Plays both ends of the dialogue: typed lines come off a queue, core's replies are worked out
// from core_, and what was shown, hidden and paused is kept for the checks afterwards. One
// instance serves one login, since the queue is used up.
class FakePeer : public cli::LoginPeer {
 public:
  FakePeer(FakeCore core, std::deque<std::string> typed) : core_(std::move(core)), typed_(std::move(typed)) {}
  void print(std::string_view text) override { shown += text; }
  bool readLine(std::string& line, bool echo) override {
    // An exhausted queue stands for a closed connection, so a row has to supply every line the
    // dialogue will ask for; three account attempts can take six, a name and a password each.
    if (typed_.empty()) return false;
    line = typed_.front();
    typed_.pop_front();
    // Tells password reads from name reads: the console's "login local" row types four lines and
    // expects two hidden ones.
    if (!echo) ++hidden;
    return true;
  }
  int call(const char* name, imi_param_t* params) override {
    const std::string n = name;
    int32_t line = -1;
    if (params) imi_param_get_int(params, "lineNumber", &line);
    if (n == "imi_swCliConsoleLinkModeGet") return core_.consoleMode;
    if (n == "imi_swCliConsoleIsPwdSet") return core_.consolePwd;
    if (n == "imi_swCliTelnetLinkModeGet") return core_.vtyMode;
    if (n == "imi_swCliTelnetIsPwdSet") return core_.vtyPwd;
    if (n == "imi_swCliGetEnablePwd") return core_.enableSet;
    if (n == "imi_swEnablePwdAuthentication") {
      char pwd[64] = {};
      imi_param_get_str(params, "password", pwd, sizeof pwd);
      return pwd == core_.enablePwd ? 0 : -1;
    }
    if (n == "swLoginAuthentication") {
      // The parameter is copied in as raw bytes, so this layout has to match the one the dialogue
      // fills. The two pad bytes bring 65 + 33 up to 100, which puts type at offset 100 and line
      // at 104.
      struct {
        char name[65];
        char password[33];
        char pad[2];
        int32_t type, line;
      } a{};
      if (imi_param_get(params, "authstruct", &a, sizeof a) != 0) return -1;
      // Noted before the verdict, so a refused attempt leaves its type and line behind too.
      lastAuthType = a.type;
      lastAuthLine = a.line;
      // Type 1 compares name and password with the account; any other type looks at the line
      // password alone.
      if (a.type == 1) return a.name == core_.account && a.password == core_.accountPwd ? 0 : -1;
      return a.password == core_.linePwd ? 0 : -1;
    }
    // The same value the Enable test puts in enableSet for a core that does not answer.
    return -1000;
  }
  void pauseAfterFailure() override { ++pauses; }

  std::string shown;
  // -1 means core was never asked to authenticate. The factory row with empty answers expects it,
  // so empty input has to be refused before the call, though it still costs three pauses.
  int hidden = 0, pauses = 0, lastAuthType = -1, lastAuthLine = -1;

 private:
  FakeCore core_;
  std::deque<std::string> typed_;
};

TEST(LoginDialogue, VtyLines) {
  FakeCore lineMode;
  lineMode.vtyPwd = true;
  FakeCore local;
  local.vtyMode = 1;
  local.vtyPwd = true;  // "login local" asks the account even with a password set
  struct Case {
    const char* what;
    FakeCore core;
    std::deque<std::string> typed;
    Admission result;
    int pauses;
    int authType;
  } cases[] = {
      {"factory line: an account, not an empty password", FakeCore{}, {"admin", "adminpw"}, Admission::Account, 0, 1},
      {"factory line refuses the empty password", FakeCore{}, {"", "", "", "", "", ""}, Admission::Refused, 3, -1},
      {"line password", lineMode, {"linepw"}, Admission::LinePassword, 0, 0},
      {"second try", lineMode, {"nope", "linepw"}, Admission::LinePassword, 1, 0},
      {"three failures", lineMode, {"a", "b", "c", "linepw"}, Admission::Refused, 3, 0},
      {"login local", local, {"admin", "adminpw"}, Admission::Account, 0, 1},
      {"connection ends", lineMode, {}, Admission::Refused, 0, -1},
  };
  for (auto& c : cases) {
    FakePeer peer(c.core, c.typed);
    EXPECT_EQ(cli::loginVty(peer, 7), c.result) << c.what;
    EXPECT_EQ(peer.pauses, c.pauses) << c.what;
    EXPECT_EQ(peer.lastAuthType, c.authType) << c.what;
    if (c.authType == 0) EXPECT_EQ(peer.lastAuthLine, 7) << c.what;
    // The "three failures" row has the right password as its fourth answer, which must no longer
    // help.
    if (c.pauses == 3) EXPECT_THAT(peer.shown, HasSubstr("% Too many failures"));
    // Passwords are read without echo, and never shown.
    EXPECT_THAT(peer.shown, Not(HasSubstr("linepw"))) << c.what;
    EXPECT_THAT(peer.shown, Not(HasSubstr("adminpw"))) << c.what;
  }
}

TEST(LoginDialogue, Console) {
  FakeCore withPwd;
  withPwd.consolePwd = true;
  FakeCore local;
  local.consoleMode = 1;
  struct Case {
    const char* what;
    FakeCore core;
    std::deque<std::string> typed;
    Admission result;
    int pauses;
    int hidden;
  } cases[] = {
      {"no console password: nothing asked", FakeCore{}, {}, Admission::Console, 0, 0},
      {"console password", withPwd, {"linepw"}, Admission::Console, 0, 1},
      {"the console never closes", withPwd, {"a", "b", "c", "d", "linepw"}, Admission::Console, 4, 5},
      {"login local", local, {"admin", "wrong", "admin", "adminpw"}, Admission::Account, 1, 2},
  };
  for (auto& c : cases) {
    FakePeer peer(c.core, c.typed);
    // The console has no limit on tries: four failures cost four pauses and the fifth answer still
    // gets in.
    EXPECT_EQ(cli::loginConsole(peer), c.result) << c.what;
    EXPECT_EQ(peer.pauses, c.pauses) << c.what;
    EXPECT_EQ(peer.hidden, c.hidden) << c.what;
  }
}

TEST(LoginDialogue, Enable) {
  FakeCore none, set;
  set.enableSet = 1;
  FakeCore down;
  down.enableSet = -1000;
  struct Case {
    const char* what;
    FakeCore core;
    Admission how;
    std::deque<std::string> typed;
    bool allowed;
    const char* message;
  } cases[] = {
      {"account, nothing set", none, Admission::Account, {}, true, ""},
      {"console, nothing set", none, Admission::Console, {}, true, ""},
      {"line password alone, nothing set", none, Admission::LinePassword, {}, false, "% No password set"},
      {"set: right password", set, Admission::LinePassword, {"enpw"}, true, "Password: "},
      {"set: wrong password", set, Admission::Account, {"x"}, false, "% Bad passwords"},
      {"core does not answer", down, Admission::Account, {}, false, "cannot be checked"},
  };
  for (auto& c : cases) {
    FakePeer peer(c.core, c.typed);
    EXPECT_EQ(cli::enableAllowed(peer, c.how), c.allowed) << c.what;
    // An empty message matches any text, so the first two rows check the verdict alone.
    EXPECT_THAT(peer.shown, HasSubstr(c.message)) << c.what;
  }
}

}  // namespace
