// A session's run of a line: the parameters a handler receives (arguments,
// constants, the mode's context), mode changes, and what the session prints.
#include "platform/cliserver/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "tests/cli/defs_fixture.h"

namespace {

using cli::Session;
using testing::ElementsAre;
using testing::HasSubstr;

struct Call {
  int proc;
  std::string name;
  imi_param_t params;
  int32_t getInt(const char* n) const {
    int32_t v = -12345;
    imi_param_get_int(&params, n, &v);
    return v;
  }
  std::string getStr(const char* n) const {
    char v[1100] = "(absent)";
    imi_param_get_jumbo_str(&params, n, v, sizeof v);
    return v;
  }
};

class SessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_ = commandSetOf(R"(
mode radio config config-if
mode ssid config config-ssid
cmd config interface dot11radio <radioPort:port> => radio
cmd config ssid <ssid:str> dot11radio <radioPort:port> -> 2 imi_cli_ssid => ssid
cmd config wlan-country-code <code:kw:DE=276,US=840> -> 2 imi_cli_region_setcode
cmd config no led-on -> 2 imi_CliLedGreenSet enable=0
cmd config,enable test ask -> 6 ask
cmd radio rts-threshold <rtsTreshold:int:1..2347> -> 2 imi_cli_radio_rts_threshold
cmd radio description <description:line> -> 2 imi_cli_radio_description
cmd radio channel <channel:int:0..196?imi_cli_helpChannel> -> 2 imi_cli_radio_channel
cmd ssid vlan <vlan:int:0..4096> -> 2 imi_cli_mssid_vlan
cmd ssid rssi <rssiFilter-enable:uint:0..1> -> 2 imi_cli_rssi
)");
  }

  Session make(cli::SessionKind kind = cli::SessionKind::Telnet) {
    return Session(set_, kind, 7, [this](std::string_view t) { out_ += t; },
                   [this](Session& s, int proc, const std::string& name, imi_param_t& p) {
                     calls_.push_back({proc, name, p});
                     if (name == "imi_cli_helpChannel") s.print("  <1-13>  from the radio\r\n");
                     return result_;
                   });
  }

  static cli::CommandSet set_;
  std::string out_;
  std::vector<Call> calls_;
  int result_ = 0;
};
cli::CommandSet SessionTest::set_;

TEST_F(SessionTest, ModesCarryTheirContextToEveryCommand) {
  Session s = make();
  EXPECT_EQ(s.runLine("enable"), Session::LineResult::Done);
  s.runLine("configure terminal");
  EXPECT_EQ(s.mode(), "config");
  s.runLine("interface dot11radio 1/1/2\r");
  EXPECT_EQ(s.mode(), "radio");
  EXPECT_EQ(s.prompt().substr(s.prompt().find('(')), "(config-if)#");
  s.runLine("rts-threshold 2347");
  s.runLine("description  Lab \"5\"  ");
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].name, "imi_cli_radio_rts_threshold");
  EXPECT_EQ(calls_[0].getInt("radioPort"), 0x51);
  EXPECT_EQ(calls_[0].getInt("rtsTreshold"), 2347);
  EXPECT_EQ(calls_[1].getStr("description"), "Lab \"5\"");
  EXPECT_EQ(calls_[1].getInt("radioPort"), 0x51);

  // A global command leaves radio mode; the SSID mode carries both its values.
  s.runLine("ssid \"guest net\" dot11radio 1/0/1");
  EXPECT_EQ(s.mode(), "ssid");
  s.runLine("vlan 20");
  s.runLine("rssi 1");
  ASSERT_EQ(calls_.size(), 5u);
  EXPECT_EQ(calls_[2].name, "imi_cli_ssid");
  EXPECT_EQ(calls_[3].getStr("ssid"), "guest net");
  EXPECT_EQ(calls_[3].getInt("radioPort"), 0x20);
  EXPECT_EQ(calls_[3].getInt("vlan"), 20);
  uint32_t u = 0;
  EXPECT_EQ(imi_param_get_uint(&calls_[4].params, "rssiFilter-enable", &u), 0);
  EXPECT_EQ(u, 1u);

  s.runLine("exit");
  EXPECT_EQ(s.mode(), "config");
  s.runLine("interface dot11radio 1/0/1");
  s.runLine("end");
  EXPECT_EQ(s.mode(), "enable");
  EXPECT_EQ(out_, "");
}

TEST_F(SessionTest, CodesAndConstantsReachTheHandler) {
  Session s = make();
  s.toConfig();
  s.runLine("wlan-country-code DE");
  s.runLine("no led-on");
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].getInt("code"), 276);
  EXPECT_EQ(calls_[1].getInt("enable"), 0);
  EXPECT_EQ(calls_[1].proc, 2);
}

TEST_F(SessionTest, AFailedHandlerEntersNoMode) {
  Session s = make();
  s.toConfig();
  result_ = -1;
  EXPECT_EQ(s.runLine("ssid x dot11radio 1/0/1"), Session::LineResult::Failed);
  EXPECT_EQ(s.mode(), "config");
  result_ = IMI_ERR_UNREACHABLE;
  EXPECT_EQ(s.runLine("no led-on"), Session::LineResult::Failed);
  EXPECT_THAT(out_, HasSubstr("% Command failed: process 2 does not answer\r\n"));
  result_ = IMI_ERR_NO_NAME;
  s.runLine("no led-on");
  EXPECT_THAT(out_, HasSubstr("% Command not available\r\n"));
}

TEST_F(SessionTest, ErrorsArePrintedAndTheSessionGoesOn) {
  Session s = make();
  s.toConfig();
  EXPECT_EQ(s.runLine("bogus"), Session::LineResult::NotParsed);
  EXPECT_EQ(s.runLine("wlan-country-code"), Session::LineResult::NotParsed);
  EXPECT_EQ(out_, "% Invalid input\r\n% Incomplete command\r\n");
  EXPECT_FALSE(s.closed());
  // A rest-of-line text too long for a parameter block is refused whole.
  s.runLine("interface dot11radio 1/0/1");
  out_.clear();
  EXPECT_EQ(s.runLine("description " + std::string(IMI_JUMBO_STR_MAX + 1, 'd')), Session::LineResult::NotParsed);
  EXPECT_EQ(out_, "% Argument too long\r\n");
  EXPECT_TRUE(calls_.empty());
}

// In a sub-mode, the commands of global configuration still run; their errors
// and help must be theirs, not "% Invalid input" of the sub-mode.
TEST_F(SessionTest, EnclosingCommandsGetTheirOwnErrorsAndHelpInASubMode) {
  const struct {
    const char* line;
    const char* shows;
  } cases[] = {
      {"wlan-country-code", "% Incomplete command\r\n"},
      {"interface dot11radio", "% Incomplete command\r\n"},
      {"interface dot11radio 1/2/1", "% Invalid input\r\n"},
      {"rts-threshold", "% Incomplete command\r\n"},
      {"bogus", "% Invalid input\r\n"},
      {"wlan-country-code ?", "  DE                     \r\n  US                     \r\n"},
      {"interface ?", "  dot11radio             \r\n"},
      {"no led-on ?", "  <cr>                   \r\n"},
      {"nothing ?", "% Invalid input\r\n"},
  };
  Session s = make();
  s.toConfig();
  s.runLine("interface dot11radio 1/0/1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    out_.clear();
    s.runLine(c.line);
    EXPECT_EQ(out_, c.shows);
    EXPECT_EQ(s.mode(), "radio");
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(SessionTest, ExitAndQuitCloseOnlyAtTheTop) {
  Session s = make();
  EXPECT_EQ(s.runLine("enable"), Session::LineResult::Done);
  EXPECT_EQ(s.runLine("disable"), Session::LineResult::Done);
  EXPECT_EQ(s.mode(), "exec");
  s.toConfig();
  s.runLine("exit");
  EXPECT_EQ(s.mode(), "enable");
  EXPECT_EQ(s.runLine("exit"), Session::LineResult::Closed);
  EXPECT_TRUE(s.closed());
}

TEST_F(SessionTest, QuestionMarkAsksForHelpExceptInAReplay) {
  Session s = make();
  s.toConfig();
  s.runLine("interface dot11radio 1/0/1");
  s.runLine("channel ?");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].name, "imi_cli_helpChannel");
  EXPECT_EQ(calls_[0].getInt("radioPort"), 0x20);
  EXPECT_EQ(out_, "  <1-13>  from the radio\r\n");

  Session r = make(cli::SessionKind::Replay);
  r.toConfig();
  r.runLine("interface dot11radio 1/0/1");
  r.runLine("description why?\r");
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].getStr("description"), "why?");
}

}  // namespace
