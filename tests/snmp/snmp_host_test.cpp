// The SNMP settings without a device: the checks and the source forms, the
// agent's file against a golden text, refused settings that leave store and
// file alone, the commands of a restart (through a recording stand-in for
// the programs and the process look-up), and the CLI, web and producer names
// through IMI calls to this process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "core/system/snmp.h"
#include "core/system/sys_debug.h"
#include "platform/imi/imi.h"
#include "tests/support/imi_self.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Drives the SNMP settings code in this process and judges it by its traces: the stored settings,
// the agent's file under a scratch root, the captured log ids and the commands it tried to run.
// The fixture points the code at that root and at two fakes, which append to one command list and
// model whether an agent is running. Tests then apply settings directly or by IMI name and compare
// the traces. The fakes keep their state in globals, so SetUp resets it for each test, and the
// tests clear the list between steps to see one step's commands alone.
constexpr int kSelf = 31;
// Return code of the web set when it changed something; a request that changes nothing, or is
// refused, returns 0 instead.
constexpr int kWebApplied = 17893;
constexpr uint32_t kLogEnabled = 0x51300003, kLogDisabled = 0x51300004, kLogSetOk = 0x61300005,
                   kLogSetFailed = 0x31300006, kLogInitOk = 0x61300001, kLogInitFailed = 0x21301102;

// ---- the stand-in for snmpd, iptables and /proc ----

std::vector<std::string> gCommands;  // each argument list joined by blanks
int gAgents = 0;                     // agents "running"
int gLingerPolls = 0;                // look-ups an agent survives its SIGTERM
int gStartStatus = 0;                // exit status of the agent's start
int gNewChainStatus = 0;             // of "iptables -N"
int gListChainStatus = 0;            // of "iptables -S"

// Joins the arguments into one line so that tests can compare whole commands in order. The list
// must hold at least the program name and end with a null pointer.
int fakeRun(const char* const* argv) {
  std::string line;
  for (const char* const* a = argv; *a; ++a) line += (line.empty() ? "" : " ") + std::string(*a);
  gCommands.push_back(line);
  // Only a start with status 0 makes an agent appear. A later restart then finds one to stop,
  // while a failed start leaves nothing to find.
  if (std::strcmp(argv[0], SNMP_AGENT_PROGRAM) == 0) {
    if (gStartStatus == 0) gAgents = 1;
    return gStartStatus;
  }
  // Matches at the start of the line only. The flush and append commands fall through to the final
  // return and succeed whatever the two chain statuses are.
  if (line.rfind("iptables -N", 0) == 0) return gNewChainStatus;
  if (line.rfind("iptables -S", 0) == 0) return gListChainStatus;
  return 0;
}

int gTermAt = -1;  // look-ups since the SIGTERM
// Answers how many agents were found, 0 or 1. Signal 0 is a plain look-up and leaves no trace; a
// signal is recorded only when an agent is there to receive it, which is why a first start shows
// no "TERM snmpd".
int fakeFind(const char* name, int sig) {
  EXPECT_STREQ(name, "snmpd");
  if (!gAgents) return 0;
  if (sig) gCommands.push_back(sig == SIGTERM ? "TERM snmpd" : "KILL snmpd");
  // A kill takes effect at once, so the next look-up finds nothing, however many polls the agent
  // was set to linger.
  if (sig == SIGKILL) {
    gAgents = 0;
    return 1;
  }
  if (sig == SIGTERM) {
    gTermAt = 0;
    return 1;
  }
  // Counts look-ups after the SIGTERM. With gLingerPolls 0 the first one already finds no agent;
  // with 3, look-ups one to three still find it and the fourth reports it gone. While gTermAt is
  // -1 no SIGTERM is pending and the agent just stays.
  if (gTermAt >= 0 && ++gTermAt > gLingerPolls) {
    gAgents = 0;
    gTermAt = -1;
    return 0;
  }
  return 1;
}
const SnmpAgentOps kFakeOps{fakeRun, fakeFind};

// Registered during static initialisation, so it is in place before the tests run. GoogleTest owns
// the object and deletes it; this pointer only serves to read its folder.
auto* const gEnv = static_cast<imiself::Env*>(
    ::testing::AddGlobalTestEnvironment(new imiself::Env(swSnmpImiRegister, "snmp-test", "", kSelf)));

struct Call {
  int rc;
  std::string out;
};
// Adds only the parameters given, so a test can leave a name out of the request altogether, which
// differs from sending it with an empty text.
Call call(const char* name, const std::vector<std::pair<const char*, const char*>>& texts = {},
          const std::vector<std::pair<const char*, int32_t>>& ints = {}) {
  imiself::Params p;
  for (const auto& [k, v] : texts) p.s(k, v);
  for (const auto& [k, v] : ints) p.i(k, v);
  const auto [rc, out] = imiself::call(name, p);
  return {rc, out};
}

SnmpCfg stored() {
  SnmpCfg c{};
  EXPECT_EQ(swSnmpGetCfg(&c), 0);
  return c;
}

// Compares raw bytes, including whatever follows a text's terminator, so equal texts with
// different leftovers would count as different. Both sides should come from zeroed structures and
// fields filled by put.
bool sameCfg(const SnmpCfg& a, const SnmpCfg& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Clears the field first so that no bytes of a longer old text remain. The copy stops one byte
// short of the array, so the last byte stays zero and an overlong text is cut, never left
// unterminated.
void put(char (&field)[SNMP_TEXT_MAX + 1], const char* text) {
  std::memset(field, 0, sizeof field);
  std::strncpy(field, text, SNMP_TEXT_MAX);
}

class Snmp : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = gEnv->dir() + "/root";
    std::filesystem::remove_all(root_);
    // Creates the root and its tmp folder but not the agent's own folder, so the code under test
    // has to make it, or a test can put something else in its place first.
    std::filesystem::create_directories(root_ + "/tmp");
    snmpTestSetRoot(root_.c_str());
    snmpTestSetAgentOps(&kFakeOps);
    gCommands.clear();
    gAgents = 0;
    gLingerPolls = 0;
    gStartStatus = 0;
    gTermAt = -1;
    gNewChainStatus = gListChainStatus = 0;
    ASSERT_EQ(ucSnmpInit(), 0);
    // Every test starts from factory values, whatever the one before it stored.
    ASSERT_EQ(ucSnmp_setFactory(), 0);
    sysDebugModuleInit();
    // Cleared last, so messages from the initialisation above do not count in a test's expected
    // ids.
    logs_.clear();
  }
  void TearDown() override {
    snmpTestSetAgentOps(nullptr);
    snmpTestSetRoot("");
  }
  std::string file() const { return testutil::readFile(root_ + SNMP_CONF_FILE); }
  // Settings as the round trip of the acceptance sets them.
  static SnmpCfg sample() {
    SnmpCfg c = snmpFactoryCfg();
    c.snmpEnable = 1;
    put(c.sysName, "ap-lab");
    put(c.sysContact, "ops desk");
    put(c.getSource, "192.168.0.77/24");
    put(c.setCommunity, "w-secret");
    return c;
  }
  std::string root_;
  testutil::LogCapture logs_;
};

// ---- checks and forms ----

TEST(SnmpChecks, WordsAndSystemTexts) {
  // The two sides of the length limit: 64 characters pass both checks, 65 fail both.
  const std::string max(64, 'a'), over(65, 'a');
  struct Case {
    std::string text;
    bool word, sysText;
  };
  // Columns are the text, whether it may be a community word, and whether it may be a system text.
  // Control characters, DEL and overlong texts fail both. Empty texts, blanks, quotes, hash,
  // backslash and bytes above 0x7f fail only as words.
  const Case cases[] = {
      {"public", true, true},       {"a!$%&()*+,-./:;<=>?@[]^_`{|}~", true, true},
      {max, true, true},            {over, false, false},
      {"", false, true},            {"two words", false, true},
      {"tab\there", false, false},  {"line\nbreak", false, false},
      {"cr\r", false, false},       {"quote\"d", false, true},
      {"single'q", false, true},    {"hash#", false, true},
      {"back\\slash", false, true}, {"del\x7f", false, false},
      {"caf\xc3\xa9", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(snmpWordOk(c.text.c_str()), c.word) << testing::PrintToString(c.text);
    EXPECT_EQ(snmpSysTextOk(c.text.c_str()), c.sysText) << testing::PrintToString(c.text);
  }
  EXPECT_FALSE(snmpWordOk(nullptr));
  EXPECT_FALSE(snmpSysTextOk(nullptr));
}

TEST(SnmpChecks, SourceAsTheAgentsFileHoldsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.1.2.3/8", "10.0.0.0/8"},
      {"192.168.1.77/24", "192.168.1.0/24"},
      {"192.168.1.77/32", "192.168.1.77/32"},
      {"192.168.1.77/0", "0.0.0.0/0"},
      {"172.16.255.255/12", "172.16.0.0/12"},
      {"010.001.002.003/16", "10.1.0.0/16"},
      {"0.0.0.0", "default"},
      {"10.1.2.3", "10.1.2.3"},
      {"manager.lab", "manager.lab"},
      {"10.1.2.3/33", "10.1.2.3/33"},
      {"256.1.2.3/8", "256.1.2.3/8"},
      {"10.1.2/8", "10.1.2/8"},
      {"10.1.2.3/8x", "10.1.2.3/8x"},
      {"10.1.2.3/", "10.1.2.3/"},
      {"0.0.0.0/0", "0.0.0.0/0"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(snmpNormaliseSource(in), want) << in;
}

// ---- the agent's file ----

TEST_F(Snmp, FileOfTheSettingsEqualsTheGoldenText) {
  SnmpCfg c = sample();
  put(c.sysLocation, "rack 4");
  put(c.setSource, "10.9.8.7");
  std::string text;
  ASSERT_TRUE(snmpConfText(c, text));
  EXPECT_EQ(text,
            "com2sec\tlocal\t127.0.0.1\tpelzik\n"
            "com2sec\tgetsec\t192.168.0.0/24\tpelzik\n"
            "com2sec\tsetsec\t10.9.8.7\tw-secret\n"
            "\n"
            "group\tlocalrw\tv1\tlocal\n"
            "group\tlocalrw\tv2c\tlocal\n"
            "group\tlocalrw\tusm\tlocal\n"
            "group\tgetgroup\tv1\tgetsec\n"
            "group\tgetgroup\tv2c\tgetsec\n"
            "group\tgetgroup\tusm\tgetsec\n"
            "group\tsetgroup\tv1\tsetsec\n"
            "group\tsetgroup\tv2c\tsetsec\n"
            "group\tsetgroup\tusm\tsetsec\n"
            "\n"
            "view\tall\tincluded\t.1\n"
            "\n"
            "access\tlocalrw\t\"\"\tany\tnoauth\texact\tall\tall\tall\n"
            "access\tgetgroup\t\"\"\tany\tnoauth\texact\tall\tnone\tnone\n"
            "access\tsetgroup\t\"\"\tany\tnoauth\texact\tall\tall\tall\n"
            "\n"
            "sysContact ops desk\n"
            "sysName ap-lab\n"
            "syslocation rack 4\n");

  // Factory settings: both sources any host, no system texts.
  ASSERT_TRUE(snmpConfText(snmpFactoryCfg(), text));
  // One substring across both lines also pins their order and that nothing stands between them.
  EXPECT_THAT(text, HasSubstr("com2sec\tgetsec\tdefault\tpelzik\ncom2sec\tsetsec\tdefault\tdunmora\n"));
  // The blank line after the access block ends the file, which shows that empty system texts
  // produce no line at all.
  EXPECT_THAT(text, testing::EndsWith("exact\tall\tall\tall\n\n"));
}

TEST_F(Snmp, FileIsPrivateAndReplacesALinkInsteadOfWritingThroughIt) {
  const std::string dir = root_ + SNMP_CONF_DIR;
  // Made with wide permissions so that, under a usual umask, the 0700 expected below can only come
  // from tightening a folder that already exists.
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  const std::string target = root_ + "/target";
  testutil::writeFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), (root_ + SNMP_CONF_FILE).c_str()), 0);
  const SnmpCfg c = sample();
  ASSERT_EQ(snmpCreateConf(&c), 0);
  EXPECT_EQ(testutil::readFile(target), "keep");
  struct stat st{};
  // lstat looks at the path itself; stat would follow a link and report on the target, hiding a
  // link that had not been replaced.
  ASSERT_EQ(lstat((root_ + SNMP_CONF_FILE).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link in the folder's place: nothing is written through it.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(root_ + "/elsewhere");
  ASSERT_EQ(symlink((root_ + "/elsewhere").c_str(), dir.c_str()), 0);
  EXPECT_EQ(snmpCreateConf(&c), -1);
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/elsewhere"));
}

// Any one field out of its form: refused, the store, the file and the agent as they were.
TEST_F(Snmp, RefusedSettingsChangeNothing) {
  SnmpCfg good = sample();
  ASSERT_EQ(swSnmpSetCfg(&good), 0);
  const std::string fileBefore = file();
  const SnmpCfg before = stored();
  using Field = char (SnmpCfg::*)[SNMP_TEXT_MAX + 1];
  // Each text would change the meaning of the agent's file. A newline, for example, would end the
  // sysName line and make "extend x /bin/sh" a directive of its own, and a blank in a source would
  // shift the fields after it.
  const std::pair<Field, const char*> cases[] = {
      {&SnmpCfg::sysName, "ap\nextend x /bin/sh"},
      {&SnmpCfg::sysContact, "a\rb"},
      {&SnmpCfg::sysLocation, "tab\there"},
      {&SnmpCfg::getCommunity, "two words"},
      {&SnmpCfg::getCommunity, ""},
      {&SnmpCfg::setCommunity, "x\"y"},
      {&SnmpCfg::setCommunity, "#comment"},
      {&SnmpCfg::getSource, "10.0.0.0/8 public"},
      {&SnmpCfg::setSource, "host\nrwcommunity x"},
  };
  for (const auto& [field, text] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    gCommands.clear();
    // Starts from the accepted settings, so the one field changed below is the sole reason for the
    // refusal.
    SnmpCfg bad = before;
    put(bad.*field, text);
    EXPECT_EQ(swSnmpSetCfg(&bad), -1);
    EXPECT_TRUE(sameCfg(before, stored()));
    EXPECT_EQ(file(), fileBefore);
    // Not even the chain is flushed: the check comes before any step of the restart.
    EXPECT_THAT(gCommands, IsEmpty());
  }
  // A text without its terminator.
  SnmpCfg bad = before;
  // Fills the whole array, leaving no zero byte, so a check that relied on the terminator would
  // read on into the next field.
  std::memset(bad.sysName, 'n', sizeof bad.sysName);
  EXPECT_EQ(swSnmpSetCfg(&bad), -1);
  EXPECT_EQ(swSnmpSetCfg(nullptr), -1);
}

// ---- the agent ----

TEST_F(Snmp, RestartStopsTheOldAgentWaitsAndOpensThePortForTheNewOne) {
  const std::string start = std::string(SNMP_AGENT_PROGRAM) + " -L -c " + root_ + SNMP_CONF_FILE + " -C";
  const std::string open = "iptables -A INPUT_SNMP -p udp --dport 161 -j ACCEPT";
  SnmpCfg c = sample();
  ASSERT_EQ(swSnmpSetCfg(&c), 0);
  // No agent was running, so no SIGTERM is recorded. The order matters: the port's chain is
  // emptied first and opened only after the new agent has started.
  EXPECT_THAT(gCommands, ElementsAre("iptables -F INPUT_SNMP", start, open));

  // The old agent outlives its SIGTERM for a few look-ups: the new one waits.
  gCommands.clear();
  gLingerPolls = 3;
  put(c.sysName, "other");
  ASSERT_EQ(swSnmpSetCfg(&c), 0);
  // The look-ups themselves are not recorded. That the agent was waited for shows in the missing
  // "KILL snmpd" although it survived three polls.
  EXPECT_THAT(gCommands, ElementsAre("iptables -F INPUT_SNMP", "TERM snmpd", start, open));
  EXPECT_THAT(file(), HasSubstr("sysName other\n"));

  // No communities in any argument list.
  for (const std::string& cmd : gCommands) EXPECT_THAT(cmd, Not(HasSubstr("secret")));

  // A start that leaves no agent keeps the port closed.
  gCommands.clear();
  gStartStatus = 1;
  put(c.sysName, "third");
  EXPECT_EQ(swSnmpSetCfg(&c), 0) << "the settings are stored all the same";
  EXPECT_THAT(gCommands, ElementsAre("iptables -F INPUT_SNMP", "TERM snmpd", start));
  EXPECT_STREQ(stored().sysName, "third");

  // Off: the chain emptied, no agent started.
  gCommands.clear();
  gStartStatus = 0;
  // The failed start above left no agent. Applying the same settings here starts one again, so
  // that switching off has something to stop; unlike the CLI names, this call restarts even when
  // nothing changed.
  ASSERT_EQ(swSnmpSetCfg(&c), 0);
  c.snmpEnable = 0;
  gCommands.clear();
  ASSERT_EQ(swSnmpSetCfg(&c), 0);
  EXPECT_THAT(gCommands, ElementsAre("iptables -F INPUT_SNMP", "TERM snmpd"));
  EXPECT_EQ(gAgents, 0);
}

TEST_F(Snmp, AnAgentDeafToSigtermIsKilled) {
  SnmpCfg c = sample();
  ASSERT_EQ(swSnmpSetCfg(&c), 0);
  // So many look-ups that the agent never leaves by itself within the test, which forces the wait
  // to give up and send SIGKILL.
  gLingerPolls = 1 << 30;
  gCommands.clear();
  c.snmpEnable = 0;
  ASSERT_EQ(swSnmpSetCfg(&c), 0);
  EXPECT_THAT(gCommands, ElementsAre("iptables -F INPUT_SNMP", "TERM snmpd", "KILL snmpd"));
}

TEST_F(Snmp, InitCreatesTheChainAndTakesAnExistingOne) {
  struct Case {
    int newStatus, listStatus;
    uint32_t log;
  };
  // Creating a chain that exists fails, so a failed "-N" is not yet an error: the "-S" listing
  // decides. Statuses 1 and 0 mean the chain was there already; 1 and 1 mean it could be neither
  // made nor listed, and init fails.
  for (const Case& c : {Case{0, 0, kLogInitOk}, Case{1, 0, kLogInitOk}, Case{1, 1, kLogInitFailed}}) {
    gNewChainStatus = c.newStatus;
    gListChainStatus = c.listStatus;
    gCommands.clear();
    logs_.clear();
    EXPECT_EQ(swSnmpInit(), c.log == kLogInitOk ? 0 : -1);
    EXPECT_THAT(logs_.ids(), ElementsAre(c.log));
    EXPECT_EQ(gCommands.front(), "iptables -N INPUT_SNMP");
    EXPECT_EQ(gAgents, 0) << "the agent is not started at init";
  }
}

// ---- CLI names and the producer ----

TEST_F(Snmp, CliChangesLogOnceAndSameValuesDoNothing) {
  Call r = call("imi_cli_snmpEnable", {}, {{"snmp-enable", 1}});
  EXPECT_EQ(r.rc, 0);
  EXPECT_THAT(logs_.ids(), ElementsAre(kLogEnabled));
  EXPECT_EQ(call("imi_cli_snmpEnable", {}, {{"snmp-enable", 1}}).rc, 0);
  EXPECT_EQ(call("imi_cli_snmpSysName", {{"sys-name", "ap-lab"}}).rc, 0);
  const size_t commands = gCommands.size();
  EXPECT_EQ(call("imi_cli_snmpSysName", {{"sys-name", "ap-lab"}}).rc, 0);
  EXPECT_EQ(gCommands.size(), commands) << "no restart for the same text";
  // Four calls, two messages: each repeat stayed silent. The switch has its own log id, while a
  // changed text logs the general one.
  EXPECT_THAT(logs_.ids(), ElementsAre(kLogEnabled, kLogSetOk));

  r = call("imi_cli_snmpEnable", {}, {{"snmp-enable", 2}});
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.out, " Invalid snmp state.\r\n");

  // Refused texts: the line, the log, nothing stored.
  struct Refused {
    const char* name;
    const char* param;
    std::string text;
  };
  // Covers both checks: the communities fail the word rule, by a blank and by being empty, and the
  // system texts fail by a newline and by being one character too long.
  const Refused refused[] = {
      {"imi_cli_snmpGetCommunity", "get-community", "two words"},
      {"imi_cli_snmpSetCommunity", "set-community", ""},
      {"imi_cli_snmpSysName", "sys-name", "a\nb"},
      {"imi_cli_snmpSysContact", "sys-contact", std::string(65, 'c')},
  };
  const SnmpCfg before = stored();
  for (const Refused& c : refused) {
    logs_.clear();
    r = call(c.name, {{c.param, c.text.c_str()}});
    EXPECT_EQ(r.rc, -1) << c.name;
    EXPECT_EQ(r.out, " Set snmp config failed.\r\n");
    EXPECT_THAT(logs_.ids(), ElementsAre(kLogSetFailed));
    EXPECT_TRUE(sameCfg(before, stored()));
  }

  // An empty source is any source, and prints no line.
  EXPECT_EQ(call("imi_cli_snmpSetSource", {{"set-source", "10.0.0.0/8"}}).rc, 0);
  EXPECT_EQ(call("imi_cli_snmpSetSource", {{"set-source", ""}}).rc, 0);
  EXPECT_STREQ(stored().setSource, "0.0.0.0");

  logs_.clear();
  EXPECT_EQ(call("imi_cli_snmpEnable", {}, {{"snmp-enable", 0}}).rc, 0);
  EXPECT_THAT(logs_.ids(), ElementsAre(kLogDisabled));
}

TEST_F(Snmp, ShowPrintsEveryValue) {
  SnmpCfg c = sample();
  ASSERT_EQ(swSnmpSetCfg(&c), 0);
  // Sources appear as they were entered, not masked or turned into "default" as in the agent's
  // file, and an empty text still gets its line.
  EXPECT_EQ(call("imi_cli_showSnmp").out,
            "\r\n"
            " SNMP Agent:              Enabled\r\n"
            " SysContact:              ops desk\r\n"
            " SysName:                 ap-lab\r\n"
            " SysLocation:             \r\n"
            " Get Community:           pelzik\r\n"
            " Get Source:              192.168.0.77/24\r\n"
            " Set Community:           w-secret\r\n"
            " Set Source:              0.0.0.0\r\n"
            "\r\n");
}

TEST_F(Snmp, ProducerPrintsOnlyWhatDiffersFromFactory) {
  const auto lines = [] {
    Call r = call("imi_cli_snmp_config_get", {}, {{"config_type", 1}});
    EXPECT_EQ(r.rc, 0);
    return r.out;
  };
  EXPECT_EQ(lines(), "");
  SnmpCfg c = snmpFactoryCfg();
  c.snmpEnable = 1;
  put(c.sysName, "ap-lab");
  ASSERT_EQ(swSnmpSetCfg(&c), 0);
  // The reply holds the lines joined with nothing between them, so the larger case below checks
  // the list of lines instead.
  EXPECT_EQ(lines(), "snmp enablesnmp sys-name \"ap-lab\"");

  c = sample();
  put(c.sysLocation, "say \"hi\"");
  put(c.getCommunity, "r-secret");
  put(c.setSource, "10.1.2.3");
  ASSERT_EQ(swSnmpSetCfg(&c), 0);
  // Quotes inside a value come out with a backslash before them, and system texts and communities
  // are quoted, while sources are printed bare.
  EXPECT_THAT(snmpConfigLines(stored()),
              ElementsAre("snmp enable", "snmp sys-contact \"ops desk\"", "snmp sys-name \"ap-lab\"",
                          "snmp sys-location \"say \\\"hi\\\"\"", "snmp get-community \"r-secret\"",
                          "snmp get-source 192.168.0.77/24", "snmp set-community \"w-secret\"",
                          "snmp set-source 10.1.2.3"));
  EXPECT_EQ(call("imi_cli_snmp_config_get", {}, {{"config_type", 0}}).rc, -1);
}

// ---- web names ----

cJSON* parse(const std::string& out) { return cJSON_Parse(out.c_str()); }

TEST_F(Snmp, WebSetAppliesChangesOnlyAndOffKeepsTheRest) {
  const std::vector<std::pair<const char*, const char*>> texts = {
      {"sysContact", "ops"},        {"sysName", "ap-web"},   {"sysLocation", "hall"},
      {"getCommunity", "r-secret"}, {"getSource", "10.0.0.0/8"},
      {"setCommunity", "w-secret"}, {"setSource", ""}};
  Call r = call("imi_http_snmpSet", texts, {{"snmpEnable", 1}, {"remoteEnable", 1}});
  EXPECT_EQ(r.rc, kWebApplied);
  // Switching on together with other changes logs only the general id, not the one for enabling.
  EXPECT_THAT(logs_.ids(), ElementsAre(kLogSetOk));
  cJSON* root = parse(r.out);
  ASSERT_NE(root, nullptr) << r.out;
  EXPECT_EQ(cJSON_GetObjectItem(root, "errCode")->valuedouble, 0);
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(root, "success")));
  // Points into the tree owned by root, so root must not be deleted until the last check on data
  // is done.
  const cJSON* data = cJSON_GetObjectItem(root, "data");
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(data, "snmpEnable")));
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(data, "remoteEnable")));
  EXPECT_STREQ(cJSON_GetObjectItem(data, "setSource")->valuestring, "0.0.0.0");
  EXPECT_STREQ(cJSON_GetObjectItem(data, "getCommunity")->valuestring, "r-secret");
  cJSON_Delete(root);

  // The same settings again: nothing applied.
  logs_.clear();
  gCommands.clear();
  // The request still carries an empty set source while the store holds 0.0.0.0. The two must
  // count as equal, or this repeat would restart the agent.
  EXPECT_EQ(call("imi_http_snmpSet", texts, {{"snmpEnable", 1}, {"remoteEnable", 1}}).rc, 0);
  EXPECT_THAT(logs_.ids(), IsEmpty());
  EXPECT_THAT(gCommands, IsEmpty());

  // Off keeps every other value; off again does nothing.
  EXPECT_EQ(call("imi_http_snmpSet", {}, {{"snmpEnable", 0}}).rc, kWebApplied);
  EXPECT_EQ(call("imi_http_snmpSet", {}, {{"snmpEnable", 0}}).rc, 0);
  EXPECT_THAT(logs_.ids(), ElementsAre(kLogDisabled));
  const SnmpCfg off = stored();
  EXPECT_EQ(off.snmpEnable, 0u);
  // The switch-off request sent no texts, and missing ones are not taken as empty.
  EXPECT_STREQ(off.sysName, "ap-web");
  EXPECT_STREQ(off.getCommunity, "r-secret");

  // A refused text: the stored settings answered with success false.
  logs_.clear();
  auto bad = texts;
  // Index 1 is sysName, so this depends on the order of the list above.
  bad[1].second = "ap\nexec x /bin/sh";
  r = call("imi_http_snmpSet", bad, {{"snmpEnable", 1}});
  // The return code is the same as for an unchanged request; only "success" in the answer tells a
  // refusal.
  EXPECT_EQ(r.rc, 0);
  root = parse(r.out);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(root, "success")));
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(root, "data"), "sysName")->valuestring, "ap-web");
  cJSON_Delete(root);
  // The refused request also asked to switch on. It is dropped as a whole, and no failure is
  // logged, unlike with the CLI names.
  EXPECT_EQ(stored().snmpEnable, 0u);
  EXPECT_THAT(logs_.ids(), IsEmpty());

  r = call("imi_http_snmpGet");
  EXPECT_EQ(r.rc, 0);
  // The tab after the colon comes from cJSON's formatted printing, so this check depends on that
  // output style.
  EXPECT_THAT(r.out, HasSubstr("\"sysName\":\t\"ap-web\""));
}

}  // namespace
