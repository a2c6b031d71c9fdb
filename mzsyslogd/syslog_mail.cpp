// The log mail: the 5-second timer that decides when a mail is due, the
// mail-now request on the log queue, and the job the receiver thread runs for
// it (the ring's lines, the job record, the client, the logged result).
// The timer only reads settings and posts; the dialogue never runs on it.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "mzsyslogd/syslog_mail.h"
#include "platform/rt/devclock.h"
#include "platform/rt/eval.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

constexpr int64_t kWindowSeconds = 5;
constexpr size_t kSubjectMax = 29;

// The id logged for each result of the client.
LogId resultLogId(int result) {
  switch (result) {
    case SMTP_OK: return 0x6a040017;
    case SMTP_ERR_SERVER: return 0x3a040018;
    case SMTP_ERR_AUTH: return 0x3a040019;
    case SMTP_ERR_ADDRESS: return 0x3a04001a;
    case SMTP_ERR_AUTH_NA: return 0x3a04001b;
    case SMTP_ERR_NO_SERVER: return 0x3a04001c;
    default: return 0x3a04001d;
  }
}

// The timer's state is the timer thread's; tests step it from theirs.
std::mutex gTimerLock;
MailTimer gTimer;

std::mutex gHookLock;
std::function<int(const SmtpMailJob&)> gTransport;
std::function<void(int64_t*, int*, int*)> gClock;

// Uptime and the local time of day of the device's clock, the clock that
// writes the records' time texts.
void realClock(int64_t* uptime, int* hour, int* minute) {
  struct sysinfo si{};
  *uptime = sysinfo(&si) == 0 ? si.uptime : 0;
  struct timespec ts{};
  devClockGet(&ts);
  const time_t now = ts.tv_sec;
  struct tm tmv{};
  localtime_r(&now, &tmv);
  *hour = tmv.tm_hour;
  *minute = tmv.tm_min;
}

template <size_t N>
void copyText(char (&dst)[N], const char* src, size_t srcMax) {
  snprintf(dst, N, "%.*s", static_cast<int>(strnlen(src, srcMax)), src);
}

}  // namespace

bool mailTimerCheck(MailTimer& t, const SyslogMailCfg& cfg, int64_t uptime, int hour, int minute) {
  const bool switchedOn = cfg.enable > 0 && t.enable <= 0;
  const bool intervalChanged = cfg.interval != t.interval;
  t.enable = cfg.enable;
  t.interval = cfg.interval;
  if (cfg.enable <= 0) return false;
  if (cfg.interval != 0) {
    // Switched on or a new interval: the next check sends, and counts from there.
    if (t.first || switchedOn || intervalChanged) {
      t.first = false;
      t.base = uptime;
      return true;
    }
    const int64_t due = t.base + int64_t{cfg.interval} * 3600;
    if (uptime <= due - kWindowSeconds) return false;
    // On time: the next counts from the due time, so mails do not drift;
    // late: from now, so a missed check is caught, never skipped for good.
    t.base = uptime < due + kWindowSeconds ? due : uptime;
    return true;
  }
  if (hour == cfg.hour && minute == cfg.minute) {
    if (t.sentToday) return false;
    t.sentToday = true;
    return true;
  }
  t.sentToday = false;
  return false;
}

void syslogMailTimerReset() {
  std::lock_guard lock(gTimerLock);
  gTimer = MailTimer{};
}

void syslogAutoMailCheck(void*) {
  SyslogMailCfg cfg;
  if (!configResultIsSuccess(syslogMailCfgGet(&cfg))) return;
  int64_t uptime = 0;
  int hour = 0, minute = 0;
  {
    std::lock_guard lock(gHookLock);
    if (gClock)
      gClock(&uptime, &hour, &minute);
    else
      realClock(&uptime, &hour, &minute);
  }
  bool due;
  {
    std::lock_guard lock(gTimerLock);
    due = mailTimerCheck(gTimer, cfg, uptime, hour, minute);
  }
  if (due) syslogSendMailNow();
}

int syslogSendMailNow() {
  // The queue is the device's own; the host's is never touched.
  if (!ap_in_device()) return -1;
  // Opened as the platform's log call opens it (never 0777).
  const int q = msgget(SYSLOG_QUEUE_KEY, IPC_CREAT | 0660);
  if (q < 0) return -1;
  SyslogQueueMsg m{};
  m.mtype = 1;
  m.body.kind = SYSLOG_KIND_MAIL_NOW;
  for (int attempt = 0; attempt < 2; ++attempt)
    if (msgsnd(q, &m, sizeof m.body, IPC_NOWAIT) == 0) return 0;
  return -1;
}

int logMailReadBuf(uint8_t module, uint8_t level, std::string& body) {
  int n = 0;
  const int count = syslogBufCount();
  char line[SYSLOG_LINE_LEN];
  for (int i = 0; i < count; ++i) {
    if (syslogBufReadFiltered(i, module, level, line) != 0) continue;
    body += line;
    ++n;
  }
  return n;
}

std::string syslogMailSubject(const char* model) {
  char subject[180];
  snprintf(subject, sizeof subject, "%s  %s", model ? model : "", "System Log");
  return std::string(subject).substr(0, kSubjectMax);
}

int syslogMailSend(const char* body) {
  const std::string subject = syslogMailSubject(getDevModleName());
  SyslogMailCfg cfg;
  if (!configResultIsSuccess(syslogMailCfgGet(&cfg))) return SMTP_ERR_DATA;
  if (cfg.smtpServer[0] == '\0') return SMTP_ERR_NO_SERVER;
  SmtpMailJob job{};
  copyText(job.server, cfg.smtpServer, sizeof cfg.smtpServer);
  job.port = SMTP_PORT;
  copyText(job.sender, cfg.sender, sizeof cfg.sender);
  copyText(job.recipient, cfg.recipient, sizeof cfg.recipient);
  copyText(job.subject, subject.c_str(), subject.size());
  job.body = body;
  job.auth = cfg.auth;
  if (cfg.auth > 0) {
    copyText(job.user, cfg.user, sizeof cfg.user);
    copyText(job.password, cfg.password, sizeof cfg.password);
  }
  std::function<int(const SmtpMailJob&)> send;
  {
    std::lock_guard lock(gHookLock);
    send = gTransport;
  }
  const int result = send ? send(job) : smtpSendMail(job);
  explicit_bzero(job.password, sizeof job.password);
  explicit_bzero(cfg.password, sizeof cfg.password);
  return result;
}

void syslogMailJob() {
  SyslogMailCfg cfg;
  if (!configResultIsSuccess(syslogMailCfgGet(&cfg))) return;
  explicit_bzero(cfg.password, sizeof cfg.password);
  std::string body;
  body.reserve(static_cast<size_t>(syslogBufCount()) * 128);
  logMailReadBuf(cfg.module, cfg.level, body);
  // An empty ring still mails: the mail says the log is empty.
  syslogAdd(resultLogId(syslogMailSend(body.c_str())));
}

void syslogMailSetTransport(std::function<int(const SmtpMailJob&)> send) {
  std::lock_guard lock(gHookLock);
  gTransport = std::move(send);
}

void syslogMailSetClock(std::function<void(int64_t*, int*, int*)> clock) {
  std::lock_guard lock(gHookLock);
  gClock = std::move(clock);
}
