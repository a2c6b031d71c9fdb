// Command-definition files: what parses, what is refused with its place, and
// the files that ship.
#include "platform/cliserver/cmddef.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/cliserver/matcher.h"

namespace {

using cli::CommandSet;
using cli::ElemType;

// A path that cannot be opened gives an empty string, not an error, because inserting from an
// unopened stream buffer adds no characters.
std::string fileText(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CliDefinitions, ArgumentsConstantsAndModes) {
  CommandSet set = cli::emptyCommandSet();
  std::string error;
  ASSERT_TRUE(cli::parseDefinitions(R"(# a module
mode radio config config-if
help power   Transmit power
help txpower Power in dBm
cmd radio power <txpower:int:-5..30> -> 2 imi_power
cmd radio mode <mode:kw:dot11b=0,dot11g=1?imi_help_mode> -> 2 imi_mode
cmd config,radio band <band:kw:2.4GHz,5GHz> <mac:mac> <ip:ip> <p:port> <s:str> <u:uint:0..4294967295> <l:line> -> 6 imi_all flag=1 name="a\x20b"
cmd config interface dot11radio <radioPort:port> => radio
)",
                                     "radio.cmd", set, error))
      << error;
  // finish runs once, after the last text has been parsed. It works on the whole set and adds its
  // complaints to the vector, so an empty vector is the success signal.
  std::vector<std::string> errors;
  set.finish(errors);
  EXPECT_TRUE(errors.empty());
  // These point into set.commands, so they are taken after finish, and nothing may add commands
  // while they are in use.
  const cli::Command* power = nullptr;
  const cli::Command* all = nullptr;
  for (const auto& c : set.commands) {
    if (c.imiName == "imi_power") power = &c;
    if (c.imiName == "imi_all") all = &c;
  }
  // Without this stop, a missing command would make the checks below read through a null pointer.
  ASSERT_TRUE(power && all);
  // The word after "cmd" is the list of modes and is no element, so element 0 is "power" and
  // element 1 is txpower.
  EXPECT_EQ(power->elements[0].help, "Transmit power");
  EXPECT_EQ(power->elements[1].type, ElemType::Int);
  EXPECT_EQ(power->elements[1].lo, -5);
  EXPECT_EQ(power->elements[1].help, "Power in dBm");
  EXPECT_EQ(power->where, "radio.cmd:5");
  // Eight elements: the word band, then the arguments band, mac, ip, p, s, u and l. Index 6 is
  // therefore the uint and index 7 the line.
  ASSERT_EQ(all->elements.size(), 8u);
  EXPECT_EQ(all->elements[1].choices.size(), 2u);
  EXPECT_FALSE(all->elements[1].choices[0].hasCode);
  EXPECT_EQ(all->elements[7].type, ElemType::Line);
  // The top of the 32-bit unsigned range; a bound held in a signed 32-bit field would fail here.
  EXPECT_EQ(all->elements[6].hi, 4294967295);
  ASSERT_EQ(all->constants.size(), 2u);
  // The text is a raw string, so the parser itself receives the four characters \x20 and has to
  // turn them into a blank.
  EXPECT_EQ(all->constants[1].str, "a b");
  EXPECT_EQ(all->proc, 6);
  // exit and end exist in the sub-mode; radio commands only there.
  EXPECT_EQ(set.byMode["radio"].size(), 5u);
}

TEST(CliDefinitions, BadLinesAreRefusedWithTheirPlace) {
  // Each text breaks one rule, and why is a part of the expected message, not all of it. Limits
  // are tried just past the edge: nine bracket groups where eight are allowed. A reversed range
  // such as 5..1 gets the same message as no range at all.
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"cmd config show", "a command needs -> or =>"},
      {"cmd config -> 2 x", "cmd without words"},
      {"cmd config a <n:int> -> 2 x", "int needs a range"},
      {"cmd config a <n:int:5..1> -> 2 x", "int needs a range"},
      {"cmd config a <n:float> -> 2 x", "unknown argument type"},
      {"cmd config a <n:kw:x=1,y> -> 2 x", "either every keyword has a code or none has"},
      {"cmd config a <l:line> b -> 2 x", "a line argument must come last"},
      {"cmd config a -> 0 x", "bad process"},
      {"cmd config a -> 2", "-> needs a process and a name"},
      {"cmd config a -> 2 x y", "expected name=value"},
      {"cmd config a -> 2 x y=\"open", "bad quoted value"},
      {"cmd config a => b c", "=> takes one mode"},
      {"cmd config a\"b -> 2 x", "a word may not hold"},
      {"cmd config a -> 2 x y=@", "bad context name after @"},
      {"cmd config a <n:str> -> 2 x <= m=k", "<= names no argument of the command"},
      {"cmd config a <n:str> -> 2 x <= m", "expected context=argument after <="},
      {"mode radio config", "mode NAME PARENT PROMPT"},
      {"mode config exec x", "already defined"},
      {"help lonely", "help WORD TEXT"},
      {"nohelp lonely", "nohelp WORD TEXT"},
      {"commands here", "a line starts with"},
      {"cmd config a [ b -> 2 x", "[ needs words and its ]"},
      {"cmd config a [ ] -> 2 x", "[ needs words and its ]"},
      {"cmd config a [ b [ c ] ] -> 2 x", "[ needs words and its ]"},
      {"cmd config a b ] -> 2 x", "] without ["},
      {"cmd config a [ b ] [ c ] [ d ] [ e ] [ f ] [ g ] [ h ] [ i ] [ j ] -> 2 x", "at most 8 [ ] groups"},
      {"cmd config a <m:mac:text> -> 2 x", "mac takes no spec but raw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CommandSet set = cli::emptyCommandSet();
    // Compared with the count before parsing rather than with zero, so the check holds whatever
    // commands a new set starts with.
    const size_t before = set.commands.size();
    std::string error;
    EXPECT_FALSE(cli::parseDefinitions(std::string("# first\n") + c.text + "\n", "m.cmd", set, error));
    EXPECT_THAT(error, testing::StartsWith("m.cmd:2: "));
    EXPECT_THAT(error, testing::HasSubstr(c.why));
    EXPECT_EQ(set.commands.size(), before);  // nothing of a refused file is kept
  }
}

TEST(CliDefinitions, UnknownModesAreDroppedAtFinish) {
  CommandSet set = cli::emptyCommandSet();
  std::string error;
  // Parsing accepts both lines, since mode names are looked up in finish. The first line has an
  // unknown mode of its own, the second an unknown target after =>.
  ASSERT_TRUE(cli::parseDefinitions("cmd ssid vlan <v:int:1..4094> -> 2 x\ncmd config y => nowhere\n", "s.cmd",
                                    set, error));
  std::vector<std::string> errors;
  set.finish(errors);
  EXPECT_THAT(errors, testing::ElementsAre("s.cmd:1: unknown mode", "s.cmd:2: unknown mode"));
  // count is used because indexing byMode with [] would itself create the entry.
  EXPECT_EQ(set.byMode.count("ssid"), 0u);
}

// A word's help in the "no" form says what the negation does; words the file
// gives no "no" help for keep their plain help, in this file or a later one.
TEST(CliDefinitions, NoFormsHaveTheirOwnHelp) {
  CommandSet set = cli::emptyCommandSet();
  std::string error;
  ASSERT_TRUE(cli::parseDefinitions(R"(help led-on Turn on the LED
nohelp led-on Turn off the LED
help beep Sound once
cmd config led-on -> 2 led enable=1
cmd config no led-on -> 2 led enable=0
cmd config no beep -> 2 beep
)", "a.cmd", set, error)) << error;
  // A second text goes into the same set and has no nohelp line of its own, so its "no led-on"
  // depends on what a.cmd said.
  ASSERT_TRUE(cli::parseDefinitions("cmd config no led-on now -> 2 led enable=0\n", "b.cmd", set, error)) << error;
  std::vector<std::string> errors;
  set.finish(errors);
  const struct {
    const char* text;  // before '?'
    const char* word;
    const char* help;
  } cases[] = {
      {"led", "led-on", "Turn on the LED"},
      {"no l", "led-on", "Turn off the LED"},
      {"no b", "beep", "Sound once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<cli::HelpItem> items;
    ASSERT_EQ(cli::helpFor(set, "config", c.text, items), cli::MatchStatus::Ok);
    // "no led-on" and "no led-on now" both offer led-on as the second word, yet the word must be
    // listed once.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].word, c.word);
    EXPECT_EQ(items[0].help, c.help);
  }
  // The later file's "no led-on now" gets the no-form help at finish.
  for (const auto& cmd : set.commands)
    if (cmd.elements.size() == 3 && cmd.elements[2].text == "now") {
      // Element 0 is the word "no", which makes led-on element 1.
      EXPECT_EQ(cmd.elements[1].help, "Turn off the LED");
    }
}

TEST(CliDefinitions, ShippedFilesParse) {
  CommandSet set = cli::emptyCommandSet();
  std::string error;
  EXPECT_TRUE(cli::parseDefinitions(fileText(CLI_CORE_CMD), "cli_core.cmd", set, error)) << error;
  std::vector<std::string> errors;
  EXPECT_TRUE(cli::loadDefinitionDir(CLI_TEST_CMD_DIR, set, errors));
  set.finish(errors);
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front();
  // Every shipped "no" form's words have help, and led-on's says it turns the LED off.
  CommandSet shipped = cli::emptyCommandSet();
  // Cuts the path at its last slash to get the folder: "/a/cli_core.cmd" gives "/a". The macro has
  // to hold a path with a slash for this to work.
  const std::string coreDir = std::string(CLI_CORE_CMD).substr(0, std::string(CLI_CORE_CMD).rfind('/'));
  EXPECT_TRUE(cli::loadDefinitionDir(coreDir, shipped, errors));
  shipped.finish(errors);
  EXPECT_TRUE(errors.empty()) << errors.front();
  std::vector<cli::HelpItem> items;
  // The blank after "no" matters: it asks for the words that may follow, not for ways to complete
  // "no" itself.
  ASSERT_EQ(cli::helpFor(shipped, "config", "no ", items), cli::MatchStatus::Ok);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(items.empty());
  for (const auto& i : items) {
    EXPECT_FALSE(i.help.empty()) << i.word;
    if (i.word == "led-on") {
      EXPECT_EQ(i.help, "Turn off the system LED");
    }
  }
  // A vector of its own keeps the complaints about the missing folder apart from errors.
  std::vector<std::string> none;
  CommandSet empty = cli::emptyCommandSet();
  EXPECT_FALSE(cli::loadDefinitionDir("/nonexistent-folder", empty, none));
}

}  // namespace
