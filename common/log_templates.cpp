#include "common/log_templates.h"

#include <cstring>

// Rows are grouped by log module; each module appends its own.
const LogTemplateRow logRelatedTbl_en[LOG_TEMPLATE_ROWS] = {
    // 0x03 partition manager
    {0x20300003, "Failed to find partition %s ."},
    // 0x07 configuration file
    {0x60701004, "Saved system config file OK."},
    {0x20701007, "Failed to save the system cofig file."},
    // 0x08 system time
    {0x70800001, "System Time initialization OK."},
    {0x20801002, "System Time initialization failed."},
    {0x60800004, "Get time from NTP server OK."},
    {0x60800005, "Enabled daylight saving."},
    {0x60810006, "Disabled daylight saving."},
    {0x30800008, "Failed to set system time."},
    {0x70800009, "Create SYSTEM TIME thread successfully."},
    {0x2080100a, "Failed to creat SYSTEM TIME thread."},
    {LOG_ID_END, ""},
};

const char* logTemplateFind(LogId id) {
  if (id == LOG_ID_END) return nullptr;
  for (const LogTemplateRow* r = logRelatedTbl_en; r->id != LOG_ID_END; ++r)
    if (r->id == id) return r->text;
  return nullptr;
}

int logGetContent(LogId id, char* buf, char* copy) {
  const char* t = logTemplateFind(id);
  if (!t || !buf || !copy) return -1;
  std::memcpy(buf, t, LOG_TEMPLATE_LEN);
  std::memcpy(copy, t, LOG_TEMPLATE_LEN);
  return 0;
}
