// The log daemon's local channels and shows in a device: the console and the
// telnet monitor, the RAM ring, the flash log over a reboot and before core's
// reboot request, the tables of "show logging", and the refused commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syslog_e2e/syslog_e2e.h"

namespace {

using namespace syslogtest;
using clitest::Telnet;
using testing::HasSubstr;
using testing::Not;
using SyslogChannels = FreshDevice;
using SyslogShow = FreshDevice;
using SyslogRefusals = FreshDevice;

// "show logging config" from the handler's formats.
std::string configTable(const std::vector<std::tuple<const char*, int, bool, int>>& rows) {
  std::string s = format(" %-15s%-12s%-13s%s\r\n", "Channel", "Level", "Status", "Sync-Periodic");
  s += format(" %-15s%-12s%-13s%s\r\n", "-------", "-----", "------", "-------------");
  for (const auto& [name, level, on, period] : rows)
    s += period == 0 ? format(" %-15s%-12d%-13sImmediately\r\n", name, level, on ? "enable" : "disable")
                     : format(" %-15s%-12d%-13s%-3d hour(s)\r\n", name, level, on ? "enable" : "disable", period);
  return s;
}

// "show logging server": {address, level, on} of servers 1 to 4.
std::string serverTable(const std::vector<std::tuple<const char*, int, bool>>& rows) {
  std::string s = format(" %-8s%-18s%-10s%s\r\n", "Index", "Host-IP", "Severity", "Status");
  s += format(" %-8s%-18s%-10s%s\r\n", "-----", "-------", "--------", "------");
  int i = 0;
  for (const auto& [addr, level, on] : rows) s += format(" %-8d%-18s%-10d%s\r\n", ++i, addr, level, on ? "enable" : "disable");
  return s;
}

TEST_F(SyslogChannels, ConsoleAndMonitorGetTheLinesOfTheirLevel) {
  Telnet watcher;  // a second telnet session, doing nothing
  ASSERT_TRUE(watcher.connected());
  configure({"logging consol", "logging monitor"});
  const size_t logFrom = testutil::readFile(kDaemonLog).size();
  const Record crit = critical("e2e-watch");
  const Record last = critical("e2e-watch-last");
  for (const Record& r : {crit, kInfo, kDebug, kError, last}) ASSERT_TRUE(send(r));

  // Both at the factory level 5: severities 2 and 3 in the order sent, 6 and 7 not.
  const std::string want = logLine(crit) + logLine(kError) + logLine(last);
  std::string monitor;
  ASSERT_TRUE(testutil::waitFor([&] { return (monitor += watcher.drain(100)).find(last.message) != std::string::npos; },
                                60000))
      << monitor;
  EXPECT_TRUE(holds(monitor, want));
  EXPECT_THAT(monitor, Not(HasSubstr(kInfo.message)));
  EXPECT_THAT(monitor, Not(HasSubstr(kDebug.message)));
  std::string console;
  ASSERT_TRUE(testutil::waitFor(
      [&] { return (console = testutil::readFile(kDaemonLog).substr(logFrom)).find(last.message) != std::string::npos; },
      60000))
      << console;
  EXPECT_TRUE(holds(console, want));
  EXPECT_THAT(console, Not(HasSubstr(kInfo.message)));
  EXPECT_THAT(console, Not(HasSubstr(kDebug.message)));

  // Off again: a record reaches the ring, and neither of them.
  configure({"no logging consol", "no logging monitor"});
  const Record quiet = critical("e2e-quiet");
  ASSERT_TRUE(send(quiet));
  ASSERT_TRUE(waitInBuffer(quiet.message));
  EXPECT_THAT(testutil::readFile(kDaemonLog).substr(logFrom), Not(HasSubstr(quiet.message)));
  EXPECT_THAT(watcher.drain(200), Not(HasSubstr(quiet.message)));
}

TEST_F(SyslogShow, ConfigAndServerTablesFollowTheSettings) {
  EXPECT_EQ(show("show logging config"),
            configTable({{"Buffer", 6, true, 0}, {"Flash", 3, false, 0}, {"Consol", 5, false, 0}, {"Monitor", 5, false, 0}}));
  EXPECT_EQ(show("show logging server"), serverTable({{"0.0.0.0", 6, false},
                                                      {"0.0.0.0", 6, false},
                                                      {"0.0.0.0", 6, false},
                                                      {"0.0.0.0", 6, false}}));
  configure({"logging buffer_level 7", "no logging buffer", "logging file_flash", "logging file_flash_level 4",
             "logging file_flash_periodic 24", "logging consol", "logging consol_level 0", "logging monitor",
             "logging monitor_level 2", "logging host_index 3 192.168.0.100 5", "logging host_index 4 10.1.2.3 0 port 5514"});
  EXPECT_EQ(show("show logging config"),
            configTable({{"Buffer", 7, false, 0}, {"Flash", 4, true, 24}, {"Consol", 0, true, 0}, {"Monitor", 2, true, 0}}));
  EXPECT_EQ(show("show logging server"), serverTable({{"0.0.0.0", 6, false},
                                                      {"0.0.0.0", 6, false},
                                                      {"192.168.0.100", 5, true},
                                                      {"10.1.2.3", 0, true}}));
}

TEST_F(SyslogShow, BufferShowsTheRingOldestFirstAtItsLevel) {
  Telnet t;
  t.run("enable");
  EXPECT_EQ(t.run("clear logging buffer"), "");
  EXPECT_EQ(t.run("show logging buffer"), "\r\nTotal read-out entry number is 0.\r\n");
  const Record first = critical("e2e-ring-1");
  const Record last = critical("e2e-ring-2");
  for (const Record& r : {first, kDebug, kInfo, kError, last}) ASSERT_TRUE(send(r));
  ASSERT_TRUE(waitInBuffer(last.message));
  // The factory level 6 leaves the debug record out.
  EXPECT_TRUE(sameButTimes(t.run("show logging buffer"), logLine(first) + logLine(kInfo) + logLine(kError) + logLine(last) +
                                                             "\r\nTotal read-out entry number is 4.\r\n"));
}

TEST_F(SyslogShow, FlashLinesSurviveAReboot) {
  EXPECT_EQ(show("show logging flash"), "There is no log in flash.\r\n");
  configure({"logging file_flash"});
  const Record first = critical("e2e-flash-1");
  const Record last = critical("e2e-flash-2");
  for (const Record& r : {first, kInfo, kDebug, kError, last}) ASSERT_TRUE(send(r));
  ASSERT_TRUE(waitInBuffer(last.message));
  // The factory flash level 3.
  const std::string want = logLine(first) + logLine(kError) + logLine(last) + "Total read-out entry number is 3.\r\n";
  EXPECT_TRUE(sameButTimes(show("show logging flash"), want));
  const std::string before = show("show logging flash");
  ASSERT_THAT(clitest::saveConfig(), HasSubstr(" Saving user config OK!\r\n"));
  ASSERT_TRUE(device.restart());
  EXPECT_EQ(show("show logging flash"), before);
  EXPECT_TRUE(sameButTimes(show("show logging flash"), want));
}

// With a flash period, lines wait in the daemon's memory; core has them
// written before it asks for a reboot (refused here: no system service runs).
TEST_F(SyslogShow, CoreHasTheFlashLogWrittenBeforeItsRebootRequest) {
  configure({"logging file_flash", "logging file_flash_periodic 24"});
  const Record r = critical("e2e-before-reboot");
  ASSERT_TRUE(send(r));
  ASSERT_TRUE(waitInBuffer(r.message));
  EXPECT_THAT(testutil::readFile(kFlashFile), Not(HasSubstr(r.message)));
  Telnet t;
  t.run("enable");
  t.run("reboot now");
  EXPECT_THAT(testutil::readFile(kFlashFile), HasSubstr(r.message));
}

// Every refusal of the handlers: its text, and the configuration as it was.
TEST_F(SyslogRefusals, RefusedCommandsPrintTheirTextAndChangeNothing) {
  // The mail lines are printed only with the mail on, the hour and minute
  // only with the daily mail.
  configure({"logging host_index 2 192.168.0.100 5", "logging auto_mail", "logging time_interval 0"});
  const std::string config = clitest::showRunningConfig();
  const std::string level = " Severity level is out of range(0-7).\r\n";
  const std::string index = " Syslog server index is out of range(1-4).\r\n";
  const struct {
    const char* line;
    std::string text;
  } cases[] = {
      {"logging buffer_level 8", level},
      {"logging consol_level 8", level},
      {"logging monitor_level 8", level},
      {"logging file_flash_level 8", level},
      {"logging file_flash_periodic 49", " Invalid status.\r\n"},
      {"logging host_index 0 192.168.0.100 5", index},
      {"logging host_index 5 192.168.0.100 5", index},
      {"no logging host_index 5", index},
      {"logging host_index 2 192.168.0.100 8", " Sevetiry level if out of range(0-7).\r\n"},
      // Not a dotted quad: error 33 of the CLI server.
      {"logging host_index 2 1.2.3 5", "% Error 0x00000021\r\n"},
      // The store refuses the address: function 22, error 0x22.
      {"logging host_index 2 10.0.0.255 5", "% Error 0xA1501622\r\n"},
      {"logging host_index 2 127.0.0.1 5", "% Error 0xA1501622\r\n"},
      {"logging time_interval 25", " interval time is out of range(0-24).\r\n"},
      {"logging time_hour 25", " interval hours is out of range(0-24).\r\n"},
      {"logging time_minute 61", " interval minute is out of range(0-60).\r\n"},
  };
  ConfigSession s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(s.run(c.line), c.text);
    EXPECT_EQ(clitest::showRunningConfig(), config);
  }
}

}  // namespace
