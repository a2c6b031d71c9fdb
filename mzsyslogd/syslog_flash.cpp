// The flash log: a 128 KB image of the file (header, 511 line slots) held in
// RAM under "semOffls", appended to line by line and written back whole. A
// write-back replaces the file atomically, so a crash never costs the old log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "mzsyslogd/syslog.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/syslog.h"

namespace {

uint8_t* gCache = nullptr;
pal_sem_t gFlashLock = nullptr;
std::string gPath = SYSLOG_FLASH_FILE;
// Hours since the last periodic write-back; only the timer callback touches it.
int gHours = 0;

constexpr FlashLogHeader kFreshHeader{SYSLOG_FLASH_MAGIC, 0, 0, 0};

FlashLogHeader headerOf(const uint8_t* cache) {
  FlashLogHeader h;
  memcpy(&h, cache, sizeof h);
  return h;
}

void putHeader(uint8_t* cache, const FlashLogHeader& h) { memcpy(cache, &h, sizeof h); }

// A header from a damaged or foreign file would send lines outside the cache.
bool plausible(const FlashLogHeader& h) {
  if (h.magic != SYSLOG_FLASH_MAGIC || h.wrapped > 1) return false;
  return h.wrapped ? h.next < SYSLOG_FLASH_LINES : h.count <= SYSLOG_FLASH_LINES;
}

uint8_t* slot(uint8_t* cache, int k) { return cache + SYSLOG_FLASH_SLOT * (static_cast<size_t>(k) + 1); }

// mkdir -p of the file's folder; the device's rwfs may not have it yet.
void makeFolderOf(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0755);
}

int writeBackLocked() {
  if (gCache == nullptr) return -1;
  // No diagnostic here: with the period 0 a failing write would log about
  // itself once for every record.
  const std::string_view image(reinterpret_cast<const char*>(gCache), SYSLOG_FLASH_SIZE);
  if (replaceFileAtomic(gPath.c_str(), image)) return 0;
  if (errno != ENOENT) return -1;
  makeFolderOf(gPath);
  return replaceFileAtomic(gPath.c_str(), image) ? 0 : -1;
}

}  // namespace

void syslogFlashSetPath(const char* path) { gPath = path ? path : SYSLOG_FLASH_FILE; }

int syslogFlashLockCreate() {
  if (gFlashLock == nullptr) gFlashLock = pal_sem_create("semOffls", 1);
  return gFlashLock ? 0 : -1;
}

int syslogFlashInit() {
  if (gFlashLock == nullptr) return -1;
  if (gCache == nullptr) {
    auto* cache = static_cast<uint8_t*>(pal_calloc(1, SYSLOG_FLASH_SIZE, "syslog"));
    if (cache == nullptr) return -1;
    PalSemHold g(gFlashLock);
    gCache = cache;
  }
  syslogFlashLoad();
  return 0;
}

void syslogFlashLoad() {
  if (gCache == nullptr) return;
  PalSemHold g(gFlashLock);
  memset(gCache, 0, SYSLOG_FLASH_SIZE);
  const int fd = open(gPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    putHeader(gCache, kFreshHeader);
    writeBackLocked();
    return;
  }
  // A short, long or foreign file stays as read; the next append starts a new log.
  for (size_t got = 0; got < SYSLOG_FLASH_SIZE;) {
    const ssize_t n = read(fd, gCache + got, SYSLOG_FLASH_SIZE - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
}

void syslogFlashAdd(const char* buf, int n) {
  if (buf == nullptr || n <= 0 || gCache == nullptr) return;
  PalSemHold g(gFlashLock);
  FlashLogHeader h = headerOf(gCache);
  if (!plausible(h)) h = kFreshHeader;
  // One line at a time: the same slots as a split copy, and safe for any n.
  for (int i = 0; i < n; ++i) {
    // A file may say "not wrapped" with every slot used: the next line is the wrap.
    if (!h.wrapped && h.count >= SYSLOG_FLASH_LINES) {
      h.wrapped = 1;
      h.next = 0;
    }
    memcpy(slot(gCache, h.wrapped ? h.next : h.count), buf + SYSLOG_FLASH_SLOT * static_cast<size_t>(i),
           SYSLOG_FLASH_SLOT);
    ++h.count;
    if (h.wrapped)
      h.next = static_cast<uint16_t>((h.next + 1) % SYSLOG_FLASH_LINES);
    else if (h.count == SYSLOG_FLASH_LINES)
      h = {h.magic, 1, h.count, 0};  // whatever a file left in `next` before the wrap
  }
  putHeader(gCache, h);
}

int syslogFlashWriteBack() {
  if (gCache == nullptr) return -1;
  PalSemHold g(gFlashLock);
  return writeBackLocked();
}

int syslogFlashClear() {
  if (gCache == nullptr) return -1;
  PalSemHold g(gFlashLock);
  putHeader(gCache, kFreshHeader);  // the old slots stay, out of reach
  return writeBackLocked();
}

char* flashLogFileGet(int* size, int* count) {
  if (gCache == nullptr) {
    syslogDiag("pFlashLogCache is NULL!");
    return nullptr;
  }
  PalSemHold g(gFlashLock);
  const FlashLogHeader h = headerOf(gCache);
  if (!plausible(h) || (!h.wrapped && h.count == 0)) {
    syslogDiag("pFlashCtrl is error!");
    return nullptr;
  }
  const int lines = h.wrapped ? SYSLOG_FLASH_LINES : h.count;
  const size_t bytes = SYSLOG_FLASH_SLOT * static_cast<size_t>(lines);
  auto* out = static_cast<char*>(pal_alloc(bytes + 1, "syslog"));
  if (out == nullptr) {
    if (h.wrapped) syslogDiag("%s,%d:failed to SYSLOG_ALLOC memory!\r\n", "flashLogFileGet", __LINE__);
    return nullptr;
  }
  // Oldest first: after the wrap the slot `next` is the oldest.
  const int first = h.wrapped ? h.next : 0;
  for (int i = 0; i < lines; ++i)
    memcpy(out + SYSLOG_FLASH_SLOT * static_cast<size_t>(i), slot(gCache, (first + i) % SYSLOG_FLASH_LINES),
           SYSLOG_FLASH_SLOT);
  out[bytes] = '\0';
  if (size) *size = static_cast<int>(bytes);
  if (count) *count = lines;
  return out;
}

int syslogShowFlash(imi_conn_env* env, uint8_t module, uint8_t level) {
  int count = 0;
  char* lines = flashLogFileGet(nullptr, &count);
  if (lines == nullptr) {
    imi_print(env, "There is no log in flash.\r\n");
    return 0;
  }
  int shown = 0;
  for (int i = 0; i < count; ++i) {
    // A slot read from a file need not hold a NUL.
    char line[SYSLOG_FLASH_SLOT + 1];
    memcpy(line, lines + SYSLOG_FLASH_SLOT * static_cast<size_t>(i), SYSLOG_FLASH_SLOT);
    line[SYSLOG_FLASH_SLOT] = '\0';
    const char* text = strchr(line, '#');
    if (text == nullptr) continue;
    if (logFilterPasses(module, level, logParseModuleName(text), logParseSeverity(text))) {
      imi_print(env, text);
      ++shown;
    }
  }
  imi_printf(env, "Total read-out entry number is %d.\r\n", shown);
  pal_free(lines, "syslog");
  return 0;
}

void syslogFlashPeriodicCheck(void*) {
  ++gHours;
  SyslogGlobalCfg cfg;
  if (syslogGlobalCfgRead(&cfg) != 0) {
    syslogDiag("Error in getting global cofig!");
    return;
  }
  if (cfg.flash == 0 || cfg.flashPeriod == 0) return;
  if (gHours >= cfg.flashPeriod) {
    gHours = 0;
    syslogFlashWriteBack();
  }
}

int imi_flashLogCacheWriteBack(imi_conn_env*, imi_param_t*) { return syslogFlashWriteBack(); }
