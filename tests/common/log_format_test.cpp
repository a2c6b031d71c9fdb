// The module table, the severity names and the three text forms of a record,
// checked against values typed in by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/log_format.h"
#include "platform/rt/helpers.h"

namespace {

// Fields not set here are zero. Texts longer than their field are cut and still terminated; a test
// that needs a full, unterminated field fills it itself.
SyslogEntry entry(LogId id, const char* time, const std::string& message) {
  SyslogEntry e{};
  e.kind = SYSLOG_KIND_RECORD;
  e.logId = id;
  snprintf(e.time, sizeof e.time, "%s", time);
  snprintf(e.message, sizeof e.message, "%s", message.c_str());
  return e;
}

// Returns the formatted line, or a marker text that no expected value equals. The buffer is filled
// with 'Z' first, so a missing terminator is found by memchr before the buffer is read as a
// string.
std::string line(const SyslogEntry& e) {
  char buf[SYSLOG_LINE_LEN];
  memset(buf, 'Z', sizeof buf);
  if (syslogFormatLine(&e, buf) != 0) return "(failed)";
  if (!memchr(buf, '\0', sizeof buf)) return "(unterminated)";
  return buf;
}

// Works as line() does, for the datagram form. A null host is allowed and shows up as 0.0.0.0.
std::string remote(const SyslogEntry& e, const char* host) {
  char buf[SYSLOG_LINE_LEN];
  memset(buf, 'Z', sizeof buf);
  if (syslogFormatRemote(&e, host, buf) != 0) return "(failed)";
  if (!memchr(buf, '\0', sizeof buf)) return "(unterminated)";
  return buf;
}

}  // namespace

// The order of the rows is part of the test: a module's index is its position counted from 1,
// since 0 means that it has no row. That index goes into the datagram's code, so moving a row
// changes the codes sent.
TEST(LogModuleTable, NamesAndIndexesAsListed) {
  struct Row {
    uint8_t module;
    const char* name;
  } rows[] = {
      {0xa0, "Log"},       {0x01, "Lan"},        {0x02, "RogueAp"},   {0x03, "Nvrammanager"},
      {0x04, "Netif"},     {0x05, "Qorv"},       {0x06, "Portal"},    {0x07, "sysManage"},
      {0x08, "sysTime"},   {0x09, "User"},       {0x0a, "Monitor"},   {0x0b, "Region"},
      {0x0c, "Radio"},     {0x0d, "Mssid"},      {0x0e, "Macfilter"}, {0x0f, "Webcontrol"},
      {0x10, "AccessMac"}, {0xa1, "SSH"},        {0x11, "QoS"},       {0x12, "Schedule"},
      {0x13, "SNMP"},      {0x14, "RssiFilter"}, {0x15, "WirelesLimit"}, {0x16, "Switch"},
  };
  // A module added to the table stops this test from compiling until its row is added here too.
  static_assert(std::size(rows) == LOG_MODULE_ROWS);
  int index = 0;
  for (const Row& r : rows) {
    ++index;
    SCOPED_TRACE(r.name);
    // Bits 19-12 and the severity do not take part in the lookup.
    for (LogId id : {logIdMake(6, r.module, 1), logIdMake(2, r.module, 0xfff, 0xff)}) {
      EXPECT_STREQ(logGetModuleName(id), r.name);
      EXPECT_EQ(logGetModuleIndex(id), index);
    }
    // The name must also lead back to its module number: "#T,[Lan]/6/x" gives 0x01.
    EXPECT_EQ(logParseModuleName(("#T,[" + std::string(r.name) + "]/6/x").c_str()), r.module);
  }
  // Values just outside the listed ones, and 0xff. The name is the text "NULL", not a null
  // pointer, so it can be printed as it is.
  for (uint32_t module : {0xa2u, 0x00u, 0x17u, 0xffu}) {
    EXPECT_STREQ(logGetModuleName(logIdMake(6, module, 5)), "NULL") << module;
    EXPECT_EQ(logGetModuleIndex(logIdMake(6, module, 5)), 0) << module;
  }
}

TEST(LogSeverityName, SevenCharactersEachAndNotsetAboveDebug) {
  // The names are padded with blanks to one width, that of WARNING.
  const char* names[] = {"EMERG  ", "ALERT  ", "CRIT   ", "ERROR  ", "WARNING",
                         "NOTICE ", "INFO   ", "DEBUG  ", "NOTSET "};
  for (uint32_t s = 0; s < 9; ++s) EXPECT_STREQ(logSeverityName(s), names[s]) << s;
  // Everything above 8 reads as NOTSET too, including 15, the largest value that four bits of a
  // record's id can hold.
  for (uint32_t s : {9u, 15u, 0xffffffffu}) EXPECT_STREQ(logSeverityName(s), "NOTSET ") << s;
}

// The edge cases of the record's text forms, one row each.
TEST(LogTextForms, EdgeCases) {
  // Longer than a whole datagram may be, so the cut has to happen whatever the head's length.
  const std::string over(300, 'm');
  // Each row turns its result into text, so different functions fit one table. The id 0x6a000012
  // is severity 6, module 0xa0 and number 0x12, which is 18. Its code 60118 is the severity 6, the
  // module's index 01 and the number 18; the priority <134> is 128 plus 6. In 0x3a00010e the
  // number is 270, of which 70 remains, so the code is 30170 and the priority <131>.
  struct Case {
    const char* what;
    std::function<std::string()> actual;
    std::string expected;
  } cases[] = {
      {"log line of the daemon's start",
       [] { return line(entry(0x6a000012, "T", "Syslog module initialization OK.")); },
       "#T,[Log]/6/Syslog module initialization OK.\r\n"},
      {"datagram code 60118, no sending address",
       [] { return remote(entry(0x6a000012, "2024-05-01 12:00:00", "Syslog module initialization OK."), nullptr); },
       "<134>2024-05-01 12:00:00 0.0.0.0 60118 Syslog module initialization OK."},
      {"datagram with the sending address",
       [] { return remote(entry(0x6a000012, "T", "x"), "192.168.0.254"); }, "<134>T 192.168.0.254 60118 x"},
      {"module without a row: code 60005",
       [] { return remote(entry(0x6a200005, "T", "Changed ManagementVlan VID to 7."), "10.0.0.1"); },
       "<134>T 10.0.0.1 60005 Changed ManagementVlan VID to 7."},
      {"module without a row: name NULL in the line",
       [] { return line(entry(0x6a200005, "T", "Changed ManagementVlan VID to 7.")); },
       "#T,[NULL]/6/Changed ManagementVlan VID to 7.\r\n"},
      {"number 270 enters the code modulo 100: 30170",
       [] { return remote(entry(0x3a00010e, "T", "Failed to get log buffer config."), "10.0.0.1"); },
       "<131>T 10.0.0.1 30170 Failed to get log buffer config."},
      {"head and message past 255: cut to exactly 255",
       [&] { return std::to_string(remote(entry(0x6a000012, "2024-05-01 12:00:00", over), "255.255.255.255").size()); },
       "255"},
      {"the cut takes from the message's end",
       [&] { return remote(entry(0x6a000012, "T", over), "1.2.3.4").substr(0, 24); }, "<134>T 1.2.3.4 60118 mmm"},
      {"getMemSize(5, 1)", [] { return std::to_string(getMemSize(5, 1)); }, "8"},
      {"getMemSize(10, 3)", [] { return std::to_string(getMemSize(10, 3)); }, "32"},
      {"getMemSize(6, 2)", [] { return std::to_string(getMemSize(6, 2)); }, "12"},
      {"getMemSize of a size past 32 bits is 0, never a small block",
       [] { return std::to_string(getMemSize(0xfffffffdu, 1)); }, "0"},
      {"stored line of Mssid, severity 6",
       [] {
         // Mssid is module 0x0d, hence the 13. The time in front plays no part in the parsing.
         const char* l = "#2024-05-01 12:00:00,[Mssid]/6/Enabled ssid guest.\r\n";
         return std::to_string(logParseModuleName(l)) + "/" + std::to_string(logParseSeverity(l));
       },
       "13/6"},
      {"stored line named NULL reads as every module",
       [] { return std::to_string(logParseModuleName("#T,[NULL]/6/Changed ManagementVlan VID to 7.\r\n")); }, "255"},
  };
  // The getMemSize rows follow the product of both arguments, rounded up to a multiple of four: 5
  // by 1 gives 8, 10 by 3 gives 32, and 12 stays 12. Rounding 0xfffffffd up would reach 2^32,
  // which 32 bits cannot hold.
  for (const Case& c : cases) EXPECT_EQ(c.actual(), c.expected) << c.what;
}

TEST(LogTextForms, StoredLinesReadBack) {
  // Module and severity are read independently, so a line can lose one and keep the other. The
  // fallbacks are 255 for the module and 7 for the severity. The severity is the first character
  // after the slash minus '0', with no check that it is a digit: "/12/" gives 1, and a blank gives
  // 32 - 48, which is 240 in a uint8_t.
  struct Case {
    const char* text;
    uint8_t module, severity;
  } cases[] = {
      {"#T,[Log]/3/x\r\n", 0xa0, 3},
      {"#T,[SSH]/0/x", 0xa1, 0},
      {"#T,[WirelesLimit]/5/", 0x15, 5},
      {"#T,[mssid]/6/x", 255, 6},                // names compare case by case
      {"#T,[Mssid ]/6/x", 255, 6},               // and exactly
      {"#T,[]/6/x", 255, 6},                     // no name
      {"#T,[ABCDEFGHIJKLMNOPQR]/6/x", 255, 6},   // longer than 17
      {"#T,[Mssid/6/x", 255, 6},                 // no closing bracket
      {"#T,]Mssid[/6/x", 255, 6},                // brackets the wrong way round
      {"#T,Mssid/6/x", 255, 6},                  // no brackets
      {"#T,[Log]/6x", 0xa0, 7},                  // one slash
      {"#T,[Log]//x", 0xa0, 7},                  // nothing between the slashes
      {"#T,[Log]/12/x", 0xa0, 1},                // only the first character counts
      {"#T,[Log]/ /x", 0xa0, static_cast<uint8_t>(' ' - '0')},
      {"", 255, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logParseModuleName(c.text), c.module) << c.text;
    EXPECT_EQ(logParseSeverity(c.text), c.severity) << c.text;
  }
  EXPECT_EQ(logParseModuleName(nullptr), 255);
  EXPECT_EQ(logParseSeverity(nullptr), 7);
}

TEST(LogTextForms, EveryLineReadsBackAsItsModuleAndSeverity) {
  for (uint32_t module : {0xa0u, 0x0du, 0x16u, 0xa1u})
    for (uint32_t sev = 0; sev <= 7; ++sev) {
      // The message has slashes and brackets of its own, so the parsers must stop at the first
      // pair of each.
      const std::string l = line(entry(logIdMake(sev, module, 3), "2024-05-01 12:00:00", "text/with[brackets]"));
      EXPECT_EQ(logParseModuleName(l.c_str()), module) << l;
      EXPECT_EQ(logParseSeverity(l.c_str()), sev) << l;
    }
}

// Records straight off the queue may carry unterminated texts and any severity nibble.
TEST(LogTextForms, FullRecordsKeepTheLineEndAndTheBufferBounds) {
  SyslogEntry e{};
  e.kind = SYSLOG_KIND_RECORD;
  e.logId = 0xf1500001;  // severity 15, the longest module name
  // No NUL is left in any of the three texts, so the formatters must stop at each field's size.
  memset(e.time, '1', sizeof e.time);
  memset(e.message, 'm', sizeof e.message);
  memset(e.second, '~', sizeof e.second);
  const std::string l = line(e);
  // The line fills the buffer but for its terminator.
  EXPECT_EQ(l.size(), SYSLOG_LINE_LEN - 1);
  // The 42 characters are '#', the 20 of the time field, a comma, 14 for the name in its brackets,
  // "/15/" and the first two of the message.
  EXPECT_EQ(l.substr(0, 42), "#" + std::string(20, '1') + ",[WirelesLimit]/15/mm");
  // Room for the line end is kept free, so the cut falls on the message and the next line in a log
  // still starts on its own.
  EXPECT_EQ(l.substr(l.size() - 3), "m\r\n");
  EXPECT_EQ(l.find('~'), std::string::npos) << "the second text leaked in";

  const std::string d = remote(e, "255.255.255.255");
  EXPECT_EQ(d.size(), SYSLOG_REMOTE_MAX);
  // 128 plus severity 15.
  EXPECT_EQ(d.substr(0, 5), "<143>");

  // A message that just fits is not cut.
  SyslogEntry fit = entry(0x6a000012, "2024-05-01 12:00:00", "");
  // The head is 47 characters with the longest address, which leaves 208 for the message.
  const size_t head = std::string("<134>2024-05-01 12:00:00 255.255.255.255 60118 ").size();
  // The record was zeroed by entry(), so the byte after the last 'm' ends the text.
  memset(fit.message, 'm', SYSLOG_REMOTE_MAX - head);
  const std::string d2 = remote(fit, "255.255.255.255");
  EXPECT_EQ(d2.size(), SYSLOG_REMOTE_MAX);
  EXPECT_EQ(d2.substr(d2.size() - 2), "mm");
}

TEST(LogTextForms, MissingPointersAreRefused) {
  SyslogEntry e = entry(0x6a000012, "T", "x");
  // The known text shows that a refused call returns before it writes to the buffer.
  char buf[SYSLOG_LINE_LEN] = "untouched";
  EXPECT_EQ(syslogFormatLine(nullptr, buf), -1);
  EXPECT_EQ(syslogFormatLine(&e, nullptr), -1);
  EXPECT_EQ(syslogFormatRemote(nullptr, "1.2.3.4", buf), -1);
  EXPECT_EQ(syslogFormatRemote(&e, "1.2.3.4", nullptr), -1);
  EXPECT_STREQ(buf, "untouched");
}
