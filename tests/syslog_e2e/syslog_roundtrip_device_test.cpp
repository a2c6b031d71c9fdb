// The log settings through save and reboot: every line the producer prints
// comes back byte for byte, a factory device prints none, a saved line comes
// back at every one of many reboots, and a restarted daemon is not printed twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syslog_e2e/syslog_e2e.h"

namespace {

using namespace syslogtest;
using clitest::Telnet;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using SyslogRoundTrip = FreshDevice;

TEST(SyslogProducerLines, EachSurvivesSaveAndReboot) {
  const struct {
    const char* what;
    std::vector<std::string> typed;
    std::vector<std::string> printed;  // in the producer's order
  } cases[] = {
      {"channels, servers and the daily mail",
       // The daily mode comes before the switch, or switching on mails at once,
       // and the failed mail's log line would reach this monitored session.
       {"logging time_minute 30", "logging time_interval 0", "logging auto_mail", "logging consol",
        "logging consol_level 3", "logging monitor",
        "logging monitor_level 4", "no logging buffer", "logging buffer_level 4", "logging file_flash",
        "logging file_flash_level 2", "logging file_flash_periodic 24", "logging host_index 1 192.168.0.100 6",
        "logging host_index 2 192.168.0.100 4 port 5514", "logging smtp_addr 192.168.0.100",
        "logging from_addr ap-e2e@example.net", "logging to_addr ops-e2e@example.net", "logging auth",
        "logging user_name mailer", "logging password mail-pw", "logging time_hour 8"},
       {"logging consol", "logging consol_level 3", "logging monitor", "logging monitor_level 4", "no logging buffer",
        "logging buffer_level 4", "logging file_flash", "logging file_flash_level 2", "logging file_flash_periodic 24",
        "logging host_index 1 192.168.0.100 6", "logging host_index 2 192.168.0.100 4 port 5514", "logging auto_mail",
        "logging smtp_addr 192.168.0.100", "logging from_addr ap-e2e@example.net", "logging to_addr ops-e2e@example.net",
        "logging auth", "logging user_name mailer", "logging password mail-pw", "logging time_interval 0",
        "logging time_hour 8", "logging time_minute 30"}},
      {"mail every few hours, the last server, a flash period",
       {"logging auto_mail", "logging time_interval 6", "logging host_index 4 10.20.30.40 0 port 65535",
        "logging file_flash_periodic 1"},
       {"logging file_flash_periodic 1", "logging host_index 4 10.20.30.40 0 port 65535", "logging auto_mail",
        "logging time_interval 6"}},
      {"a port of 514 is not printed", {"logging host_index 3 192.168.0.100 7 port 514"},
       {"logging host_index 3 192.168.0.100 7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(factoryReboot());
    clitest::Device device({logDaemon()});
    ASSERT_TRUE(device.start());
    const std::string before = clitest::expectRoundTrip(device, [&c](Telnet& t) {
      for (const auto& line : c.typed) EXPECT_EQ(t.run(line), "") << line;
    });
    EXPECT_THAT(loggingLines(before), ElementsAreArray(c.printed)) << before;
  }
}

TEST_F(SyslogRoundTrip, AFactoryDevicePrintsNoLoggingLine) {
  EXPECT_THAT(loggingLines(clitest::showRunningConfig()), IsEmpty());
}

TEST_F(SyslogRoundTrip, ASavedLineComesBackAtEveryReboot) {
  configure({"logging consol_level 2", "logging file_flash_periodic 24"});
  ASSERT_THAT(clitest::saveConfig(), testing::HasSubstr(" Saving user config OK!\r\n"));
  const int firstBoot = clitest::bootCount();
  for (int i = 1; i <= 20; ++i) {
    SCOPED_TRACE("reboot " + std::to_string(i));
    ASSERT_TRUE(device.restart());
    ASSERT_EQ(clitest::bootCount(), firstBoot + i);
    ASSERT_THAT(loggingLines(clitest::showRunningConfig()),
                ElementsAre("logging consol_level 2", "logging file_flash_periodic 24"));
  }
}

TEST_F(SyslogRoundTrip, ARestartedDaemonIsPrintedOnce) {
  configure({"logging consol"});
  ASSERT_THAT(loggingLines(clitest::showRunningConfig()), ElementsAre("logging consol"));
  // Its settings lived in its memory: the new one starts from the factory values.
  ASSERT_TRUE(device.restartProgram(MZSYSLOGD_BIN));
  EXPECT_THAT(loggingLines(clitest::showRunningConfig()), IsEmpty());
  configure({"logging consol", "logging monitor"});
  EXPECT_THAT(loggingLines(clitest::showRunningConfig()), ElementsAre("logging consol", "logging monitor"));
}

}  // namespace
