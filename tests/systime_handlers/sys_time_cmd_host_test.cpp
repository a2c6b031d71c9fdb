// The producer's lines against the command definitions: every line it writes
// must replay into the handler that rebuilds the same setting.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "core/system/sys_time_text.h"
#include "platform/cliserver/matcher.h"
#include "tests/cli/defs_fixture.h"

namespace {

// Loads the command definitions from the file SYSTIME_CMD names and matches system-time lines
// against them. One test makes the lines from a settings record with sysTimeConfigLines, matches
// them and compares the parameters with the record, so writer and definitions must agree. The
// other goes through line forms written by hand, both accepted and refused. A match yields the
// handler's name and the arguments, which params() turns into a map for comparison.
cli::CommandSet timeCommands() {
  std::ifstream in(SYSTIME_CMD);
  std::stringstream s;
  s << in.rdbuf();
  return commandSetOf(s.str());
}

// The parameters a line sends: numbers for coded arguments, else texts.
std::map<std::string, std::string> params(const cli::Match& m) {
  std::map<std::string, std::string> out;
  for (const auto& a : m.args) {
    // A keyword is judged by its first choice alone, so its choices are expected either all to
    // have codes or none. The type test comes first because choices is only looked at for
    // keywords.
    const bool numeric = a.elem->type == cli::ElemType::Int || a.elem->type == cli::ElemType::Zone ||
                         (a.elem->type == cli::ElemType::Keyword && a.elem->choices.front().hasCode);
    out[a.elem->text] = numeric ? std::to_string(a.num) : a.text;
  }
  return out;
}

TEST(TimeCommands, ProducerLinesReplayIntoTheirHandlers) {
  const cli::CommandSet set = timeCommands();
  // Values differ from the factory ones where they can, so a parameter that was dropped or
  // replaced by a default does not pass unnoticed.
  SysTimeCfg cfg{};
  cfg.zoneMinutes = -30;
  cfg.updateRateHours = 6;
  cfg.primaryNtpServer = 0xc0a80064;
  cfg.dstEnable = 1;
  cfg.dst.mode = DST_MODE_RECURRING;
  cfg.dst.offsetMinutes = 90;
  // Each end is month, week, weekday, hour, minute: March, week 5, day 0, 02:00, then October,
  // week 4, day 6, 03:30. The ends differ in every field, so a swap between them shows.
  cfg.dst.rec = {3, 5, 0, 2, 0, 10, 4, 6, 3, 30, {0, 0}};
  const auto lines = sysTimeConfigLines(cfg);
  // One line for NTP and one for DST. The test stops here on another count because both are
  // indexed below.
  ASSERT_EQ(lines.size(), 2u);

  cli::Match m = cli::matchLine(set, "config", lines[0]);
  ASSERT_EQ(m.status, cli::MatchStatus::Ok) << lines[0];
  EXPECT_EQ(m.cmd->imiName, "imi_cli_sysTimeNtp");
  auto p = params(m);
  // The parameter is a zone code, not minutes, so it is converted back before comparing. A missing
  // parameter would give an empty text, on which std::stoi throws.
  EXPECT_EQ(sysTimeZoneMinutesFromCode(std::stoi(p["timeZone"])), -30);
  EXPECT_EQ(p["sntpServer"], "192.168.0.100");
  EXPECT_EQ(p["backServer"], "0.0.0.0");
  EXPECT_EQ(p["rate"], "6");

  m = cli::matchLine(set, "config", lines[1]);
  ASSERT_EQ(m.status, cli::MatchStatus::Ok) << lines[1];
  EXPECT_EQ(m.cmd->imiName, "imi_cli_sysTimeDstRecurring");
  p = params(m);
  const std::map<std::string, std::string> want = {
      {"startWeek", "5"}, {"startDay", "0"}, {"startMonth", "3"},  {"startTime", "02:00"}, {"endWeek", "4"},
      {"endDay", "6"},    {"endMonth", "10"}, {"endTime", "03:30"}, {"offset", "90"}};
  // Comparing whole maps also catches a parameter that should not be there. Weeks, days and months
  // arrive as numbers, the times as text.
  EXPECT_EQ(p, want);
}

TEST(TimeCommands, EveryOtherLineFormMatches) {
  const cli::CommandSet set = timeCommands();
  const struct {
    const char* line;
    const char* handler;
  } cases[] = {
      {"system-time manual 01/01/2014-00:00:00", "imi_cli_sysTimeManual"},
      {"system-time dst predefined New-Zealand", "imi_cli_sysTimeDstPredefined"},
      {"system-time dst date Feb 29 01:05 2016 Oct 1 23:59 2016 30", "imi_cli_sysTimeDstDate"},
      {"system-time ntp UTC 10.0.0.1 0.0.0.0 12", "imi_cli_sysTimeNtp"},
      {"no system-time dst", "imi_cli_noSysTimeDst"},
      {"show system-time", "imi_cli_showSysTime"},
      {"show system-time ntp", "imi_cli_showSysTimeNtp"},
      {"show system-time dst", "imi_cli_showSysTimeDst"},
  };
  for (const auto& c : cases) {
    // The show lines are matched in the same "config" mode as the settings.
    const cli::Match m = cli::matchLine(set, "config", c.line);
    ASSERT_EQ(m.status, cli::MatchStatus::Ok) << c.line;
    EXPECT_EQ(m.cmd->imiName, c.handler) << c.line;
  }
  const cli::Match style = cli::matchLine(set, "config", "system-time dst predefined New-Zealand");
  // The handler gets the style's number, not the word typed.
  EXPECT_EQ(style.args[0].num, DST_STYLE_NEW_ZEALAND);
  // The first two lines differ from the accepted NTP line above only in the zone or the rate, so
  // that one value must cause the refusal. The others have an unknown style and an offset of 0.
  for (const char* bad : {"system-time ntp UTC+14:30 10.0.0.1 0.0.0.0 12", "system-time ntp UTC 10.0.0.1 0.0.0.0 25",
                          "system-time dst predefined Asia", "system-time dst recurring last Sun Mar 02:00 last Sun Oct 03:00 0"})
    EXPECT_NE(cli::matchLine(set, "config", bad).status, cli::MatchStatus::Ok) << bad;
}

}  // namespace
