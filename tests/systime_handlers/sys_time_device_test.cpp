// The time commands in a device: every kind of setting through save and a real
// reboot, and what the shows print. Needs core's time store and time task as
// well as these handlers; skips while core does not serve the time names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/imi_ids.h"
#include "tests/cli/device_fixture.h"

namespace {

using clitest::Device;
using clitest::Telnet;
using testing::HasSubstr;

const char* const kConfig = "/mnt/rwfs/data/conf/config.mz";

// An address of no host: a server that never answers, so a setting is stored
// while its synchronisation fails.
const char* const kSilent = "10.99.0.1";

bool timeNamesServed() { return imi_function_served(IMI_PROC_CORE, "imi_cli_showSysTime") == 1; }

TEST(SysTimeRoundTrip, EveryKindOfSettingSurvivesSaveAndReboot) {
  const struct {
    const char* what;
    std::vector<std::string> lines;  // typed
    std::vector<std::string> saved;  // lines expected in the running configuration
  } cases[] = {
      {"predefined rule", {"system-time dst predefined Europe"}, {"system-time dst predefined Europe"}},
      {"recurring rule",
       {"system-time dst recurring second Sun Mar 2:00 first Sun Nov 30 60"},
       {"system-time dst recurring second Sun Mar 02:00 first Sun Nov 02:30 60"}},
      {"date rule",
       {"system-time dst date Feb 29 01:05 2016 Oct 1 23:59 2016 30"},
       {"system-time dst date Feb 29 01:05 2016 Oct 1 23:59 2016 30"}},
      {"zone without servers",
       {"system-time ntp UTC+01:00 0.0.0.0 0.0.0.0 12"},
       {"system-time ntp UTC+01:00 0.0.0.0 0.0.0.0 12", "system-time manual 01/01/2014-00:00:00"}},
      {"zone just west of UTC",
       {std::string("system-time ntp UTC-00:30 ") + kSilent + " 0.0.0.0 24"},
       {std::string("system-time ntp UTC-00:30 ") + kSilent + " 0.0.0.0 24"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(kConfig);
    ASSERT_TRUE(clitest::rebootDevice());
    Device device;
    ASSERT_TRUE(device.start());
    if (!timeNamesServed()) GTEST_SKIP() << "core does not serve the time names in this build";
    const std::string before = clitest::expectRoundTrip(device, [&c](Telnet& t) {
      for (const auto& line : c.lines) t.run(line);
    });
    for (const auto& line : c.saved) EXPECT_THAT(before, HasSubstr("\r\n" + line + "\r\n"));
  }
}

TEST(SysTimeShow, NtpSettingAndRefusedTexts) {
  unlink(kConfig);
  ASSERT_TRUE(clitest::rebootDevice());
  Device device;
  ASSERT_TRUE(device.start());
  if (!timeNamesServed()) GTEST_SKIP() << "core does not serve the time names in this build";
  Telnet t;
  ASSERT_TRUE(t.connected());
  t.run("enable");
  EXPECT_THAT(t.run("show system-time ntp"), HasSubstr("    NTP is not enabled\r\n"));
  EXPECT_THAT(t.run("show system-time dst"), HasSubstr("    DST(daylight saving time) is not enabled\r\n"));
  t.run("configure terminal");
  // No server answers: the failure is reported, the settings stay.
  t.run(std::string("system-time ntp UTC+05:30 ") + kSilent + " 0.0.0.0 6");
  const std::string ntp = t.run("show system-time ntp");
  EXPECT_THAT(ntp, HasSubstr("    Time zone : UTC+05:30\r\n"));
  EXPECT_THAT(ntp, HasSubstr(std::string("    Prefered NTP server: ") + kSilent + "\r\n"));
  EXPECT_THAT(ntp, HasSubstr("    Backup NTP server: 0.0.0.0\r\n"));
  EXPECT_THAT(ntp, HasSubstr("    Update Rate: 6 hour(s)\r\n"));
  EXPECT_THAT(t.run("show system-time"), HasSubstr("\tCurrent time source : NTP Server\r\n"));

  EXPECT_THAT(t.run("system-time manual 1/2/2015-3:04:05"), HasSubstr("Invalid parameter, MM/DD/YYYY-HH:MM:SS"));
  EXPECT_THAT(t.run("system-time dst recurring last Sun Mar 2:60 last Sun Oct 3:00 60"), HasSubstr("% Error 0x"));
  EXPECT_THAT(t.run("system-time dst date Mar 1 01:00 2017 Mar 1 01:00 2016 60"),
              HasSubstr("must start year <= endYear"));
  // None of the refused lines changed the stored DST state.
  EXPECT_THAT(t.run("show system-time dst"), HasSubstr("is not enabled"));
}

}  // namespace
