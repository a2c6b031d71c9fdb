// The running-configuration builder against real IMI calls: this test process
// is core (process 2) and serves the producers; a second process stands for
// the log daemon (process 6) and registers its producer through IMI.
#include "core/framework/running_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/framework/core_start.h"
#include "core/system/sys_debug.h"
#include "core/wireless/wireless_start.h"
#include "platform/rt/nvram.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"
#include "tests/core/runcfg_harness.h"

namespace {

using runcfg::build;
using runcfg::callCore;
using runcfg::Peer;
using runcfg::producerName;

auto& gProducer = runcfg::producers;

std::string modelLine() { return std::string("!") + getDevModleName() + "\r\n"; }

std::string radioBlocks() {
  return "interface dot11radio 1/0/1\r\n#\r\ninterface dot11radio 1/1/1\r\n#\r\n";
}

int registerThroughImi(int process, int modId, int priority, const std::string& name) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "process", process);
  imi_param_set_int(&p, "mod_id", modId);
  imi_param_set_int(&p, "priority", priority);
  imi_param_set_str(&p, "func_name", name.c_str());
  return callCore(&runcfg::captureKey, "imi_cli_running_config_register", &p);
}

class RunningConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    cliRunCfgResetForTest();
    gProducer = {};
    ASSERT_EQ(getRadioNum(), 2);
    ASSERT_EQ(getRadioNum2g(), 1);
  }
  static void add(int i, int priority) {
    ASSERT_EQ(cli_running_config_register(IMI_PROC_CORE, i, producerName(i).c_str(), priority), 0);
  }
};

TEST_F(RunningConfig, EmptyListGivesTheSkeleton) {
  const auto r = build();
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.text, modelLine() + "#\r\n" + radioBlocks() + "end\r\n");
  EXPECT_EQ(r.env.cursor, r.env.buffer + r.env.total);
}

TEST_F(RunningConfig, PriorityOrderNewestFirstAmongEquals) {
  const struct {
    int producer, priority;
  } registrations[] = {{0, 50}, {1, 50}, {2, 40}, {3, 51}};
  for (const auto& reg : registrations) {
    gProducer[reg.producer].lines1 = {"line of " + std::to_string(reg.producer)};
    add(reg.producer, reg.priority);
  }
  const auto r = build();
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.text, modelLine() + "#\r\nline of 2\r\nline of 1\r\nline of 0\r\nline of 3\r\n" + radioBlocks() +
                        "end\r\n");
}

TEST_F(RunningConfig, HashRulesPerPhaseAndRadioBlocks) {
  // 0: phase 0 says nothing but answers 0; 1: phase 0 answers -1;
  // 2: phase 1 line with result 0 (no "#"); 3: phase 1 line with result 1.
  gProducer[0].r0 = 0;
  gProducer[1].lines0 = {"global one"};
  gProducer[1].r0 = -1;
  gProducer[2].lines1 = {"main two"};
  gProducer[2].r1 = 0;
  gProducer[3].lines1 = {"main three"};
  gProducer[3].r1 = 1;
  gProducer[3].lines6 = {"radio three"};
  gProducer[2].lines7 = {"trailer two"};
  for (int i = 3; i >= 0; --i) add(i, 50);  // calling order 0, 1, 2, 3

  const auto r = build();
  ASSERT_EQ(r.rc, 0);
  const std::string expected = modelLine() + "#\r\n" +
                               "#\r\n"              // producer 0, phase 0
                               "global one\r\n"     // producer 1, no "#"
                               "main two\r\n"       // producer 2, result 0
                               "main three\r\n#\r\n"  // producer 3, result 1
                               "interface dot11radio 1/0/1\r\n  radio three 0\r\n#\r\n"
                               "interface dot11radio 1/1/1\r\n  radio three 1\r\n#\r\n"
                               "trailer two\r\n"
                               "end\r\n";
  EXPECT_EQ(r.text, expected);
  // Four phases, two radios: five calls each.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gProducer[i].calls, 5) << i;
}

TEST_F(RunningConfig, SixtyFifthRegistrationIsRefused) {
  for (int i = 0; i < CLI_RUN_CFG_MAX_NODES; ++i) add(i, 50);
  testing::internal::CaptureStdout();
  EXPECT_EQ(cli_running_config_register(IMI_PROC_CORE, 0, producerName(64).c_str(), 50), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              testing::AllOf(testing::StartsWith("[cli_running_config_register:"),
                             testing::EndsWith("]Not enough memory!\n")));
  // Through IMI too; the other process is told 0 and needs no retry.
  testing::internal::CaptureStdout();
  EXPECT_EQ(registerThroughImi(IMI_PROC_CORE, 0, 50, producerName(65)), 0);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::EndsWith("]Not enough memory!\n"));
  const auto r = build();
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(gProducer[63].calls, 5);
  EXPECT_EQ(gProducer[64].calls, 0);
  EXPECT_EQ(gProducer[65].calls, 0);
}

TEST_F(RunningConfig, RefusedNames) {
  const std::string name63(63, 'n'), name64(64, 'n');
  static const bool served63 = imi_function_register(1, std::string(63, 'n').c_str(), [](imi_conn_env*, imi_param_t*) {
                                 return 0;
                               }) == 0;
  ASSERT_TRUE(served63);
  const struct {
    int process;
    const char* name;
    int rc;
  } cases[] = {
      {IMI_PROC_CORE, name63.c_str(), 0},
      {IMI_PROC_CORE, name64.c_str(), -1},
      {IMI_PROC_CORE, "", -1},
      {IMI_PROC_CORE, nullptr, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli_running_config_register(c.process, 0, c.name, 50), c.rc) << (c.name ? c.name : "(null)");
  }
  // From another process: a name too long is dropped silently and answered 0;
  // an unknown process number, and missing parameters, are errors.
  testing::internal::CaptureStdout();
  EXPECT_EQ(registerThroughImi(IMI_PROC_SYSLOG, 0, 50, name64), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(registerThroughImi(99, 0, 50, producerName(1)), -1);
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "process", IMI_PROC_CORE);
  testing::internal::CaptureStdout();
  EXPECT_NE(callCore(&runcfg::captureKey, "imi_cli_running_config_register", &p), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[imi_cli_running_config_register] imi_cli_running_config_register failed!\n");
}

TEST_F(RunningConfig, SecondRegistrationKeepsOneSlot) {
  gProducer[0].lines1 = {"zero"};
  gProducer[1].lines1 = {"one"};
  gProducer[2].lines1 = {"two"};
  add(0, 50);
  add(1, 50);
  add(2, 50);  // order 2, 1, 0
  add(1, 50);  // same priority: place kept
  auto r = build();
  ASSERT_EQ(r.rc, 0);
  EXPECT_THAT(r.text, testing::HasSubstr("#\r\ntwo\r\none\r\nzero\r\ninterface"));
  EXPECT_EQ(gProducer[1].calls, 5);
  add(1, 60);  // new priority: moves behind the others
  r = build();
  EXPECT_THAT(r.text, testing::HasSubstr("#\r\ntwo\r\nzero\r\none\r\ninterface"));
  // Slots freed by the repeats: 61 more fit.
  for (int i = 3; i < CLI_RUN_CFG_MAX_NODES; ++i) add(i, 50);
}

TEST_F(RunningConfig, OverflowCutsTheTextAndWarnsOnce) {
  gProducer[0].bigLines = 1600;  // about 1.6 MB
  gProducer[1].lines7 = {"after the cut"};
  add(1, 50);
  add(0, 50);
  testing::internal::CaptureStdout();
  const auto r = build();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.env.overflow, 1);
  const std::string warning =
      "Warning!! Current config size exceed limit and may be truncated.\r\nIt's not able to save config.\r\n";
  EXPECT_EQ(out, warning);
  EXPECT_LE(static_cast<size_t>(r.env.total) + 1, UC_CONFIG_BUF_SIZE);
  EXPECT_EQ(r.env.buffer[r.env.total], '\0');
  EXPECT_THAT(r.text, testing::Not(testing::HasSubstr("after the cut")));
  EXPECT_THAT(r.text, testing::Not(testing::EndsWith("end\r\n")));
  // Only whole prints: the text is the model line, "#", then lines of x.
  EXPECT_EQ(r.text.find_first_not_of("x\r\n", modelLine().size() + 3), std::string::npos);
}

TEST_F(RunningConfig, ProducerOfAnotherProcess) {
  gProducer[0].lines1 = {"core line"};
  add(0, 50);
  {
    Peer peer;
    ASSERT_EQ(peer.registered(), 0);
    auto r = build();
    ASSERT_EQ(r.rc, 0);
    EXPECT_THAT(r.text, testing::HasSubstr(std::string("#\r\n") + runcfg::kPeerLine + "\r\n#\r\ncore line\r\n"));
  }
  {
    // A restarted daemon registers again: its lines stay single.
    Peer restarted;
    ASSERT_EQ(restarted.registered(), 0);
    const auto r = build();
    ASSERT_EQ(r.rc, 0);
    const std::string line = std::string(runcfg::kPeerLine) + "\r\n";
    EXPECT_EQ(r.text.find(line), r.text.rfind(line));
  }
  // Log daemon gone: the build fails instead of giving a text without its lines.
  testing::internal::CaptureStdout();
  const auto r = build();
  EXPECT_EQ(r.rc, -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("imi_cli_syslog_config_get"));
}

// A slot under a name nobody serves would fail every later build: such a
// registration is refused when it is made, and later builds still succeed.
TEST_F(RunningConfig, RegistrationOfANameItsProcessDoesNotServeIsRefused) {
  Peer peer;
  ASSERT_EQ(peer.registered(), 0);
  const struct {
    const char* what;
    int process;
    const char* name;
  } cases[] = {
      {"core, unknown name", IMI_PROC_CORE, "imi_no_such_producer"},
      {"another process, unknown name", IMI_PROC_SYSLOG, "imi_no_such_producer"},
      {"a process that does not run", IMI_PROC_KELTOCS, "imi_cli_syslog_config_get"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(cli_running_config_register(c.process, 0, c.name, 50), CLI_RUN_CFG_NOT_SERVED) << c.what;
    EXPECT_EQ(registerThroughImi(c.process, 0, 50, c.name), -1) << c.what;
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("does not serve")) << c.what;
    EXPECT_EQ(build().rc, 0) << c.what << ": later builds still succeed";
  }
}

// A daemon that comes back without a producer it registered before: the build
// drops that slot with a log line and succeeds; the slot is free again.
TEST_F(RunningConfig, ProducerGoneFromAnAnsweringProcessLosesItsSlot) {
  gProducer[0].lines1 = {"core line"};
  add(0, 50);
  {
    Peer peer;
    ASSERT_EQ(peer.registered(), 0);
  }
  Peer bare(false);
  testing::internal::CaptureStdout();
  auto r = build();
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              testing::HasSubstr("process 6 no longer serves imi_cli_syslog_config_get"));
  ASSERT_EQ(r.rc, 0);
  EXPECT_THAT(r.text, testing::HasSubstr("core line"));
  EXPECT_THAT(r.text, testing::Not(testing::HasSubstr(runcfg::kPeerLine)));
  testing::internal::CaptureStdout();
  EXPECT_EQ(build().rc, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "dropped once";
  // Every other slot still takes a producer.
  for (int i = 1; i < CLI_RUN_CFG_MAX_NODES; ++i) add(i, 50);
}

TEST(CoreImiPrint, PrintsOfOtherCallsAreDropped) {
  // The boot replay calls out with a text as its key; prints that come back
  // with such a key must not be taken for a build's environment.
  static const char replayKey[] = "usrParseConfig";
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_str(&p, "moduleName", "radio");
  imi_param_set_int(&p, "status", 0);
  EXPECT_EQ(callCore(replayKey, "imi_cli_sysDebugSetModules", &p), 0);
  // An environment that is not building takes nothing either.
  std::vector<char> buffer(64, 0);
  ucConfigEnv idle{};
  idle.buffer = buffer.data();
  testing::internal::CaptureStdout();
  coreImiPrint(replayKey, "x");
  coreImiPrint(&idle, "x");
  coreImiPrint(nullptr, "x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(idle.total, 0);
  EXPECT_EQ(buffer[0], 0);
}

TEST(CoreStart, NamesAnswerMinusOneWithoutMutexes) {
  imi_param_t p;
  imi_param_clear(&p);
  EXPECT_EQ(ucCfgMutexReady(), 1);
  ASSERT_EQ(callCore(&runcfg::captureKey, "imi_is_system_init_finished", &p), 0);

  coreStartResetForTest();  // calibration mode: no mutexes
  nvram_set("rftestflag", "0");
  EXPECT_EQ(coreIsNormalMode(), 0);
  for (const char* name : {"cli_show_running_config", "cli_save_running_config", "imi_is_system_init_finished",
                           "imi_clear_running_config"}) {
    EXPECT_EQ(callCore(&runcfg::captureKey, name, &p), -1) << name;
  }

  // Normal mode whose mutex creation failed.
  nvram_set("rftestflag", "1");
  EXPECT_EQ(coreIsNormalMode(), 1);
  pal_test_fail_next_mutexes(1);
  testing::internal::CaptureStdout();
  ucCfgMutexInit();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cfg mutex failed to create!\r\n");
  EXPECT_EQ(ucCfgMutexReady(), 0);
  EXPECT_EQ(callCore(&runcfg::captureKey, "cli_save_running_config", &p), -1);
  // A daemon registers once, maybe before the mutexes exist: it is kept.
  cliRunCfgResetForTest();
  gProducer = {};
  gProducer[0].lines1 = {"registered early"};
  EXPECT_EQ(registerThroughImi(IMI_PROC_CORE, 0, 50, producerName(0)), 0);
  {
    ucCfgLock lock(ucCfgLock::BUILD);
    EXPECT_FALSE(lock.held());
  }

  ucCfgMutexInit();
  EXPECT_EQ(ucCfgMutexReady(), 1);
  EXPECT_THAT(build().text, testing::HasSubstr("registered early"));
  ucCfgLock lock(ucCfgLock::SAVE);
  EXPECT_TRUE(lock.held());
}

TEST(CoreStart, RfTestFlagChoosesTheMode) {
  const struct {
    const char* value;  // nullptr: key absent
    int normal;
  } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"2", 0}, {"x1", 0}, {"99999999999999999999", 0},
               {"1", 1},     {" 1", 1}, {"1x", 1}, {"01", 1}};
  for (const auto& c : cases) {
    if (c.value) {
      nvram_set("rftestflag", c.value);
    } else {
      nvram_unset("rftestflag");
    }
    EXPECT_EQ(swRadioGetRfTestFlag(), c.normal) << (c.value ? c.value : "(absent)");
  }
  nvram_set("rftestflag", "1");
  testing::internal::CaptureStderr();
  EXPECT_EQ(coreIsNormalMode(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[core] Enter normal mode!\n");
}

TEST(SysDebug, SwitchesByNameAndAll) {
  auto set = [](const char* name, int status) {
    imi_param_t p;
    imi_param_clear(&p);
    if (name) imi_param_set_str(&p, "moduleName", name);
    if (status >= 0) imi_param_set_int(&p, "status", status);
    runcfg::captured.clear();
    return callCore(&runcfg::captureKey, "imi_cli_sysDebugSetModules", &p);
  };
  EXPECT_EQ(sysDebugIsOn("Qorv"), 1);
  EXPECT_EQ(sysDebugIsOn("adwlan"), 0);
  EXPECT_EQ(set("adwlan", 1), 0);
  EXPECT_EQ(runcfg::captured, "set adwlan module(s) debug success\n");
  EXPECT_EQ(sysDebugIsOn("adwlan"), 1);
  EXPECT_EQ(sysDebugIsOn("radio"), 0);
  EXPECT_EQ(set("allx", 1), 0);
  for (const char* m : {"radio", "rssifilter", "snmp", "sysTime"}) EXPECT_EQ(sysDebugIsOn(m), 1) << m;
  EXPECT_EQ(set("all", 0), 0);
  EXPECT_EQ(sysDebugIsOn("adwlan"), 0);
  EXPECT_EQ(set("adwla", 1), -1);
  EXPECT_EQ(runcfg::captured, "set adwla module(s) debug failed\n");
  EXPECT_EQ(sysDebugIsOn("adwla"), 0);
  EXPECT_EQ(set("adwlan", -1), -1) << "status missing";
  EXPECT_EQ(set(nullptr, 1), -1) << "name missing";
  EXPECT_EQ(sysDebugIsOn(nullptr), 0);

  imi_param_t p;
  imi_param_clear(&p);
  runcfg::captured.clear();
  EXPECT_EQ(callCore(&runcfg::captureKey, "imi_cli_helpDebugModuleName", &p), 19);
  EXPECT_THAT(runcfg::captured, testing::HasSubstr("all modules"));
  EXPECT_THAT(runcfg::captured, testing::HasSubstr("RssiFilter module"));
}

}  // namespace

int main(int argc, char** argv) {
  if (runcfg::peerMain(argc, argv) >= 0) return 0;
  testing::InitGoogleTest(&argc, argv);
  const std::string dir = runcfg::startCore();
  if (dir.empty()) {
    std::fprintf(stderr, "IMI init failed\n");
    return 1;
  }
  const int rc = RUN_ALL_TESTS();
  std::system(("rm -rf " + dir).c_str());
  return rc;
}
