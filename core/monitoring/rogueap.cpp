// The rogue-AP engine: the scan thread with its cache of BSSIDs heard, the
// views derived from cache and trusted list, the import and the module start.
// A scan request is never lost and never waits for a survey: the thread
// surveys holding no lock and finishes a request only when none came since.
#include <fcntl.h>
#include <pthread.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "core/adapters/wlan/adwlan.h"
#include "core/framework/config_file.h"
#include "core/framework/running_config.h"
#include "core/monitoring/rogueap.h"
#include "core/monitoring/rogueap_priv.h"
#include "core/wireless/radio.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

constexpr uint32_t kLogInitOk = 0x70200001;
constexpr uint32_t kLogInitFailed = 0x20200002;
constexpr uint32_t kLogEnabled = 0x60200003;
constexpr uint32_t kLogDisabled = 0x60200004;
constexpr uint32_t kLogAdded = 0x70200005;
constexpr uint32_t kLogDeleted = 0x70200006;
constexpr uint32_t kLogScanStart = 0x60200007;
constexpr uint32_t kLogScanDone = 0x70200008;

constexpr uint32_t kAgeLimitSeconds = 600;
constexpr size_t kImportFileMax = 1 << 20;

void defaultSurvey(RogueApTable* out);

// What the scan thread shares. Never destroyed: the detached thread may
// still wait on it while the process exits.
struct Shared {
  // The cache, and the epoch a switch-off moves on: a survey of an older
  // epoch is discarded (the cache stays empty until the next scan).
  std::mutex cacheMutex;
  RogueApTable cache{};
  uint64_t epoch = 0;
  uint32_t uptime = 0;
  // The request handed to the thread; the mutex is held only to hand it over.
  std::mutex reqMutex;
  std::condition_variable reqCv;
  bool requested = false;
  uint32_t reqStamp = 0;
  uint64_t reqEpoch = 0;
};
Shared& sh() {
  static Shared* s = new Shared;
  return *s;
}

std::atomic<int> gScanState{0};
std::atomic<int> gImportState{0};
std::atomic<bool> gThreadUp{false};
std::atomic<bool> gSurveying{false};
std::atomic<RogueApSurvey> gSurvey{defaultSurvey};
std::atomic<const char*> gImportFile{ROGUEAP_IMPORT_FILE};

// Views: valid while built from the current generation; every change of
// cache or trusted list moves the generation on.
std::atomic<uint64_t> gViewGen{1};
std::mutex gViewMutex;
struct Views {
  uint64_t gen = 0;
  RogueApTable rogue;
  TrustedApView trusted;
};
Views gViews{};

void markStale() { gViewGen.fetch_add(1); }

uint32_t uptimeSeconds() {
  struct sysinfo si {};
  return sysinfo(&si) == 0 ? static_cast<uint32_t>(si.uptime) : 0;
}

void clearCacheLocked() {
  sh().cache.count = 0;
  std::memset(sh().cache.entries, 0, sizeof sh().cache.entries);
}

void delExpireLocked(uint32_t now) {
  sh().uptime = now;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < sh().cache.count; ++i)
    if (now - sh().cache.entries[i].stamp <= kAgeLimitSeconds) sh().cache.entries[kept++] = sh().cache.entries[i];
  sh().cache.count = kept;
}

// One survey of every radio through swRadioScan.
void defaultSurvey(RogueApTable* out) {
  const int rows = std::max(getRadioNum(), 0) * ADWLAN_SCAN_ROWS_PER_RADIO;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[adWlanScanTableSize(rows)]());
  if (!buf) {
    RA_CONSOLE("failed to alloc memory\n");
    return;
  }
  auto* table = reinterpret_cast<ScanResultTable*>(buf.get());
  table->count = 0;
  if (swRadioScan(table) != 0) {
    RA_CONSOLE("failed to scan\n");
    return;
  }
  const uint32_t n = std::min<uint32_t>({table->count, static_cast<uint32_t>(rows), ROGUEAP_SLOTS});
  for (uint32_t i = 0; i < n; ++i) {
    const ScanResultEntry& s = table->entry[i];
    RogueApScanEntry& e = out->entries[i];
    std::memcpy(e.bssid, s.bssid, 6);
    std::memcpy(e.ssid, s.ssid, 32);
    e.ssid[32] = '\0';
    e.channel = static_cast<uint16_t>(s.channel);
    e.beaconInterval = static_cast<uint16_t>(s.beaconPeriod);
    e.rssi = s.rssi;
    e.noise = s.noise;
    e.security = static_cast<uint8_t>(s.security & 0xFF);
    e.securityExt = static_cast<uint8_t>((s.security >> 8) & 0xFF);
  }
  out->count = n;
}

// The thread's completion: the cache takes the survey, then the request is
// finished unless another came while it ran (that one gets a survey of its own).
void completeSurvey(RogueApTable* list, uint32_t stamp, uint64_t epoch) {
  for (uint32_t i = 0; i < list->count; ++i) list->entries[i].stamp = stamp;
  {
    std::lock_guard lock(sh().cacheMutex);
    if (epoch == sh().epoch) {
      clearCacheLocked();  // latest survey only
      rogueApDetect_mergeList(&sh().cache, list);
    }
  }
  markStale();  // before the state says "done", so a reader never gets the old views
  bool finished;
  {
    std::lock_guard lock(sh().reqMutex);
    finished = !sh().requested;
    if (finished) gScanState.store(2);
  }
  if (finished) syslogAdd(kLogScanDone);
}

void scanThread() {
  auto list = std::make_unique<RogueApTable>();
  for (;;) {
    uint32_t stamp;
    uint64_t epoch;
    {
      std::unique_lock lock(sh().reqMutex);
      sh().reqCv.wait(lock, [] { return sh().requested; });
      sh().requested = false;
      stamp = sh().reqStamp;
      epoch = sh().reqEpoch;
      gSurveying.store(true);
    }
    RA_VERBOSE("Begin to scanning.\r\n\n\r");
    *list = RogueApTable{};
    gSurvey.load()(list.get());
    list->count = std::min<uint32_t>(list->count, ROGUEAP_SLOTS);
    rogueApDetect_sortScanResult(list->entries, &list->count);
    completeSurvey(list.get(), stamp, epoch);
    gSurveying.store(false);
  }
}

int threadInit() {
  if (gThreadUp.load()) return 0;
  try {
    std::thread t(scanThread);
    pthread_setname_np(t.native_handle(), "rogueApDetect");
    std::printf("\r\n\r\nraThread pid(%d) tid(%lu) created.\r\n\r\n", getpid(),
                static_cast<unsigned long>(t.native_handle()));
    t.detach();
  } catch (const std::system_error&) {
    RA_CONSOLE("create rogueApDetect thread failed.\r\n");
    return -1;
  }
  gThreadUp.store(true);
  return 0;
}

void rebuildViews(Views& v) {
  auto trusted = std::make_unique<RogueApCfg>();
  ucRogueApDetect_getTaTable(trusted.get());
  auto cache = std::make_unique<RogueApTable>();
  {
    std::lock_guard lock(sh().cacheMutex);
    *cache = sh().cache;
  }
  // Sorted BSSIDs of the trusted list: a look-up per cache entry, not a walk.
  using Bssid = std::array<uint8_t, 6>;
  std::array<Bssid, ROGUEAP_SLOTS> sorted;
  const uint32_t nTrusted = std::min<uint32_t>(trusted->count, ROGUEAP_SLOTS);
  for (uint32_t i = 0; i < nTrusted; ++i) std::memcpy(sorted[i].data(), trusted->entries[i].bssid, 6);
  std::sort(sorted.begin(), sorted.begin() + nTrusted);
  const auto isTrusted = [&](const uint8_t* b) {
    Bssid key;
    std::memcpy(key.data(), b, 6);
    return std::binary_search(sorted.begin(), sorted.begin() + nTrusted, key);
  };
  v.rogue.count = 0;
  for (uint32_t i = 0; i < cache->count; ++i)
    if (!isTrusted(cache->entries[i].bssid)) v.rogue.entries[v.rogue.count++] = cache->entries[i];
  v.trusted.count = trusted->count;
  for (uint32_t i = 0; i < trusted->count; ++i) {
    TrustedApViewEntry& t = v.trusted.entries[i];
    t = TrustedApViewEntry{};
    t.index = trusted->entries[i].index;
    std::memcpy(t.bssid, trusted->entries[i].bssid, 6);
    // The cache is sorted by BSSID.
    const RogueApScanEntry* begin = cache->entries;
    const RogueApScanEntry* end = begin + cache->count;
    const RogueApScanEntry* hit = std::lower_bound(begin, end, static_cast<const uint8_t*>(t.bssid), [](const RogueApScanEntry& e, const uint8_t* b) {
      return std::memcmp(e.bssid, b, 6) < 0;
    });
    if (hit != end && std::memcmp(hit->bssid, t.bssid, 6) == 0) {
      std::memcpy(t.ssid, hit->ssid, sizeof t.ssid);
      t.channel = hit->channel;
      t.security = hit->security;
      t.securityExt = hit->securityExt;
      t.found = 1;
    }
  }
}

// Runs `copy` on views of the current generation.
template <typename Copy>
void withViews(Copy copy) {
  std::lock_guard lock(gViewMutex);
  const uint64_t gen = gViewGen.load();
  if (gViews.gen != gen) {
    rebuildViews(gViews);
    gViews.gen = gen;
  }
  copy(gViews);
}

std::string readImportFile(const char* path, bool* ok) {
  std::string text;
  *ok = false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *ok = n == 0;
      break;
    }
    // Nothing past the limit can be imported: the list fills long before.
    if (text.size() < kImportFileMax) text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

int importTable(int32_t mode) {
  const char* path = gImportFile.load();
  bool ok = false;
  const std::string text = readImportFile(path, &ok);
  if (!ok) {
    RA_CONSOLE("%s is not existed.\r\n", path);
    return -1;
  }
  auto list = std::make_unique<RogueApCfg>();
  std::vector<std::string> notes;
  const int rc = rogueApParseImport(text, getTrustedAPMaxNum(), list.get(), &notes);
  for (const auto& n : notes) RA_CONSOLE("%s\r\n", n.c_str());
  if (rc != 0) return rc;
  if (mode == 1) {
    ucRogueApDetect_setTaTable(list.get());
  } else if (mode == 2) {
    ucRogueApDetect_mergeTaTable(list.get());
  } else {
    RA_CONSOLE("(%d) is invalid file operation.\r\n", mode);
    return -1;
  }
  markStale();
  return 0;
}

// Adds or deletes; a change marks the views stale and is logged with the BSSID.
int changeTrusted(const uint8_t* bssid, bool add) {
  if (bssid == nullptr) {
    RA_CONSOLE("bssid is NULL.\r\n");
    return -1;
  }
  const int rc = add ? ucRogueApDetect_addEntry(bssid) : ucRogueApDetect_delEntry(bssid);
  if (rc != 0) {
    if (add)
      RA_CONSOLE("add ta entry failed.\r\n");
    else
      RA_CONSOLE("del ta entry failed.\r\n");
    return rc;
  }
  markStale();
  char text[18];
  syslogAdd(add ? kLogAdded : kLogDeleted, ether2str(bssid, text, 0));
  return 0;
}

}  // namespace

int swRogueApDetect_setStatus(int32_t enable) {
  // Any value but 0 means on, on every road.
  const int32_t v = enable != 0 ? 1 : 0;
  RA_VERBOSE("get enable:%d\n\n\r", enable);
  if (v == 1) {
    syslogAdd(kLogEnabled);
  } else {
    {
      std::lock_guard lock(sh().cacheMutex);
      clearCacheLocked();
      ++sh().epoch;
    }
    markStale();
    syslogAdd(kLogDisabled);
  }
  return ucRogueApDetect_setStatus(v);
}

int swRogueApDetect_addEntry(const uint8_t* bssid) { return changeTrusted(bssid, true); }
int swRogueApDetect_delEntry(const uint8_t* bssid) { return changeTrusted(bssid, false); }

int swRogueApDetect_getRATable(RogueApTable* out) {
  if (out == nullptr) {
    RA_CONSOLE("raTable is NULL.\r\n");
    return -1;
  }
  withViews([&](const Views& v) { *out = v.rogue; });
  return 0;
}

int swRogueApDetect_getTATable(TrustedApView* out) {
  if (out == nullptr) {
    RA_CONSOLE("taTable is NULL.\r\n");
    return -1;
  }
  withViews([&](const Views& v) { *out = v.trusted; });
  return 0;
}

int swRogueApDetect_exportTATable(RogueApCfg* out) {
  if (out == nullptr) {
    RA_CONSOLE("taTable is NULL.\r\n");
    return -1;
  }
  return ucRogueApDetect_getTaTable(out);
}

int swRogueApDetect_importTATable(int32_t mode) {
  gImportState.store(1);
  const int rc = importTable(mode);
  gImportState.store(2);
  return rc;
}

int swRogueApDetect_VACScan() {
  if (ucRogueApDetect_getStatus() == 0) return 0;
  RA_VERBOSE("vac begin to scan.\r\n\n\r");
  const uint32_t now = uptimeSeconds();
  uint64_t epoch;
  {
    std::lock_guard lock(sh().cacheMutex);
    delExpireLocked(now);
    clearCacheLocked();  // latest survey only
    epoch = sh().epoch;
  }
  markStale();
  if (!gThreadUp.load()) {
    // No survey can run: finish at once, nothing heard, so no page waits for ever.
    RA_CONSOLE("rogueApDetect thread isn't created.\r\n");
    gScanState.store(2);
  } else {
    if (gSurveying.load()) RA_CONSOLE("rogueApDetect is scanning now...\r\n");
    std::lock_guard lock(sh().reqMutex);
    sh().requested = true;
    sh().reqStamp = now;
    sh().reqEpoch = epoch;
    gScanState.store(1);
    sh().reqCv.notify_one();
  }
  syslogAdd(kLogScanStart);
  return 0;
}

int swRogueApDetect_getScanState(int32_t* state) {
  if (state == nullptr) return -1;
  int expected = 2;
  // A finished state is reported once.
  if (gScanState.compare_exchange_strong(expected, 0)) {
    *state = 2;
  } else {
    *state = expected;
  }
  return 0;
}

int swRogueApDetect_getImportState(int32_t* state) {
  if (state == nullptr) return -1;
  int expected = 2;
  *state = gImportState.compare_exchange_strong(expected, 0) ? 2 : expected;
  return 0;
}

int swRogueApDetect_clearCfg() {
  const int rc = ucRogueApDetect_setFactory();
  // Detection is off again: as a switch-off, the cache goes too.
  {
    std::lock_guard lock(sh().cacheMutex);
    clearCacheLocked();
    ++sh().epoch;
  }
  markStale();
  return rc;
}

void rogueApSetSurveyForTest(RogueApSurvey survey) { gSurvey.store(survey ? survey : defaultSurvey); }
void rogueApSetImportFileForTest(const char* path) { gImportFile.store(path ? path : ROGUEAP_IMPORT_FILE); }

int rogueApEngineStart() { return threadInit(); }
void rogueApMarkViewsStale() { markStale(); }

int swRogueApDetectInit() {
  int rc = imi_function_register(1, "imi_RAD_config_get", imi_RAD_config_get);
  rc |= cli_running_config_register(IMI_PROC_CORE, 1, "imi_RAD_config_get", 50);
  rc |= rogueApRegisterZorNames();
  // The full init: thread, views, factory values.
  const int started = threadInit();
  if (started != 0) syslogAdd(kLogInitFailed);
  ucRogueApDetect_setFactory();
  markStale();
  rc |= rogueApRegisterWebNames();
  rc |= rogueApRegisterCliNames();
  ucClearHookRegister(ucClearHook::RogueAp, swRogueApDetect_clearCfg);
  if (started == 0) syslogAdd(kLogInitOk);
  return rc != 0 || started != 0 ? -1 : 0;
}
