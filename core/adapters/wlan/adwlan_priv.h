// Shared inside the wireless adapter: its log lines, argument checks and command runner.
#pragma once

#include <initializer_list>

#include "core/adapters/wlan/adwlan.h"

namespace adwlan {

// The operation a line speaks for: its name and source line. As the defaulted
// last argument of a helper it is the helper's caller, so a line printed by a
// helper names the operation that called it.
struct Where {
  const char* func;
  int line;
  static constexpr Where here(const char* func = __builtin_FUNCTION(), int line = __builtin_LINE()) {
    return {func, line};
  }
};

// "<adwlan>[<level>]<func>(<line>): <text><end>" on stderr, only while the
// "adwlan" switch is on.
__attribute__((format(printf, 4, 5))) void line(const char* level, Where at, const char* end, const char* fmt, ...);
// The unconditional "[ASSERT]<func>(<line>):<cond> failed: <text>" line and a blank line.
void assertLine(Where at, const char* cond, const char* text);

// Runs a program with its output on the console and waits for it (no shell).
int run(std::initializer_list<const char*> argv);
// True for a name that can stand in a shell command line: 1..15 characters of
// letters, digits, '.', '-' and '_'.
bool isPlainIfname(const char* name);

// Reads the transmit-queue threshold from a meminfo file: 1024 above 32768 kB, else 512.
int txqThresh(const char* meminfoPath);
// Back to the interface map of a fresh start (tests).
void resetIfnameMap();

}  // namespace adwlan

// Debug and error lines in the name of the operation at hand, or of `at`.
#define ADWLAN_DEBUG(fmt, ...) adwlan::line("debug", adwlan::Where::here(), "\n", fmt, ##__VA_ARGS__)
#define ADWLAN_ERROR(fmt, ...) adwlan::line("error", adwlan::Where::here(), "\n", fmt, ##__VA_ARGS__)
#define ADWLAN_DEBUG_AT(at, fmt, ...) adwlan::line("debug", at, "\n", fmt, ##__VA_ARGS__)
#define ADWLAN_ERROR_AT(at, fmt, ...) adwlan::line("error", at, "\n", fmt, ##__VA_ARGS__)

// A failed argument check: the "[ASSERT]" line with the condition as written, then `ret`.
// The condition is turned into text here: handing it on to another macro first
// would expand NULL and print "__null".
#define ADWLAN_ASSERT_RET(cond, ret, text)                                   \
  do {                                                                       \
    if (!(cond)) {                                                           \
      adwlan::assertLine(adwlan::Where::here(), "(" #cond ")", text);        \
      return ret;                                                            \
    }                                                                        \
  } while (0)
