// Helpers of the time tests, independent of the code under test.
#pragma once

#include <cstdint>
#include <ctime>

// A UTC date and time in seconds, by the C library.
inline int64_t utcOf(int year, int month, int day, int hour, int minute, int second = 0) {
  struct tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

