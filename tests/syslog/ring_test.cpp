// The RAM ring: wrap, overwrite counter, positions, and the web and controller lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/syslog/host_env.h"

namespace {

using syslogtest::makeEntry;

// Records numbered from 1 in their text, severity 4 of module 0x0d.
void appendNumbered(int from, int to, uint32_t severity = LOG_SEV_WARNING) {
  for (int i = from; i <= to; ++i) {
    const SyslogEntry e = makeEntry(logIdMake(severity, 0x0d, 1), std::to_string(i));
    syslogBufAdd(&e);
  }
}

// Gives a text that no numbered record has when the ring refuses the position, so one comparison
// covers both outcomes.
std::string textAt(int i) {
  SyslogEntry e;
  if (syslogBufGet(i, &e) != 0) return "<none>";
  return e.message;
}

class Ring : public ::testing::Test {
 protected:
  void SetUp() override { syslogtest::resetDaemonState(); }
};

// The ring holds 1024 records, and the counter starts with the append that fills it, so from there
// on it is appends - 1023: 1500 - 1023 = 477. The oldest record left is number appends - 1024 + 1,
// which is 477 as well for 1500 appends.
struct WrapCase {
  int appends;
  int count;
  uint32_t overwrite;
  const char* oldest;
  const char* newest;
};

TEST_F(Ring, WrapOverwriteAndPositions) {
  const WrapCase cases[] = {
      {1023, 1023, 0, "1", "1023"},    // not wrapped yet
      {1024, 1024, 1, "1", "1024"},    // the append that fills the ring counts
      {1025, 1024, 2, "2", "1025"},    // overwrites the oldest
      {1500, 1024, 477, "477", "1500"},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.appends);
    syslogBufClear();
    syslogBufSetOverwriteCount(0);
    appendNumbered(1, c.appends);
    EXPECT_EQ(syslogBufCount(), c.count);
    EXPECT_EQ(syslogBufOverwriteCount(), c.overwrite);
    EXPECT_EQ(textAt(0), c.oldest);
    EXPECT_EQ(textAt(c.count - 1), c.newest);
    EXPECT_EQ(textAt(c.count), "<none>");
    EXPECT_EQ(textAt(-1), "<none>");
  }
  EXPECT_EQ(syslogBufGet(0, nullptr), -1);
}

TEST_F(Ring, ClearEmptiesButKeepsTheOverwriteCounter) {
  appendNumbered(1, 1030);
  syslogBufClear();
  EXPECT_EQ(syslogBufCount(), 0);
  // 1030 appends less 1023 give 7, and the clear does not touch that figure. Positions do start
  // over: the next record is at index 0.
  EXPECT_EQ(syslogBufOverwriteCount(), 7u);
  EXPECT_EQ(textAt(0), "<none>");
  appendNumbered(1, 1);
  EXPECT_EQ(syslogBufCount(), 1);
  EXPECT_EQ(textAt(0), "1");
}

TEST_F(Ring, ReadFilteredGivesTheLogLineOfMatchesOnly) {
  const SyslogEntry e = makeEntry(0x60d10011, "Enabled ssid x.");
  syslogBufAdd(&e);
  char want[SYSLOG_LINE_LEN];
  ASSERT_EQ(syslogFormatLine(&e, want), 0);
  char line[SYSLOG_LINE_LEN];
  EXPECT_EQ(syslogBufReadFiltered(0, LOG_MODULE_ALL, 6, line), 0);
  EXPECT_STREQ(line, want);
  EXPECT_EQ(syslogBufReadFiltered(0, 0x0d, 6, line), 0);
  EXPECT_EQ(syslogBufReadFiltered(0, 0x0c, 7, line), -1);  // other module
  EXPECT_EQ(syslogBufReadFiltered(0, LOG_MODULE_ALL, 5, line), -1);  // severity 6 above level 5
  EXPECT_EQ(syslogBufReadFiltered(1, LOG_MODULE_ALL, 7, line), -1);  // out of range
}

// The list starts at the given index and runs towards older records, ten at most: from 25 it gives
// 25 down to 16. Filtering everything out is a success with n = 0, while a start index outside the
// ring or a missing output array is an error.
TEST_F(Ring, WebListNewestFirstTenAtMost) {
  appendNumbered(0, 29);  // index i holds "i"
  WebLogInfo out[10];
  int n = -1;
  ASSERT_EQ(logWebReadBuf(25, LOG_MODULE_ALL, 7, out, &n), 0);
  ASSERT_EQ(n, 10);
  for (int k = 0; k < n; ++k) EXPECT_STREQ(out[k].msg, ("  " + std::to_string(25 - k)).c_str());
  EXPECT_STREQ(out[0].time, "2026-01-02 03:04:05");
  EXPECT_STREQ(out[0].type, "Mssid");
  EXPECT_STREQ(out[0].level, "WARNING");

  ASSERT_EQ(logWebReadBuf(3, LOG_MODULE_ALL, 7, out, &n), 0);
  EXPECT_EQ(n, 4);  // 3 down to 0
  ASSERT_EQ(logWebReadBuf(25, LOG_MODULE_ALL, 3, out, &n), 0);  // read, but filtered out
  EXPECT_EQ(n, 0);
  EXPECT_EQ(logWebReadBuf(30, LOG_MODULE_ALL, 7, out, &n), -1);
  EXPECT_EQ(logWebReadBuf(-1, LOG_MODULE_ALL, 7, out, &n), -1);
  EXPECT_EQ(logWebReadBuf(0, LOG_MODULE_ALL, 7, nullptr, &n), -1);

  syslogBufClear();
  appendNumbered(0, 19);
  // Index 25 was valid before the clear; with 20 records the last one is 19.
  EXPECT_EQ(logWebReadBuf(25, LOG_MODULE_ALL, 7, out, &n), -1);
}

// The fifth argument is the count the controller already knows. When it equals the ring's size,
// the overwrite counter tells how many records are new: 3 gives 1023 down to 1021, and the counter
// is then set back to 0. Below that size the difference of positions decides: from index 1023 with
// 1020 known there are 1023 - 1020 + 1 = 4 new records, and the counter stays at 5.
TEST_F(Ring, ControllerListSkipsWhatItWasGivenAndTakesTheOverwrites) {
  appendNumbered(0, 1023);
  syslogBufSetOverwriteCount(3);
  WebLogInfo out[10];
  int n = -1;
  ASSERT_EQ(syslogKeltocsReadBuf(1023, LOG_MODULE_ALL, 4, out, 1024, &n), 0);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(out[0].msg, "  1023");
  EXPECT_STREQ(out[2].msg, "  1021");
  EXPECT_EQ(syslogBufOverwriteCount(), 0u);

  // A known count below the ring's size leaves the counter alone.
  syslogBufSetOverwriteCount(5);
  ASSERT_EQ(syslogKeltocsReadBuf(1023, LOG_MODULE_ALL, 4, out, 1020, &n), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(syslogBufOverwriteCount(), 5u);
  // More overwrites than the ring holds: everything is new again, still ten at most.
  syslogBufSetOverwriteCount(5000);
  ASSERT_EQ(syslogKeltocsReadBuf(1023, LOG_MODULE_ALL, 4, out, 1024, &n), 0);
  EXPECT_EQ(n, 10);
  // Index 1024 is one past the last record of a full ring.
  EXPECT_EQ(syslogKeltocsReadBuf(1024, LOG_MODULE_ALL, 4, out, 0, &n), -1);
  EXPECT_EQ(syslogKeltocsReadBuf(0, LOG_MODULE_ALL, 4, nullptr, 0, &n), -1);
}

}  // namespace
