// The platform's log calls fill listed templates with the sender's values;
// the entries are caught in this process instead of going to the queue.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/syslog_entry.h"
#include "platform/rt/syslog.h"
#include "tests/support/log_capture.h"

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so log_ starts anew in both tests.
// sent() returns its own vector, so a reference to one of its elements would dangle once the
// calling statement ends.
class LogSend : public ::testing::Test {
 protected:
  std::vector<SyslogEntry> sent() const { return log_.entries(); }
  testutil::LogCapture log_;
};

}  // namespace

// The expected texts show how a value is converted: 0x5003 is padded to eight hex digits and
// becomes 00005003, while 5 and 0xdeadbeef in the next row become 5(0xdeadbeef), one decimal and
// one hex.
TEST_F(LogSend, ListedTemplatesTakeTheirValuesInOrder) {
  struct Case {
    const char* what;
    LogId id;
    // The rows pass different numbers and types of values, so each wraps its own call in a
    // function without parameters, and the loop can run them all alike.
    std::function<int()> send;
    const char* text;
  } cases[] = {
      {"hex, zero-filled", 0x70d20027, [] { return syslogAdd(0x70d20027, "guest", 0x5003); },
       "Allocated ssid guest vap id 0x00005003."},
      {"hex with the top bit", 0x30b30014, [] { return syslogAdd(0x30b30014, 5, 0xdeadbeefu, "DE"); },
       "Invalid channel flag 5(0xdeadbeef) of region DE."},
      {"percent sign", 0x50a10001, [] { return syslogAdd(0x50a10001, 85, 3); },
       "CPU rising threshold: last second cpu utilization is 85%, continue 3 seconds over threshold."},
      {"texts and integers mixed", 0x6a04000b, [] { return syslogAdd(0x6a04000b, 2, "10.0.0.1", 6, "enable"); },
       "Set log host 2, host IP:10.0.0.1, level:6, status:enable."},
      {"six values", 0x60d50025,
       [] { return syslogAdd(0x60d50025, "corp", "wpa2", "aes", "10.0.0.9", 1812, 86400); },
       "Set ssid corp wpa version wpa2, cipher suit aes, radius server 10.0.0.9:1812, gtk rekey 86400."},
      {"negative integer", 0x20300002, [] { return syslogAdd(0x20300002, -3); },
       "Failed to check the firmware,error code: -3 ."},
      {"no conversions, zeros for the unused values", 0x6a000012,
       [] { return syslogAdd(0x6a000012, 0, 0, 0, 0, 0, 0); }, "Syslog module initialization OK."},
      {"no values at all", 0x6a00000d, [] { return syslogAdd(0x6a00000d); }, "Backup log file."},
      {"text value left out", 0x50d10009, [] { return syslogAdd(0x50d10009, static_cast<const char*>(nullptr)); }, "Deleted ssid (null)."},
      {"the twice-listed id", 0x61000001, [] { return syslogAdd(0x61000001); },
       "Enable access Mac addresses management."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one fixture; without this the entries would pile up and the count of one
    // would fail from the second row on.
    log_.clear();
    ASSERT_EQ(c.send(), 0);
    // Ends the test before sent()[0] could index an empty vector.
    ASSERT_EQ(sent().size(), 1u);
    const SyslogEntry e = sent()[0];
    EXPECT_EQ(e.kind, SYSLOG_KIND_RECORD);
    EXPECT_EQ(e.logId, c.id);
    EXPECT_STREQ(e.message, c.text);
    EXPECT_EQ(e.second[0], '\0');
  }
}

TEST_F(LogSend, DebugTextTravelsOnlyWhileItsSwitchIsOn) {
  debugInfo(LOG_ID_SYSLOG_DEBUG, 0, "x %d", 5);
  EXPECT_TRUE(sent().empty());
  debugInfo(LOG_ID_SYSLOG_DEBUG, 1, "x %d", 5);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].kind, SYSLOG_KIND_RECORD);
  EXPECT_EQ(sent()[0].logId, LOG_ID_SYSLOG_DEBUG);
  EXPECT_STREQ(sent()[0].message, "x 5");
  // Any non-zero switch counts as on; the id needs no template.
  debugInfo(0x7a101fff, 7, "%s", "y");
  // Nothing was cleared since the first debug text, so this entry is the second and is read at
  // index 1.
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_STREQ(sent()[1].message, "y");
}
