// The message templates of the log ids: rows of {LogId, printf template},
// ended by the id LOG_ID_END. core and mzsyslogd both export this table; its
// rows are generated (tools/gen_log_table.py) from common/log_templates.rows.
#pragma once

#include <cstddef>

#include "common/logid.h"

constexpr size_t LOG_TEMPLATE_LEN = 216;
// Every row of the table, the end row included.
constexpr size_t LOG_TEMPLATE_ROWS = 313;

struct LogTemplateRow {
  LogId id;
  char text[LOG_TEMPLATE_LEN];
};
static_assert(sizeof(LogTemplateRow) == 220);

extern const LogTemplateRow logRelatedTbl_en[LOG_TEMPLATE_ROWS];

// The template of the first row with `id`, or nullptr when the id has no row.
// The one lookup: syslogAdd and logGetContent both use it.
const char* logTemplateFind(LogId id);
// Copies the template of `id` into `buf` and again into `copy` (each at least
// LOG_TEMPLATE_LEN bytes); 0, or -1 when the id has no row or a buffer is
// missing (the buffers are then left as they were).
int logGetContent(LogId id, char* buf, char* copy);
