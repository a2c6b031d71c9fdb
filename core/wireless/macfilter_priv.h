// Shared by the MAC filter's files, not part of its interface.
#pragma once

#include <cstdio>

namespace macfilter {

// "[MACFILTER_ERROR],[<func>,<line>]<text>\n" on stdout, the text made printable: the one form of every refusal.
__attribute__((format(printf, 3, 4))) void errorLine(const char* func, int line, const char* fmt, ...);

}  // namespace macfilter

#define MACFILTER_ERROR(fmt, ...) macfilter::errorLine(__func__, __LINE__, fmt, ##__VA_ARGS__)

// A refused argument: its line, then `ret` from the caller.
#define MACFILTER_REFUSE_IF(cond, ret, fmt, ...) \
  do {                                           \
    if (cond) {                                  \
      MACFILTER_ERROR(fmt, ##__VA_ARGS__);       \
      return ret;                                \
    }                                            \
  } while (0)
