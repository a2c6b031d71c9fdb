// The message templates of the log ids: rows of {LogId, printf template},
// ended by the id LOG_ID_END. core and mzsyslogd both export this table.
#pragma once

#include <cstddef>

#include "common/logid.h"

constexpr size_t LOG_TEMPLATE_LEN = 216;

struct LogTemplateRow {
  LogId id;
  char text[LOG_TEMPLATE_LEN];
};
static_assert(sizeof(LogTemplateRow) == 220);

extern const LogTemplateRow logRelatedTbl_en[];

// The template of the first row with `id`, or nullptr when the id has no row.
const char* logGetContent(LogId id);
