// The log settings store: factory values, the configuration calls' results,
// checks and change messages, and the running-configuration lines.
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mzsyslogd/syslog.h"
#include "platform/rt/profile.h"
#include "tests/syslog_cli/harness.h"

namespace {

using sltest::producerLines;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

// Results written out by hand: 0x21500000 / 0xa1500000, function id, error.
constexpr uint32_t okCode(uint32_t fn) { return 0x21500000u | (fn << 8); }
// The function id sits above the low byte and the error in it: failCode(22, 0x22) is 0xa1500000 |
// 0x1600 | 0x22 = 0xa1501622. okCode(22) is 0x21501600.
constexpr uint32_t failCode(uint32_t fn, uint32_t err) { return 0xa1500000u | (fn << 8) | err; }

// The default port and level and the fixed module 255 are the factory values, so a case that names
// only an address differs from the factory record in nothing else but its enabled flag.
SyslogServerCfg server(uint8_t enabled, const char* addr, int32_t port = 514, uint8_t level = 6) {
  SyslogServerCfg s{};
  s.enabled = enabled;
  std::snprintf(s.address, sizeof s.address, "%s", addr);
  s.port = port;
  s.module = 255;
  s.level = level;
  return s;
}

// A record that lives until the end of the call it is passed to.
template <typename T>
const T* ptr(const T& v) {
  // A const reference can bind to a temporary, whose address the & operator would not take
  // directly. Keeping the pointer past the full expression would leave it dangling.
  return &v;
}

std::vector<LogId> loggedIds() {
  std::vector<LogId> ids;
  for (const auto& e : sltest::records()) ids.push_back(e.logId);
  return ids;
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override { sltest::freshStore(); }
  // Resets again after the test, so that changed settings, or a profile switched off by the test,
  // don't reach whatever runs next in the process.
  void TearDown() override { sltest::freshStore(); }
};

TEST_F(Store, FactoryValues) {
  SyslogGlobalCfg g{};
  ASSERT_EQ(syslogGlobalCfgRead(&g), 0);
  EXPECT_EQ(g.enable, 1);
  EXPECT_EQ(g.servers, 1);
  const struct {
    const char* what;
    uint8_t status, module, level, wantStatus, wantLevel;
  } channels[] = {
      {"buffer", g.buffer, g.bufferModule, g.bufferLevel, 1, 6},
      {"flash", g.flash, g.flashModule, g.flashLevel, 0, 3},
      {"console", g.console, g.consoleModule, g.consoleLevel, 0, 5},
      {"monitor", g.monitor, g.monitorModule, g.monitorLevel, 0, 5},
  };
  // Module 255 is common to the four channels; status and level differ, and the level decides
  // later whether a level line is produced.
  for (const auto& c : channels) {
    EXPECT_EQ(c.status, c.wantStatus) << c.what;
    EXPECT_EQ(c.module, 255) << c.what;
    EXPECT_EQ(c.level, c.wantLevel) << c.what;
  }
  EXPECT_EQ(g.flashPeriod, 0);
  for (int i = 1; i <= 4; ++i) {
    SyslogServerCfg s{};
    ASSERT_EQ(syslogServerCfgGet(i, &s), okCode(21));
    EXPECT_EQ(s.enabled, 0);
    EXPECT_STREQ(s.address, "0.0.0.0");
    EXPECT_EQ(s.port, 514);
    EXPECT_EQ(s.module, 255);
    EXPECT_EQ(s.level, 6);
  }
  SyslogMailCfg m{};
  ASSERT_EQ(syslogMailCfgGet(&m), okCode(23));
  // The expected addresses are read from the same functions the program offers for them, so the
  // test follows their values without spelling them out.
  EXPECT_STREQ(m.sender, getLogMailFrom());
  EXPECT_STREQ(m.recipient, getLogMailTo());
  EXPECT_STREQ(m.smtpServer, "10.10.10.10");
  EXPECT_EQ(m.auth, 0);
  EXPECT_STREQ(m.user, "");
  EXPECT_STREQ(m.password, "");
  EXPECT_EQ(m.enable, 0);
  EXPECT_EQ(m.interval, 1);
  EXPECT_EQ(m.hour, 0);
  EXPECT_EQ(m.minute, 0);
  EXPECT_EQ(m.module, 255);
  EXPECT_EQ(m.level, 5);
  EXPECT_EQ(syslogDebugGet(0), 0u);
  EXPECT_EQ(syslogDebugGet(1), 0u);
  // Factory settings yield no line at all. The producer cases below rest on this, since each
  // starts from a fresh store and lists only the lines its own change causes.
  EXPECT_THAT(producerLines(), IsEmpty());
}

// A channel's level line appears when the level differs from the factory one: console at 5 gives
// only its switch line, console at 3 gives a level line. A disabled buffer is the exception,
// because its "no" command changes the level on replay. Servers are written only while enabled,
// and the port only when it is neither 514 nor 0.
TEST_F(Store, ProducerLinesOfSettings) {
  const struct {
    const char* what;
    std::function<void()> set;
    Lines want;
  } cases[] = {
      {"console on, level 5", [] { syslogConsoleCfgSet(ptr(SyslogChannelCfg{1, 255, 5})); }, {"logging consol"}},
      {"console off, level 3", [] { syslogConsoleCfgSet(ptr(SyslogChannelCfg{0, 255, 3})); },
       {"logging consol_level 3"}},
      {"monitor on, level 7", [] { syslogMonitorCfgSet(ptr(SyslogChannelCfg{1, 255, 7})); },
       {"logging monitor", "logging monitor_level 7"}},
      {"buffer on, level 0", [] { syslogBufferCfgSet(ptr(SyslogChannelCfg{1, 255, 0})); }, {"logging buffer_level 0"}},
      // The level follows "no logging buffer", which sets level 7 on replay.
      {"buffer off, level 6", [] { syslogBufferCfgSet(ptr(SyslogChannelCfg{0, 255, 6})); },
       {"no logging buffer", "logging buffer_level 6"}},
      {"buffer off, level 7", [] { syslogBufferCfgSet(ptr(SyslogChannelCfg{0, 255, 7})); },
       {"no logging buffer", "logging buffer_level 7"}},
      {"flash on, level 3, period 24", [] { syslogFlashCfgSet(ptr(SyslogFlashCfg{1, 255, 3, 24})); },
       {"logging file_flash", "logging file_flash_periodic 24"}},
      {"flash off, level 2, period 0", [] { syslogFlashCfgSet(ptr(SyslogFlashCfg{0, 255, 2, 0})); },
       {"logging file_flash_level 2"}},
      {"server enabled with 0.0.0.0 is refused",
       [] { EXPECT_EQ(syslogServerCfgSet(1, ptr(server(1, "0.0.0.0"))), failCode(22, 0x22)); }, {}},
      {"server disabled with an address", [] { syslogServerCfgSet(2, ptr(server(0, "10.0.0.5"))); },
       {}},
      {"server 3 enabled", [] { syslogServerCfgSet(3, ptr(server(1, "10.1.2.3", 514, 4))); },
       {"logging host_index 3 10.1.2.3 4"}},
      {"server 4 on port 5514", [] { syslogServerCfgSet(4, ptr(server(1, "192.168.0.100", 5514))); },
       {"logging host_index 4 192.168.0.100 6 port 5514"}},
      // A port no command takes would lose the whole line at the replay.
      {"server 1 on port 0", [] { syslogServerCfgSet(1, ptr(server(1, "10.0.0.1", 0))); },
       {"logging host_index 1 10.0.0.1 6"}},
      {"mail daily at 8:00",
       [] {
         // Interval 0 stands for daily here and differs from the factory 1, so it gets a line, as
         // does hour 8. The minute stays at the factory 0 and gets none.
         sltest::changeMail([](SyslogMailCfg& m) {
           m.enable = 1;
           m.interval = 0;
           m.hour = 8;
         });
       },
       {"logging auto_mail", "logging time_interval 0", "logging time_hour 8"}},
      {"mail daily at 0:30",
       [] {
         // The mirror case: hour 0 is the factory value and is left out, while minute 30 is
         // written.
         sltest::changeMail([](SyslogMailCfg& m) {
           m.enable = 1;
           m.interval = 0;
           m.minute = 30;
         });
       },
       {"logging auto_mail", "logging time_interval 0", "logging time_minute 30"}},
      {"mail every hour, factory addresses",
       [] { sltest::changeMail([](SyslogMailCfg& m) { m.enable = 1; }); },
       {"logging auto_mail"}},
      {"mail with texts that need quotes",
       [] {
         // The server name has no special character and stays bare, the sender is quoted for its
         // space, and the emptied recipient becomes a pair of quotes so that the command still has
         // an argument.
         sltest::changeMail([](SyslogMailCfg& m) {
           m.enable = 1;
           std::strcpy(m.smtpServer, "smtp.example.net");
           std::strcpy(m.sender, "log box@example.net");
           std::strcpy(m.recipient, "");
           m.auth = 1;
           // The stored text is a"b\c; the line holds it with a backslash before the quote and
           // before the backslash. The expected literal looks longer because C++ escapes it once
           // more.
           std::strcpy(m.user, "a\"b\\c");
           // Carriage return and line feed come out as the two-character escapes \r and \n, so the
           // password cannot break the command into several lines.
           std::strcpy(m.password, "p w\r\n");
           m.interval = 12;
         });
       },
       {"logging auto_mail", "logging smtp_addr smtp.example.net", "logging from_addr \"log box@example.net\"",
        "logging to_addr \"\"", "logging auth", "logging user_name \"a\\\"b\\\\c\"",
        "logging password \"p w\\r\\n\"", "logging time_interval 12"}},
      {"auth without user and password",
       [] {
         // The user and password are still empty as in the factory record, so only the auth switch
         // is added.
         sltest::changeMail([](SyslogMailCfg& m) {
           m.enable = 1;
           m.auth = 1;
         });
       },
       {"logging auto_mail", "logging auth"}},
      {"mail off keeps its fields out",
       [] {
         // Every field changed here would earn a line with mail enabled; with enable left at 0
         // none of them does.
         sltest::changeMail([](SyslogMailCfg& m) {
           std::strcpy(m.smtpServer, "10.0.0.9");
           m.auth = 1;
           std::strcpy(m.password, "secret");
           m.interval = 0;
         });
       },
       {}},
  };
  for (const auto& c : cases) {
    // The cases share one store, so without this reset the lines of earlier cases would pile up in
    // later ones.
    sltest::freshStore();
    c.set();
    EXPECT_EQ(producerLines(), c.want) << c.what;
  }
}

TEST_F(Store, ProducerServesOnlyTypeOne) {
  // Gives the producer one line to print, so the empty text below shows that a type was refused
  // and not that there was nothing to say.
  syslogConsoleCfgSet(ptr(SyslogChannelCfg{1, 255, 5}));
  for (int type : {0, 2, 3, 4, 5, 6, 7}) {
    const auto r = sltest::call("imi_cli_syslog_config_get", {{"config_type", type}, {"unit", 0}});
    EXPECT_EQ(r.rc, -1) << type;
    EXPECT_EQ(r.text, "") << type;
  }
  // Without any parameter the call fails the same way as with a type that isn't served.
  EXPECT_EQ(sltest::call("imi_cli_syslog_config_get").rc, -1);
}

// The accepted cases have a first octet from 1 to 223 other than 127 and a last octet that is
// neither 0 nor 255. The refused ones break one of these, have too few octets, exceed 255, or are
// not plain digits, a leading space included.
TEST_F(Store, ServerAddressCheck) {
  const struct {
    const char* addr;
    bool ok;
  } cases[] = {
      {"10.0.0.5", true},   {"1.0.0.1", true},    {"223.255.255.254", true}, {"0.1.2.3", false},
      {"127.0.0.1", false}, {"224.0.0.1", false}, {"255.1.1.1", false},      {"10.0.0.0", false},
      {"10.0.0.255", false}, {"10.0.0", false},   {"10.0.0.256", false},     {"a.b.c.d", false},
      {"", false},          {" 10.0.0.5", false},
  };
  for (const auto& c : cases) {
    sltest::freshStore();
    const SyslogServerCfg s = server(1, c.addr);
    // The refusal carries error 0x22, unlike the error 1 that a bad index or a null record gets.
    EXPECT_EQ(syslogServerCfgSet(2, &s), c.ok ? okCode(22) : failCode(22, 0x22)) << c.addr;
    SyslogServerCfg got{};
    ASSERT_EQ(syslogServerCfgGet(2, &got), okCode(21));
    // After a refusal the factory address is still there, which shows that the check comes before
    // the store.
    EXPECT_STREQ(got.address, c.ok ? c.addr : "0.0.0.0") << c.addr;
    // A refused server is neither stored nor logged.
    EXPECT_EQ(loggedIds().size(), c.ok ? 1u : 0u) << c.addr;
  }
  // The same refused address is stored while the server is off.
  const SyslogServerCfg off = server(0, "10.0.0.255");
  // Only the enabled flag differs from the refused case in the table, so the address check depends
  // on that flag.
  EXPECT_EQ(syslogServerCfgSet(2, &off), okCode(22));
  SyslogServerCfg got{};
  ASSERT_EQ(syslogServerCfgGet(2, &got), okCode(21));
  EXPECT_STREQ(got.address, "10.0.0.255");
}

TEST_F(Store, IndexAndArgumentFailures) {
  // A disabled server passes the address check, so the failures below can come only from the
  // index.
  SyslogServerCfg s = server(0, "0.0.0.0");
  // Valid indexes are 1 to 4; the loop tries the value just below, the one just above and a
  // negative.
  for (int i : {0, 5, -1}) {
    EXPECT_EQ(syslogServerCfgGet(i, &s), failCode(21, 1)) << i;
    EXPECT_EQ(syslogServerCfgSet(i, &s), failCode(22, 1)) << i;
  }
  EXPECT_EQ(syslogServerCfgGet(1, nullptr), failCode(21, 1));
  EXPECT_EQ(syslogBufferCfgGet(nullptr), failCode(17, 1));
  EXPECT_EQ(syslogBufferCfgSet(nullptr), failCode(18, 1));
  EXPECT_EQ(syslogFlashCfgSet(nullptr), failCode(20, 1));
  EXPECT_EQ(syslogMailCfgSet(nullptr), failCode(24, 1));
  // syslogDebugGet returns the switch value or a failure code through the same result, so a caller
  // has to tell 0 or 1 from a code such as 0xa1501d01.
  EXPECT_EQ(syslogDebugGet(2), failCode(29, 1));
  EXPECT_EQ(syslogDebugGet(-1), failCode(29, 1));
  EXPECT_EQ(syslogDebugSet(2, 0), failCode(30, 1));
  EXPECT_EQ(syslogDebugSet(0, 2), failCode(30, 1));
  // Checked before the successful debug set below, so it covers the failed calls alone: none of
  // them may leave a change message.
  EXPECT_THAT(loggedIds(), IsEmpty());
  EXPECT_EQ(syslogDebugSet(1, 1), okCode(30));
  EXPECT_EQ(syslogDebugGet(1), 1u);
  // Switch 1 is the one syslogDiagSwitch reports here, and switch 0 must stay at 0.
  EXPECT_EQ(syslogDiagSwitch(), 1u);
  EXPECT_EQ(syslogDebugGet(0), 0u);
}

// Every set logs its change, also when nothing changed; the function id is in
// byte 8820 of shr_err_fun_id after each call.
TEST_F(Store, ChangeMessagesAndFunctionIds) {
  // Reads the bytes with memcpy, which needs no assumption about the array's element type or
  // alignment. The named slot is compared with the same id further down.
  const auto slot = [] {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(shr_err_fun_id) + 8820, sizeof v);
    return v;
  };
  // These records are shared by the cases through the reference captures. Each get fills the one
  // that the following set writes back, so the order of the table matters: moving a set ahead of
  // its get would store a zeroed record or one left by another channel.
  SyslogChannelCfg ch{};
  SyslogFlashCfg fl{};
  SyslogServerCfg sv{};
  SyslogMailCfg ml{};
  const struct {
    const char* what;
    std::function<uint32_t()> run;
    uint32_t fn;
    LogId logged;  // 0: nothing
  } cases[] = {
      {"buffer get", [&] { return syslogBufferCfgGet(&ch); }, 17, 0},
      {"buffer set, same values", [&] { return syslogBufferCfgSet(&ch); }, 18, 0x6a020009},
      {"flash get", [&] { return syslogFlashCfgGet(&fl); }, 19, 0},
      {"flash set", [&] { return syslogFlashCfgSet(&fl); }, 20, 0x6a03000a},
      {"server get", [&] { return syslogServerCfgGet(3, &sv); }, 21, 0},
      {"server set", [&] { return syslogServerCfgSet(3, &sv); }, 22, 0x6a04000b},
      {"mail get", [&] { return syslogMailCfgGet(&ml); }, 23, 0},
      {"mail set", [&] { return syslogMailCfgSet(&ml); }, 24, 0x6a040016},
      {"console get", [&] { return syslogConsoleCfgGet(&ch); }, 25, 0},
      {"console set", [&] { return syslogConsoleCfgSet(&ch); }, 26, 0x6a020010},
      {"monitor get", [&] { return syslogMonitorCfgGet(&ch); }, 27, 0},
      {"monitor set", [&] { return syslogMonitorCfgSet(&ch); }, 28, 0x6a020011},
      {"debug set", [&] { return syslogDebugSet(0, 0); }, 30, 0},
  };
  for (const auto& c : cases) {
    sltest::freshStore();
    EXPECT_EQ(c.run(), okCode(c.fn)) << c.what;
    // The slot has to be read before another configuration call runs, since each one overwrites it
    // with its own id.
    EXPECT_EQ(slot(), c.fn) << c.what;
    // A single id is expected for a set and none for a get. The debug set logs nothing either, so
    // its entry is 0.
    EXPECT_EQ(loggedIds(), c.logged ? std::vector<LogId>{c.logged} : std::vector<LogId>{}) << c.what;
  }
  // The debug get is kept out of the table because it returns the switch value, here 0, and not
  // okCode(29).
  syslogDebugGet(0);
  EXPECT_EQ(slot(), 29u);
  EXPECT_EQ(shr_err_fun_id[SYSLOG_ERR_SLOT], 29u);
  // The messages carry the new values.
  const struct {
    std::function<void()> set;
    const char* text;
  } texts[] = {
      {[] { syslogBufferCfgSet(ptr(SyslogChannelCfg{0, 255, 4})); }, "Set log buffer, level:4, status:disabled."},
      {[] { syslogServerCfgSet(2, ptr(server(1, "10.0.0.5", 514, 3))); },
       "Set log host 2, host IP:10.0.0.5, level:3, status:enabled."},
  };
  for (const auto& t : texts) {
    sltest::freshStore();
    t.set();
    const auto recs = sltest::records();
    // An ASSERT, since the next line indexes the first record and must not run on an empty list.
    ASSERT_EQ(recs.size(), 1u) << t.text;
    EXPECT_STREQ(recs[0].message, t.text);
  }
}

TEST_F(Store, WithoutTheLogServerFeatureThereAreNoServers) {
  // Replaces the store that SetUp made with the feature on; TearDown turns it on again.
  sltest::freshStoreWithServers(false);
  // This record would be accepted with the feature on, so the failures below are due to the
  // profile and not to the address.
  SyslogServerCfg s = server(1, "10.0.0.5");
  for (int i = 1; i <= 4; ++i) {
    // Valid indexes fail with the same error 1 as an index out of range, so callers see no
    // separate code for the missing feature.
    EXPECT_EQ(syslogServerCfgGet(i, &s), failCode(21, 1)) << i;
    EXPECT_EQ(syslogServerCfgSet(i, &s), failCode(22, 1)) << i;
  }
  EXPECT_THAT(loggedIds(), IsEmpty());
  // The channels don't depend on the feature: the set still works and its line is still produced.
  syslogConsoleCfgSet(ptr(SyslogChannelCfg{1, 255, 5}));
  EXPECT_THAT(producerLines(), ElementsAre("logging consol"));
  // The handlers say so with the failure code, and store nothing.
  const auto r = sltest::call("imi_cli_logServer", {{"id", 1}, {"ipAddr", "10.0.0.5"}, {"level", 3}});
  EXPECT_EQ(r.rc, -1);
  // The code is failCode(21, 1), that of the server get: 21 is 0x15, which lands above the error
  // byte 01.
  EXPECT_EQ(r.text, "% Error 0xA1501501\r\n");
}

// Sets of different channels share the global record: none may undo another.
TEST_F(Store, ConcurrentChannelSetsKeepEachOthersFields) {
  constexpr int kRounds = 3000;
  // Atomic because the flash thread sets it, and the main thread reads it only after both joins.
  // The check itself stays outside the threads.
  std::atomic<bool> decreased{false};
  std::thread console([] {
    for (int i = 0; i < kRounds; ++i) {
      // Status alternates between 0 and 1 and the level runs from 0 to 7, so consecutive sets keep
      // changing the console's part of the record.
      const SyslogChannelCfg c{static_cast<uint8_t>(i & 1), 255, static_cast<uint8_t>(i % 8)};
      syslogConsoleCfgSet(&c);
    }
  });
  // This thread alone writes the period, and always a larger one. If a console set wrote back an
  // older copy of the whole record, the value read here could fall below the previous one.
  std::thread flash([&] {
    int32_t last = 0;
    for (int i = 1; i <= kRounds; ++i) {
      const SyslogFlashCfg f{0, 255, 3, i};
      syslogFlashCfgSet(&f);
      SyslogFlashCfg got{};
      syslogFlashCfgGet(&got);
      if (got.period < last) decreased = true;
      last = got.period;
    }
  });
  console.join();
  flash.join();
  EXPECT_FALSE(decreased);
  SyslogGlobalCfg g{};
  ASSERT_EQ(syslogGlobalCfgRead(&g), 0);
  // The end values also catch a lost last update. The console loop ends at i = 2999, and 2999 % 8
  // is 7.
  EXPECT_EQ(g.flashPeriod, kRounds);
  EXPECT_EQ(g.consoleLevel, (kRounds - 1) % 8);
}

}  // namespace
