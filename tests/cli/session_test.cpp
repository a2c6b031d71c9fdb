// A session's run of a line: the parameters a handler receives (arguments,
// constants, the mode's context), mode changes, and what the session prints;
// the server's table of sessions, the lines it reads from a connection, and
// who is at the other end of one.
#include "platform/cliserver/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/cliserver/peer_uid.h"
#include "platform/cliserver/registry.h"
#include "platform/cliserver/telnet.h"
#include "platform/rt/helpers.h"
#include "tests/cli/defs_fixture.h"

namespace {

using cli::Session;
using testing::ElementsAre;
using testing::HasSubstr;

// One recorded handler call. The parameter block is held by value, so a test can read it after
// runLine has returned and the session's own block is gone.
struct Call {
  int proc;
  std::string name;
  imi_param_t params;
  // An absent or unreadable parameter comes back as -12345, a value that no command here sends. A
  // 0 from getInt is therefore a 0 that was really passed.
  int32_t getInt(const char* n) const {
    int32_t v = -12345;
    imi_param_get_int(&params, n, &v);
    return v;
  }
  // The text "(absent)" stands for a missing parameter, as -12345 does in getInt. The buffer has
  // room for the 1000-character title that one test sends.
  std::string getStr(const char* n) const {
    char v[1100] = "(absent)";
    imi_param_get_jumbo_str(&params, n, v, sizeof v);
    return v;
  }
};

class SessionTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before the first test. The parsed set is static and shared, so tests
  // must not change it.
  static void SetUpTestSuite() {
    // Each cmd line gives the modes it belongs to, its words, and after "->" the process number
    // and function to call; "=> mode" enters a mode once the command has succeeded. A command with
    // "=>" alone, such as interface, changes mode without a call. "name=value" adds a constant,
    // "@ssid" takes a value out of the mode's context, and "<= ssid=ssidnew" writes an argument
    // back into that context.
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
cmd ssid rename <ssidnew:str> -> 2 imi_cli_mssid_rename ssidold=@ssid <= ssid=ssidnew
cmd config rule <name:str> [ src <src:ip> ] [ mask <mask:int:0..32> ] [ mac <mac:mac> ] -> 2 imi_rule
cmd config unauth <mac:mac:raw> -> 2 imi_unauth
cmd config title <title:str> -> 2 imi_title
)");
  }

  // Builds a session whose output and calls land in out_ and calls_. Both callbacks hold this, so
  // the session must not outlive the fixture. Two sessions made in one test add to the same out_
  // and calls_.
  Session make(cli::SessionKind kind = cli::SessionKind::Telnet) {
    return Session(set_, kind, 7, [this](std::string_view t) { out_ += t; },
                   [this](Session& s, int proc, const std::string& name, imi_param_t& p) {
                     calls_.push_back({proc, name, p});
                     // Stands in for a help function that answers through the session itself while
                     // the call is still running.
                     if (name == "imi_cli_helpChannel") s.print("  <1-13>  from the radio\r\n");
                     // Read at the moment of the call, so a test sets result_ before the line
                     // whose handler should fail and resets it afterwards.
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
  // The trailing carriage return, as a telnet client sends it, must not become part of the port.
  s.runLine("interface dot11radio 1/1/2\r");
  EXPECT_EQ(s.mode(), "radio");
  // Compared from the first parenthesis on, so the test does not depend on the text the prompt
  // puts before it.
  EXPECT_EQ(s.prompt().substr(s.prompt().find('(')), "(config-if)#");
  s.runLine("rts-threshold 2347");
  // A line argument takes the rest of the line: the blanks around it go, but the quotes and the
  // inner blank stay, unlike a str argument, where quotes only group words.
  s.runLine("description  Lab \"5\"  ");
  // Two calls for three lines: interface names no handler, it only enters the mode and leaves
  // radioPort in its context.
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
  // The ssid line both calls a handler and enters a mode, so it is the third call; vlan and rssi
  // make five.
  ASSERT_EQ(calls_.size(), 5u);
  EXPECT_EQ(calls_[2].name, "imi_cli_ssid");
  EXPECT_EQ(calls_[3].getStr("ssid"), "guest net");
  EXPECT_EQ(calls_[3].getInt("radioPort"), 0x20);
  EXPECT_EQ(calls_[3].getInt("vlan"), 20);
  // A uint parameter is read with its own getter, and the hyphen in its name must come through
  // unchanged.
  uint32_t u = 0;
  EXPECT_EQ(imi_param_get_uint(&calls_[4].params, "rssiFilter-enable", &u), 0);
  EXPECT_EQ(u, 1u);

  s.runLine("exit");
  EXPECT_EQ(s.mode(), "config");
  s.runLine("interface dot11radio 1/0/1");
  // From radio mode, end goes past config straight to enable, while exit above went back by one
  // mode.
  s.runLine("end");
  EXPECT_EQ(s.mode(), "enable");
  // Commands that succeed, and mode changes, print nothing of their own.
  EXPECT_EQ(out_, "");
}

TEST_F(SessionTest, CodesAndConstantsReachTheHandler) {
  Session s = make();
  s.toConfig();
  s.runLine("wlan-country-code DE");
  s.runLine("no led-on");
  ASSERT_EQ(calls_.size(), 2u);
  // The handler gets the number that the table ties to the keyword DE, not the word typed.
  EXPECT_EQ(calls_[0].getInt("code"), 276);
  // The constant comes from the command's definition. Had it not been sent, getInt would give
  // -12345, not 0.
  EXPECT_EQ(calls_[1].getInt("enable"), 0);
  EXPECT_EQ(calls_[1].proc, 2);
}

// Optional groups may be left out, each alone or together, in their order
// only; a raw MAC arrives as its 6 bytes, a text over a plain string's room whole.
TEST_F(SessionTest, OptionalGroupsRawMacsAndLongTexts) {
  Session s = make();
  s.toConfig();
  const struct {
    const char* line;
    bool runs;
    const char* src;
    int32_t mask;
    const char* mac;
  } cases[] = {
      {"rule r1", true, "(absent)", -12345, "(absent)"},
      {"rule r1 mask 8", true, "(absent)", 8, "(absent)"},
      {"rule r1 src 10.0.0.0 mask 8 mac 00:11:22:33:44:55", true, "10.0.0.0", 8, "00:11:22:33:44:55"},
      {"rule r1 src 10.0.0.0 mac 00:11:22:33:44:55", true, "10.0.0.0", -12345, "00:11:22:33:44:55"},
      {"rule r1 mask 8 src 10.0.0.0", false, "", 0, ""},
      {"rule r1 mask 33", false, "", 0, ""},
      {"rule r1 src 10.0.0.0 src 10.0.0.1", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    calls_.clear();
    s.runLine(c.line);
    // ASSERT guards the index into calls_ below; on failure, out_ shows what the session printed
    // about the line.
    ASSERT_EQ(calls_.size(), c.runs ? 1u : 0u) << out_;
    if (!c.runs) continue;
    EXPECT_EQ(calls_[0].getStr("name"), "r1");
    EXPECT_EQ(calls_[0].getStr("src"), c.src);
    EXPECT_EQ(calls_[0].getInt("mask"), c.mask);
    EXPECT_EQ(calls_[0].getStr("mac"), c.mac);
  }
  calls_.clear();
  // Dashes as separators and digits of either case are accepted.
  s.runLine("unauth 00-1a-2B-3c-4d-5e");
  ASSERT_EQ(calls_.size(), 1u);
  uint8_t mac[6] = {};
  // The type mac:raw makes the parameter binary, so it is read with the generic getter and the
  // exact size. The rule command's plain mac arrives as text.
  ASSERT_EQ(imi_param_get(&calls_[0].params, "mac", mac, sizeof mac), 0);
  EXPECT_THAT(mac, ElementsAre(0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e));
  const std::string longTitle(1000, 'x');
  calls_.clear();
  s.runLine("title \"" + longTitle + "\"");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].getStr("title"), longTitle);
}

// The mode's name reaches a rename as "ssidold"; only a successful rename
// makes the mode follow the new name.
TEST_F(SessionTest, ARenameTakesTheModesNameAndTheModeFollowsIt) {
  Session s = make();
  s.toConfig();
  s.runLine("ssid office dot11radio 1/0/1");
  // The handler is called and refuses, so the context must keep "office" for the next two
  // commands.
  result_ = -1;
  s.runLine("rename lab");
  result_ = 0;
  s.runLine("vlan 5");
  s.runLine("rename \"front desk\"");
  s.runLine("vlan 6");
  // Every line since ssid calls a handler, failed or not: 0 ssid, 1 the failed rename, 2 vlan, 3
  // the second rename, 4 vlan.
  ASSERT_EQ(calls_.size(), 5u);
  EXPECT_EQ(calls_[1].getStr("ssidold"), "office");
  EXPECT_EQ(calls_[1].getStr("ssidnew"), "lab");
  EXPECT_EQ(calls_[2].getStr("ssid"), "office");
  EXPECT_EQ(calls_[3].getStr("ssidold"), "office");
  EXPECT_EQ(calls_[4].getStr("ssid"), "front desk");
  EXPECT_EQ(calls_[4].getInt("radioPort"), 0x20);
  // The name ssidold exists only in the rename's own call; it must not stay in the context and
  // reach later commands.
  EXPECT_EQ(calls_[4].getStr("ssidold"), "(absent)");
  EXPECT_EQ(s.mode(), "ssid");
}

TEST_F(SessionTest, AFailedHandlerEntersNoMode) {
  Session s = make();
  s.toConfig();
  result_ = -1;
  // The handler runs before the mode is entered, so its failure leaves the session where it was.
  EXPECT_EQ(s.runLine("ssid x dot11radio 1/0/1"), Session::LineResult::Failed);
  EXPECT_EQ(s.mode(), "config");
  result_ = IMI_ERR_UNREACHABLE;
  EXPECT_EQ(s.runLine("no led-on"), Session::LineResult::Failed);
  // The process number comes from the command's definition. HasSubstr is used because out_ is not
  // cleared between the failures.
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
  // Both messages are compared at once, since out_ collects the output of both lines. A missing
  // argument is told apart from an unknown word.
  EXPECT_EQ(out_, "% Invalid input\r\n% Incomplete command\r\n");
  EXPECT_FALSE(s.closed());
  // A rest-of-line text too long for a parameter block is refused whole.
  s.runLine("interface dot11radio 1/0/1");
  out_.clear();
  // One character over the limit. The text must be neither cut nor passed on, which the empty
  // calls_ confirms.
  EXPECT_EQ(s.runLine("description " + std::string(IMI_JUMBO_STR_MAX + 1, 'd')), Session::LineResult::NotParsed);
  EXPECT_EQ(out_, "% Argument too long\r\n");
  EXPECT_TRUE(calls_.empty());
}

// In a sub-mode, the commands of global configuration still run; their errors
// and help must be theirs, not "% Invalid input" of the sub-mode.
TEST_F(SessionTest, EnclosingCommandsGetTheirOwnErrorsAndHelpInASubMode) {
  // Rows mix commands of config with those of radio, such as rts-threshold. The third row shows
  // that a value refused by its type counts as invalid input, not as an incomplete command.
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
  // One session serves all rows, so a row that changed the mode would spoil those after it; the
  // mode is checked after each line.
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
  // Enable counts as the top even when it was reached from exec: exit there closes the session,
  // and only disable goes back to exec.
  EXPECT_EQ(s.runLine("exit"), Session::LineResult::Closed);
  EXPECT_TRUE(s.closed());
}

// Entering a mode the stack holds already goes back to it: a person or a
// script that types enable and disable for ever must not grow the stack.
TEST_F(SessionTest, ModeStackHoldsEachModeOnce) {
  // Depth counts the modes on the stack: exec 1, enable 2, config 3, a sub-mode 4. A second
  // interface or ssid line replaces the sub-mode instead of going on top of it, so the depth stays
  // 4.
  const struct {
    std::vector<std::string> lines;
    int repeat;
    const char* mode;
    size_t depth;
  } cases[] = {
      {{"enable", "disable"}, 1000, "exec", 1},
      {{"enable", "disable"}, 1, "exec", 1},
      {{"enable", "configure terminal", "exit", "disable"}, 100, "exec", 1},
      {{"enable", "configure terminal", "end", "disable", "enable"}, 100, "enable", 2},
      {{"enable", "configure terminal", "interface dot11radio 1/0/1", "interface dot11radio 1/1/1"}, 1, "radio", 4},
      {{"enable", "configure terminal", "interface dot11radio 1/0/1", "ssid x dot11radio 1/1/1"}, 1, "ssid", 4},
      {{"enable", "enable"}, 1, "enable", 2},
  };
  // Each row starts with a new session, so no depth carries over.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lines));
    Session s = make();
    for (int i = 0; i < c.repeat; ++i)
      for (const auto& l : c.lines) s.runLine(l);
    EXPECT_EQ(s.mode(), c.mode);
    EXPECT_EQ(s.depth(), c.depth);
    EXPECT_FALSE(s.closed());
  }
}

TEST_F(SessionTest, QuestionMarkAsksForHelpExceptInAReplay) {
  Session s = make();
  s.toConfig();
  s.runLine("interface dot11radio 1/0/1");
  // The argument names a help function, so that function is called, with the mode's context, and
  // its text is all that is printed; the range 0..196 does not show.
  s.runLine("channel ?");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].name, "imi_cli_helpChannel");
  EXPECT_EQ(calls_[0].getInt("radioPort"), 0x20);
  EXPECT_EQ(out_, "  <1-13>  from the radio\r\n");

  // In a replay the question mark is ordinary text, so a saved description that contains one is
  // restored in full. The count goes on from the first session's call, hence 2.
  Session r = make(cli::SessionKind::Replay);
  r.toConfig();
  r.runLine("interface dot11radio 1/0/1");
  r.runLine("description why?\r");
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].getStr("description"), "why?");
}

// The server's table: one entry a session, found by sequence, by the key of
// its own calls, and by the caller that drives it.
TEST_F(SessionTest, RegistryFindsSessionsByEveryName) {
  cli::Registry reg;
  // The registry chooses the sequence number and hands it to the factory. The sessions run no
  // lines here, so they get no callbacks.
  auto add = [&] {
    return reg.add([&](cli::Client&, uint32_t seq) {
      return std::make_unique<Session>(set_, cli::SessionKind::Replay, seq, nullptr, nullptr);
    });
  };
  const auto a = add(), b = add(), c = add();
  const uint32_t sa = a->session->sequence(), sb = b->session->sequence();
  EXPECT_NE(sa, sb);
  static const char k1[] = "k1", k2[] = "k2";
  // own returns the session that the caller had before, or null if this is its first. A caller is
  // a process number together with a key.
  EXPECT_EQ(reg.own(a, 2, k1), nullptr);
  EXPECT_EQ(reg.own(b, 6, k1), nullptr);  // another process, the same key value
  EXPECT_EQ(reg.own(c, 2, k2), nullptr);
  const struct {
    std::shared_ptr<cli::Client> got, want;
  } cases[] = {
      {reg.bySequence(sa), a},
      {reg.bySequence(0), nullptr},
      {reg.bySequence(99999), nullptr},
      {reg.byKey(cli::sessionKey(sb)), b},
      {reg.byKey(nullptr), nullptr},
      {reg.byKey(k1), nullptr},  // a caller's key is no session key
      {reg.byOwner(2, k1), a},
      {reg.byOwner(6, k1), b},
      {reg.byOwner(7, k1), nullptr},
      {reg.byOwner(2, nullptr), nullptr},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;

  // A caller's new session replaces its old one, which leaves the table.
  const auto d = add();
  // The return value hands the displaced session to the caller of own, who still holds it after
  // the table has let go of it.
  EXPECT_EQ(reg.own(d, 2, k1), a);
  EXPECT_EQ(reg.byOwner(2, k1), d);
  EXPECT_EQ(reg.bySequence(sa), nullptr);
  // Removing is once: the second of two closers finds nothing.
  EXPECT_EQ(reg.remove(sb), b);
  EXPECT_EQ(reg.remove(sb), nullptr);
  // Four were added; one was replaced and one removed, which leaves c and d.
  EXPECT_EQ(reg.all().size(), 2u);
}

// What a connection's bytes come to: telnet negotiation skipped, a
// subnegotiation without its end bounded, over-long lines refused whole.
TEST(LineReader, BytesToLines) {
  using Got = cli::LineReader::Got;
  // The telnet bytes IAC and SB, then the option byte for window size.
  const std::string sb = "\xff\xfa\x1f";
  // Texts with a NUL byte are built with an explicit length, or they would end there. A literal is
  // split after "\xff" where a "b" follows, since the compiler would read it as another hex digit.
  // A doubled 0xff is one data byte. With a limit of 8, "12345678\r\n" fits because the line end
  // is not counted, and nine characters give TooLong once, after which reading goes on at the next
  // line.
  const struct {
    std::string bytes;
    size_t maxLine;
    std::vector<std::pair<Got, std::string>> want;
  } cases[] = {
      {"show\r\nend\n", 100, {{Got::Line, "show"}, {Got::Line, "end"}}},
      {"last", 100, {{Got::Line, "last"}}},
      {"", 100, {}},
      {std::string("a\0b\n", 4), 100, {{Got::Line, "ab"}}},
      {"a\xff\xff" "b\n", 100, {{Got::Line, "a\xff" "b"}}},
      {"\xff\xfb\x01\xff\xfd\x03x\n", 100, {{Got::Line, "x"}}},
      {"\xff\xf1y\n", 100, {{Got::Line, "y"}}},
      // A window size with a newline byte in it, then the end of the subnegotiation.
      {sb + std::string("\x00\x50\x00\x0a\xff\xf0" "z\n", 8), 100, {{Got::Line, "z"}}},
      {sb + "\xff\xff\xff\xf0" "z\n", 100, {{Got::Line, "z"}}},
      // No end: the bytes past the bound (the option byte counts) are data again.
      {sb + std::string(cli::kMaxSubnegotiation - 1, 's') + "tail\nok\n", 100,
       {{Got::Line, "tail"}, {Got::Line, "ok"}}},
      {"12345678\r\n", 8, {{Got::Line, "12345678"}}},
      {"123456789\r\nok\n", 8, {{Got::TooLong, ""}, {Got::Line, "ok"}}},
      {std::string(100, 'x') + "\nok\n", 8, {{Got::TooLong, ""}, {Got::Line, "ok"}}},
      {std::string(100, 'x'), 8, {{Got::TooLong, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    int p[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
    // Writes from a second thread, so an input larger than the socket's buffer cannot block before
    // anyone reads. Closing the end is what brings the reader to End.
    std::thread writer([&] {
      EXPECT_TRUE(writeAll(p[1], c.bytes));
      close(p[1]);
    });
    cli::LineReader reader(p[0], c.maxLine);
    std::vector<std::pair<Got, std::string>> got;
    std::string line;
    // The cap of ten results ends the loop even if the reader never reports End. The text that
    // goes with TooLong is not compared.
    for (Got g; (g = reader.next(line)) != Got::End && got.size() < 10;)
      got.emplace_back(g, g == Got::TooLong ? "" : line);
    // The writer must be done before p[0] is closed, or its write could fail on a connection
    // without a reader.
    writer.join();
    close(p[0]);
    EXPECT_EQ(got, c.want);
  }
}

TEST(PeerUid, OnlyLoopbackTcpPeersAreFound) {
  const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(lfd, 1), 0);
  // The bind left the port at 0, so the kernel chose one; sa is read back to learn where to
  // connect.
  ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const int cfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Completes before accept is called, because the kernel queues the connection on the listening
  // socket; one thread is enough.
  ASSERT_EQ(connect(cfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  const int afd = accept(lfd, nullptr, nullptr);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // This process holds both ends, so the peer's user is its own. The wider type keeps -1 apart
  // from every uid.
  EXPECT_EQ(cli::loopbackPeerUid(afd), static_cast<int64_t>(geteuid()));
  EXPECT_EQ(cli::loopbackPeerUid(lfd), -1);  // no peer
  EXPECT_EQ(cli::loopbackPeerUid(pair[0]), -1);
  EXPECT_EQ(cli::loopbackPeerUid(-1), -1);
  for (int fd : {lfd, cfd, afd, pair[0], pair[1]}) close(fd);
}

}  // namespace
