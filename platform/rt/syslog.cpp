#include "platform/rt/syslog.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/log_templates.h"
#include "common/syslog_entry.h"
#include "platform/rt/devclock.h"
#include "platform/rt/eval.h"
#include "platform/rt/syslog_sink.h"

namespace {

constexpr int kMaxArgs = 6;

std::atomic<syslog_sink_fn> gSink{nullptr};
std::atomic<int> gQueueId{-1};

// Fills the template with the caller's values. The conversions of the template decide
// the type taken from the list; at most six are taken, later ones stay as text.
std::string formatTemplate(const char* tmpl, va_list ap) {
  std::string out;
  int used = 0;
  for (const char* p = tmpl; *p;) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    if (p[1] == '%') {
      out.push_back('%');
      p += 2;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    const char* start = p++;
    while (*p && strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    std::string head(start, p);
    bool isLong = false;
    while (*p == 'l' || *p == 'h') isLong |= *p++ == 'l';
    char conv = *p;
    if (conv == '\0' || !strchr("diuxXcsp", conv) || used >= kMaxArgs) {
      out.append(start, conv ? p + 1 : p);  // unknown or surplus: kept as written
      if (conv) ++p;
      continue;
    }
    ++p;
    ++used;
    char buf[256];
    switch (conv) {
      case 's': {
        const char* v = va_arg(ap, const char*);
        snprintf(buf, sizeof buf, (head + "s").c_str(), v ? v : "(null)");
        break;
      }
      case 'p': snprintf(buf, sizeof buf, "%p", va_arg(ap, void*)); break;
      case 'c': snprintf(buf, sizeof buf, (head + "c").c_str(), va_arg(ap, int)); break;
      case 'd':
      case 'i': {
        long long v = isLong ? va_arg(ap, long) : va_arg(ap, int);
        snprintf(buf, sizeof buf, (head + "lld").c_str(), v);
        break;
      }
      default: {
        unsigned long long v = isLong ? va_arg(ap, unsigned long) : va_arg(ap, unsigned int);
        snprintf(buf, sizeof buf, (head + "ll" + conv).c_str(), v);
      }
    }
    out += buf;
  }
  return out;
}

// The device's clock, not the host's: the time a setting or an NTP answer gave it.
void timeText(char* out, size_t size) {
  struct timespec ts{};
  devClockGet(&ts);
  time_t now = ts.tv_sec;
  struct tm tmv;
  localtime_r(&now, &tmv);
  strftime(out, size, "%Y-%m-%d %H:%M:%S", &tmv);
}

int queueId(bool refresh) {
  int id = gQueueId.load();
  if (id >= 0 && !refresh) return id;
  id = msgget(SYSLOG_QUEUE_KEY, IPC_CREAT | 0660);
  gQueueId.store(id);
  return id;
}

int syslogBuildEntry(SyslogEntry* e, uint32_t logId, va_list ap) {
  memset(e, 0, sizeof *e);
  e->kind = SYSLOG_KIND_RECORD;
  e->logId = logId;
  timeText(e->time, sizeof e->time);
  const char* tmpl = logTemplateFind(logId);
  if (tmpl == nullptr) return -1;
  std::string msg = formatTemplate(tmpl, ap);
  snprintf(e->message, sizeof e->message, "%s", msg.c_str());
  return 0;
}

int sendEntry(const SyslogEntry& e) {
  if (syslog_sink_fn sink = gSink.load()) {
    sink(e);
    return 0;
  }
  // The queue is the device's own; the host's is never touched.
  if (!ap_in_device()) return -1;
  SyslogQueueMsg m{1, e};
  for (int attempt = 0; attempt < 2; ++attempt) {
    int q = queueId(attempt > 0);
    if (q < 0) return -1;
    if (msgsnd(q, &m, sizeof m.body, IPC_NOWAIT) == 0) return 0;
    if (errno != EIDRM && errno != EINVAL) return -1;  // full (EAGAIN): dropped, never waited for
  }
  return -1;
}

}  // namespace

void syslogSetSink(syslog_sink_fn sink) { gSink.store(sink); }

int syslogAdd(uint32_t logId, ...) {
  SyslogEntry e;
  va_list ap;
  va_start(ap, logId);
  syslogBuildEntry(&e, logId, ap);  // an id without template still travels, with no text
  va_end(ap);
  return sendEntry(e);
}

void debugInfo(uint32_t logId, uint32_t on, const char* fmt, ...) {
  if (on == 0 || fmt == nullptr) return;
  SyslogEntry e;
  memset(&e, 0, sizeof e);
  e.kind = SYSLOG_KIND_RECORD;
  e.logId = logId;
  timeText(e.time, sizeof e.time);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(e.message, sizeof e.message, fmt, ap);
  va_end(ap);
  sendEntry(e);
}
