/*
 * Runs the daemon's log code inside the test process, which also plays the CLI server for it.
 * Before the first test a global gtest environment makes a scratch folder, points the profile, the
 * IMI folder and the flash file into it, starts IMI and then sets up ring, flash cache and
 * settings. Two registered IMI functions serve the tests: one records monitor lines, the other
 * runs the show code, whose output the collect callback gathers for showFlash. Both recordings are
 * shared state under one mutex.
 */
#include "tests/syslog/host_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/rt/profile.h"
#include "tests/support/test_util.h"

namespace syslogtest {
namespace {

std::string gDir;
std::mutex gLock;
std::vector<std::string> gMonitor;
std::string gPrinted;

int fakeTelnet(imi_conn_env*, imi_param_t* params) {
  const char* line = nullptr;
  if (imi_param_get_ptr(params, "loginfo", &line) != 0 || line == nullptr) return -1;
  std::lock_guard g(gLock);
  gMonitor.emplace_back(line);
  return 0;
}

int showFlashHandler(imi_conn_env* env, imi_param_t* params) {
  int32_t module = 0, level = 0;
  imi_param_get_int(params, "module", &module);
  imi_param_get_int(params, "level", &level);
  return syslogShowFlash(env, static_cast<uint8_t>(module), static_cast<uint8_t>(level));
}

void registerNames() {
  imi_function_register(1, "imi_cli_log_to_all_telnet", fakeTelnet);
  imi_function_register(1, "test_show_flash", showFlashHandler);
}

void collect(const void*, const char* text) {
  std::lock_guard g(gLock);
  gPrinted += text ? text : "";
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/syslog_host_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    gDir = tmpl;
    setenv("AP_IMI_DIR", (gDir + "/imi").c_str(), 1);
    testutil::writeFile(gDir + "/profile", "include_log=1\ninclude_log_srv=0\n");
    setenv("AP_PROFILE", (gDir + "/profile").c_str(), 1);
    profileReload();
    ASSERT_EQ(imi_process_init(registerNames, collect, IMI_PROC_CLI), 0);
    ASSERT_EQ(syslogRingLockCreate(), 0);
    ASSERT_EQ(syslogRingInit(), 0);
    ASSERT_EQ(syslogFlashLockCreate(), 0);
    syslogFlashSetPath((gDir + "/conf/syslog.cfg").c_str());
    ASSERT_EQ(syslogFlashInit(), 0);
    ASSERT_EQ(syslogModuleInit(), 0);
  }
  void TearDown() override { testutil::runCommand("rm -rf '" + gDir + "'"); }
};

// Registered during static initialisation, so linking this file is enough. gtest owns the object
// and deletes it.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

const std::string& scratchDir() { return gDir; }

SyslogEntry makeEntry(LogId id, const std::string& text) {
  SyslogEntry e{};
  e.kind = SYSLOG_KIND_RECORD;
  e.logId = id;
  snprintf(e.time, sizeof e.time, "2026-01-02 03:04:05");
  snprintf(e.message, sizeof e.message, "%s", text.c_str());
  return e;
}

std::vector<std::string> takeMonitorLines() {
  std::lock_guard g(gLock);
  return std::exchange(gMonitor, {});
}

std::string showFlash(uint8_t module, uint8_t level) {
  imi_param_t p;
  imi_param_clear(&p);
  imi_param_set_int(&p, "module", module);
  imi_param_set_int(&p, "level", level);
  static int key;
  imi_add_conn_env(0, &key);
  {
    // The lock ends with this block because collect takes the same mutex during imi_execute;
    // holding it across that call would deadlock.
    std::lock_guard g(gLock);
    gPrinted.clear();
  }
  EXPECT_EQ(imi_execute(&key, 0, IMI_PROC_CLI, "test_show_flash", &p), 0);
  imi_delete_conn_env(0, &key);
  std::lock_guard g(gLock);
  return gPrinted;
}

void resetDaemonState() {
  syslogModuleResetForTest();
  ASSERT_EQ(syslogModuleInit(), 0);
  syslogBufClear();
  // syslogBufClear leaves the overwrite counter as it was, so it needs its own reset.
  syslogBufSetOverwriteCount(0);
  takeMonitorLines();
}

}  // namespace syslogtest
