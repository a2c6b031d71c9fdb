// The portal's CLI names in this process (it is core): the checks and logs of
// each setting command, the free rules, the shows that never print a secret,
// and the producer's lines fed back through the shipped command words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/access/portal.h"
#include "platform/cliserver/cmddef.h"
#include "platform/cliserver/session.h"
#include "platform/rt/helpers.h"
#include "tests/portal_names/portal_names_fixture.h"

namespace {

using imiself::call;
using portalnames::plain;
using imiself::Params;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Runs during static initialisation, so the environment is known before RUN_ALL_TESTS starts.
// Googletest owns the object and deletes it, so nothing here may.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new imiself::Env([] { swPortalInit(); }, "portal-cli"));

// Returns a snapshot that starts from zeros, since tests compare whole structs byte by byte. The
// check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
PortalCfg cfg() {
  PortalCfg c{};
  EXPECT_EQ(swPortalGetCfg(&c), 0);
  return c;
}
// A copy as well: a test has to call this again to see rules added or removed since.
PortalFreeRuleTable rules() {
  PortalFreeRuleTable t{};
  EXPECT_EQ(swPortalGetFreeRuleTable(&t), 0);
  return t;
}

class PortalCli : public ::testing::Test {
 protected:
  // The settings live in the process, not in the fixture, so each test drops them and starts again
  // from the factory state. The log is cleared last, so that entries made by the restart are not
  // counted as the test's own.
  void SetUp() override {
    swPortalDeinit();
    ASSERT_EQ(swPortalInit(), 0);
    log_.clear();
  }
  testutil::LogCapture log_;
};

// Every refused parameter leaves the settings and the log alone; the accepted
// neighbour of each limit is stored and logged once.
TEST_F(PortalCli, SettingCommandsCheckTheirParameters) {
  // Pairs around two limits: 31 characters fit and 32 do not for passwords and the title, 255 fit
  // and 256 do not for the URLs.
  const std::string s31(31, 'p'), s32(32, 'p'), u255(255, 'u'), u256(256, 'u');
  const struct {
    const char* name;
    Params params;
    int rc;
    uint32_t log;  // 0: none
  } cases[] = {
      {"imi_cli_portalTimeoutCustom", Params().s("custom", "00/00/00"), -1, 0},
      {"imi_cli_portalTimeoutCustom", Params().s("custom", "30/00/00"), -1, 0},
      {"imi_cli_portalTimeoutCustom", Params().s("custom", "1/02/03"), -1, 0},
      {"imi_cli_portalTimeoutCustom", Params().s("custom", "01/24/00"), -1, 0},
      {"imi_cli_portalTimeoutCustom", Params().s("custom", "00/00/60"), -1, 0},
      {"imi_cli_portalTimeoutCustom", Params().s("custom", "01-02-03"), -1, 0},
      {"imi_cli_portalTimeoutCustom", Params().s("custom", "01/02/03 "), -1, 0},
      {"imi_cli_portalTimeoutCustom", Params(), -1, 0},
      {"imi_cli_portalTimeoutCustom", Params().s("custom", "01/02/03"), 0, 0x6061000b},
      {"imi_cli_portalTimeoutPre", Params().i("premode", 5), -1, 0},
      {"imi_cli_portalTimeoutPre", Params().i("premode", 0), -1, 0},
      {"imi_cli_portalTimeoutPre", Params().i("premode", 4), 0, 0x6061000b},
      {"imi_cli_portalAuthTypeLocalAccount", Params().s("password", s32), -1, 0},
      {"imi_cli_portalAuthTypeLocalAccount", Params(), -1, 0},
      {"imi_cli_portalAuthTypeLocalAccount", Params().s("password", s31), 0, 0x5061000a},
      {"imi_cli_portalAuthTypeRadius", Params().s("ip", "10.0.0.256").i("port", 1812).s("password", "k"), -1, 0},
      {"imi_cli_portalAuthTypeRadius", Params().s("ip", "10.0.0.1").i("port", 65536).s("password", "k"), -1, 0},
      {"imi_cli_portalAuthTypeRadius", Params().s("ip", "10.0.0.1").i("port", 1812).s("password", s32), -1, 0},
      {"imi_cli_portalAuthTypeRadius",
       Params().s("ip", "10.0.0.1").i("port", 1812).s("password", "k").s("externAddr", u256), -1, 0},
      {"imi_cli_portalAuthTypeRadius", Params().s("ip", "10.0.0.1").i("port", 1812).s("password", "k"), 0,
       0x5061000a},
      {"imi_cli_portalRedirUrl", Params().s("url", u256), -1, 0},
      {"imi_cli_portalRedirUrl", Params().s("url", u255), 0, 0x6061000e},
      {"imi_cli_portalLocalWebTitle", Params().s("title", s32), -1, 0},
      {"imi_cli_portalLocalWebTitle", Params().s("title", s31), 0, 0x6060000c},
      {"imi_cli_portalLocalWebAcceptUserTerm", Params().i("acceptUseTerm", 2), -1, 0},
      {"imi_cli_portalLocalWebAcceptUserTerm", Params().i("acceptUseTerm", 1), 0, 0x6061000f},
      {"imi_cli_portalAuthTypeController", Params(), -1, 0},
      {"imi_cli_portalAuthTypeController", Params().i("type", 4), 0, 0x5061000a},
  };
  // The cases run in order on one state without a reset between them, so accepted values pile up
  // and the checks after the loop depend on the order of the table.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " case " + std::to_string(&c - cases));
    // Taken anew for each case, because earlier accepted cases have already changed the settings.
    const PortalCfg before = cfg();
    log_.clear();
    EXPECT_EQ(call(c.name, c.params).first, c.rc);
    // ElementsAre with one id demands exactly one entry, so a command that logs twice fails as
    // well.
    if (c.log)
      EXPECT_THAT(log_.ids(), ElementsAre(c.log));
    else
      EXPECT_TRUE(log_.ids().empty());
    const PortalCfg after = cfg();
    if (c.rc != 0) {
      EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
  }
  // What is left is the last accepted value of each setting. The predefined time (premode 4) came
  // after the custom 01/02/03, so the type is 7 days; controller type 4 came after local account
  // and RADIUS, so authType is 4.
  const PortalCfg c = cfg();
  EXPECT_EQ(c.timeoutType, PORTAL_TIMEOUT_7D);
  EXPECT_EQ(std::string(c.redirectUrl), u255);
  EXPECT_EQ(std::string(c.title), s31);
  EXPECT_EQ(c.authType, 4u);
}

TEST_F(PortalCli, CustomTimeoutAndTermAtTheirLimits) {
  ASSERT_EQ(call("imi_cli_portalTimeoutCustom", Params().s("custom", "01/02/03")).first, 0);
  PortalCfg c = cfg();
  EXPECT_EQ(c.timeoutType, PORTAL_TIMEOUT_CUSTOM);
  EXPECT_EQ(c.timeoutDays, 1);
  EXPECT_EQ(c.timeoutHours, 2);
  EXPECT_EQ(c.timeoutMinutes, 3);
  // The order matters: 1023 characters are stored first, then 1024 are refused. The length read
  // back afterwards is still 1023, which shows that the refused text neither replaced nor
  // shortened the stored one.
  for (size_t len : {1023u, 1024u}) {
    Params p;
    imi_param_set_jumbo_str(&p.p, "term", std::string(len, 't').c_str());
    EXPECT_EQ(call("imi_cli_portalLocalWebTerm", p).first, len == 1023 ? 0 : -1) << len;
  }
  EXPECT_EQ(std::strlen(cfg().useTerm), 1023u);
}

TEST_F(PortalCli, FreeRulesAddUpdateAndDelete) {
  // A new rule without a status is disabled; an update without one keeps it.
  ASSERT_EQ(call("imi_cli_portalFreeRuleSetAdd", Params().s("name", "dns").s("dIpRange", "10.1.2.3").i("dMask", 32))
                .first,
            0);
  EXPECT_THAT(log_.ids(), ElementsAre(0x60610010u));
  PortalFreeRule r{};
  ASSERT_EQ(swPortalGetFreeRuleByName(&r, "dns"), 0);
  EXPECT_EQ(r.status, 0u);
  ASSERT_EQ(call("imi_cli_portalFreeRuleSetAdd", Params().s("name", "dns").i("enable", 1)).first, 0);
  // An enable value of 7 is neither 1 (on) nor 2 (off). The command still succeeds and sets the
  // port, but the status stays at 1 from the update before.
  ASSERT_EQ(call("imi_cli_portalFreeRuleSetAdd", Params().s("name", "dns").i("dPort", 53).i("enable", 7)).first, 0);
  ASSERT_EQ(swPortalGetFreeRuleByName(&r, "dns"), 0);
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(r.dstPort, 53u);
  // The updates did not name a destination, so the address from the first call has to survive
  // them.
  EXPECT_STREQ(r.dstIp, "10.1.2.3");
  ASSERT_EQ(call("imi_cli_portalFreeRuleSetAdd", Params().s("name", "dns").i("enable", 2)).first, 0);
  ASSERT_EQ(swPortalGetFreeRuleByName(&r, "dns"), 0);
  EXPECT_EQ(r.status, 0u);

  // A dashed MAC is kept in the colon form; fields longer than their widths are refused, not cut.
  ASSERT_EQ(call("imi_cli_portalFreeRuleSetAdd", Params().s("name", "mac").s("sMac", "aa-bb-cc-dd-ee-ff")).first, 0);
  ASSERT_EQ(swPortalGetFreeRuleByName(&r, "mac"), 0);
  EXPECT_STREQ(r.srcMac, "aa:bb:cc:dd:ee:ff");
  log_.clear();
  // Besides values over their width, the MAC cases cover one character too many, one too few, and
  // the right length with a digit that is not hexadecimal.
  const struct {
    const char* key;
    std::string value;
  } tooLong[] = {{"name", std::string(33, 'n')},
                 {"sIpRange", std::string(19, '1')},
                 {"dIpRange", std::string(20, '1')},
                 {"sMac", "aa:bb:cc:dd:ee:ff0"},
                 {"sMac", "aa:bb:cc:dd:ee:f"},
                 {"sMac", "aa:bb:cc:dd:ee:fg"}};
  for (const auto& c : tooLong) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    EXPECT_EQ(call("imi_cli_portalFreeRuleSetAdd", Params().s("name", "x").s(c.key, c.value)).first, -1);
  }
  // Refused parameters leave no log entry, unlike the full table and the unknown name further
  // down.
  EXPECT_TRUE(log_.ids().empty());
  EXPECT_EQ(call("imi_cli_portalFreeRuleSetAdd", Params()).first, -1);
  // Only "dns" and "mac" exist; none of the refused calls left a partly filled rule "x" behind.
  EXPECT_EQ(rules().count, 2u);

  // The 17th rule is refused and logged; deleting an unknown name too.
  for (int i = 0; i < 14; ++i)
    ASSERT_EQ(call("imi_cli_portalFreeRuleSetAdd", Params().s("name", "r" + std::to_string(i))).first, 0);
  // The 14 rules just added and the two from before make 16, which fills the table.
  log_.clear();
  EXPECT_EQ(call("imi_cli_portalFreeRuleSetAdd", Params().s("name", "r17")).first, -1);
  EXPECT_EQ(call("imi_cli_portalFreeRuleDel", Params().s("name", "nobody")).first, -1);
  EXPECT_EQ(call("imi_cli_portalFreeRuleDel", Params().s("name", "dns")).first, 0);
  // The ids come in call order: the add to the full table, the delete of an unknown name, then the
  // delete that worked.
  EXPECT_THAT(log_.ids(), ElementsAre(0x2061001fu, 0x20610020u, 0x60610011u));
  EXPECT_EQ(rules().count, 15u);
}

TEST_F(PortalCli, ShowsNeverPrintTheSecrets) {
  const std::string pwd = "Local-pw-91", secret = "Radius-sec-77";
  ASSERT_EQ(call("imi_cli_portalAuthTypeLocalAccount", Params().s("password", pwd)).first, 0);
  const auto local = call("imi_cli_showPortalLocalAccount");
  // The mask has six stars for an 11-character password, so it does not give away the length.
  EXPECT_EQ(plain(local.second), "\tPassword:\t\t******\r\n");
  // While local account is the chosen type, the RADIUS show prints only that it is not enabled.
  EXPECT_EQ(plain(call("imi_cli_showPortalRadius").second), "\tExternal Radius Server Authentication not enable\r\n");
  ASSERT_EQ(call("imi_cli_portalAuthTypeRadius",
                 Params().s("ip", "10.0.0.9").i("port", 1812).s("password", secret).s("externAddr", "http://ext/p"))
                .first,
            0);
  EXPECT_EQ(plain(call("imi_cli_showPortalRadius").second),
            "\tRadius Server IP:\t10.0.0.9\r\n\tPort:\t\t\t1812\r\n\tRadius Password:\t******\r\n"
            "\tWeb Portal:\t\tExternal Web Portal\r\n\tExternal Web Portal URL:http://ext/p\r\n");
  // Giving externAddr selected the external portal, so the local web page counts as off; choosing
  // RADIUS likewise turned the local password off for the next check.
  EXPECT_EQ(plain(call("imi_cli_showPortalLocalWeb").second), "\tLocal Web Portal not enable\r\n");
  EXPECT_EQ(plain(call("imi_cli_showPortalLocalAccount").second), "\tLocal Password Authentication not enable\r\n");
  ASSERT_EQ(call("imi_cli_portalRedirUrl", Params().s("url", "http://r/")).first, 0);
  ASSERT_EQ(call("imi_cli_portalTimeoutCustom", Params().s("custom", "02/03/04")).first, 0);
  EXPECT_EQ(plain(call("imi_cli_showPortalCfg").second),
            "\tAuthentication Type:\tExternal Radius Server\r\n\tAuthentication Timeout:\tCustom 02D 03H 04M\r\n"
            "\tRedirect:\t\tEnable\r\n\tRedirect URL:\t\thttp://r/\r\n");
  EXPECT_EQ(plain(call("imi_cli_showPortalTimeout").second), "\tCustom:\t02Days 03Hour 04Minute\r\n");
  for (const char* name : {"imi_cli_showPortalCfg", "imi_cli_showPortalTimeout", "imi_cli_showPortalLocalAccount",
                           "imi_cli_showPortalRadius", "imi_cli_showPortalLocalWeb"}) {
    // Searches the output as the handler printed it, without plain(), so that text which plain()
    // might alter is covered too.
    const std::string out = call(name).second;
    EXPECT_THAT(out, Not(HasSubstr(pwd))) << name;
    EXPECT_THAT(out, Not(HasSubstr(secret))) << name;
  }
  // The log has not been cleared since SetUp, so this covers the entries of both commands that
  // were given a secret.
  for (const SyslogEntry& e : log_.entries()) {
    EXPECT_THAT(std::string(e.message), Not(HasSubstr(secret)));
    EXPECT_THAT(std::string(e.message), Not(HasSubstr(pwd)));
  }
}

TEST_F(PortalCli, FreeRuleShowsOneAllAndARange) {
  for (const char* n : {"a", "b", "c"})
    ASSERT_EQ(call("imi_cli_portalFreeRuleSetAdd", Params().s("name", n).s("sIpRange", "10.9.0.0").i("sMask", 16)).first,
              0);
  // The ids are read back from the table instead of assumed, so the expected text does not depend
  // on how they are assigned.
  const PortalFreeRuleTable t = rules();
  // Builds the expected print of one rule. Only the id and the name vary; fields that were not set
  // are printed with an empty value, the port as 0 and the status as Disable.
  const auto block = [](const PortalFreeRule& r) {
    return "\tID:\t\t\t" + std::to_string(r.id) + "\r\n\tPolicy Name:\t\t" + r.name +
           "\r\n\tSource IP Range:\t10.9.0.0/16\r\n\tDestination IP Range:\r\n\tSource MAC:\r\n"
           "\tDestination Port:\t0\r\n\tStatus:\t\t\tDisable\r\n\r\n";
  };
  const auto all = call("imi_cli_showPortalFreeRule");
  EXPECT_EQ(all.first, 0);
  EXPECT_EQ(plain(all.second), "\r\n" + block(t.rule[0]) + block(t.rule[1]) + block(t.rule[2]));
  const auto one = call("imi_cli_showPortalFreeRule", Params().i("id", static_cast<int32_t>(t.rule[1].id)));
  EXPECT_EQ(plain(one.second), "\r\n" + block(t.rule[1]));
  // No rule has id 9. The handler returns -1, but the blank line that opens the list has already
  // been printed.
  const auto none = call("imi_cli_showPortalFreeRule", Params().i("id", 9));
  EXPECT_EQ(none.first, -1);
  EXPECT_EQ(plain(none.second), "\r\n");
  // The bounds are given with the later rule first. The output still comes in table order and
  // includes both ends.
  const auto range = call("imi_cli_showPortalFreeRuleRange", Params()
                                                                  .i("idFrom", static_cast<int32_t>(t.rule[2].id))
                                                                  .i("idTo", static_cast<int32_t>(t.rule[1].id)));
  EXPECT_EQ(plain(range.second), "\r\n" + block(t.rule[1]) + block(t.rule[2]));
}

TEST_F(PortalCli, ProducerAnswersOnlyTheMainPhase) {
  for (int type : {0, 4, 5, 2, 7}) EXPECT_EQ(call("imi_portal_config_get", Params().i("config_type", type)).first, -1);
  EXPECT_EQ(call("imi_portal_config_get").first, -1);
  const auto main = call("imi_portal_config_get", Params().i("config_type", 1));
  // Success is 1 for this name, not 0 as for the setting commands, and it is 1 even when there is
  // nothing to print.
  EXPECT_EQ(main.first, 1);
  EXPECT_EQ(main.second, "");  // factory settings print nothing
}

// The producer's lines run through the shipped command words into this
// process's names restore the same settings and rules (ids aside), for texts
// with blanks, quotes, backslashes, control and non-ASCII bytes.
TEST_F(PortalCli, ProducedLinesReplayToTheSameState) {
  std::ifstream in(PORTAL_CMD_FILE);
  std::stringstream text;
  text << in.rdbuf();
  cli::CommandSet set = cli::emptyCommandSet();
  std::string error;
  ASSERT_TRUE(cli::parseDefinitions(text.str(), "portal_cli.cmd", set, error)) << error;
  std::vector<std::string> errors;
  set.finish(errors);
  // One line a print.
  const auto produce = [] {
    // Each print is followed by '|' in the captured text, and turning that into a newline gives
    // one command a line. The values used in this test must therefore hold no '|', or a command
    // would be split in two.
    std::string out = call("imi_portal_config_get", Params().i("config_type", 1)).second;
    std::replace(out.begin(), out.end(), '|', '\n');
    return out;
  };
  // Feeds the lines to a replay session whose executor calls the handlers in this same process,
  // and returns how many lines did not end as Done. It carries on after a failure, so 0 means that
  // every line was accepted.
  const auto replay = [&](const std::string& lines) {
    cli::Session s(set, cli::SessionKind::Replay, 1, [](std::string_view) {},
                   [](cli::Session&, int, const std::string& name, imi_param_t& p) {
                     // The address of this variable identifies the connection, not its value.
                     // Being static, it keeps the same address for every command.
                     static const int key = 0;
                     imi_add_conn_env(0, &key);
                     return imi_execute(&key, 0, IMI_PROC_CORE, name.c_str(), &p);
                   });
    // The produced lines are configuration commands, so the session has to be in that mode before
    // the first one runs.
    s.toConfig();
    std::istringstream ls(lines);
    int failed = 0;
    for (std::string l; std::getline(ls, l);)
      if (s.runLine(l) != cli::Session::LineResult::Done) ++failed;
    return failed;
  };
  // The literal is split before the f because a hex escape takes as many hex digits as follow:
  // "\xa9f" would be read as one escape. The two bytes c3 a9 are one UTF-8 character.
  const std::string odd = "a b\"c\\d\te\xc3\xa9" "f";
  const struct {
    const char* name;
    Params params;
  } settings[] = {
      {"imi_cli_portalAuthTypeRadius",
       Params().s("ip", "10.0.0.9").i("port", 1812).s("password", "s \"q\" \\").s("externAddr", "http://x/?a=1&b=\"2\"")},
      {"imi_cli_portalTimeoutCustom", Params().s("custom", "29/23/59")},
      {"imi_cli_portalRedirUrl", Params().s("url", "http://r/" + odd)},
  };
  for (const auto& s : settings) ASSERT_EQ(call(s.name, s.params).first, 0) << s.name;
  // 16 rules fill the table. The remainders vary which fields are set: rule 0 has both addresses,
  // a MAC and port 65535 but no enable, while rule 1 has only port 65534 and enable.
  for (int i = 0; i < 16; ++i) {
    Params p;
    // Every field at its width on the first rule, a mix on the others.
    p.s("name", i == 0 ? std::string(32, 'N') : "rule " + std::to_string(i) + odd);
    if (i % 2 == 0) p.s("sIpRange", "192.168.100.200").i("sMask", i % 33);
    // The masks run from 32 on rule 0 down to 17 on rule 15, while the source masks start at 0, so
    // both ends of the range are replayed.
    if (i % 3 == 0) p.s("dIpRange", "10.200.100.254").i("dMask", 32 - i);
    if (i % 4 == 0) p.s("sMac", "02:1A:2b:3C:4d:5E");
    if (i % 5 != 4) p.i("dPort", 65535 - i);
    if (i % 2) p.i("enable", 1);
    ASSERT_EQ(call("imi_cli_portalFreeRuleSetAdd", p).first, 0) << i;
  }
  const std::string lines = produce();
  // Guards against an empty result, which would replay without a failure and prove nothing by
  // itself.
  ASSERT_THAT(lines, HasSubstr("portal free-rule"));
  const PortalCfg before = cfg();
  PortalFreeRuleTable beforeRules = rules();

  // The settings must be gone before the replay, otherwise the comparison would find the old ones
  // still in place.
  swPortalDeinit();
  ASSERT_EQ(swPortalInit(), 0);
  EXPECT_EQ(replay(lines), 0);
  // Producing again must give the same text, so quoting and unquoting lose nothing and a second
  // save changes nothing.
  EXPECT_EQ(produce(), lines);
  const PortalCfg restored = cfg();
  EXPECT_EQ(std::memcmp(&before, &restored, sizeof before), 0);
  PortalFreeRuleTable after = rules();
  ASSERT_EQ(after.count, beforeRules.count);
  for (uint32_t i = 0; i < after.count; ++i) {
    // Ids are not part of what a replay promises to restore. They are zeroed on both sides so that
    // the rest of the rule can be compared byte by byte.
    after.rule[i].id = beforeRules.rule[i].id = 0;
    EXPECT_EQ(std::memcmp(&after.rule[i], &beforeRules.rule[i], sizeof after.rule[i]), 0) << i;
  }

  // The other auth types and the predefined times replay as well.
  const struct {
    const char* name;
    Params params;
    const char* line;
  } others[] = {
      {"imi_cli_portalAuthTypeLocalAccount", Params().s("password", "pw \"x\""),
       "portal auth-type local-account \"pw \\\"x\\\"\""},
      {"imi_cli_portalLocalWebTitle", Params().s("title", odd), "portal local-web title \"a b\\\"c\\\\d\\te\xc3\xa9" "f\""},
      {"imi_cli_portalLocalWebAcceptUserTerm", Params().i("acceptUseTerm", 1), "portal local-web acceptterm enable"},
      {"imi_cli_portalAuthTypeController", Params().i("type", 5), "portal auth-type controller 5"},
      {"imi_cli_portalTimeoutPre", Params().i("premode", 1), "portal time-out predefined 1HOUR"},
      {"imi_cli_portalTimeoutPre", Params().i("premode", 3), "portal time-out predefined 24HOURS"},
  };
  // Each round starts from what the replay before it restored, so settings build up. The title and
  // the term acceptance are thus set while local account is the auth type, and controller comes
  // only after them.
  for (const auto& o : others) {
    SCOPED_TRACE(o.line);
    ASSERT_EQ(call(o.name, o.params).first, 0);
    const std::string mine = produce();
    // The added newline ties the match to the end of the line, so "controller 5" would not pass on
    // a longer number.
    EXPECT_THAT(mine, HasSubstr(std::string(o.line) + "\n"));
    swPortalDeinit();
    ASSERT_EQ(swPortalInit(), 0);
    // The replayed text holds the whole state, including the 16 rules from above, not just the
    // setting of this round.
    EXPECT_EQ(replay(mine), 0);
    EXPECT_EQ(produce(), mine);
  }
}

}  // namespace
