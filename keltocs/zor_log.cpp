// The error log. The file is opened for every line, so it may be removed at
// any time; it is never reached through a link, and only root reads it.
#include "keltocs/zor_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/rt/helpers.h"

namespace {

char g_path[kZorLogPathMax + 1] = "/tmp/zor.log";

constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;

void console(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
  std::fflush(stdout);
}

// The log file ready for one more line: emptied first when it has reached the limit.
int open_log() {
  int fd = open(g_path, kOpenFlags, 0600);
  if (fd < 0) {
    console("[%s:%d]: open fileName = %s failed, errno = %d\r\n", "zor_vlog", __LINE__, g_path, errno);
    return -1;
  }
  struct stat sb{};
  if (fstat(fd, &sb) == 0 && sb.st_size >= static_cast<off_t>(kZorLogSizeLimit)) {
    close(fd);
    fd = open(g_path, kOpenFlags | O_TRUNC, 0600);
    if (fd < 0) {
      console("[%s:%d]: reopen fileName = %s failed, errno = %d\r\n", "zor_vlog", __LINE__, g_path, errno);
      return -1;
    }
  }
  return fd;
}

}  // namespace

int zor_log_init(const char* path) {
  if (!path) {
    console("[%s:%d]: invalid parameters, fileName = %p\r\n", "zor_log_init", __LINE__,
            static_cast<const void*>(path));
    return -1;
  }
  std::snprintf(g_path, sizeof g_path, "%s", path);
  return 0;
}

const char* zor_log_path() { return g_path; }

std::array<char, 20> zor_log_now() {
  std::array<char, 20> out{};
  const time_t now = time(nullptr);
  struct tm tmv{};
  localtime_r(&now, &tmv);
  std::strftime(out.data(), out.size(), "%Y-%m-%d %H:%M:%S", &tmv);
  return out;
}

void zor_log_error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  zor_vlog(format, ap);
  va_end(ap);
}

void zor_vlog(const char* format, va_list args) {
  if (!format) {
    console("[%s:%d]: invalid parameters, format = %p\r\n", "zor_vlog", __LINE__, static_cast<const void*>(format));
    return;
  }
  // The line, cut so that it stays below the limit with its line feed. Most
  // lines fit the stack; only a long one takes the heap.
  char small[1024];
  std::string big;
  std::string_view line;
  const int head = std::snprintf(small, sizeof small, "%08x ", static_cast<unsigned>(pthread_self()));
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small + head, sizeof small - head, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(head + n) + 1 < sizeof small) {
    small[head + n] = '\n';
    line = std::string_view(small, static_cast<size_t>(head + n) + 1);
  } else {
    const size_t text = std::min(static_cast<size_t>(n), kZorLogSizeLimit - 2 - head);
    big.assign(small, static_cast<size_t>(head));
    big.resize(static_cast<size_t>(head) + text + 1);
    std::vsnprintf(big.data() + head, text + 1, format, again);
    big.back() = '\n';
    line = big;
  }
  va_end(again);
  const int fd = open_log();
  if (fd < 0) return;
  if (!writeAll(fd, line)) console("[%s:%d]: write fileName = %s failed, errno = %d\r\n", "zor_vlog", __LINE__, g_path, errno);
  close(fd);
}
