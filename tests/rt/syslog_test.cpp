/*
 * Checks the records syslogAdd() sends: it looks up the template of a log id, fills in the
 * arguments and passes on one record per call. The fixture's LogCapture collects them and the
 * cases read them through sent(). The last case runs without the fixture and with AP_DEVICE unset,
 * where the call must fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/log_templates.h"
#include "platform/rt/syslog.h"
#include "tests/support/log_capture.h"

namespace {
class Syslog : public ::testing::Test {
 protected:
  // Gives the records so far without using them up; the cases call it again for each index.
  std::vector<SyslogEntry> sent() const { return log_.entries(); }
  testutil::LogCapture log_;
};
}  // namespace

TEST_F(Syslog, FillsTheTemplateAndTheRecord) {
  ASSERT_EQ(syslogAdd(0x20300003, "log"), 0);
  ASSERT_EQ(sent().size(), 1u);
  const SyslogEntry e = sent()[0];
  EXPECT_EQ(e.kind, SYSLOG_KIND_RECORD);
  EXPECT_EQ(e.logId, 0x20300003u);
  EXPECT_STREQ(e.message, "Failed to find partition log .");
  EXPECT_EQ(e.second[0], '\0');
  // Bounded by the field's size, so a time without its NUL would fail the length checks instead of
  // being read past its end.
  size_t tlen = strnlen(e.time, sizeof e.time);
  EXPECT_GT(tlen, 0u);
  EXPECT_LE(tlen, 19u);
  EXPECT_EQ(strpbrk(e.time, "/[]"), nullptr) << e.time;
}

TEST_F(Syslog, HardValuesNeverOverrunTheRecord) {
  std::string longName(500, 'x');
  ASSERT_EQ(syslogAdd(0x20300003, longName.c_str()), 0);
  // The cast gives the variadic call a const char*, the type a string conversion reads.
  ASSERT_EQ(syslogAdd(0x20300003, static_cast<const char*>(nullptr)), 0);
  ASSERT_EQ(syslogAdd(0x20300003, "%s%n%d"), 0);  // a value is text, never a format
  ASSERT_EQ(sent().size(), 3u);
  // Cut to the field's size less one byte for the NUL.
  EXPECT_EQ(strlen(sent()[0].message), SYSLOG_TEXT_LEN - 1);
  EXPECT_STREQ(sent()[1].message, "Failed to find partition (null) .");
  EXPECT_STREQ(sent()[2].message, "Failed to find partition %s%n%d .");
}

TEST_F(Syslog, UnknownIdStillTravelsWithoutText) {
  ASSERT_EQ(syslogAdd(0x6a100003), 0);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].logId, 0x6a100003u);
  EXPECT_STREQ(sent()[0].message, "");
}

TEST(SyslogHost, OutsideTheDeviceTheHostQueueIsNeverUsed) {
  unsetenv("AP_DEVICE");
  EXPECT_EQ(syslogAdd(0x60701004), -1);
}
