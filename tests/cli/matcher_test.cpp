// Matching typed lines: abbreviations, typed arguments, quoted texts and the
// one-line errors, and what `?` lists.
#include "platform/cliserver/matcher.h"

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rt/helpers.h"
#include "tests/cli/defs_fixture.h"

namespace {

using cli::MatchStatus;

// Builds one command set for the whole suite and shares it between the tests, which only pass it
// to matchLine() and helpFor().
class Matcher : public ::testing::Test {
 protected:
  // The definitions hold commands that compete for the same words: channel and channel-width,
  // "mode fixed" as literal and as keyword, two rate commands that differ in their last word.
  // Changing one can change the status that rows for another expect.
  static void SetUpTestSuite() {
    set_ = commandSetOf(R"(
mode radio config config-if
help bandsteer Band steering
help threshold Signal threshold
cmd config bandsteer enable -> 2 bs_enable status=1
cmd config no bandsteer enable -> 2 bs_enable status=0
cmd config bandsteer threshold <threshold:int:-95..0> -> 2 bs_threshold
cmd config bandsteer gap <gap:uint:0..100> -> 2 bs_gap
cmd config mac-block mac <mac:mac> -> 2 mb_set
cmd config ssid <ssid:str> dot11radio <radioPort:port> -> 2 ssid => radio
cmd config server <ip:ip> -> 2 srv
cmd config route <ip:ipv4> -> 2 rt
cmd config clock <zone:zone> <ip:ip> -> 2 clk
cmd config interface dot11radio <radioPort:port> => radio
cmd radio channel-width <channelWidth:kw:auto=0,ht20=2,ht40=3,ht80=5> -> 2 cw
cmd radio channel <channel:int:1..196> -> 2 ch
cmd radio channel auto -> 2 ch channel=0
cmd radio description <description:line> -> 2 desc
cmd radio action <action:kw:allow,deny> -> 2 act
cmd radio mode fixed -> 2 mode_word
cmd radio mode <mode:kw:fixed,float> -> 2 mode_kw
cmd radio rate <rate:kw:low,high> up -> 2 rate_up
cmd radio rate <rate:kw:low,high> down -> 2 rate_down
)");
  }
  static cli::CommandSet set_;
};
cli::CommandSet Matcher::set_;

TEST_F(Matcher, LinesAndTheirResults) {
  // A null name or firstArg is not checked, and num counts only together with a firstArg.
  // "bandsteer enable" and its "no" form share the name bs_enable, so their rows do not tell the
  // two apart.
  const struct {
    const char* mode;
    const char* line;
    // A word may be shortened while one reading is left: "ht4" fits ht40 alone, "ht" fits three
    // widths and is Ambiguous. Range ends are included: -95 passes, -96 does not.
    MatchStatus status;
    const char* name;      // IMI name of the match
    const char* firstArg;  // text of the first argument
    int64_t num;
  } cases[] = {
      {"config", "bandsteer enable", MatchStatus::Ok, "bs_enable", nullptr, 0},
      {"config", "band en", MatchStatus::Ok, "bs_enable", nullptr, 0},
      {"config", "  bandsteer   enable \r", MatchStatus::Ok, "bs_enable", nullptr, 0},
      {"config", "no bandsteer enable", MatchStatus::Ok, "bs_enable", nullptr, 0},
      {"config", "bandsteer", MatchStatus::Incomplete, nullptr, nullptr, 0},
      {"config", "bandsteer e x", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "bandsteer threshold -95", MatchStatus::Ok, "bs_threshold", "-95", -95},
      {"config", "bandsteer threshold -96", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "bandsteer threshold 1", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "bandsteer threshold 99999999999999999999", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "bandsteer threshold 0x10", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "bandsteer gap -1", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "bandsteer g 100", MatchStatus::Ok, "bs_gap", "100", 100},
      {"config", "ba", MatchStatus::Incomplete, nullptr, nullptr, 0},
      {"config", "mac-block mac 00:11:22:aa:bb:cc", MatchStatus::Ok, "mb_set", "00:11:22:aa:bb:cc", 0},
      {"config", "mac-block mac 00-11-22-AA-BB-CC", MatchStatus::Ok, "mb_set", "00-11-22-AA-BB-CC", 0},
      {"config", "mac-block mac 00:11:22:aa:bb", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "server 10.0.0.1", MatchStatus::Ok, "srv", "10.0.0.1", 0},
      {"config", "server 300.0.0.1", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "route 192.168.1.2", MatchStatus::Ok, "rt", "192.168.1.2", 0x0201a8c0},  // network order
      {"config", "route 255.255.255.255", MatchStatus::Ok, "rt", "255.255.255.255", -1},
      {"config", "route 192.168.1", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "ssid \"my \\\"net\\\"\" dot11radio 1/1/2", MatchStatus::Ok, "ssid", "my \"net\"", 0},
      {"config", "ssid plain dot11radio 1/0/1", MatchStatus::Ok, "ssid", "plain", 0},
      {"config", "ssid \"open dot11radio 1/0/1", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "ssid \"a\"b dot11radio 1/0/1", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "ssid x dot11radio 1/2/1", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"config", "interface dot11radio 1/1/1", MatchStatus::Ok, nullptr, "1/1/1", 0x50},
      {"config", "channel 6", MatchStatus::Invalid, nullptr, nullptr, 0},
      {"radio", "channel 6", MatchStatus::Ok, "ch", "6", 6},
      {"radio", "channel auto", MatchStatus::Ok, "ch", nullptr, 0},
      {"radio", "channel", MatchStatus::Incomplete, nullptr, nullptr, 0},  // the exact word wins over channel-width
      {"radio", "channel-width ht4", MatchStatus::Ok, "cw", "ht40", 3},
      {"radio", "channel-width ht", MatchStatus::Ambiguous, nullptr, nullptr, 0},
      {"radio", "channel-w a", MatchStatus::Ok, "cw", "auto", 0},
      {"radio", "action d", MatchStatus::Ok, "act", "deny", 0},
      // Two commands go on together only when they read a word the same way.
      {"radio", "mode fixed", MatchStatus::Ambiguous, nullptr, nullptr, 0},  // a literal and a keyword
      {"radio", "mode fl", MatchStatus::Ok, "mode_kw", "float", 0},
      {"radio", "mode f", MatchStatus::Ambiguous, nullptr, nullptr, 0},
      {"radio", "rate h down", MatchStatus::Ok, "rate_down", "high", 0},  // the same keyword in both
      {"radio", "rate low", MatchStatus::Incomplete, nullptr, nullptr, 0},
      {"radio", "description  Lab \"east\" # 2  \r", MatchStatus::Ok, "desc", "Lab \"east\" # 2", 0},
      {"radio", "description", MatchStatus::Incomplete, nullptr, nullptr, 0},
      {"radio", "", MatchStatus::Empty, nullptr, nullptr, 0},
      {"radio", " \t\r", MatchStatus::Empty, nullptr, nullptr, 0},
      {"nomode", "channel 6", MatchStatus::Invalid, nullptr, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + ": " + c.line);
    // A `line` argument keeps quotes and '#' as typed and loses only the blanks and \r around it.
    // For a `str` argument quotes group the text, and a letter right behind the closing quote
    // makes the line Invalid.
    const cli::Match m = cli::matchLine(set_, c.mode, c.line);
    EXPECT_EQ(m.status, c.status);
    if (m.status != MatchStatus::Ok) continue;
    if (c.name) {
      EXPECT_EQ(m.cmd->imiName, c.name);
    }
    if (c.firstArg) {
      // Guards args[0]. A failed ASSERT leaves the whole test, so the rows after it would not run.
      ASSERT_FALSE(m.args.empty());
      EXPECT_EQ(m.args[0].text, c.firstArg);
      EXPECT_EQ(m.args[0].num, c.num);
    }
  }
}

// conv2CliStr() writes the quoted form and matchLine() must read back the same bytes, so the two
// have to change together.
TEST_F(Matcher, EveryTextSurvivesTheQuotedForm) {
  const std::string texts[] = {"a b", "quote\" and back\\slash", "tab\tcr\rlf\n", "\x01\x7f ctl", "#!?", ""};
  for (const auto& t : texts) {
    SCOPED_TRACE(t);
    char quoted[256];
    ASSERT_GT(conv2CliStr(t.c_str(), static_cast<int>(t.size()), quoted, sizeof quoted), 0);
    // The words after the quoted text make the match fail unless the text ends exactly at its
    // closing quote.
    const cli::Match m = cli::matchLine(set_, "config", std::string("ssid ") + quoted + " dot11radio 1/0/1\r");
    ASSERT_EQ(m.status, MatchStatus::Ok);
    EXPECT_EQ(m.args[0].text, t);
  }
}

TEST_F(Matcher, HelpListsNextWordsAndCompletions) {
  // A failed helpFor() becomes the one word "(error)", so it cannot pass for an empty list.
  auto words = [](const char* mode, const char* text) {
    std::vector<cli::HelpItem> items;
    std::vector<std::string> w;
    if (cli::helpFor(set_, mode, text, items) != MatchStatus::Ok) return std::vector<std::string>{"(error)"};
    for (const auto& i : items) w.push_back(i.word);
    return w;
  };
  using testing::ElementsAre;
  // The trailing blank asks for the next word; without it the last word is completed. Literal
  // words are expected in alphabetical order, not in that of the definitions, which have threshold
  // before gap.
  EXPECT_THAT(words("config", "bandsteer "), ElementsAre("enable", "gap", "threshold"));
  EXPECT_THAT(words("config", "bandsteer t"), ElementsAre("threshold"));
  EXPECT_THAT(words("config", "bandsteer threshold "), ElementsAre("<-95-0>"));
  EXPECT_THAT(words("config", "bandsteer enable "), ElementsAre("<cr>"));
  EXPECT_THAT(words("radio", "channel-width "), ElementsAre("auto", "ht20", "ht40", "ht80"));
  EXPECT_THAT(words("radio", "ch"), ElementsAre("channel", "channel-width"));
  // The literal comes before the typed argument, though the definitions have them the other way
  // round.
  EXPECT_THAT(words("radio", "channel "), ElementsAre("auto", "<1-196>"));
  EXPECT_THAT(words("config", "mac-block mac "), ElementsAre("H:H:H:H:H:H"));
  EXPECT_THAT(words("config", "xyz "), ElementsAre("(error)"));
  std::vector<cli::HelpItem> items;
  cli::helpFor(set_, "config", "band", items);
  ASSERT_EQ(items.size(), 1u);
  // The text comes from the `help bandsteer` definition: it goes with the full word, not with the
  // typed "band".
  EXPECT_EQ(items[0].help, "Band steering");
}

// Every minute of every zone from UTC-12:00 to UTC+14:00: the code must come
// back as the same minutes through core's formula, truncated toward zero.
TEST(ZoneText, EveryZoneMinuteRoundTripsThroughTheCode) {
  for (int minutes = -12 * 60; minutes <= 14 * 60; ++minutes) {
    const int a = minutes < 0 ? -minutes : minutes;
    char text[16];
    // The sign is printed apart from the digits: for -30 the hour is 0 and could not carry it, and
    // the text is UTC-00:30.
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
    int32_t code = 0;
    ASSERT_TRUE(cli::zoneCodeFromText(text, code)) << text;
    // One code step is 0.6 minutes, so a code between two steps has to be rounded away from UTC:
    // for +1 minute 1302 gives 6 / 5 = 1, while 1301 gives 3 / 5 = 0.
    EXPECT_EQ((3 * code - 3900) / 5, minutes) << text;
  }
  // Codes named as examples of the zone code.
  const struct {
    const char* text;
    int32_t code;
  } known[] = {{"UTC", 1300},        {"UTC+08:00", 2100}, {"UTC+05:30", 1850},
               {"UTC+05:45", 1875},  {"UTC-03:30", 950},  {"UTC-12:00", 100}};
  for (const auto& k : known) {
    int32_t code = 0;
    ASSERT_TRUE(cli::zoneCodeFromText(k.text, code)) << k.text;
    // The loop above can accept more than one code for a minute, 1302 and 1303 both giving +1;
    // these rows fix the exact value. An hour is 100 codes, counted from 1300, so +05:45 is 1300 +
    // 575 = 1875.
    EXPECT_EQ(code, k.code) << k.text;
  }
}

TEST(ZoneText, MalformedOrOutOfRangeTextsAreRefused) {
  // The list varies length, case, separator, sign and digits, and goes one minute past each end of
  // the range with UTC-12:01 and UTC+14:01.
  for (const char* bad : {"", "utc", "UTC+8", "UTC+8:00", "UTC+08:0", "UTC+08-00", "UTC 08:00", "UTC+08:60",
                          "UTC-12:01", "UTC+14:01", "UTC+15:00", "UTC-13:00", "UTC+0a:00", "UTC+08:00x",
                          "GMT+08:00", "UTC*08:00", "UTC+-8:00"}) {
    // The lowest code in the range is 100, so finding -7 afterwards shows that a refused text
    // leaves `code` unwritten.
    int32_t code = -7;
    EXPECT_FALSE(cli::zoneCodeFromText(bad, code)) << bad;
    EXPECT_EQ(code, -7) << bad;
  }
}

TEST_F(Matcher, ZoneArgumentIsSentAsItsCode) {
  cli::Match m = cli::matchLine(set_, "config", "clock UTC-00:30 10.0.0.1");
  ASSERT_EQ(m.status, MatchStatus::Ok);
  EXPECT_EQ(m.cmd->imiName, "clk");
  // Half an hour is 50 codes: 1300 - 50 = 1250.
  EXPECT_EQ(m.args[0].num, 1250);
  EXPECT_EQ(cli::matchLine(set_, "config", "clock UTC+14:30 10.0.0.1").status, MatchStatus::Invalid);
  // A zone is taken bare: UTC alone is a valid zone text, its quoted form is not.
  EXPECT_EQ(cli::matchLine(set_, "config", "clock \"UTC\" 10.0.0.1").status, MatchStatus::Invalid);
  std::vector<cli::HelpItem> items;
  ASSERT_EQ(cli::helpFor(set_, "config", "clock ", items), MatchStatus::Ok);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].word, "UTC[+|-HH:MM]");
}

}  // namespace
