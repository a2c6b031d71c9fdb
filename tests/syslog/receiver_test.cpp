// One queue body through the receiver step: bad bodies, the channel filters,
// and a delivery path that never logs about itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/test_util.h"
#include "tests/syslog/host_env.h"

namespace {

using syslogtest::makeEntry;


std::string lineOf(const SyslogEntry& e) {
  char line[SYSLOG_LINE_LEN];
  syslogFormatLine(&e, line);
  return line;
}

// A `len` below the record's size cuts the record off, a larger one adds 'Z' bytes behind it.
std::vector<char> body(const SyslogEntry& e, size_t len) {
  std::vector<char> b(len, 'Z');
  memcpy(b.data(), &e, std::min(len, sizeof e));
  return b;
}

// What one body delivered to the console, the monitor and the ring.
struct Delivered {
  std::string console;
  std::vector<std::string> monitor;
  int ring = 0;
};

// Runs one body through the receiver step and gathers what came out. The ring figure is the growth
// of its count, so a test can call this repeatedly without clearing; that works while the ring is
// not full, because a full ring no longer grows. Taking the monitor lines also empties the
// recording for the next call.
Delivered handle(const std::vector<char>& b) {
  const int before = syslogBufCount();
  testing::internal::CaptureStdout();
  syslogHandleMessage(b.data(), b.size());
  Delivered d;
  d.console = testing::internal::GetCapturedStdout();
  d.monitor = syslogtest::takeMonitorLines();
  d.ring = syslogBufCount() - before;
  return d;
}

class Receiver : public ::testing::Test {
 protected:
  void SetUp() override {
    syslogtest::resetDaemonState();
    // Cleared after the reset, so that records logged during the reset do not count against the
    // test.
    log_.clear();
  }
  testutil::LogCapture log_;
  static void channel(ConfigResultCode (*set)(const SyslogChannelCfg*), uint8_t status, uint8_t module,
                      uint8_t level) {
    const SyslogChannelCfg cfg{status, module, level};
    ASSERT_TRUE(configResultIsSuccess(set(&cfg)));
  }
};

TEST_F(Receiver, BadBodiesDeliverNothingAndNeverCrash) {
  const SyslogEntry good = makeEntry(0x60d10011, "Enabled ssid x.");
  SyslogEntry kind7 = good;
  kind7.kind = 7;
  SyslogEntry mail = good;
  mail.kind = SYSLOG_KIND_MAIL_NOW;
  struct Case {
    const char* what;
    std::vector<char> bytes;
    int ring;
  } cases[] = {
      {"100 bytes", body(good, 100), 0},
      {"459 bytes", body(good, 459), 0},
      {"empty", {}, 0},
      {"kind 7", body(kind7, sizeof kind7), 0},
      {"kind -1", body(SyslogEntry{-1, 0x60d10011}, sizeof(SyslogEntry)), 0},
      {"mail now (no mail yet)", body(mail, sizeof mail), 0},
      // The queue cuts a longer message to the record, so this one is whole.
      {"600 bytes", body(good, 600), 1},
  };
  // The rows share one ring and just the 600-byte body adds a record, which is why the count is 1
  // after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(handle(c.bytes).ring, c.ring);
  }
  // The size is that of a whole record, so the null pointer has to be caught by itself and not
  // through the length.
  syslogHandleMessage(nullptr, sizeof(SyslogEntry));
  EXPECT_EQ(syslogBufCount(), 1);
}

TEST_F(Receiver, UnterminatedTextsAreCutInsideTheirFields) {
  // The console is switched on to see the formatted line too. With the texts at their full length
  // it must still fit SYSLOG_LINE_LEN and keep its line end, so the formatter may not cut off the
  // \"\\r\\n\".
  channel(syslogConsoleCfgSet, 1, LOG_MODULE_ALL, 7);
  SyslogEntry e = makeEntry(0x60d10011, "");
  memset(e.time, '1', sizeof e.time);
  memset(e.message, 'm', sizeof e.message);
  memset(e.second, 's', sizeof e.second);
  memset(e.spare, 'p', sizeof e.spare);
  const Delivered d = handle(body(e, sizeof e));
  ASSERT_EQ(d.ring, 1);
  SyslogEntry stored;
  ASSERT_EQ(syslogBufGet(0, &stored), 0);
  EXPECT_EQ(strlen(stored.time), sizeof e.time - 1);
  EXPECT_EQ(strlen(stored.message), sizeof e.message - 1);
  EXPECT_EQ(strlen(stored.second), sizeof e.second - 1);
  EXPECT_EQ(d.console, lineOf(stored));
  EXPECT_LT(d.console.size(), SYSLOG_LINE_LEN);
  EXPECT_EQ(d.console.substr(d.console.size() - 2), "\r\n");
}

TEST_F(Receiver, ChannelFilters) {
  const SyslogEntry debug = makeEntry(logIdMake(LOG_SEV_DEBUG, 0x0d, 1), "debug");
  const SyslogEntry error = makeEntry(logIdMake(LOG_SEV_ERROR, 0x0d, 2), "error");
  const SyslogEntry info = makeEntry(logIdMake(LOG_SEV_INFO, 0x0c, 3), "info");

  // Factory channels: only the ring, up to severity 6.
  Delivered d = handle(body(debug, sizeof debug));
  // Debug is severity 7, one above the ring's factory level of 6; the info record below has
  // severity 6 and just passes.
  EXPECT_EQ(d.ring, 0);
  EXPECT_EQ(d.console, "");
  EXPECT_TRUE(d.monitor.empty());
  EXPECT_EQ(handle(body(info, sizeof info)).ring, 1);

  // Console on at 5, monitor off: an error goes to stdout, not to the CLI server.
  channel(syslogConsoleCfgSet, 1, LOG_MODULE_ALL, 5);
  d = handle(body(error, sizeof error));
  EXPECT_EQ(d.console, lineOf(error));
  EXPECT_TRUE(d.monitor.empty());
  EXPECT_EQ(d.ring, 1);

  // Monitor on for module 0x0c only.
  channel(syslogMonitorCfgSet, 1, 0x0c, 7);
  d = handle(body(error, sizeof error));
  // The error belongs to module 0x0d, so the monitor's module filter stops it although its
  // severity would pass level 7.
  EXPECT_TRUE(d.monitor.empty());
  d = handle(body(info, sizeof info));
  EXPECT_EQ(d.monitor, std::vector<std::string>{lineOf(info)});
  EXPECT_EQ(d.console, "") << "severity 6 is above the console's level 5";

  // Ring off.
  channel(syslogBufferCfgSet, 0, LOG_MODULE_ALL, 7);
  EXPECT_EQ(handle(body(error, sizeof error)).ring, 0);

  // The same error against the settings made above: it passes the console's level 5, while the
  // ring is off and refuses it. The servers channel matches although no server was set up in this
  // test. An unknown channel and a null record match nothing.
  EXPECT_EQ(syslogFilterMatch(SYSLOG_CH_CONSOLE, &error), 1);
  EXPECT_EQ(syslogFilterMatch(SYSLOG_CH_BUFFER, &error), 0);
  EXPECT_EQ(syslogFilterMatch(SYSLOG_CH_SERVERS, &error), 1);
  EXPECT_EQ(syslogFilterMatch(9, &error), 0);
  EXPECT_EQ(syslogFilterMatch(SYSLOG_CH_CONSOLE, nullptr), 0);
}

TEST_F(Receiver, FlashChannelAppendsAndWritesBackAtPeriodZero) {
  // Period 0 asks for a write-back as part of handling the record, so the file is read below
  // without a hourly check. Level 3 lets the error in and keeps the info record out.
  const SyslogFlashCfg immediate{1, LOG_MODULE_ALL, 3, 0};
  ASSERT_TRUE(configResultIsSuccess(syslogFlashCfgSet(&immediate)));
  const SyslogEntry error = makeEntry(logIdMake(LOG_SEV_ERROR, 0x0d, 2), "to flash");
  const SyslogEntry info = makeEntry(logIdMake(LOG_SEV_INFO, 0x0d, 3), "not to flash");
  handle(body(error, sizeof error));
  handle(body(info, sizeof info));
  const std::string file = testutil::readFile(syslogtest::scratchDir() + "/conf/syslog.cfg");
  ASSERT_EQ(file.size(), SYSLOG_FLASH_SIZE);
  FlashLogHeader h;
  memcpy(&h, file.data(), sizeof h);
  ASSERT_GE(h.count, 1);
  // The reset does not empty the flash log, so earlier lines may be there and count can be above
  // 1. The newest line is number count - 1, and the header slot moves it one further, to slot
  // `count` of the file: with count 1 it starts at byte 256. This holds as long as the log has not
  // wrapped.
  EXPECT_EQ(std::string(file.c_str() + SYSLOG_FLASH_SLOT * h.count), lineOf(error));
  EXPECT_EQ(file.find("not to flash"), std::string::npos);
}

TEST_F(Receiver, DeliveryNeverLogsAboutItself) {
  // Every channel on, servers asked for but missing (no log-server feature).
  channel(syslogConsoleCfgSet, 1, LOG_MODULE_ALL, 7);
  channel(syslogMonitorCfgSet, 1, LOG_MODULE_ALL, 7);
  const SyslogFlashCfg immediate{1, LOG_MODULE_ALL, 7, 0};
  ASSERT_TRUE(configResultIsSuccess(syslogFlashCfgSet(&immediate)));
  log_.clear();
  const SyslogEntry error = makeEntry(logIdMake(LOG_SEV_ERROR, 0x0d, 2), "error");
  for (int i = 0; i < 5; ++i) handle(body(error, sizeof error));
  const std::vector<SyslogEntry> logged = log_.entries();
  // The streamed text is evaluated when the check fails, and then the list has an entry, so
  // front() is valid.
  EXPECT_TRUE(logged.empty()) << std::hex << logged.front().logId;
  SyslogServerCfg server;
  // Confirms the condition of this test: without the log-server feature even reading a server's
  // settings fails.
  EXPECT_FALSE(configResultIsSuccess(syslogServerCfgGet(1, &server)));
}

}  // namespace
