/*
 * Turns log records into text and reads fields back from that text. Both formatters take severity
 * and number from the bits of the log id and find the module by scanning one table; the line
 * carries the module's name, the remote datagram its row index. The two parsers pick module and
 * severity out of a line in the layout that syslogFormatLine writes, so a change to its brackets
 * or slashes must be made in both places. Messages are cut to fit, and nothing here keeps state
 * between calls.
 */
#include "common/log_format.h"

#include <cstdio>
#include <cstring>
#include <string_view>

const LogModuleEntry logModuleTbl[LOG_MODULE_ROWS] = {
    {0xa0, "Log", 1, 1},         {0x01, "Lan", 2, 1},        {0x02, "RogueAp", 3, 1},
    {0x03, "Nvrammanager", 4, 1}, {0x04, "Netif", 5, 1},      {0x05, "Qorv", 6, 1},
    {0x06, "Portal", 7, 1},      {0x07, "sysManage", 8, 1},  {0x08, "sysTime", 9, 1},
    {0x09, "User", 10, 1},       {0x0a, "Monitor", 11, 1},   {0x0b, "Region", 12, 1},
    {0x0c, "Radio", 13, 1},      {0x0d, "Mssid", 14, 1},     {0x0e, "Macfilter", 15, 1},
    {0x0f, "Webcontrol", 16, 1}, {0x10, "AccessMac", 17, 1}, {0xa1, "SSH", 18, 1},
    {0x11, "QoS", 19, 1},        {0x12, "Schedule", 20, 1},  {0x13, "SNMP", 21, 1},
    {0x14, "RssiFilter", 22, 1}, {0x15, "WirelesLimit", 23, 1}, {0x16, "Switch", 24, 1},
};

namespace {

// Names are padded to seven characters so that columns line up; the ninth entry serves every value
// above 7.
constexpr const char* kSeverityNames[9] = {"EMERG  ", "ALERT  ", "CRIT   ", "ERROR  ", "WARNING",
                                           "NOTICE ", "INFO   ", "DEBUG  ", "NOTSET "};

// A scan rather than an index, because the ids are not in row order: 0xa0 comes first and 0xa1
// sits between 0x10 and 0x11.
const LogModuleEntry* moduleRow(LogId id) {
  const uint32_t module = logIdModule(id);
  for (const LogModuleEntry& m : logModuleTbl)
    if (m.moduleId == module) return &m;
  return nullptr;
}

// A text field of a record, which a sender may have left unterminated.
std::string_view field(const char* text, size_t size) { return {text, strnlen(text, size)}; }

// The characters between the first `open` and the next `close`; false when
// either is missing.
bool between(const char* text, char open, char close, std::string_view* out) {
  if (!text) return false;
  const char* a = std::strchr(text, open);
  if (!a) return false;
  // Searching from a + 1 lets the opening and closing characters be the same, as with the two
  // slashes around the severity.
  const char* b = std::strchr(a + 1, close);
  if (!b) return false;
  *out = std::string_view(a + 1, static_cast<size_t>(b - a - 1));
  return true;
}

}  // namespace

const char* logGetModuleName(LogId id) {
  const LogModuleEntry* m = moduleRow(id);
  return m ? m->name : "NULL";
}

int logGetModuleIndex(LogId id) {
  const LogModuleEntry* m = moduleRow(id);
  return m ? m->index : 0;
}

const char* logSeverityName(uint32_t severity) { return kSeverityNames[severity > 8 ? 8 : severity]; }

uint32_t getMemSize(uint32_t size, uint32_t count) {
  // Worked in 64 bits: a product near the top must not wrap round to a tiny block.
  const uint64_t bytes = (uint64_t{size} * count + 3u) & ~uint64_t{3};
  // Sizes are rounded up to a multiple of 4 (5 * 3 = 15 gives 16); larger results are held at the
  // highest such multiple in 32 bits.
  return bytes > 0xfffffffcu ? 0xfffffffcu : static_cast<uint32_t>(bytes);
}

int syslogFormatLine(const SyslogEntry* entry, char* line) {
  if (!entry || !line) return -1;
  const std::string_view time = field(entry->time, sizeof entry->time);
  const std::string_view msg = field(entry->message, sizeof entry->message);
  int head = std::snprintf(line, SYSLOG_LINE_LEN, "#%.*s,[%s]/%u/", static_cast<int>(time.size()), time.data(),
                           logGetModuleName(entry->logId), logIdSeverity(entry->logId));
  if (head < 0) head = 0;
  // The message gives way so that the line always ends with CR LF.
  const size_t room = SYSLOG_LINE_LEN - 1 - 2;
  // snprintf returns the length it wanted, which can exceed the buffer, so the head is capped
  // before it serves as an offset.
  const size_t used = static_cast<size_t>(head) < room ? static_cast<size_t>(head) : room;
  const size_t take = msg.size() < room - used ? msg.size() : room - used;
  std::memcpy(line + used, msg.data(), take);
  // Three bytes: CR, LF and the terminator.
  std::memcpy(line + used + take, "\r\n", 3);
  return 0;
}

uint8_t logParseModuleName(const char* text) {
  std::string_view name;
  // A name that could not fit a table row is refused before the search; the comparison is exact,
  // case included.
  if (!between(text, '[', ']', &name) || name.empty() || name.size() > LOG_MODULE_NAME_LEN - 1)
    return LOG_MODULE_ALL;
  for (const LogModuleEntry& m : logModuleTbl)
    if (name == m.name) return m.moduleId;
  return LOG_MODULE_ALL;
}

uint8_t logParseSeverity(const char* text) {
  std::string_view sev;
  if (!between(text, '/', '/', &sev) || sev.empty()) return LOG_SEV_DEBUG;
  // Only the first character counts: "/3/" gives 3.
  return static_cast<uint8_t>(sev[0] - '0');
}

int syslogFormatRemote(const SyslogEntry* entry, const char* host, char* buf) {
  if (!entry || !buf) return -1;
  const uint32_t sev = logIdSeverity(entry->logId);
  // Severity, two digits of module index, two digits of number: severity 4, Radio (index 13) and
  // number 105 give 40000 + 1300 + 5 = 41305. The index fits two digits where an id such as 0xa1
  // (161) would not.
  const int code = static_cast<int>(sev * 10000 + logGetModuleIndex(entry->logId) * 100 +
                                    logIdNumber(entry->logId) % 100);
  const std::string_view time = field(entry->time, sizeof entry->time);
  const std::string_view msg = field(entry->message, sizeof entry->message);
  // The syslog priority is facility * 8 + severity; 128 is facility 16 (local0), so severity 3
  // gives <131>.
  int head = std::snprintf(buf, SYSLOG_REMOTE_MAX + 1, "<%u>%.*s %s %d ", 128 + sev, static_cast<int>(time.size()),
                           time.data(), host ? host : "0.0.0.0", code);
  if (head < 0) head = 0;
  const size_t used = static_cast<size_t>(head) < SYSLOG_REMOTE_MAX ? static_cast<size_t>(head) : SYSLOG_REMOTE_MAX;
  const size_t take = msg.size() < SYSLOG_REMOTE_MAX - used ? msg.size() : SYSLOG_REMOTE_MAX - used;
  // The message starts on the terminator that snprintf wrote, so a new one is set after it.
  std::memcpy(buf + used, msg.data(), take);
  buf[used + take] = '\0';
  return 0;
}
