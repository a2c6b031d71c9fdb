// The log daemon's CLI names, called through IMI as the CLI server calls
// them: refusals with their exact texts, accepted edges, the fixed records of
// the "no" forms, the show tables byte for byte, help and debug switches.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mzsyslogd/syslog.h"
#include "platform/rt/pal.h"
#include "tests/syslog_cli/harness.h"

namespace {

using sltest::call;
using sltest::Param;
using sltest::producerLines;
using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

// Settings away from factory in every field a handler changes, so that a
// refusal that stores anything shows.
void setBaseline() {
  // The values are status, module and level. Factory levels are 5 for console and monitor and 6
  // for the buffer, so 3, 2 and 4 show whether a level was put back.
  const SyslogChannelCfg console{1, 255, 3}, monitor{0, 255, 2}, buffer{1, 255, 4};
  const SyslogFlashCfg flash{1, 255, 5, 12};
  // The settings calls report success in the low byte, hence the mask. A failed ASSERT leaves just
  // this function; the test that called it runs on.
  ASSERT_EQ(syslogConsoleCfgSet(&console) & 0xff, 0u);
  ASSERT_EQ(syslogMonitorCfgSet(&monitor) & 0xff, 0u);
  ASSERT_EQ(syslogBufferCfgSet(&buffer) & 0xff, 0u);
  ASSERT_EQ(syslogFlashCfgSet(&flash) & 0xff, 0u);
  SyslogServerCfg s{};
  // Reading the record first keeps the fields not assigned below, such as the module.
  ASSERT_EQ(syslogServerCfgGet(1, &s) & 0xff, 0u);
  s.enabled = 1;
  std::strcpy(s.address, "10.0.0.1");
  s.level = 3;
  // Differs from the factory port 514, so a handler that resets the port is noticed.
  s.port = 1514;
  ASSERT_EQ(syslogServerCfgSet(1, &s) & 0xff, 0u);
  SyslogMailCfg m{};
  ASSERT_EQ(syslogMailCfgGet(&m) & 0xff, 0u);
  m.enable = 1;
  m.auth = 1;
  std::strcpy(m.smtpServer, "10.0.0.25");
  std::strcpy(m.user, "u");
  std::strcpy(m.password, "pw");
  m.interval = 0;
  m.hour = 8;
  m.minute = 30;
  ASSERT_EQ(syslogMailCfgSet(&m) & 0xff, 0u);
  ASSERT_EQ(syslogDebugSet(1, 1) & 0xff, 0u);
}

// Starts and ends on a fresh store: the handlers work on settings shared by the whole program, and
// several tests expect factory values at their start.
class Handlers : public ::testing::Test {
 protected:
  void SetUp() override { sltest::freshStore(); }
  void TearDown() override { sltest::freshStore(); }
};

// The texts are compared byte for byte, with the leading space and the CR LF. This one also
// answers a parameter that is absent or of the wrong type, such as a level given as the text "3".
constexpr const char* kInvalidParam = " Invalid parameter\r\n";
// The flash handlers print this for a bad status and for a bad period, where the buffer, console
// and monitor switches print kInvalidParam.
constexpr const char* kInvalidStatus = " Invalid status.\r\n";
constexpr const char* kLevel = " Severity level is out of range(0-7).\r\n";
constexpr const char* kServerLevel = " Sevetiry level if out of range(0-7).\r\n";
constexpr const char* kIndex = " Syslog server index is out of range(1-4).\r\n";
constexpr const char* kNoAddr = " IP address parameter is NULL.\r\n";
constexpr const char* kBadAddr = "% Error 0x00000021\r\n";

// The cases run on one baseline with no reset in between. As a refusal must change nothing, one
// snapshot serves them all, and a case that does store something makes the later ones fail too.
TEST_F(Handlers, RefusalsPrintTheirTextAndChangeNothing) {
  const struct {
    const char* name;
    // Server rows that are wrong in several ways fix the order of its checks: id 0, an empty
    // address and level 9 give kNoAddr; id 5, a good address and level 9 give kIndex; address
    // 1.2.3 with level 8 gives kServerLevel, so the form of the address is looked at after the
    // level. The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not
    // fit an int.
    std::vector<Param> params;
    const char* text;
  } cases[] = {
      {"imi_cli_logBuffer", {{"status", 2}}, kInvalidParam},
      {"imi_cli_logBuffer", {{"status", -1}}, kInvalidParam},
      {"imi_cli_logBuffer", {}, kInvalidParam},
      {"imi_cli_logBufferLevel", {{"level", 8}}, kLevel},
      {"imi_cli_logBufferLevel", {{"level", -1}}, kLevel},
      {"imi_cli_logBufferLevel", {{"level", "3"}}, kInvalidParam},
      {"imi_cli_logConsol", {{"status", 2}}, kInvalidParam},
      {"imi_cli_logConsolLevel", {{"level", 8}}, kLevel},
      {"imi_cli_logConsolLevel", {}, kInvalidParam},
      {"imi_cli_logMonitor", {{"status", 2}}, kInvalidParam},
      {"imi_cli_logMonitorLevel", {{"level", -2147483647 - 1}}, kLevel},
      {"imi_cli_logFlash", {{"status", 2}}, kInvalidStatus},
      {"imi_cli_logFlash", {{"status", -1}}, kInvalidStatus},
      {"imi_cli_logFlashLevel", {{"level", 8}}, kLevel},
      {"imi_cli_logFlashSyncPeriodic", {{"periodic", 49}}, kInvalidStatus},
      {"imi_cli_logFlashSyncPeriodic", {{"periodic", -1}}, kInvalidStatus},
      {"imi_cli_logFlashSyncPeriodic", {}, kInvalidParam},
      // The server's checks, in their order.
      {"imi_cli_logServer", {{"id", 1}, {"ipAddr", ""}, {"level", 3}}, kNoAddr},
      {"imi_cli_logServer", {{"id", 1}, {"level", 3}}, kNoAddr},
      {"imi_cli_logServer", {{"id", 0}, {"ipAddr", ""}, {"level", 9}}, kNoAddr},
      {"imi_cli_logServer", {{"id", 0}, {"ipAddr", "10.0.0.5"}, {"level", 3}}, kIndex},
      {"imi_cli_logServer", {{"id", 5}, {"ipAddr", "10.0.0.5"}, {"level", 9}}, kIndex},
      {"imi_cli_logServer", {{"ipAddr", "10.0.0.5"}, {"level", 3}}, kInvalidParam},
      {"imi_cli_logServer", {{"id", 2}, {"ipAddr", "10.0.0.5"}, {"level", 8}}, kServerLevel},
      {"imi_cli_logServer", {{"id", 2}, {"ipAddr", "1.2.3"}, {"level", 8}}, kServerLevel},
      {"imi_cli_logServer", {{"id", 2}, {"ipAddr", "1.2.3"}, {"level", 4}}, kBadAddr},
      {"imi_cli_logServer", {{"id", 2}, {"ipAddr", "10.0.0.1.5"}, {"level", 4}}, kBadAddr},
      {"imi_cli_logServer", {{"id", 2}, {"ipAddr", "010.000.000.0005"}, {"level", 4}}, kBadAddr},
      {"imi_cli_logServer", {{"id", 2}, {"ipAddr", "abc.def.ghi.jkl"}, {"level", 4}}, kBadAddr},
      {"imi_cli_logServer", {{"id", 2}, {"ipAddr", "10.0.0.5 x"}, {"level", 4}}, kBadAddr},
      {"imi_cli_logServer", {{"id", 2}, {"ipAddr", "10.0.0.5"}, {"level", 4}, {"port", 0}},
       " Port is out of range(1-65535).\r\n"},
      {"imi_cli_logServer", {{"id", 2}, {"ipAddr", "10.0.0.5"}, {"level", 4}, {"port", 65536}},
       " Port is out of range(1-65535).\r\n"},
      // The store's own check: a broadcast address.
      {"imi_cli_logServer", {{"id", 2}, {"ipAddr", "10.0.0.255"}, {"level", 4}}, "% Error 0xA1501622\r\n"},
      {"imi_cli_noLogServer", {{"id", 0}}, kIndex},
      {"imi_cli_noLogServer", {{"id", 5}}, kIndex},
      {"imi_cli_noLogServer", {}, kInvalidParam},
      {"imi_cli_autoMail", {{"status", 2}}, kInvalidParam},
      {"imi_cli_enableAuth", {{"status", -1}}, kInvalidParam},
      {"imi_cli_timeInterval", {{"time", 25}}, " interval time is out of range(0-24).\r\n"},
      {"imi_cli_timeInterval", {{"time", -1}}, " interval time is out of range(0-24).\r\n"},
      {"imi_cli_hourPeriod", {{"hour", 25}}, " interval hours is out of range(0-24).\r\n"},
      {"imi_cli_minutePeriod", {{"minute", 61}}, " interval minute is out of range(0-60).\r\n"},
      {"imi_cli_minutePeriod", {{"minute", -1}}, " interval minute is out of range(0-60).\r\n"},
      {"imi_cli_SMTPServer", {}, kInvalidParam},
      {"imi_cli_fromAddress", {{"from", "a@b"}}, kInvalidParam},
      {"imi_cli_toAddress", {}, kInvalidParam},
      {"imi_cli_userName", {}, kInvalidParam},
      {"imi_cli_password", {}, kInvalidParam},
      {"imi_cli_syslog_debuginfo_set", {{"debugType", 2}, {"status", 0}}, "% Error 0xA1501E01\r\n"},
      {"imi_cli_syslog_debuginfo_set", {{"debugType", 1}, {"status", 2}}, "% Error 0xA1501E01\r\n"},
      {"imi_cli_syslog_debuginfo_set", {{"status", 0}}, kInvalidParam},
      {"imi_cli_syslog_setDebuginfoAll", {{"status", 2}}, "% Error 0xA1501E01\r\n"},
      {"imi_cli_syslog_setDebuginfoAll", {}, kInvalidParam},
      {"imi_cli_logClear", {}, kInvalidParam},
  };
  // Has to come before the two snapshots; on factory settings a handler that resets a field to
  // factory would go unnoticed.
  setBaseline();
  const Lines lines = producerLines();
  const sltest::Settings before = sltest::settings();
  for (const auto& c : cases) {
    imi_param_t p = sltest::paramsOf(c.params);
    const auto r = call(c.name, &p);
    EXPECT_EQ(r.rc, -1) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(sltest::settings().text(), before.text()) << c.name;
    EXPECT_EQ(producerLines(), lines) << c.name;
  }
}

TEST_F(Handlers, AcceptedEdges) {
  const struct {
    const char* name;
    std::vector<Param> params;
    // The producer leaves out factory values, so period 0, removing a server that is already off
    // and a debug switch give no line. The disabled buffer is an exception: status 0 keeps the
    // factory level 6 and still writes it, since "no logging buffer" alone would replay to level
    // 7. noLogFlash gives a level line because its 2 differs from the factory 3.
    Lines want;  // producer lines afterwards, from factory
  } cases[] = {
      {"imi_cli_logFlashSyncPeriodic", {{"periodic", 48}}, {"logging file_flash_periodic 48"}},
      {"imi_cli_logFlashSyncPeriodic", {{"periodic", 1}}, {"logging file_flash_periodic 1"}},
      {"imi_cli_logFlashSyncPeriodic", {{"periodic", 0}}, {}},
      {"imi_cli_logFlashSyncImmediate", {}, {}},
      {"imi_cli_logFlash", {{"status", 1}}, {"logging file_flash"}},
      {"imi_cli_logFlashLevel", {{"level", 7}}, {"logging file_flash_level 7"}},
      {"imi_cli_noLogFlash", {}, {"logging file_flash_level 2"}},
      {"imi_cli_logBuffer", {{"status", 0}}, {"no logging buffer", "logging buffer_level 6"}},
      {"imi_cli_noLogBuffer", {}, {"no logging buffer", "logging buffer_level 7"}},
      {"imi_cli_logBufferLevel", {{"level", 0}}, {"logging buffer_level 0"}},
      {"imi_cli_logConsol", {{"status", 1}}, {"logging consol"}},
      {"imi_cli_logConsolLevel", {{"level", 7}}, {"logging consol_level 7"}},
      {"imi_cli_noLogConsol", {}, {"logging consol_level 7"}},
      {"imi_cli_logMonitor", {{"status", 1}}, {"logging monitor"}},
      {"imi_cli_logMonitorLevel", {{"level", 0}}, {"logging monitor_level 0"}},
      {"imi_cli_noLogMonitor", {}, {"logging monitor_level 7"}},
      {"imi_cli_logServer", {{"id", 4}, {"ipAddr", "192.168.0.100"}, {"level", 7}},
       {"logging host_index 4 192.168.0.100 7"}},
      {"imi_cli_logServer", {{"id", 1}, {"ipAddr", "10.0.0.5"}, {"level", 0}, {"port", 65535}},
       {"logging host_index 1 10.0.0.5 0 port 65535"}},
      {"imi_cli_autoMail", {{"status", 1}}, {"logging auto_mail"}},
      {"imi_cli_noLogServer", {{"id", 3}}, {}},
      {"imi_cli_syslog_debuginfo_set", {{"debugType", 0}, {"status", 1}}, {}},
  };
  for (const auto& c : cases) {
    // Reset for each case, unlike in the refusals: these calls do change settings, and their lines
    // would pile up.
    sltest::freshStore();
    imi_param_t p = sltest::paramsOf(c.params);
    const auto r = call(c.name, &p);
    EXPECT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(r.text, "") << c.name;
    EXPECT_EQ(producerLines(), c.want) << c.name;
  }
}

// Starts from the baseline so that the fixed records have real values to overwrite: flash goes
// from {1, 255, 5, 12} to {0, 255, 2, 0}, and server 1 loses its address, port 1514 and level 3.
TEST_F(Handlers, NoFormsStoreTheirFixedRecords) {
  setBaseline();
  for (const char* name : {"imi_cli_noLogBuffer", "imi_cli_noLogConsol", "imi_cli_noLogMonitor", "imi_cli_noLogFlash"})
    ASSERT_EQ(call(name).rc, 0) << name;
  ASSERT_EQ(call("imi_cli_noLogServer", {{"id", 1}}).rc, 0);
  SyslogGlobalCfg g{};
  ASSERT_EQ(syslogGlobalCfgRead(&g), 0);
  EXPECT_EQ(std::vector<int>({g.buffer, g.bufferModule, g.bufferLevel}), std::vector<int>({0, 255, 7}));
  EXPECT_EQ(std::vector<int>({g.console, g.consoleModule, g.consoleLevel}), std::vector<int>({0, 255, 7}));
  EXPECT_EQ(std::vector<int>({g.monitor, g.monitorModule, g.monitorLevel}), std::vector<int>({0, 255, 7}));
  // Flash falls to level 2, not to 7 like the three channels above, and its period goes back to 0.
  EXPECT_EQ(std::vector<int>({g.flash, g.flashModule, g.flashLevel, g.flashPeriod}),
            std::vector<int>({0, 255, 2, 0}));
  SyslogServerCfg s{};
  ASSERT_EQ(syslogServerCfgGet(1, &s) & 0xff, 0u);
  EXPECT_EQ(s.enabled, 0);
  EXPECT_STREQ(s.address, "0.0.0.0");
  // The port is reset along with the address, so a later logServer call without a port gets 514
  // and not the old 1514.
  EXPECT_EQ(s.port, 514);
  EXPECT_EQ(s.module, 255);
  EXPECT_EQ(s.level, 6);
}

// Three calls on server 2 follow the port: with none given it is the factory 514, then 5514 is
// stored, and the last call changes address and level but not the port.
TEST_F(Handlers, LogServerKeepsPortAndModule) {
  auto server = [](int id) {
    SyslogServerCfg s{};
    // An ASSERT here would not compile, as it returns without a value and the lambda returns the
    // record.
    EXPECT_EQ(syslogServerCfgGet(id, &s) & 0xff, 0u);
    return s;
  };
  ASSERT_EQ(call("imi_cli_logServer", {{"id", 2}, {"ipAddr", "10.0.0.5"}, {"level", 4}}).rc, 0);
  SyslogServerCfg s = server(2);
  EXPECT_EQ(s.enabled, 1);
  EXPECT_STREQ(s.address, "10.0.0.5");
  EXPECT_EQ(s.port, 514);
  EXPECT_EQ(s.module, 255);
  EXPECT_EQ(s.level, 4);
  ASSERT_EQ(call("imi_cli_logServer", {{"id", 2}, {"ipAddr", "10.0.0.6"}, {"level", 4}, {"port", 5514}}).rc, 0);
  EXPECT_EQ(server(2).port, 5514);
  // Without a port the stored one stays.
  ASSERT_EQ(call("imi_cli_logServer", {{"id", 2}, {"ipAddr", "10.0.0.7"}, {"level", 1}}).rc, 0);
  s = server(2);
  EXPECT_EQ(s.port, 5514);
  EXPECT_STREQ(s.address, "10.0.0.7");
  EXPECT_EQ(s.level, 1);
  // A neighbouring server must stay off, which catches an index that is off by one.
  EXPECT_EQ(server(1).enabled, 0);
}

TEST_F(Handlers, BadAddressIsRefusedBeforeAnyStoreAccess) {
  // Cleared first, so that a code left by an earlier call is not taken for one from this call.
  shr_err_fun_id[SYSLOG_ERR_SLOT] = 0;
  const auto r = call("imi_cli_logServer", {{"id", 2}, {"ipAddr", "1.2.3"}, {"level", 4}});
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.text, kBadAddr);
  EXPECT_EQ(shr_err_fun_id[SYSLOG_ERR_SLOT], 0u);
  // The refusal leaves no log record either; the printed text is its one trace.
  EXPECT_TRUE(sltest::records().empty());
}

// The ten handlers change fields of one mail record. They are read back after the last call, so a
// handler that overwrites a field set by an earlier one is caught as well.
TEST_F(Handlers, MailSettings) {
  const std::string long100(100, 's'), long40(40, 'u');
  const struct {
    const char* name;
    Param param;
  } sets[] = {
      {"imi_cli_autoMail", {"status", 1}},          {"imi_cli_enableAuth", {"status", 1}},
      {"imi_cli_SMTPServer", {"smtpAddr", long100}}, {"imi_cli_fromAddress", {"fromAddr", "log box@ap"}},
      {"imi_cli_toAddress", {"toAddr", "\"admin\""}}, {"imi_cli_userName", {"name", long40}},
      {"imi_cli_password", {"password", long40}},    {"imi_cli_timeInterval", {"time", 0}},
      {"imi_cli_hourPeriod", {"hour", 24}},          {"imi_cli_minutePeriod", {"minute", 60}},
  };
  for (const auto& s : sets) {
    const auto r = call(s.name, {s.param});
    EXPECT_EQ(r.rc, 0) << s.name;
    EXPECT_EQ(r.text, "") << s.name;
  }
  SyslogMailCfg m{};
  ASSERT_EQ(syslogMailCfgGet(&m) & 0xff, 0u);
  EXPECT_EQ(m.enable, 1);
  EXPECT_EQ(m.auth, 1);
  // A long text is cut, not refused: 63 of the 100 characters stay here, and 31 of the 40 in user
  // and password below, though the calls returned 0 and printed nothing.
  EXPECT_EQ(m.smtpServer, std::string(63, 's'));
  EXPECT_STREQ(m.sender, "log box@ap");
  EXPECT_STREQ(m.recipient, "\"admin\"");
  EXPECT_EQ(m.user, std::string(31, 'u'));
  EXPECT_EQ(m.password, std::string(31, 'u'));
  EXPECT_EQ(m.interval, 0);
  EXPECT_EQ(m.hour, 24);
  EXPECT_EQ(m.minute, 60);
  // Nothing of the password reaches a log record.
  for (const auto& e : sltest::records()) {
    // strnlen bounds the read in case the text fills its array without a terminator. Searching for
    // four letters instead of 31 also finds a shortened password. The user name is made of the
    // same letter, so it must not appear either.
    EXPECT_EQ(std::string(e.message, strnlen(e.message, sizeof e.message)).find("uuuu"), std::string::npos);
    EXPECT_EQ(std::string(e.second, strnlen(e.second, sizeof e.second)).find("uuuu"), std::string::npos);
  }
}

// Switching type 1 on must leave type 0 off; the All form then has to reach type 0, and with
// status 0 it clears both.
TEST_F(Handlers, DebugSwitches) {
  ASSERT_EQ(call("imi_cli_syslog_debuginfo_set", {{"debugType", 1}, {"status", 1}}).rc, 0);
  EXPECT_EQ(syslogDebugGet(1), 1u);
  EXPECT_EQ(syslogDebugGet(0), 0u);
  ASSERT_EQ(call("imi_cli_syslog_setDebuginfoAll", {{"status", 1}}).rc, 0);
  EXPECT_EQ(syslogDebugGet(0), 1u);
  ASSERT_EQ(call("imi_cli_syslog_setDebuginfoAll", {{"status", 0}}).rc, 0);
  EXPECT_EQ(syslogDebugGet(0), 0u);
  EXPECT_EQ(syslogDebugGet(1), 0u);
}

// The handlers are called directly, without a CLI session or parameters, so this is the daemon's
// part of the help alone. Its text for clearing has no "all" line, though '?' after "clear
// logging" in a session lists one.
TEST_F(Handlers, HelpTexts) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"imi_cli_helpLogHostIpAddr", "  A.B.C.D                IP address of log server\r\n"},
      {"imi_cli_helpShowLogLevel", "  0-7                    Display log information of specified severity level\r\n"},
      {"imi_cli_helpClearLogLocation",
       "  buffer                 Clear log in buffer\r\n  flash                  Clear log in flash\r\n"},
      {"imi_cli_helpSyslogFlashSyncPeriodic",
       "  <1-48>                 Periodic of writing log to flash(1 hour-48 hours)\r\n"},
  };
  for (const auto& c : cases) {
    const auto r = call(c.name);
    EXPECT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
}

// ElementsAre looks at the separate prints, so their number and order count, including the empty
// ones at both ends. The table is taken on factory settings and again on the baseline.
TEST_F(Handlers, ShowConfigTable) {
  EXPECT_THAT(call("imi_cli_showLogConfig").prints,
              ElementsAre("", " Channel        Level       Status       Sync-Periodic\r\n",
                          " -------        -----       ------       -------------\r\n",
                          " Buffer         6           enable       Immediately\r\n",
                          " Flash          3           disable      Immediately\r\n",
                          " Consol         5           disable      Immediately\r\n",
                          " Monitor        5           disable      Immediately\r\n", ""));
  setBaseline();
  // The flash row turns a period of 12 into "12  hour(s)" and a period of 0 into "Immediately";
  // the other rows show "Immediately" in both tables.
  EXPECT_THAT(call("imi_cli_showLogConfig").prints,
              ElementsAre("", " Channel        Level       Status       Sync-Periodic\r\n",
                          " -------        -----       ------       -------------\r\n",
                          " Buffer         4           enable       Immediately\r\n",
                          " Flash          5           enable       12  hour(s)\r\n",
                          " Consol         3           enable       Immediately\r\n",
                          " Monitor        2           disable      Immediately\r\n", ""));
}

TEST_F(Handlers, ShowServerTable) {
  const char* head = " Index   Host-IP           Severity  Status\r\n";
  const char* dashes = " -----   -------           --------  ------\r\n";
  EXPECT_THAT(call("imi_cli_showLogServ").prints,
              ElementsAre("", head, dashes, " 1       0.0.0.0           6         disable\r\n",
                          " 2       0.0.0.0           6         disable\r\n",
                          " 3       0.0.0.0           6         disable\r\n",
                          " 4       0.0.0.0           6         disable\r\n", ""));
  setBaseline();
  // This address has 15 characters, the longest a dotted IPv4 text can be, and must still leave
  // the severity column in line.
  ASSERT_EQ(call("imi_cli_logServer", {{"id", 4}, {"ipAddr", "223.255.255.254"}, {"level", 0}}).rc, 0);
  EXPECT_THAT(call("imi_cli_showLogServ").prints,
              ElementsAre("", head, dashes, " 1       10.0.0.1          3         enable\r\n",
                          " 2       0.0.0.0           6         disable\r\n",
                          " 3       0.0.0.0           6         disable\r\n",
                          " 4       223.255.255.254   0         enable\r\n", ""));
  // Without servers the table ends at the first failed read.
  sltest::freshStoreWithServers(false);
  const auto r = call("imi_cli_showLogServ");
  EXPECT_EQ(r.rc, -1);
  // The header is printed before the first read fails, so the output has no rows and no closing
  // empty print, just the error code after the dashes.
  EXPECT_THAT(r.prints, ElementsAre("", head, dashes, "% Error 0xA1501501\r\n"));
}

// A fixed time makes the formatted line the same on each run. The first hex digit of the id is the
// severity: 0x3a000103 gives 3 and 0x6a020009 gives 6, which is what the show levels are compared
// with.
SyslogEntry entry(LogId id, const char* text) {
  SyslogEntry e{};
  e.kind = SYSLOG_KIND_RECORD;
  e.logId = id;
  std::snprintf(e.time, sizeof e.time, "2014-01-01 00:00:00");
  std::snprintf(e.message, sizeof e.message, "%s", text);
  return e;
}
// Expected lines come from the daemon's own formatter, so the tests below check which records are
// shown and in what order, not the layout of a line.
std::string lineOf(const SyslogEntry& e) {
  char line[SYSLOG_LINE_LEN];
  EXPECT_EQ(syslogFormatLine(&e, line), 0);
  return line;
}
// Severities 3, 6 and 7 of the log daemon's own module.
const SyslogEntry kError = entry(0x3a000103, "error"), kInfo = entry(0x6a020009, "info"),
                  kDebug = entry(0x7a001fff, "debug");

// The two logs take different forms of a record: the ring gets the entry itself, the flash log
// gets the formatted line in a slot of fixed size, zeroed beforehand so that the bytes after the
// text are defined.
void addToBoth(const SyslogEntry& e) {
  syslogBufAdd(&e);
  char slot[SYSLOG_FLASH_SLOT] = {};
  syslogFormatLine(&e, slot);
  syslogFlashAdd(slot, 1);
}

int flashCount() {
  int count = 0;
  char* lines = flashLogFileGet(nullptr, &count);
  // The lines come in a block that the caller has to free, even though just the count is wanted
  // here.
  pal_free(lines, "syslog");
  return count;
}

TEST_F(Handlers, ShowBufferPassesTheBufferLevel) {
  EXPECT_THAT(call("imi_cli_showLogBuffer").prints, ElementsAre("\r\nTotal read-out entry number is 0.\r\n"));
  for (const auto* e : {&kError, &kDebug, &kInfo}) syslogBufAdd(e);
  // The factory buffer level is 6 and includes severity 6 itself: 3 and 6 are printed, 7 is not.
  // The total counts the printed records, 2 of the 3 that were added, and they keep the order in
  // which they went in.
  EXPECT_THAT(call("imi_cli_showLogBuffer").prints,
              ElementsAre(lineOf(kError), "", lineOf(kInfo), "", "\r\nTotal read-out entry number is 2.\r\n"));
  ASSERT_EQ(call("imi_cli_logBufferLevel", {{"level", 3}}).rc, 0);
  // At level 3 the info record drops out although nothing was cleared, so the level is applied
  // when the log is shown.
  EXPECT_THAT(call("imi_cli_showLogBuffer").prints,
              ElementsAre(lineOf(kError), "", "\r\nTotal read-out entry number is 1.\r\n"));
}

TEST_F(Handlers, ShowFlashPassesTheFlashLevel) {
  EXPECT_THAT(call("imi_cli_showLogFlash").prints, ElementsAre("There is no log in flash.\r\n", ""));
  for (const auto* e : {&kError, &kInfo}) addToBoth(*e);
  // The factory flash level is 3, so the info record is in the log but is not shown; flashCount
  // gives 2 for the same pair in the next test. No empty print follows a record here, unlike in
  // the buffer's output.
  EXPECT_THAT(call("imi_cli_showLogFlash").prints,
              ElementsAre(lineOf(kError), "Total read-out entry number is 1.\r\n", ""));
}

TEST_F(Handlers, ClearEmptiesTheChosenLogs) {
  const struct {
    int32_t chunnel;
    // 0 empties the ring, 1 the flash log and 2 both. 7 and -1 empty both as well, so an unknown
    // value is not refused, while a missing chunnel is.
    int ring, flash;  // records left
  } cases[] = {{0, 0, 2}, {1, 2, 0}, {2, 0, 0}, {7, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    sltest::freshStore();
    for (const auto* e : {&kError, &kInfo}) addToBoth(*e);
    // Stops the test if the records did not arrive, as a count of 0 after the clear would then
    // prove nothing.
    ASSERT_EQ(syslogBufCount(), 2);
    ASSERT_EQ(flashCount(), 2);
    const auto r = call("imi_cli_logClear", {{"chunnel", c.chunnel}});
    EXPECT_EQ(r.rc, 0) << c.chunnel;
    EXPECT_EQ(r.text, "") << c.chunnel;
    EXPECT_EQ(syslogBufCount(), c.ring) << c.chunnel;
    EXPECT_EQ(flashCount(), c.flash) << c.chunnel;
  }
}

TEST_F(Handlers, EveryNameIsRegisteredInGroupOne) {
  const char* names[] = {
      "imi_cli_syslog_config_get", "imi_cli_logClear", "imi_cli_logBuffer", "imi_cli_logBufferLevel",
      "imi_cli_noLogBuffer", "imi_cli_logFlash", "imi_cli_noLogFlash", "imi_cli_logFlashLevel",
      "imi_cli_logFlashSyncPeriodic", "imi_cli_logFlashSyncImmediate", "imi_cli_logServer", "imi_cli_noLogServer",
      "imi_cli_logConsolLevel", "imi_cli_logConsol", "imi_cli_noLogConsol", "imi_cli_logMonitor",
      "imi_cli_logMonitorLevel", "imi_cli_noLogMonitor", "imi_cli_showLogBuffer", "imi_cli_showLogFlash",
      "imi_cli_showLogConfig", "imi_cli_showLogServ", "imi_cli_helpLogHostIpAddr", "imi_cli_helpShowLogLevel",
      "imi_cli_helpClearLogLocation", "imi_cli_helpSyslogFlashSyncPeriodic", "imi_cli_syslog_debuginfo_set",
      "imi_cli_syslog_setDebuginfoAll", "imi_cli_autoMail", "imi_cli_SMTPServer", "imi_cli_fromAddress",
      "imi_cli_toAddress", "imi_cli_enableAuth", "imi_cli_userName", "imi_cli_password", "imi_cli_timeInterval",
      "imi_cli_hourPeriod", "imi_cli_minutePeriod"};
  // Adding a name to the list or dropping one needs this number changed too, or the test does not
  // compile.
  static_assert(std::size(names) == 38);
  // Has to come before the lookups, because this test calls no handler through the harness first.
  sltest::serveLogDaemon();
  for (const char* n : names) EXPECT_EQ(imi_function_group(n), 1) << n;
}

}  // namespace
