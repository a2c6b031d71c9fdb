// The command words of logging.cmd: every line the producer writes replays,
// through a replay session and the daemon's own handlers, into the settings
// it came from; the other forms reach their handlers with their parameters.
#include <cstring>
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mzsyslogd/syslog.h"
#include "platform/cliserver/matcher.h"
#include "tests/syslog_cli/harness.h"

namespace {

using cli::Session;
using sltest::producerLines;
using Lines = std::vector<std::string>;

// Settings live in one store shared by the whole program, so it is made fresh before a test, to
// start from factory values, and after it, to leave nothing to the next one.
class LoggingCommands : public ::testing::Test {
 protected:
  void SetUp() override { sltest::freshStore(); }
  void TearDown() override { sltest::freshStore(); }
};

// Settings whose every field the producer carries, so that the replay must
// give the same bytes back; together they print every kind of line.
const struct {
  const char* what;
  // Runs on a fresh store. The harness hands the lambda the current record, so fields it does not
  // assign keep their factory values.
  std::function<void()> set;
} kSettings[] = {
    {"channels on with levels",
     [] {
       // The getter and setter pick the channel; the three values are status, module and level.
       // Levels 0 and 7 are the ends of the accepted range.
       sltest::changeChannel(syslogConsoleCfgGet, syslogConsoleCfgSet, [](auto& c) { c = {1, 255, 0}; });
       sltest::changeChannel(syslogMonitorCfgGet, syslogMonitorCfgSet, [](auto& c) { c = {1, 255, 7}; });
       sltest::changeChannel(syslogBufferCfgGet, syslogBufferCfgSet, [](auto& c) { c = {1, 255, 2}; });
       sltest::changeFlash([](auto& c) { c = {1, 255, 6, 24}; });
     }},
    {"buffer off at its factory level",
     [] { sltest::changeChannel(syslogBufferCfgGet, syslogBufferCfgSet, [](auto& c) { c.status = 0; }); }},
    {"buffer off at level 7",
     [] { sltest::changeChannel(syslogBufferCfgGet, syslogBufferCfgSet, [](auto& c) { c = {0, 255, 7}; }); }},
    {"buffer off at level 3",
     [] { sltest::changeChannel(syslogBufferCfgGet, syslogBufferCfgSet, [](auto& c) { c = {0, 255, 3}; }); }},
    {"flash every 48 hours",
     [] { sltest::changeFlash([](auto& c) { c.period = 48; }); }},
    {"four servers, two ports",
     [] {
       // The values are enabled, address, port, module and level. Port 514 is the factory one and
       // is left out of the line; 5514, 1 and 65535 below need the "port" form, and the last two
       // are its limits.
       sltest::changeServer(1, [](auto& s) { s = {1, "10.0.0.1", 514, 255, 0}; });
       sltest::changeServer(2, [](auto& s) { s = {1, "172.16.5.4", 5514, 255, 7}; });
       sltest::changeServer(3, [](auto& s) { s = {1, "192.168.0.100", 1, 255, 3}; });
       sltest::changeServer(4, [](auto& s) { s = {1, "223.1.2.3", 65535, 255, 6}; });
     }},
    {"mail every 6 hours with plain texts",
     [] {
       sltest::changeMail([](auto& m) {
         m.enable = 1;
         std::strcpy(m.smtpServer, "smtp.example.net");
         std::strcpy(m.sender, "ap@example.net");
         std::strcpy(m.recipient, "ops@example.net");
         m.auth = 1;
         std::strcpy(m.user, "logger");
         std::strcpy(m.password, "s3cr3t!");
         m.interval = 6;
       });
     }},
    {"mail daily with texts that need quotes",
     [] {
       sltest::changeMail([](auto& m) {
         m.enable = 1;
         std::strcpy(m.smtpServer, "");
         // Addresses take no control characters and no brackets (they go into SMTP commands).
         std::strcpy(m.sender, "\"Log box\" ap@example.net");
         std::strcpy(m.recipient, "a\\b c'd");
         m.auth = 1;
         std::strcpy(m.user, "first last");
         // The space after \x7f ends the hex escape; the 'e' of "end" is a hex digit and would
         // otherwise be read into it. Quote, spaces, CR, LF and control characters all have to
         // survive quoting by the producer and unquoting by the matcher.
         std::strcpy(m.password, "p\"w \r\n\x01\x7f end");
         m.interval = 0;
         m.hour = 23;
         m.minute = 59;
       });
     }},
    {"mail daily at 24:60",
     [] {
       sltest::changeMail([](auto& m) {
         m.enable = 1;
         m.interval = 0;
         // The handlers accept hours 0-24 and minutes 0-60, so 24:60 has to come back as it is,
         // not turned into another time.
         m.hour = 24;
         m.minute = 60;
       });
     }},
    {"mail daily at midnight",
     [] {
       sltest::changeMail([](auto& m) {
         m.enable = 1;
         m.interval = 0;
       });
     }},
};

// Each case sets its values directly and notes lines and settings, then wipes the store and lets
// the lines alone rebuild them. Both are compared at the end: a value the producer left out would
// give equal lines twice, but different settings.
TEST_F(LoggingCommands, ProducerLinesReplayIntoTheSameSettings) {
  std::map<std::string, bool> kinds;
  for (const auto& c : kSettings) {
    sltest::freshStore();
    c.set();
    const Lines lines = producerLines();
    const sltest::Settings want = sltest::settings();
    // With no lines the replay loop below would pass without checking anything.
    ASSERT_FALSE(lines.empty()) << c.what;
    for (const auto& l : lines) kinds[l.substr(0, l.find(' ', l.find(' ') + 1))] = true;

    sltest::freshStore();
    std::string out;
    // The order of the lines counts: "no logging buffer" stores level 7, so the buffer_level line
    // has to follow it to bring back another level, such as the factory 6.
    const auto results = sltest::replay(lines, &out);
    // Results are read by the line's index, so replay has to return one per line, in the same
    // order.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(results[i], Session::LineResult::Done) << lines[i];
    EXPECT_EQ(out, "") << c.what;
    EXPECT_EQ(producerLines(), lines) << c.what;
    EXPECT_EQ(sltest::settings().text(), want.text()) << c.what;
  }
  // Every kind of line the producer prints came by, but the immediate one:
  // with a factory period of 0 the producer never writes it.
  Lines seen;
  for (const auto& [k, v] : kinds) seen.push_back(k);
  // The map gives its keys sorted, so the list is in byte order too, with "no logging" last. The
  // outer parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(seen, (Lines{"logging auth", "logging auto_mail", "logging buffer_level", "logging consol",
                         "logging consol_level", "logging file_flash", "logging file_flash_level",
                         "logging file_flash_periodic", "logging from_addr", "logging host_index", "logging monitor",
                         "logging monitor_level", "logging password", "logging smtp_addr", "logging time_hour",
                         "logging time_interval", "logging time_minute", "logging to_addr", "logging user_name",
                         "no logging"}));
}

// Matches the lines without running a handler. Level 99, period 49, host index 9 and the short
// address 1.2.3 must match all the same, because refusing them is left to the handlers.
TEST_F(LoggingCommands, EveryFormReachesItsHandler) {
  const struct {
    const char* mode;
    const char* line;
    const char* handler;
    std::map<std::string, std::string> params;  // arguments and constants, as texts
  } cases[] = {
      {"config", "logging consol", "imi_cli_logConsol", {{"status", "1"}}},
      {"config", "no logging consol", "imi_cli_noLogConsol", {}},
      {"config", "logging consol_level 99", "imi_cli_logConsolLevel", {{"level", "99"}}},
      {"config", "logging monitor", "imi_cli_logMonitor", {{"status", "1"}}},
      {"config", "no logging monitor", "imi_cli_noLogMonitor", {}},
      {"config", "logging monitor_level -1", "imi_cli_logMonitorLevel", {{"level", "-1"}}},
      {"config", "logging buffer", "imi_cli_logBuffer", {{"status", "1"}}},
      {"config", "no logging buffer", "imi_cli_noLogBuffer", {}},
      {"config", "logging buffer_level 6", "imi_cli_logBufferLevel", {{"level", "6"}}},
      {"config", "logging file_flash", "imi_cli_logFlash", {{"status", "1"}}},
      {"config", "no logging file_flash", "imi_cli_noLogFlash", {}},
      {"config", "logging file_flash_level 3", "imi_cli_logFlashLevel", {{"level", "3"}}},
      {"config", "logging file_flash_periodic 49", "imi_cli_logFlashSyncPeriodic", {{"periodic", "49"}}},
      {"config", "logging file_flash_immediate", "imi_cli_logFlashSyncImmediate", {}},
      {"config", "logging host_index 2 1.2.3 4", "imi_cli_logServer", {{"id", "2"}, {"ipAddr", "1.2.3"}, {"level", "4"}}},
      {"config", "logging host_index 9 10.0.0.1 4 port 80", "imi_cli_logServer",
       {{"id", "9"}, {"ipAddr", "10.0.0.1"}, {"level", "4"}, {"port", "80"}}},
      {"config", "no logging host_index 3", "imi_cli_noLogServer", {{"id", "3"}}},
      {"config", "logging auto_mail", "imi_cli_autoMail", {{"status", "1"}}},
      {"config", "no logging auto_mail", "imi_cli_autoMail", {{"status", "0"}}},
      {"config", "logging smtp_addr \"a b\"", "imi_cli_SMTPServer", {{"smtpAddr", "a b"}}},
      {"config", "logging from_addr x@y", "imi_cli_fromAddress", {{"fromAddr", "x@y"}}},
      {"config", "logging to_addr \"\"", "imi_cli_toAddress", {{"toAddr", ""}}},
      {"config", "logging auth", "imi_cli_enableAuth", {{"status", "1"}}},
      {"config", "no logging auth", "imi_cli_enableAuth", {{"status", "0"}}},
      {"config", "logging user_name u", "imi_cli_userName", {{"name", "u"}}},
      {"config", "logging password \"p\\\"w\"", "imi_cli_password", {{"password", "p\"w"}}},
      {"config", "logging time_interval 25", "imi_cli_timeInterval", {{"time", "25"}}},
      {"config", "logging time_hour 24", "imi_cli_hourPeriod", {{"hour", "24"}}},
      {"config", "logging time_minute 60", "imi_cli_minutePeriod", {{"minute", "60"}}},
      {"enable", "clear logging buffer", "imi_cli_logClear", {{"chunnel", "0"}}},
      {"config", "clear logging flash", "imi_cli_logClear", {{"chunnel", "1"}}},
      {"enable", "clear logging all", "imi_cli_logClear", {{"chunnel", "2"}}},
      {"exec", "show logging buffer", "imi_cli_showLogBuffer", {}},
      {"enable", "show logging flash", "imi_cli_showLogFlash", {}},
      {"config", "show logging config", "imi_cli_showLogConfig", {}},
      {"exec", "show logging server", "imi_cli_showLogServ", {}},
      {"enable", "debug syslog 1 1", "imi_cli_syslog_debuginfo_set", {{"debugType", "1"}, {"status", "1"}}},
      {"enable", "debug syslog all 0", "imi_cli_syslog_setDebuginfoAll", {{"status", "0"}}},
  };
  const cli::CommandSet& set = sltest::loggingCommands();
  for (const auto& c : cases) {
    const cli::Match m = cli::matchLine(set, c.mode, c.line);
    ASSERT_EQ(m.status, cli::MatchStatus::Ok) << c.line;
    EXPECT_EQ(m.cmd->proc, IMI_PROC_SYSLOG) << c.line;
    EXPECT_EQ(m.cmd->imiName, c.handler) << c.line;
    std::map<std::string, std::string> got;
    for (const auto& a : m.args) {
      // A keyword whose choices carry codes counts as a number, like an Int. Just the first choice
      // is asked, so the choices of one keyword are taken to agree. The type is tested first
      // because front() on an empty list is undefined.
      const bool numeric = a.elem->type == cli::ElemType::Int ||
                           (a.elem->type == cli::ElemType::Keyword && a.elem->choices.front().hasCode);
      got[a.elem->text] = numeric ? std::to_string(a.num) : a.text;
    }
    // Constants come from the command's definition, not from typed words. They go in last, so one
    // with an argument's name would replace it.
    for (const auto& k : m.cmd->constants) got[k.name] = k.isInt ? std::to_string(k.num) : k.str;
    // Whole maps are compared, so a parameter too many fails as well: a host_index line without a
    // port must not send one, or the handler could not keep the stored port.
    EXPECT_EQ(got, c.params) << c.line;
  }
  // Here the match itself must fail. The command words do limit the port to 1-65535, unlike the
  // level or the host index; the other lines lack an argument, use an unknown word or leave a
  // quote open.
  for (const char* bad : {"logging host_index 1 10.0.0.1 4 port 0", "logging host_index 1 10.0.0.1 4 port 65536",
                          "logging host_index 1 10.0.0.1", "clear logging ring", "logging password",
                          "logging smtp_addr \"unterminated"})
    EXPECT_NE(cli::matchLine(set, "config", bad).status, cli::MatchStatus::Ok) << bad;
  EXPECT_NE(cli::matchLine(set, "exec", "logging consol").status, cli::MatchStatus::Ok);
}

// Among every module's definitions, as the device's CLI server loads them,
// the logging lines still reach the log daemon's handlers.
TEST_F(LoggingCommands, DeviceDefinitionsKeepTheLinesApart) {
  cli::CommandSet set = cli::emptyCommandSet();
  std::vector<std::string> errors;
  ASSERT_TRUE(cli::loadDefinitionDir(DEVICE_CMD_DIR, set, errors));
  // Runs once the whole directory is loaded and before the first match; it adds to the same error
  // list as the loading.
  set.finish(errors);
  // The macro evaluates its message just on failure, so front() is not called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  for (const char* line : {"logging consol", "no logging buffer", "logging host_index 1 10.0.0.1 3 port 5514",
                           "logging password \"a b\"", "show logging config", "clear logging all", "debug syslog all 1"}) {
    const cli::Match m = cli::matchLine(set, "config", line);
    ASSERT_EQ(m.status, cli::MatchStatus::Ok) << line;
    EXPECT_EQ(m.cmd->proc, IMI_PROC_SYSLOG) << line;
    // rfind from position 0 tests for a prefix: it gives 0 if the definition's place starts with
    // logging.cmd and npos otherwise.
    EXPECT_EQ(m.cmd->where.rfind("logging.cmd", 0), 0u) << line << " from " << m.cmd->where;
  }
}

// A refused line of a replay prints the handler's own text, not a match error.
TEST_F(LoggingCommands, ReplayedRefusalsSayWhy) {
  std::string out;
  const auto results = sltest::replay({"logging consol_level 8", "logging file_flash_periodic 49",
                                       "logging host_index 1 1.2.3 4"},
                                      &out);
  EXPECT_EQ(results, (std::vector<Session::LineResult>(3, Session::LineResult::Failed)));
  // The texts follow the order of the lines: level 8 is above 7, period 49 is above 48, and 1.2.3
  // has three parts instead of four. One refusal does not stop the lines after it.
  EXPECT_EQ(out, " Severity level is out of range(0-7).\r\n Invalid status.\r\n% Error 0x00000021\r\n");
  EXPECT_TRUE(producerLines().empty());
}

// '?' after an argument with a help handler lists what the daemon says.
TEST_F(LoggingCommands, ArgumentHelpComesFromTheDaemon) {
  const struct {
    const char* line;
    const char* shows;
  } cases[] = {
      {"logging host_index 1 ?", "  A.B.C.D                IP address of log server\r\n"},
      {"logging consol_level ?", "  0-7                    Display log information of specified severity level\r\n"},
      {"logging file_flash_periodic ?", "  <1-48>                 Periodic of writing log to flash(1 hour-48 hours)\r\n"},
      {"clear logging ?",
       "  all                    Clear log in buffer and flash\r\n"
       "  buffer                 Clear log in buffer\r\n  flash                  Clear log in flash\r\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    // Runs in a telnet session instead of the default kind the other replays use; the results are
    // dropped, as the printed help is what counts.
    sltest::replay({c.line}, &out, cli::SessionKind::Telnet);
    EXPECT_EQ(out, c.shows) << c.line;
  }
}

}  // namespace
