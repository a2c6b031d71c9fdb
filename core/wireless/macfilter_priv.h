// Shared by the MAC filter's files, not part of its interface.
#pragma once

#include <cstdio>

namespace macfilter {

// "[MACFILTER_ERROR],[<func>,<line>]<text>\n" on stdout, the text made printable: the one form of every refusal.
__attribute__((format(printf, 3, 4))) void errorLine(const char* func, int line, const char* fmt, ...);

}  // namespace macfilter

#define MACFILTER_ERROR(fmt, ...) macfilter::errorLine(__func__, __LINE__, fmt, ##__VA_ARGS__)
