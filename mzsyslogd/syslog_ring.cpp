// The RAM ring of the last 1024 log records and its readers (CLI, web,
// controller). The nodes are allocated once; every access to them holds
// "semOfbuf", while the counters are atomics so that syslogBufCount needs no lock.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "mzsyslogd/syslog.h"
#include "platform/rt/pal.h"
#include "platform/rt/syslog.h"

namespace {

constexpr int kWebListMax = 10;

struct Ring {
  SyslogEntry* nodes = nullptr;  // SYSLOG_RING_SIZE, in a circle by index
  int head = 0;                  // the oldest record
  int tail = 0;                  // where the next record goes
  std::atomic<uint32_t> count{0};  // appends since the last clear; grows past the ring
  std::atomic<bool> wrapped{false};
};

Ring gRing;
pal_sem_t gRingLock = nullptr;
// Read and reset by the controller list without the ring lock.
std::atomic<uint32_t> gOverwrite{0};
// Clears of the ring (held under the ring lock): a list cursor of an older
// clear starts again at the first record.
uint32_t gClears = 0;

bool passes(const SyslogEntry& e, uint8_t module, uint8_t level) {
  return logFilterPasses(module, level, logIdModule(e.logId), logIdSeverity(e.logId));
}

void toWebInfo(const SyslogEntry& e, WebLogInfo* out) {
  memset(out, 0, sizeof *out);
  snprintf(out->time, sizeof out->time, "%.*s", static_cast<int>(strnlen(e.time, sizeof e.time)), e.time);
  snprintf(out->type, sizeof out->type, "%s", logGetModuleName(e.logId));
  snprintf(out->level, sizeof out->level, "%s", logSeverityName(logIdSeverity(e.logId)));
  snprintf(out->msg, sizeof out->msg, "  %.*s", static_cast<int>(strnlen(e.message, sizeof e.message)), e.message);
}

// Records `start` down to `stop` (both included), at most ten, newest first;
// the number that could be read. One hold of the lock for the chunk, so a
// list of the whole ring hardly slows the receiver.
int readDown(int start, int stop, uint8_t module, uint8_t level, WebLogInfo* out, int* n) {
  *n = 0;
  if (gRing.nodes == nullptr) return 0;
  const int last = start - (kWebListMax - 1) > stop ? start - (kWebListMax - 1) : stop;
  SyslogEntry copies[kWebListMax];
  int read = 0;
  {
    PalSemHold g(gRingLock);
    const int count = syslogBufCount();
    for (int i = start; i >= last; --i)
      if (i >= 0 && i < count) copies[read++] = gRing.nodes[(gRing.head + i) % SYSLOG_RING_SIZE];
  }
  for (int k = 0; k < read; ++k)
    if (passes(copies[k], module, level)) toWebInfo(copies[k], &out[(*n)++]);
  return read;
}

}  // namespace

int syslogRingLockCreate() {
  if (gRingLock == nullptr) gRingLock = pal_sem_create("semOfbuf", 1);
  return gRingLock ? 0 : -1;
}

int syslogRingInit() {
  if (gRingLock == nullptr) return -1;
  if (gRing.nodes != nullptr) return 0;
  auto* nodes = static_cast<SyslogEntry*>(pal_calloc(SYSLOG_RING_SIZE, sizeof(SyslogEntry), "syslog"));
  if (nodes == nullptr) return -1;
  PalSemHold g(gRingLock);
  gRing.nodes = nodes;
  gRing.head = gRing.tail = 0;
  gRing.count = 0;
  gRing.wrapped = false;
  return 0;
}

void syslogBufAdd(const SyslogEntry* entry) {
  if (entry == nullptr || gRing.nodes == nullptr) return;
  PalSemHold g(gRingLock);
  gRing.nodes[gRing.tail] = *entry;
  gRing.tail = (gRing.tail + 1) % SYSLOG_RING_SIZE;
  if (++gRing.count == SYSLOG_RING_SIZE) gRing.wrapped = true;
  if (gRing.wrapped) {
    // The append that fills the last node counts too.
    ++gOverwrite;
    gRing.head = gRing.tail;
  }
}

int syslogBufCount() {
  if (gRing.wrapped) return SYSLOG_RING_SIZE;
  return static_cast<int>(gRing.count.load());
}

int syslogBufGet(int i, SyslogEntry* out) {
  if (out == nullptr || gRing.nodes == nullptr) return -1;
  PalSemHold g(gRingLock);
  if (i < 0 || i >= syslogBufCount()) return -1;
  *out = gRing.nodes[(gRing.head + i) % SYSLOG_RING_SIZE];
  return 0;
}

void syslogBufClear() {
  if (gRing.nodes == nullptr) return;
  PalSemHold g(gRingLock);
  memset(gRing.nodes, 0, SYSLOG_RING_SIZE * sizeof(SyslogEntry));
  gRing.head = gRing.tail = 0;
  gRing.count = 0;
  gRing.wrapped = false;
  ++gClears;
}

int syslogBufReadFiltered(int i, uint8_t module, uint8_t level, char* line) {
  if (i < 0 || i >= syslogBufCount()) {
    syslogDiag("Index of syslog entry is out of range!");
    return -1;
  }
  SyslogEntry e;
  if (syslogBufGet(i, &e) != 0) {
    syslogDiag("Failed to get log entry in buffer!");
    return -1;
  }
  if (!passes(e, module, level)) {
    syslogDiag("Specific entry do not match filter!");
    return -1;
  }
  return syslogFormatLine(&e, line);
}

int logWebReadBuf(int start, uint8_t module, uint8_t level, WebLogInfo* out, int* n) {
  if (start < 0 || start >= syslogBufCount() || out == nullptr || n == nullptr) return -1;
  return readDown(start, 0, module, level, out, n) > 0 ? 0 : -1;
}

int syslogKeltocsReadBuf(int start, uint8_t module, uint8_t level, WebLogInfo* out, int known, int* n) {
  if (start < 0 || start >= syslogBufCount() || out == nullptr || n == nullptr) return -1;
  if (known == SYSLOG_RING_SIZE) {
    // Records pushed out since the last list moved every position down.
    const uint32_t over = gOverwrite.exchange(0);
    known = over >= static_cast<uint32_t>(known) ? 0 : known - static_cast<int>(over);
  }
  readDown(start, known < 0 ? 0 : known, module, level, out, n);
  return 0;
}

void syslogBufReadSince(SyslogSeqCursor* cursor, int max, uint8_t module, uint8_t level, std::vector<WebLogInfo>& out) {
  if (cursor == nullptr || max <= 0 || gRing.nodes == nullptr) return;
  PalSemHold g(gRingLock);
  if (cursor->clears != gClears) *cursor = SyslogSeqCursor{gClears, 0};
  // Append numbers: the ring holds oldest..appended-1, the oldest at head.
  const uint32_t appended = gRing.count.load();
  const uint32_t held = gRing.wrapped ? SYSLOG_RING_SIZE : appended;
  const uint32_t oldest = appended - held;
  // Records pushed out before they were reported are gone: start at the oldest.
  uint32_t from = cursor->next < oldest ? oldest : cursor->next;
  if (from > appended) from = appended;
  const uint32_t to = appended - from > static_cast<uint32_t>(max) ? from + static_cast<uint32_t>(max) : appended;
  for (uint32_t seq = to; seq-- > from;) {
    const SyslogEntry& e = gRing.nodes[(static_cast<uint32_t>(gRing.head) + (seq - oldest)) % SYSLOG_RING_SIZE];
    if (!passes(e, module, level)) continue;
    out.emplace_back();
    toWebInfo(e, &out.back());
  }
  cursor->next = to;
}

uint32_t syslogBufOverwriteCount() { return gOverwrite.load(); }
void syslogBufSetOverwriteCount(uint32_t v) { gOverwrite.store(v); }
