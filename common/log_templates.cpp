/*
 * Finds message templates by a linear scan that stops at the end row; the copying function relies
 * on that lookup and writes nothing when it fails.
 */
#include "common/log_templates.h"

#include <cstring>

// The table itself is generated: log_templates_table.cpp.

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
