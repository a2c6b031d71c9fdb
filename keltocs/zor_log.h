// The error log of keltocs: one line per failure in a RAM file, emptied when
// it reaches its size limit. Formats are literals only; outside text (names,
// addresses, MACs) goes in as "%s" arguments, never as the format.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>

constexpr size_t kZorLogPathMax = 63;
constexpr size_t kZorLogSizeLimit = 102400;

// Copies at most 63 characters of `path`; 0, or -1 (and a console line) for null.
int zor_log_init(const char* path);
const char* zor_log_path();
// One line: the thread id, a blank, the expanded text, a line feed.
void zor_log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void zor_vlog(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Local time as "%Y-%m-%d %H:%M:%S".
std::array<char, 20> zor_log_now();

// The prefix every reported failure carries: time, function and source line.
#define ZOR_ERR(fmt, ...)                                                                            \
  zor_log_error("[ZOR][ERROR]<%s>%s():%5d @ " fmt, zor_log_now().data(), __func__, __LINE__ \
                    __VA_OPT__(, ) __VA_ARGS__)
// The same line on behalf of handler `func`, for helpers shared by handlers.
#define ZOR_ERR_AT(func, fmt, ...) \
  zor_log_error("[ZOR][ERROR]<%s>%s():%5d @ " fmt, zor_log_now().data(), (func), __LINE__ __VA_OPT__(, ) __VA_ARGS__)
