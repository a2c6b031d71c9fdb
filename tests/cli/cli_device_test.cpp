// The CLI road inside a device: a command typed at the CLI server reaches a
// module, shows in the running configuration, is saved to config.mz and comes
// back through core's replay after a restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/cliserver/cli_prompt.h"
#include "platform/imi/imi.h"
#include "tests/cli/device_fixture.h"
#include "tests/support/test_util.h"

namespace {

using clitest::Device;
using clitest::readFile;
using clitest::Telnet;
using testing::HasSubstr;
using testing::Not;

const char* const kConfig = "/mnt/rwfs/data/conf/config.mz";
const char* const kShown = "/tmp/conf/cfg_mem.tmp";
const char* const kMarker = "/mnt/rwfs/cs_cfg_version";
const char* const kModuleLog = "/tmp/log/testmod.log";

int callProcess(int proc, const char* name, imi_param_t* p = nullptr) {
  static const int key = 0;
  imi_add_conn_env(0, &key);
  const int rc = imi_execute(&key, 0, proc, name, p);
  imi_delete_conn_env(0, &key);
  return rc;
}

int callModule(const char* name, imi_param_t* p = nullptr) { return callProcess(IMI_PROC_SYSLOG, name, p); }

// What the console program prints for these typed lines (until the session ends).
std::string consoleRun(const std::string& lines) {
  return testutil::runCommand("printf '" + lines + "' | " CONSOLE_BIN);
}

std::string md5sum(const char* path) {
  FILE* f = popen((std::string("md5sum ") + path).c_str(), "r");
  char out[64] = {};
  if (f) {
    if (!std::fgets(out, 33, f)) out[0] = '\0';
    pclose(f);
  }
  return out;
}

class CliDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    unlink(kConfig);
    unlink(kMarker);
    unlink(kModuleLog);
    unlink("/tmp/log/cliserver.log");
    ASSERT_TRUE(device_.start());
  }
  void TearDown() override { device_.stop(); }
  // Writes config.mz as a saved file would be, and restarts to replay it.
  void replay(const std::string& text) {
    device_.stop();
    std::ofstream(kConfig, std::ios::binary) << text << '\0';
    ASSERT_TRUE(device_.start());
  }
  Device device_{{{clitest::testModuleBin(), kModuleLog}}};
};

TEST_F(CliDevice, TypedSettingIsShownSavedOnceAndReplayed) {
  {
    Telnet t;
    ASSERT_TRUE(t.connected());
    EXPECT_EQ(t.prompt(), "ap>");
    t.run("enable");
    t.run("configure terminal");
    EXPECT_EQ(t.run("test value 42"), "");
    EXPECT_EQ(t.prompt(), "ap(config)#");
    t.run("interface dot11radio 1/1/1");
    EXPECT_EQ(t.prompt(), "ap(config-if)#");
    EXPECT_EQ(t.run("test-radio name \"Lab 5\""), "");
    t.run("end");
    EXPECT_EQ(t.prompt(), "ap#");
  }
  const std::string text = clitest::showRunningConfig();
  EXPECT_THAT(text, HasSubstr("#\r\ntest value 42\r\n#\r\n"));
  // The radio's own lines (the 5 GHz factory power) come first in its block.
  EXPECT_THAT(text, testing::ContainsRegex("interface dot11radio 1/1/1\r\n(  power [0-9]+\r\n)?"
                                           "  test-radio name \"Lab 5\"\r\n#\r\n"));
  EXPECT_THAT(text, testing::EndsWith("end\r\n"));

  EXPECT_EQ(clitest::saveConfig(), " Start to save user config......\r\n Saving user config OK!\r\n");
  EXPECT_EQ(readFile(kConfig), text + std::string(1, '\0'));
  EXPECT_EQ(md5sum(kConfig), md5sum(kShown));
  struct stat first{}, again{};
  ASSERT_EQ(stat(kConfig, &first), 0);
  EXPECT_EQ(first.st_mode & 07777, 0600u);

  // No change: nothing written, the controller's marker stays.
  std::ofstream(kMarker) << "7\n";
  EXPECT_THAT(clitest::saveConfig(), HasSubstr(" Saving user config OK!\r\n"));
  ASSERT_EQ(stat(kConfig, &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);
  EXPECT_EQ(again.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
  EXPECT_EQ(access(kMarker, F_OK), 0);
  EXPECT_THAT(readFile("/tmp/log/core.log"), Not(HasSubstr("save config success")));

  // A change rewrites the file and drops the marker.
  {
    Telnet t;
    t.run("enable");
    t.run("conf t");
    t.run("test value 43");
  }
  clitest::saveConfig();
  EXPECT_NE(access(kMarker, F_OK), 0);
  EXPECT_THAT(readFile("/tmp/log/core.log"), HasSubstr("save config success"));

  ASSERT_TRUE(device_.restart());
  EXPECT_EQ(callModule("imi_test_value_get"), 43);
  EXPECT_THAT(clitest::showRunningConfig(), HasSubstr("  test-radio name \"Lab 5\"\r\n"));
}

TEST_F(CliDevice, RoundTripKeepsQuotedAndFreeText) {
  const std::string text = clitest::expectRoundTrip(device_, [](Telnet& t) {
    t.run("test value 7");
    t.run("test note 3 He said \"hi\" \\ # and ! too");
    t.run("interface dot11radio 1/0/1");
    t.run("test-radio name \"a \\\"b\\\" \\\\ c\\td\"");
  });
  EXPECT_THAT(text, HasSubstr("\r\ntest note 3 He said \"hi\" \\ # and ! too\r\n"));
  EXPECT_THAT(text, HasSubstr("\r\n  test-radio name \"a \\\"b\\\" \\\\ c\\td\"\r\n"));
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "radioPort", 0x20);
  EXPECT_EQ(callModule("imi_test_radio_name_get", &p), 0);
}

TEST_F(CliDevice, ErrorsAndHelpKeepTheSession) {
  Telnet t;
  t.run("enable");
  t.run("configure terminal");
  const struct {
    const char* line;
    const char* shows;
  } cases[] = {
      {"xyz", "% Invalid input\r\n"},
      {"test", "% Incomplete command\r\n"},
      {"test n 5", "% Ambiguous command\r\n"},
      {"test value 10000", "% Invalid input\r\n"},
      {"test value -1", "% Invalid input\r\n"},
      {"test-radio name x", "% Invalid input\r\n"},  // a radio command outside radio mode
      {"test \"value\" 5", "% Invalid input\r\n"},
      {"test note 1 \"unclosed", ""},  // free text takes anything
      {"te val 12", ""},
      {"test ?", "  ask                    Ask a yes/no question\r\n"},
      {"test value ?", "  <1-9999>               Test value, from the module\r\n"},
      {"test value 5 ?", "  <cr>"},
      {"interface dot11radio ?", "  1/B/I                  Radio port"},
      {"wr?", "  write "},
      // A telnet client's option and window-size negotiation (with a newline byte in it) is no input.
      {"\xff\xfb\x1f\xff\xfa\x1f\x01\x50\x01\x0a\xff\xf0test ?", "  ask                    Ask a yes/no question\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string out = t.run(c.line);
    if (*c.shows) {
      EXPECT_THAT(out, HasSubstr(c.shows));
    } else {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(t.prompt(), "ap(config)#");
  }
  EXPECT_EQ(callModule("imi_test_value_get"), 12);
}

TEST_F(CliDevice, SubModeCommandsCarryTheRadioAndGlobalOnesLeaveIt) {
  Telnet t;
  t.run("enable");
  t.run("conf t");
  t.run("interface dot11radio 1/0/1");
  t.run("test-radio name first");
  // A global command leaves radio mode; the next header enters another radio.
  t.run("test value 9");
  EXPECT_EQ(t.prompt(), "ap(config)#");
  t.run("interface dot11radio 1/1/1");
  t.run("test-radio name second");
  t.run("exit");
  EXPECT_EQ(t.prompt(), "ap(config)#");
  const std::string text = clitest::showRunningConfig();
  EXPECT_THAT(text, testing::ContainsRegex("interface dot11radio 1/0/1\r\n(  power [0-9]+\r\n)?"
                                           "  test-radio name \"first\"\r\n#\r\n"
                                           "interface dot11radio 1/1/1\r\n(  power [0-9]+\r\n)?"
                                           "  test-radio name \"second\"\r\n#\r\n"));
  EXPECT_EQ(t.run("interface dot11radio 1/2/1"), "% Invalid input\r\n");
}

TEST_F(CliDevice, QuestionsGoToThePersonAndReplayAnswersNo) {
  {
    Telnet t;
    t.run("enable");
    EXPECT_THAT(t.send("test ask\r\n", "(Y/N): "), HasSubstr("Sure? (Y/N): "));
    EXPECT_THAT(t.send("y\r\n", "(0-2):"), HasSubstr("Enter your choice (0-2):"));
    EXPECT_THAT(t.run("2"), HasSubstr("answer 1, choice 50\r\n"));
  }
  replay("!AP\r\n#\r\ntest ask\r\nend\r\n");
  EXPECT_THAT(readFile(kModuleLog), HasSubstr("answer 0, choice -1\n"));
}

TEST_F(CliDevice, ReplayCountsLinesThatDoNotParseAndGoesOn) {
  replay("!AP\r\n#\r\nbogus words\r\ntest value 99999\r\ntest value 77\r\n  \t \r\n#\r\nend\r\n");
  EXPECT_EQ(callModule("imi_test_value_get"), 77);
  const std::string log = readFile("/tmp/log/cliserver.log");
  EXPECT_THAT(log, HasSubstr("4 commands, 2 not parsed, 0 failed"));
  // Only the first word of a bad line is logged: the rest may be a secret.
  EXPECT_THAT(log, HasSubstr("(bogus ...)"));
  EXPECT_THAT(log, Not(HasSubstr("99999")));

  // A garbled file: control bytes of a word are logged escaped, never raw.
  replay("!AP\r\n#\r\n\x1b]0;owned\x07\xfe secret\r\ntest value 78\r\nend\r\n");
  EXPECT_EQ(callModule("imi_test_value_get"), 78);
  const std::string garbled = readFile("/tmp/log/cliserver.log");
  EXPECT_THAT(garbled, HasSubstr("(\\x1b]0;owned\\x07\\xfe ...)"));
  EXPECT_THAT(garbled, Not(HasSubstr("\x1b")));
}

TEST_F(CliDevice, SaveOnAFullDiskKeepsTheOldFile) {
  const std::string dir = "/mnt/rwfs/data/conf";
  ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k,mode=0755"), 0);
  const std::string old = "!AP\r\n#\r\ntest value 1\r\n#\r\nend\r\n" + std::string(1, '\0');
  std::ofstream(kConfig, std::ios::binary) << old;
  {
    Telnet t;
    t.run("enable");
    t.run("conf t");
    t.run("test notes 400");  // about 50 KB of text
    t.run("end");
    EXPECT_EQ(t.run("write memory"), " Start to save user config......\r\n Failed to save user config!\r\n");
  }
  EXPECT_EQ(readFile(kConfig), old);
  // No temporary file is left behind.
  FILE* ls = popen("ls -A /mnt/rwfs/data/conf", "r");
  char names[256] = {};
  ASSERT_NE(ls, nullptr);
  size_t n = fread(names, 1, sizeof names - 1, ls);
  pclose(ls);
  EXPECT_EQ(std::string(names, n), "config.mz\n");
  umount(dir.c_str());
}

TEST_F(CliDevice, ShownCopyIsPrivate) {
  clitest::showRunningConfig();
  struct stat d{}, f{};
  ASSERT_EQ(stat("/tmp/conf", &d), 0);
  ASSERT_EQ(stat(kShown, &f), 0);
  EXPECT_EQ(d.st_mode & 07777, 0700u);
  EXPECT_EQ(f.st_mode & 07777, 0600u);
  // Showing alone never touches the controller's marker.
  std::ofstream(kMarker) << "7\n";
  Telnet t;
  t.run("enable");
  t.run("conf t");
  t.run("test value 5");
  t.run("end");
  t.run("show running-config");
  EXPECT_EQ(access(kMarker, F_OK), 0);
}

TEST_F(CliDevice, LogLinesReachTelnetSessions) {
  Telnet t;
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_str(&p, "loginfo", "<4>link down\r\n");
  static const int key = 0;
  imi_add_conn_env(0, &key);
  EXPECT_EQ(imi_execute(&key, 0, IMI_PROC_CLI, "imi_cli_log_to_all_telnet", &p), 0);
  imi_delete_conn_env(0, &key);
  // Sends nothing; reads until the line arrives (the limit only guards a hang).
  EXPECT_THAT(t.send("", "<4>link down\r\n"), HasSubstr("<4>link down\r\n"));
}

TEST_F(CliDevice, ConsoleProgramAttachesToASession) {
  FILE* f = popen("printf 'enable\\nshow running-config\\nexit\\n' | " CONSOLE_BIN, "r");
  ASSERT_NE(f, nullptr);
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  EXPECT_EQ(pclose(f), 0);
  EXPECT_THAT(out, HasSubstr("ap#!"));
  EXPECT_THAT(out, HasSubstr("end\r\n"));
}

// The line service asks every process for a login; the SSH server's shell
// socket asks none and admits root processes of the device only.
TEST_F(CliDevice, LoginsAndTheShellSocket) {
  // Root first: it waits until the service listens (it may still be starting).
  Telnet root;
  EXPECT_EQ(root.prompt(), "ap>");
  const std::string out = testutil::runCommand(
      "setpriv --reuid 65534 --regid 65534 --clear-groups timeout 10 bash -c "
      "'exec 3<>/dev/tcp/127.0.0.1/2323 && printf \"enable\\r\\nshow running-config\\r\\n\" >&3 && cat <&3' 2>&1");
  EXPECT_THAT(out, HasSubstr("Username: "));
  EXPECT_THAT(out, HasSubstr("% Login invalid"));
  EXPECT_THAT(out, Not(HasSubstr("ap>")));

  const std::string shell = "/tmp/.apdev/cli/shell.sock";
  struct stat sb{};
  ASSERT_EQ(stat(shell.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  const std::string refused = testutil::runCommand(
      "setpriv --reuid 65534 --regid 65534 --clear-groups python3 -c \"import socket; s=socket.socket(socket.AF_UNIX); "
      "s.connect('" + shell + "'); print('connected')\" 2>&1");
  EXPECT_THAT(refused, Not(HasSubstr("connected\n")));
  const std::string asRoot = testutil::runCommand(
      "timeout 20 python3 -c \"import socket,time; s=socket.socket(socket.AF_UNIX); s.connect('" + shell +
      "'); s.sendall(b'enable\\r\\n'); time.sleep(2); print(s.recv(4096))\" 2>&1");
  EXPECT_THAT(asRoot, HasSubstr("ap#"));  // no login asked
}

// A line as long as one IMI call carries is taken whole, typed and replayed;
// a longer one gets an error and the session goes on.
TEST_F(CliDevice, LongLinesUpToTheCallLimit) {
  const std::string text(std::min<size_t>(60 * 1024, IMI_JUMBO_STR_MAX - 100), 'n');
  const std::string shown = clitest::expectRoundTrip(device_, [&](Telnet& t) {
    EXPECT_EQ(t.run("test note 1 " + text), "");
    EXPECT_EQ(t.run("test note 2 " + std::string(IMI_JUMBO_STR_MAX, 'x')),
              "% Line too long: at most " + std::to_string(IMI_JUMBO_STR_MAX) + " characters\r\n");
    EXPECT_EQ(t.prompt(), "ap(config)#");
    EXPECT_EQ(t.run("test value 8"), "");
  });
  EXPECT_THAT(shown, HasSubstr("\r\ntest note 1 " + text + "\r\n"));
  EXPECT_THAT(shown, Not(HasSubstr("test note 2")));
  EXPECT_EQ(callModule("imi_test_value_get"), 8);
}

TEST_F(CliDevice, SubnegotiationWithoutItsEndKeepsTheSession) {
  Telnet t;
  // The bytes past the bound are a line of their own, which does not parse.
  EXPECT_EQ(t.run("\xff\xfa\x1f" + std::string(600, 'x')), "% Invalid input\r\n");
  t.run("enable");
  EXPECT_EQ(t.prompt(), "ap#");
}

// exit ends the session in the exec and privileged modes and leaves a
// configuration mode; disable leaves the privileged mode.
TEST_F(CliDevice, ExitDisableAndEnableWalkTheModes) {
  const struct {
    const char* lines;
    const char* shows;  // the prompts, until the session ends
  } cases[] = {
      {"enable\\ndisable\\nenable\\ndisable\\nexit\\nenable\\n", "\r\nap>ap#ap>ap#ap>"},
      {"enable\\nconfigure terminal\\nexit\\nexit\\nshow running-config\\n", "\r\nap>ap#ap(config)#ap#"},
      {"enable\\nconf t\\ninterface dot11radio 1/0/1\\nexit\\nend\\ndisable\\nquit\\nenable\\n",
       "\r\nap>ap#ap(config)#ap(config-if)#ap(config)#ap#ap>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(consoleRun(c.lines), c.shows);
  }
}

TEST_F(CliDevice, ReplaySessionEndsWithItsDriver) {
  const std::string log = "/tmp/log/replay_driver.log";
  const pid_t pid = testutil::spawnProgram(REPLAY_DRIVER_BIN, {"cli_replay_driver"}, log);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testutil::waitFor([&] { return readFile(log).find("session open") != std::string::npos; }, 30000))
      << readFile(log);
  EXPECT_EQ(callModule("imi_test_value_get"), 31);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(testutil::waitFor(
      [] {
        return readFile("/tmp/log/cliserver.log").find("of process 7 closed, its process ended: 1 commands") !=
               std::string::npos;
      },
      30000))
      << readFile("/tmp/log/cliserver.log");
}

// Shows and questions reach only a session whose thread waits in the very
// call that asks; a show is of a configuration file only.
TEST_F(CliDevice, ShowsAndQuestionsOnlyForTheWaitingSession) {
  Telnet t;
  const char* const files[] = {"/etc/passwd", "/tmp/conf/../conf/cfg_mem.tmp", kShown, kConfig};
  clitest::showRunningConfig();  // the shown copy exists
  for (uint32_t seq = 0; seq < 8; ++seq) {
    for (const char* file : files) {
      SCOPED_TRACE(std::to_string(seq) + " " + file);
      imi_param_t p;
      imi_param_clear(&p);
      imi_param_set_uint(&p, "sequence", seq);
      imi_param_set_str(&p, "cfg_file", file);
      EXPECT_EQ(callProcess(IMI_PROC_CLI, "imi_cli_show_cfg_file", &p), -1);
    }
    imi_param_t q;
    imi_param_clear(&q);
    imi_param_set_uint(&q, "sequence", seq);
    imi_param_set_int(&q, "kind", CLI_ASK_CHAR);
    imi_param_set_str(&q, "prompt", "Key? ");
    EXPECT_EQ(callProcess(IMI_PROC_CLI, CLI_ASK_NAME, &q), -1);
  }
  // Nothing reached the person, and their next line is still theirs.
  EXPECT_EQ(t.drain(200), "");
  t.run("enable");
  EXPECT_EQ(t.prompt(), "ap#");
  EXPECT_THAT(t.run("show running-config"), HasSubstr("end\r\n"));
}

}  // namespace
