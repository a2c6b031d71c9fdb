// Shared inside the wireless adapter: its log lines, argument checks and command runner.
#pragma once

#include <cstdio>
#include <initializer_list>

#include "core/adapters/wlan/adwlan.h"

// Debug and error lines, only while the "adwlan" switch is on.
#define ADWLAN_DEBUG(fmt, ...)                                                              \
  do {                                                                                      \
    if (adWlanVerbose())                                                                    \
      fprintf(stderr, "<adwlan>[debug]%s(%d): " fmt "\n", __func__, __LINE__, ##__VA_ARGS__); \
  } while (0)
#define ADWLAN_ERROR(fmt, ...)                                                              \
  do {                                                                                      \
    if (adWlanVerbose())                                                                    \
      fprintf(stderr, "<adwlan>[error]%s(%d): " fmt "\n", __func__, __LINE__, ##__VA_ARGS__); \
  } while (0)

// A failed argument check: the unconditional "[ASSERT]" line, then `ret`.
// The condition is turned into text where it is written: passing it on to
// another macro first would expand NULL and print "__null".
#define ADWLAN_ASSERT_TEXT(cond, condText, ret, text)                                         \
  do {                                                                                      \
    if (!(cond)) {                                                                          \
      fprintf(stderr, "[ASSERT]%s(%d):(%s) failed: %s\n\n", __func__, __LINE__, condText, text); \
      return ret;                                                                           \
    }                                                                                       \
  } while (0)
#define ADWLAN_ASSERT_RET(cond, ret, text) ADWLAN_ASSERT_TEXT(cond, #cond, ret, text)
#define ADWLAN_ASSERT(cond, text) ADWLAN_ASSERT_TEXT(cond, #cond, -1, text)

// Runs a program with its output on the console and waits for it (no shell).
int _adWlanEval(std::initializer_list<const char*> argv);
// True for a name that can stand in a shell command line: 1..15 characters of
// letters, digits, '.', '-' and '_'.
bool _adWlanIsPlainIfname(const char* name);

// Reads the transmit-queue threshold from a meminfo file: 1024 above 32768 kB, else 512.
int _adWlanTxqThresh(const char* meminfoPath);
// Back to the interface map of a fresh start (tests).
void _adWlanIfnameMapReset();
