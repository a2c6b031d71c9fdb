// The one line a failed check of the interface subsystem prints on standard
// output: "[<operation> <source line>]<module> assert failed: !!!<text>!!!\r\n".
#pragma once

#include <cstdarg>
#include <cstdio>

__attribute__((format(printf, 4, 5))) inline void netifAssertLine(const char* module, const char* func,
                                                                   int line, const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  printf("[%s %d]%s assert failed: !!!%s!!!\r\n", func, line, module, text);
}

// The caller's operation name and line, so each check reports where it is.
#define NETIF_ASSERT(module, ...) netifAssertLine(module, __func__, __LINE__, __VA_ARGS__)
