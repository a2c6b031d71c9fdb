// One store for every process of the device: a hash table in a shared file
// mapping, guarded by a process-shared robust mutex.
#include "platform/rt/nvram.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rt/eval.h"

namespace {

constexpr uint64_t kMagic = 0x314d4152564e5041ull;  // "APNVRAM1"
constexpr uint32_t kVersion = 1;
// The probe loops wrap with kSlotCount - 1 as a bit mask, which works for a power of two alone.
constexpr uint32_t kSlotCount = 2 * NVRAM_MAX_KEYS;  // power of two; load stays <= 3/4
constexpr uint64_t kHeapSize = 32ull << 20;            // sparse: pages cost only when used
constexpr uint32_t kDead = 0xffffffffu;
constexpr const char* kFileMagic = "APNVRAM1\n";

// kEmpty must be 0: a new file and a cleared table are all zero bytes and have to read as empty
// slots.
enum : uint32_t { kEmpty = 0, kLive = 1, kTomb = 2 };

// What a device without a committed file starts with: a new device is in normal mode.
constexpr std::pair<std::string_view, std::string_view> kNewDevice[] = {{"rftestflag", "1"}};

// Lies at the start of the mapping and is shared between processes. attach compares magic,
// version, slotCount and heapSize with its own and rebuilds the store on a difference; other
// changes to the layout need a new kVersion to be noticed.
struct Header {
  uint64_t magic;  // written last: a half-made store is never used
  uint32_t version;
  uint32_t slotCount;
  uint64_t heapSize;
  pthread_mutex_t lock;
  uint32_t live;
  uint32_t tombs;
  // Where the next block goes. Blocks lie one after another below this offset, dead ones included.
  uint64_t heapUsed;
  // Bytes held by dead blocks; while it is 0, allocLocked does not try to compact.
  uint64_t heapGarbage;
};

// Refers to its block by offset, not pointer, because each process may map the file at another
// address. The stored hash spares most key comparisons and lets rehashLocked place a slot without
// reading its key.
struct Slot {
  uint32_t hash;
  uint32_t state;
  uint64_t block;  // offset in the heap
  uint32_t keyLen;
  uint32_t valLen;
};
static_assert(sizeof(Slot) == 24);

// A heap block: this header, the key and a NUL, the value and a NUL; 8-aligned.
struct Block {
  // Size of the whole block with this header; compaction steps from block to block by it, so it
  // must stay valid in dead blocks too.
  uint32_t cap;
  uint32_t slot;  // owning slot, kDead when free
};

// Rounds the header up to a multiple of 4096, so the slots begin on such a boundary.
constexpr size_t kHeaderArea = (sizeof(Header) + 4095) & ~size_t{4095};
constexpr size_t kSlotArea = sizeof(Slot) * kSlotCount;
constexpr size_t kMapSize = kHeaderArea + kSlotArea + kHeapSize;

// One process's view of the store: the pointers lead into its own mapping. The cache is private to
// the process but is changed while the shared lock is held, which also guards it between threads.
struct Store {
  int fd = -1;
  Header* h = nullptr;
  Slot* slots = nullptr;
  char* heap = nullptr;
  std::string committedPath;
  std::unordered_map<std::string, std::string> cache;  // this process's copies for nvram_get
};

// Held while attaching or detaching, so two threads cannot map the store twice.
std::mutex gAttachLock;
std::atomic<Store*> gStore{nullptr};

// The result is kept in shared slots, so every process must compute it alike. The multiplication
// wraps modulo 2^32.
uint32_t hashKey(std::string_view k) {
  uint32_t h = 2166136261u;
  for (unsigned char c : k) h = (h ^ c) * 16777619u;
  return h;
}

// '=' is barred because a committed record is split at its first '='.
bool validKey(std::string_view k) {
  return !k.empty() && k.size() <= static_cast<size_t>(NVRAM_MAX_KEY) && k.find('=') == std::string_view::npos;
}

Block* blockAt(Store& s, uint64_t off) { return reinterpret_cast<Block*>(s.heap + off); }
char* keyOf(Store& s, const Slot& sl) { return s.heap + sl.block + sizeof(Block); }
// Depends on sl.keyLen, which must be set before the value is located.
char* valueOf(Store& s, const Slot& sl) { return keyOf(s, sl) + sl.keyLen + 1; }
uint32_t blockNeed(size_t keyLen, size_t valLen) {
  // Rounds up to a multiple of 8: a 3-byte key and a 5-byte value need 8 + 4 + 6 = 18 bytes and
  // get 24.
  return static_cast<uint32_t>((sizeof(Block) + keyLen + 1 + valLen + 1 + 7) & ~size_t{7});
}

// A live slot whose block lies inside the used heap and points back at it.
bool slotSane(Store& s, uint32_t idx) {
  const Slot& sl = s.slots[idx];
  // The offset is checked before the block is read, so a damaged slot does not lead outside the
  // used heap. The caller checks the state.
  if (sl.block % 8 != 0 || sl.block + sizeof(Block) > s.h->heapUsed) return false;
  const Block* b = blockAt(s, sl.block);
  return b->slot == idx && b->cap >= blockNeed(sl.keyLen, sl.valLen) && sl.block + b->cap <= s.h->heapUsed;
}

int findLocked(Store& s, std::string_view key, uint32_t hash) {
  uint32_t mask = kSlotCount - 1;
  // Linear probing from the hash's home slot, wrapping at the end. The count n ends the search
  // when no empty slot is left. The caller holds the lock.
  for (uint32_t i = hash & mask, n = 0; n < kSlotCount; i = (i + 1) & mask, ++n) {
    const Slot& sl = s.slots[i];
    // A key is placed before the first empty slot of its probe sequence, so the search can stop
    // here; tombstones are passed over.
    if (sl.state == kEmpty) return -1;
    if (sl.state == kLive && sl.hash == hash && sl.keyLen == key.size() && slotSane(s, i) &&
        memcmp(keyOf(s, sl), key.data(), key.size()) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// Slides live blocks down over dead ones.
bool compactLocked(Store& s) {
  uint64_t rd = 0, wr = 0;
  while (rd < s.h->heapUsed) {
    Block* b = blockAt(s, rd);
    // A wrong cap would send the walk into the middle of other data, so it stops here with
    // heapUsed unchanged.
    if (b->cap < sizeof(Block) || b->cap % 8 != 0 || rd + b->cap > s.h->heapUsed) {
      fprintf(stderr, "nvram: store heap damaged at %llu, not compacted\n", static_cast<unsigned long long>(rd));
      return false;
    }
    uint32_t cap = b->cap;
    // A block counts as live when its slot points back at this offset; others are left behind.
    if (b->slot != kDead && b->slot < kSlotCount && s.slots[b->slot].block == rd) {
      // memmove, since the ranges can overlap. The slot index is then read from the moved copy, as
      // the old place may be overwritten. With a dead block of 24 bytes followed by a live one of
      // 32, the live one moves to 0 and heapUsed falls from 56 to 32.
      if (wr != rd) memmove(s.heap + wr, s.heap + rd, cap);
      s.slots[blockAt(s, wr)->slot].block = wr;
      wr += cap;
    }
    rd += cap;
  }
  s.h->heapUsed = wr;
  s.h->heapGarbage = 0;
  return true;
}

// A new block for `slotIdx`; kDead-offset failure is reported as UINT64_MAX.
uint64_t allocLocked(Store& s, uint32_t need, uint32_t slotIdx) {
  // Compaction moves blocks, so offsets and heap pointers taken before this call may be stale
  // after it; slot indexes stay valid.
  if (s.h->heapUsed + need > kHeapSize && (s.h->heapGarbage == 0 || !compactLocked(s))) return UINT64_MAX;
  if (s.h->heapUsed + need > kHeapSize) return UINT64_MAX;
  uint64_t off = s.h->heapUsed;
  s.h->heapUsed += need;
  Block* b = blockAt(s, off);
  b->cap = need;
  b->slot = slotIdx;
  return off;
}

void killBlockLocked(Store& s, uint64_t off) {
  Block* b = blockAt(s, off);
  // The bytes stay in place until the next compaction; cap is kept for its walk.
  b->slot = kDead;
  s.h->heapGarbage += b->cap;
}

// Rebuilds the probe sequences without tombstones.
void rehashLocked(Store& s) {
  // The live slots are copied out because the table is cleared before they are put back. Blocks do
  // not move, but each needs the new index of its slot.
  std::vector<Slot> live;
  live.reserve(s.h->live);
  for (uint32_t i = 0; i < kSlotCount; ++i)
    if (s.slots[i].state == kLive) live.push_back(s.slots[i]);
  memset(s.slots, 0, kSlotArea);
  uint32_t mask = kSlotCount - 1;
  for (const Slot& sl : live) {
    uint32_t i = sl.hash & mask;
    while (s.slots[i].state != kEmpty) i = (i + 1) & mask;
    s.slots[i] = sl;
    blockAt(s, sl.block)->slot = i;
  }
  s.h->live = static_cast<uint32_t>(live.size());
  s.h->tombs = 0;
}

// Needs a valid key, a value within the limit, and exclusive use of the store: callers hold the
// shared lock, or, while the store is being made, the file lock. Gives -1 when the table or heap
// is full.
int setLocked(Store& s, std::string_view key, std::string_view value) {
  uint32_t hash = hashKey(key);
  uint32_t need = blockNeed(key.size(), value.size());
  int found = findLocked(s, key, hash);
  uint32_t at;
  if (found >= 0) {
    at = static_cast<uint32_t>(found);
    Slot& sl = s.slots[at];
    // A value that fits the present block is written in place and cap stays: with a 3-byte key, a
    // block of 24 takes values up to 11 bytes.
    if (need > blockAt(s, sl.block)->cap) {
      // New block first: when it cannot be had, the old value stays.
      uint64_t off = allocLocked(s, need, at);
      if (off == UINT64_MAX) return -1;
      killBlockLocked(s, sl.block);  // compaction may have moved it; sl.block is current
      // keyOf still reads the old block here, so the key must be copied before sl.block changes.
      memcpy(s.heap + off + sizeof(Block), keyOf(s, sl), sl.keyLen + 1);
      sl.block = off;
    }
  } else {
    if (s.h->live >= static_cast<uint32_t>(NVRAM_MAX_KEYS)) return -1;
    // Tombstones count because probes have to pass them. Live keys fill at most half the table, so
    // it is tombstones that push it over 3/4, and rehashing removes them. This may move slots, so
    // the place is chosen afterwards.
    if ((s.h->live + s.h->tombs + 1) * 4 > kSlotCount * 3) rehashLocked(s);
    uint32_t mask = kSlotCount - 1;
    // Takes the first slot that is not live; a tombstone can be reused because the search above
    // has already found no match further on.
    at = hash & mask;
    while (s.slots[at].state == kLive) at = (at + 1) & mask;
    // The block is obtained before the slot is touched, so a full heap leaves no half-made key.
    uint64_t off = allocLocked(s, need, at);
    if (off == UINT64_MAX) return -1;
    Slot& sl = s.slots[at];
    if (sl.state == kTomb) --s.h->tombs;
    sl = Slot{hash, kLive, off, static_cast<uint32_t>(key.size()), 0};
    ++s.h->live;
    memcpy(keyOf(s, sl), key.data(), key.size());
    keyOf(s, sl)[key.size()] = '\0';
  }
  // Both branches leave the key and keyLen in place, which valueOf relies on.
  Slot& sl = s.slots[at];
  memcpy(valueOf(s, sl), value.data(), value.size());
  valueOf(s, sl)[value.size()] = '\0';
  sl.valLen = static_cast<uint32_t>(value.size());
  return 0;
}

// Counts again and drops slots whose blocks are damaged (after a writer died).
void repairLocked(Store& s) {
  uint32_t live = 0, tombs = 0;
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    Slot& sl = s.slots[i];
    // Becomes a tombstone, not an empty slot, or searches would stop here and miss keys placed
    // after it.
    if (sl.state == kLive && !slotSane(s, i)) sl.state = kTomb;
    live += sl.state == kLive;
    tombs += sl.state == kTomb;
  }
  s.h->live = live;
  s.h->tombs = tombs;
  fprintf(stderr, "nvram: a process died holding the store; %u keys kept\n", live);
}

// Holds the store's shared lock for a scope. Taking it can fail, so users must check ok() before
// touching the store.
class Locked {
 public:
  explicit Locked(Store& s) : s_(s) {
    int r = pthread_mutex_lock(&s.h->lock);
    // The lock is ours although its last owner died. The table is repaired first; without
    // pthread_mutex_consistent before the unlock, the mutex would become unusable for everyone.
    if (r == EOWNERDEAD) {
      repairLocked(s);
      pthread_mutex_consistent(&s.h->lock);
      r = 0;
    }
    ok_ = r == 0;
  }
  ~Locked() {
    if (ok_) pthread_mutex_unlock(&s_.h->lock);
  }
  bool ok() const { return ok_; }

 private:
  Store& s_;
  bool ok_;
};

// The committed file: kFileMagic, then "key=value\0" records.
// Reads it into `data`: 0, or the errno of the failed open.
int readCommittedFile(const std::string& path, std::string& data) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[65536];
  // The limit stops a huge file from filling memory; data can pass kHeapSize by at most one
  // buffer.
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0 && data.size() <= kHeapSize;) data.append(buf, n);
  close(fd);
  return 0;
}

// Calls fn(key, value) for each well-formed record after the magic; gives the
// number of damaged ones.
template <typename Fn>
int forEachRecord(std::string_view all, Fn fn) {
  int bad = 0;
  // Starts past the magic without checking it, so callers test isCommittedFile first.
  for (size_t pos = strlen(kFileMagic); pos < all.size();) {
    size_t end = all.find('\0', pos);
    // A last record without its NUL is still taken.
    if (end == std::string_view::npos) end = all.size();
    std::string_view rec = all.substr(pos, end - pos);
    pos = end + 1;
    if (rec.empty()) continue;
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c".
    size_t eq = rec.find('=');
    std::string_view key = rec.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : rec.substr(eq + 1);
    // fn comes last and sees just the records that passed the checks; its false counts as damage
    // too.
    if (eq == std::string_view::npos || !validKey(key) || value.size() > static_cast<size_t>(NVRAM_MAX_VALUE) ||
        !fn(key, value))
      ++bad;
  }
  return bad;
}

bool isCommittedFile(std::string_view data) { return data.starts_with(kFileMagic); }

// Fills a store whose magic is not yet set, under the file lock, so setLocked runs here without
// the mutex.
void loadCommittedLocked(Store& s) {
  std::string data;
  if (int err = readCommittedFile(s.committedPath, data); err != 0) {
    // A missing file is the normal case of a new device and gets no message.
    if (err != ENOENT) fprintf(stderr, "nvram: cannot read %s: %s\n", s.committedPath.c_str(), strerror(err));
    for (const auto& [k, v] : kNewDevice) setLocked(s, k, v);
    return;
  }
  if (!isCommittedFile(data)) {
    std::string aside = s.committedPath + ".bad";
    fprintf(stderr, "nvram: %s is not an nvram file; kept as %s, starting from defaults\n",
            s.committedPath.c_str(), aside.c_str());
    // Moved away so that the next commit does not replace it.
    rename(s.committedPath.c_str(), aside.c_str());
    for (const auto& [k, v] : kNewDevice) setLocked(s, k, v);
    return;
  }
  const int bad = forEachRecord(data, [&](std::string_view k, std::string_view v) { return setLocked(s, k, v) == 0; });
  if (bad) fprintf(stderr, "nvram: %d damaged records of %s skipped\n", bad, s.committedPath.c_str());
}

// Picks the folder, then sizes, maps and if needed builds the shared file under its file lock.
// Gives nullptr on failure, with the descriptor closed.
Store* attach() {
  std::string dir, shmPath;
  const char* env = getenv("AP_NVRAM_DIR");
  if (env != nullptr && *env != '\0') {
    dir = env;
    shmPath = dir + "/nvram.shm";
  } else if (ap_in_device()) {
    mkdir("/tmp/.apdev", 0700);
    shmPath = "/tmp/.apdev/nvram.shm";
    dir = "/mnt/nvram";
  } else {
    // store() tries again after each failure, so the message is limited to one for each process.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
      fprintf(stderr, "nvram: refused: not inside the device sandbox (AP_NVRAM_DIR names a test store)\n");
    return nullptr;
  }
  auto s = std::make_unique<Store>();
  s->committedPath = dir + "/nvram.dat";
  s->fd = open(shmPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (s->fd < 0) {
    fprintf(stderr, "nvram: cannot open %s: %s\n", shmPath.c_str(), strerror(errno));
    return nullptr;
  }
  flock(s->fd, LOCK_EX);  // the first process makes the store; the others wait for it
  struct stat st;
  bool fresh = fstat(s->fd, &st) != 0 || static_cast<size_t>(st.st_size) != kMapSize;
  // Cutting to 0 first drops old content, so the grown file reads as zeros throughout.
  if (fresh && (ftruncate(s->fd, 0) != 0 || ftruncate(s->fd, static_cast<off_t>(kMapSize)) != 0)) {
    fprintf(stderr, "nvram: cannot size %s: %s\n", shmPath.c_str(), strerror(errno));
    flock(s->fd, LOCK_UN);
    close(s->fd);
    return nullptr;
  }
  void* p = mmap(nullptr, kMapSize, PROT_READ | PROT_WRITE, MAP_SHARED, s->fd, 0);
  if (p == MAP_FAILED) {
    fprintf(stderr, "nvram: cannot map %s: %s\n", shmPath.c_str(), strerror(errno));
    flock(s->fd, LOCK_UN);
    close(s->fd);
    return nullptr;
  }
  s->h = static_cast<Header*>(p);
  s->slots = reinterpret_cast<Slot*>(static_cast<char*>(p) + kHeaderArea);
  s->heap = static_cast<char*>(p) + kHeaderArea + kSlotArea;
  if (fresh || s->h->magic != kMagic || s->h->version != kVersion || s->h->slotCount != kSlotCount ||
      s->h->heapSize != kHeapSize) {
    // The heap may keep old bytes: with heapUsed at 0 and every slot empty nothing refers to them.
    if (!fresh) memset(s->h, 0, kHeaderArea + kSlotArea);  // a fresh file is zero already
    s->h->version = kVersion;
    s->h->slotCount = kSlotCount;
    s->h->heapSize = kHeapSize;
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    // Robust, so that the next process to lock learns of an owner's death instead of waiting
    // forever.
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&s->h->lock, &a);
    pthread_mutexattr_destroy(&a);
    loadCommittedLocked(*s);
    // If a process dies before this point the magic stays unset, and the next one to attach builds
    // the store again.
    __atomic_store_n(&s->h->magic, kMagic, __ATOMIC_RELEASE);
  }
  // The descriptor stays open, as the commits use the same file lock.
  flock(s->fd, LOCK_UN);
  return s.release();
}

Store* store() {
  Store* s = gStore.load(std::memory_order_acquire);
  if (s != nullptr) return s;
  std::lock_guard<std::mutex> g(gAttachLock);
  // Looked at again because another thread may have attached while this one waited.
  s = gStore.load();
  if (s == nullptr) {
    s = attach();
    // A failed attach stores nullptr, so the next call tries again.
    gStore.store(s, std::memory_order_release);
  }
  return s;
}

}  // namespace

// Gives a pointer into this process's copy, since other processes can move or change the shared
// heap once the lock is released. It holds until a later get of the same key finds another value,
// or until nvram_detach; entries for other keys do not disturb it.
char* nvram_get(const char* key) {
  Store* s = store();
  if (s == nullptr || key == nullptr || !validKey(key)) return nullptr;
  std::string_view k(key);
  Locked lk(*s);
  if (!lk.ok()) return nullptr;
  int idx = findLocked(*s, k, hashKey(k));
  if (idx < 0) return nullptr;
  const Slot& sl = s->slots[idx];
  std::string_view v(valueOf(*s, sl), sl.valLen);
  std::string& copy = s->cache[std::string(k)];
  if (copy != v) copy.assign(v);  // unchanged values keep their address
  return copy.data();
}

int nvram_set(const char* key, const char* value) {
  Store* s = store();
  if (s == nullptr || key == nullptr || value == nullptr || !validKey(key)) return -1;
  // Looks one byte past the limit, enough to tell an overlong value without scanning it all.
  size_t vlen = strnlen(value, NVRAM_MAX_VALUE + 1);
  if (vlen > static_cast<size_t>(NVRAM_MAX_VALUE)) return -1;
  Locked lk(*s);
  if (!lk.ok()) return -1;
  return setLocked(*s, key, std::string_view(value, vlen));
}

int nvram_unset(const char* key) {
  Store* s = store();
  if (s == nullptr) return -1;
  // Such a key cannot be in the store, so it counts as already absent.
  if (key == nullptr || !validKey(key)) return 0;
  std::string_view k(key);
  Locked lk(*s);
  if (!lk.ok()) return -1;
  int idx = findLocked(*s, k, hashKey(k));
  if (idx < 0) return 0;
  killBlockLocked(*s, s->slots[idx].block);
  // A tombstone keeps the probe sequences through this slot intact.
  s->slots[idx].state = kTomb;
  --s->h->live;
  ++s->h->tombs;
  return 0;
}

namespace {
// Copies everything under the lock so that callers can do slow file work without holding it.
// Sorting makes the result independent of slot order.
std::vector<std::pair<std::string, std::string>> snapshot(Store& s, bool* ok) {
  std::vector<std::pair<std::string, std::string>> all;
  Locked lk(s);
  *ok = lk.ok();
  if (!lk.ok()) return all;
  all.reserve(s.h->live);
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    const Slot& sl = s.slots[i];
    if (sl.state == kLive && slotSane(s, i))
      all.emplace_back(std::string(keyOf(s, sl), sl.keyLen), std::string(valueOf(s, sl), sl.valLen));
  }
  std::sort(all.begin(), all.end());
  return all;
}

void appendRecords(std::string& out, const std::vector<std::pair<std::string, std::string>>& all) {
  for (const auto& [k, v] : all) {
    out += k;
    out += '=';
    out += v;
    out += '\0';
  }
}
}  // namespace

int nvram_getall(char* buf, int count) {
  Store* s = store();
  if (s == nullptr || buf == nullptr || count <= 0) return -1;
  bool ok;
  auto all = snapshot(*s, &ok);
  if (!ok) return -1;
  std::string out;
  appendRecords(out, all);
  // An empty record ends the list: a=1 and b=2 take 4 + 4 + 1 = 9 bytes. Nothing is copied when
  // that exceeds count.
  out += '\0';
  if (out.size() > static_cast<size_t>(count)) return -1;
  memcpy(buf, out.data(), out.size());
  return 0;
}

namespace {
// Writes `all` as the committed file (a new file renamed over the old one);
// the caller holds the commit lock.
int writeCommitted(Store& s, const std::vector<std::pair<std::string, std::string>>& all) {
  std::string data = kFileMagic;
  appendRecords(data, all);
  std::string tmp = s.committedPath + ".tmp";
  int rc = -1;
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // Gives a leftover temporary file the right mode, which open sets just on creation.
    bool written = fchmod(fd, 0600) == 0;
    for (size_t off = 0; written && off < data.size();) {
      ssize_t n = write(fd, data.data() + off, data.size() - off);
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (n > 0) off += static_cast<size_t>(n);
    }
    written = written && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    // Renamed after a successful fsync and close, so a crash leaves either the old or the new file
    // under the committed name.
    if (written && rename(tmp.c_str(), s.committedPath.c_str()) == 0) {
      std::string dir = s.committedPath.substr(0, s.committedPath.rfind('/'));
      if (int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        fsync(dfd);
        close(dfd);
      }
      rc = 0;
    } else {
      unlink(tmp.c_str());
    }
  }
  if (rc != 0) fprintf(stderr, "nvram: commit to %s failed: %s\n", s.committedPath.c_str(), strerror(errno));
  return rc;
}
}  // namespace

int nvram_commit() {
  Store* s = store();
  if (s == nullptr) return -1;
  flock(s->fd, LOCK_EX);  // one commit at a time, so the newest snapshot lands last
  bool ok;
  // The shared lock is taken inside the file lock, the same order as in nvram_commit_keys;
  // reversing it in one of them could deadlock.
  auto all = snapshot(*s, &ok);
  const int rc = ok ? writeCommitted(*s, all) : -1;
  if (!ok) fprintf(stderr, "nvram: commit to %s failed: store not readable\n", s->committedPath.c_str());
  flock(s->fd, LOCK_UN);
  return rc;
}

// Carries the named keys from the live store into the committed file; other uncommitted changes
// stay out of it.
int nvram_commit_keys(std::span<const std::string> keys) {
  Store* s = store();
  if (s == nullptr) return -1;
  flock(s->fd, LOCK_EX);
  // The committed records as they are; a missing file stands for a new device.
  // A file that cannot be read, or is no nvram file, is not overwritten.
  std::map<std::string, std::string> committed;
  std::string data;
  const int err = readCommittedFile(s->committedPath, data);
  if (err == ENOENT) {
    for (const auto& [k, v] : kNewDevice) committed.emplace(k, v);
  } else if (err != 0 || !isCommittedFile(data)) {
    fprintf(stderr, "nvram: %s unreadable, keys not committed\n", s->committedPath.c_str());
    flock(s->fd, LOCK_UN);
    return -1;
  } else {
    forEachRecord(data, [&](std::string_view k, std::string_view v) {
      // When a key occurs twice in the file, the later record wins.
      committed.insert_or_assign(std::string(k), std::string(v));
      return true;
    });
  }
  int rc = 0;
  {
    // This scope releases the shared lock before the file is written, so other processes do not
    // wait for the disk.
    Locked lk(*s);
    if (!lk.ok()) rc = -1;
    for (size_t i = 0; rc == 0 && i < keys.size(); ++i) {
      const std::string& k = keys[i];
      const int idx = validKey(k) ? findLocked(*s, k, hashKey(k)) : -1;
      if (idx < 0) {
        // A key absent from the store leaves the file too, so an unset can be committed by name.
        committed.erase(k);
      } else {
        const Slot& sl = s->slots[idx];
        committed[k].assign(valueOf(*s, sl), sl.valLen);
      }
    }
  }
  // The map is ordered by key, as the sorted snapshot is, so both commits write records in the
  // same order.
  if (rc == 0) rc = writeCommitted(*s, {committed.begin(), committed.end()});
  flock(s->fd, LOCK_UN);
  return rc;
}

// Frees the cache, so pointers from nvram_get end here, and no other thread may still be using the
// store. The shared file stays, and the next call attaches to it again.
void nvram_detach() {
  std::lock_guard<std::mutex> g(gAttachLock);
  Store* s = gStore.exchange(nullptr);
  if (s == nullptr) return;
  munmap(s->h, kMapSize);
  close(s->fd);
  delete s;
}
