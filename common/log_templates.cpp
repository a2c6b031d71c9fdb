#include "common/log_templates.h"

// Rows are grouped by log module; each module appends its own.
const LogTemplateRow logRelatedTbl_en[] = {
    // 0x03 partition manager
    {0x20300003, "Failed to find partition %s ."},
    // 0x07 configuration file
    {0x60701004, "Saved system config file OK."},
    {0x20701007, "Failed to save the system cofig file."},
    // 0x08 system time: the SNTP task
    {0x20801002, "System Time initialization failed."},
    {0x70800009, "Create SYSTEM TIME thread successfully."},
    {0x2080100a, "Failed to creat SYSTEM TIME thread."},
    {0x60800004, "Get time from NTP server OK."},
    {LOG_ID_END, ""},
};

const char* logGetContent(LogId id) {
  if (id == LOG_ID_END) return nullptr;
  for (const LogTemplateRow* r = logRelatedTbl_en; r->id != LOG_ID_END; ++r)
    if (r->id == id) return r->text;
  return nullptr;
}
