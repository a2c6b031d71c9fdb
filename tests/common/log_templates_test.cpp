// The template table checked against rows and counts typed in by hand, not
// read from the rows file the table is generated from.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "common/log_format.h"
#include "common/log_templates.h"

namespace {

// Returns the place of the first row with LOG_ID_END, or LOG_TEMPLATE_ROWS if there is none. The
// bound is tested before the row is read, so a table without an end row is not overrun.
size_t endRowIndex() {
  size_t i = 0;
  while (i < LOG_TEMPLATE_ROWS && logRelatedTbl_en[i].id != LOG_ID_END) ++i;
  return i;
}

}  // namespace

TEST(LogTemplateTable, HoldsEveryListedRowThenTheEndRow) {
  // The severity counts below add up to 312 listed rows. With the end row that makes 313, and
  // 68860 / 313 gives 220 bytes per row, so a change of row size or row count shows here.
  EXPECT_EQ(sizeof logRelatedTbl_en, 68860u);
  ASSERT_EQ(endRowIndex(), LOG_TEMPLATE_ROWS - 1) << "the end row stands before the last place";
  EXPECT_STREQ(logRelatedTbl_en[LOG_TEMPLATE_ROWS - 1].text, "");
  // First and last listed rows, so a lost group at either end shows.
  EXPECT_EQ(logRelatedTbl_en[0].id, 0x3a001001u);
  EXPECT_STREQ(logRelatedTbl_en[0].text, "Failed to restore factory setting of log module.");
  EXPECT_EQ(logRelatedTbl_en[LOG_TEMPLATE_ROWS - 2].id, 0x21610002u);
  EXPECT_STREQ(logRelatedTbl_en[LOG_TEMPLATE_ROWS - 2].text, "Set trunk contrl disable.");

  // Rows per severity, counted by hand: a row with a mistyped id shifts these.
  std::map<uint32_t, int> perSeverity;
  // i + 1 leaves out the end row, whose empty text would fail the length check in the loop.
  for (size_t i = 0; i + 1 < LOG_TEMPLATE_ROWS; ++i) {
    const LogTemplateRow& r = logRelatedTbl_en[i];
    // strnlen returns LOG_TEMPLATE_LEN when it meets no terminator within the row, so a smaller
    // result proves that the text ends inside it.
    EXPECT_LT(strnlen(r.text, LOG_TEMPLATE_LEN), LOG_TEMPLATE_LEN) << std::hex << r.id;
    EXPECT_GT(strlen(r.text), 0u) << std::hex << r.id;
    ++perSeverity[logIdSeverity(r.id)];
  }
  const std::map<uint32_t, int> listed = {{2, 54}, {3, 56}, {4, 18}, {5, 42}, {6, 116}, {7, 26}};
  // Comparing whole maps also catches a row whose severity is not among the six listed, since it
  // would add a key.
  EXPECT_EQ(perSeverity, listed);
}

TEST(LogTemplateTable, ConversionsAreOnlyTextIntegerHexAndPercent) {
  std::map<std::string, int> seen;
  for (size_t i = 0; i + 1 < LOG_TEMPLATE_ROWS; ++i) {
    const std::string_view t = logRelatedTbl_en[i].text;
    int values = 0;
    // Each search resumes behind the conversion just read. In "%d%%, continue %d" the steps are
    // %d, %% and %d: three conversions but two values. Moving on by one character instead would
    // take the second percent sign of %% for a new start.
    for (size_t p = t.find('%'); p != std::string_view::npos; p = t.find('%', p)) {
      std::string conv;
      // None of the four is the beginning of another, so at most one can match at a given place.
      for (const char* c : {"%s", "%d", "%08x", "%%"})
        if (t.substr(p, strlen(c)) == c) conv = c;
      // This has to end the test: with conv empty, p would not advance and the loop would find the
      // same percent sign forever.
      ASSERT_FALSE(conv.empty()) << std::hex << logRelatedTbl_en[i].id << ": " << t;
      ++seen[conv];
      // A doubled percent sign prints one character and takes no argument, so it does not count
      // towards the six.
      values += conv != "%%";
      p += conv.size();
    }
    // syslogAdd carries six values.
    EXPECT_LE(values, 6) << std::hex << logRelatedTbl_en[i].id;
  }
  const std::map<std::string, int> listed = {{"%s", 165}, {"%d", 59}, {"%08x", 3}, {"%%", 2}};
  EXPECT_EQ(seen, listed);
}

TEST(LogTemplateTable, SpotIdsOfEveryCornerReadAsListed) {
  // The texts are compared byte for byte, so the table's misspellings and stray spaces are
  // repeated here on purpose. Correcting one side alone makes the test fail.
  struct Case {
    LogId id;
    const char* text;
  } cases[] = {
      {0x3a001002, "Pointer of log config is NULL."},
      {0x6a04000b, "Set log host %d, host IP:%s, level:%d, status:%s."},
      {0x6a040016, "Set log mail config succefully."},
      {0x3a04001d, "Failed to mail log buf--other question."},
      {0x50100004, "Changed ip mode to Dhcp."},
      {0x60200007, "Start rogue ap start scanning ."},
      {0x20300002, "Failed to check the firmware,error code: %d ."},
      {0x60400006, "Removed port %s form Vlan %d."},
      {0x20501009, "Fialed to creat QORV thread."},
      {0x2061001a, "Failed to set Portal auth sesstion timeout of %s."},
      {0x20701006, "Failed to restore the system cofig file."},
      {0x2080100a, "Failed to creat SYSTEM TIME thread."},
      {0x5092000a, "Changed username %s to new a name of %s OK."},
      {0x50a10001, "CPU rising threshold: last second cpu utilization is %d%%, continue %d seconds over threshold."},
      {0x30b30014, "Invalid channel flag %d(0x%08x) of region %s."},
      {0x60c20015, "Changed beacon period to %d ms on radio interface %s."},
      {0x60d50025, "Set ssid %s wpa version %s, cipher suit %s, radius server %s:%d, gtk rekey %d."},
      {0x40d10028, "Ssid number has reached maxinum of radio 0x%08x."},
      {0x60e20008, "Delet Mac address %s from Mac list %s."},
      {0x40f10008, "Failed to set webserver session timeout, can not be %d."},
      {0x31010006, "Failed to delete accessible host MAC address %s, not exist."},
      {0x4a100012, "SSH port is conflicted with https port."},
      {0x6a200002, "Disable ManagementVlan"},
      {0x6110000d, "Set WMM parameters OK."},
      {0x21201102, "Schedule initialization failed."},
      {0x21301102, "SNMP initialization failed."},
      {0x31410006, "Failed to set RssiFilter parameters of radio %d."},
      {0x31541003, "Failed to set Wireless limit %s(%s) uplimit %d, downlimit %d."},
      {0x61030002, "Set access control %s to wireless %s(%s)."},
      {0x61610001, "Set trunk control %s,mode %d."},
  };
  for (const Case& c : cases) {
    const char* t = logTemplateFind(c.id);
    ASSERT_NE(t, nullptr) << std::hex << c.id;
    EXPECT_STREQ(t, c.text) << std::hex << c.id;
  }
}

TEST(LogTemplateTable, TheTwiceListedIdFindsItsFirstRow) {
  int rows = 0;
  // Each comparison adds 0 or 1, which makes rows the number of rows with this id. The lookup can
  // return just one of the two, and the text checked below pins which.
  for (size_t i = 0; i + 1 < LOG_TEMPLATE_ROWS; ++i) rows += logRelatedTbl_en[i].id == 0x61000001u;
  EXPECT_EQ(rows, 2);
  EXPECT_STREQ(logTemplateFind(0x61000001), "Enable access Mac addresses management.");
}

TEST(LogGetContent, CopiesIntoBothBuffersOrLeavesThemAlone) {
  // In the last two rows one pointer is null while the id is listed. The other buffer must still
  // stay untouched, so both pointers have to be checked before anything is copied.
  struct Case {
    const char* what;
    LogId id;
    bool withBuf, withCopy;
    const char* text;  // nullptr: -1 and the buffers untouched
  } cases[] = {
      {"listed id", 0x6a000012, true, true, "Syslog module initialization OK."},
      {"the end row's id", LOG_ID_END, true, true, nullptr},
      {"id of no row", 0x6a100003, true, true, nullptr},
      {"id of no row, module of none", 0x6ff00001, true, true, nullptr},
      {"buffer missing", 0x6a000012, false, true, nullptr},
      {"copy missing", 0x6a000012, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buf[LOG_TEMPLATE_LEN], copy[LOG_TEMPLATE_LEN];
    // Different fill letters over the full length make any write visible, even a lone terminator,
    // and show which buffer it hit.
    memset(buf, 'B', sizeof buf);
    memset(copy, 'C', sizeof copy);
    const int rc = logGetContent(c.id, c.withBuf ? buf : nullptr, c.withCopy ? copy : nullptr);
    if (c.text) {
      EXPECT_EQ(rc, 0);
      EXPECT_STREQ(buf, c.text);
      EXPECT_STREQ(copy, c.text);
      continue;
    }
    EXPECT_EQ(rc, -1);
    // The filled arrays hold no terminator, so the strings are built with an explicit length
    // instead of being read as C strings.
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'B'));
    EXPECT_EQ(std::string(copy, sizeof copy), std::string(sizeof copy, 'C'));
  }
}

// Every id names its module: a listed module, or the management VLAN's, which has no row.
TEST(LogTemplateTable, EveryIdNamesAKnownModule) {
  for (size_t i = 0; i + 1 < LOG_TEMPLATE_ROWS; ++i) {
    const LogId id = logRelatedTbl_en[i].id;
    // For example 0x6a200002 has module 0xa2 in bits 20 to 27. An index of 0 is the answer for a
    // module without a row, which is why the other ids must give something else.
    if (logIdModule(id) == 0xa2) {
      EXPECT_EQ(logGetModuleIndex(id), 0);
      continue;
    }
    EXPECT_NE(logGetModuleIndex(id), 0) << std::hex << id;
  }
}
