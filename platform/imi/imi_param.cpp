// The parameter block: a 4-byte head (magic, bytes used) and a list of
// entries {type u8, name length u8, value length u16, name, value}. A jumbo
// value is a reference to a text held beside the block (imi_jumbo.h).
// Blocks arrive from other processes, so every read is bounds-checked.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/imi/imi.h"
#include "platform/imi/imi_jumbo.h"

namespace {

constexpr unsigned char kMagic0 = 'I', kMagic1 = 'P';
constexpr size_t kHead = 4;
constexpr size_t kEntryHead = 4;
constexpr size_t kCap = IMI_PARAM_BLOCK_SIZE - kHead;

enum : unsigned char { T_INT = 1, T_UINT = 2, T_STR = 3, T_JUMBO = 4, T_MEM = 5 };

struct Entry {
  size_t off;  // of the entry head, from the start of the entry area
  unsigned char type;
  std::string_view name;
  const unsigned char* val;
  size_t valLen;
  size_t size() const { return kEntryHead + name.size() + valLen; }
};

size_t used_of(const imi_param_t* p) {
  if (p->data[0] != kMagic0 || p->data[1] != kMagic1) return 0;
  size_t used = p->data[2] | (size_t(p->data[3]) << 8);
  return used > kCap ? 0 : used;
}

void set_used(imi_param_t* p, size_t used) {
  p->data[0] = kMagic0;
  p->data[1] = kMagic1;
  p->data[2] = static_cast<unsigned char>(used & 0xff);
  p->data[3] = static_cast<unsigned char>(used >> 8);
}

// Walks the well-formed entries; stops at the first broken one.
template <typename F>
size_t walk(const imi_param_t* p, F&& f) {
  const size_t used = used_of(p);
  const unsigned char* area = p->data + kHead;
  size_t off = 0;
  while (off + kEntryHead <= used) {
    Entry e;
    e.off = off;
    e.type = area[off];
    size_t nameLen = area[off + 1];
    e.valLen = area[off + 2] | (size_t(area[off + 3]) << 8);
    if (e.type < T_INT || e.type > T_MEM || nameLen == 0 || off + kEntryHead + nameLen + e.valLen > used) break;
    e.name = std::string_view(reinterpret_cast<const char*>(area + off + kEntryHead), nameLen);
    e.val = area + off + kEntryHead + nameLen;
    if (!f(e)) return off;
    off += e.size();
  }
  return off;
}

bool find(const imi_param_t* p, const char* name, Entry* out) {
  if (!p || !name) return false;
  std::string_view want(name);
  bool found = false;
  walk(p, [&](const Entry& e) {
    if (e.name != want) return true;
    *out = e;
    found = true;
    return false;
  });
  return found;
}

bool is_text(const Entry& e) {
  return e.type == T_STR && e.valLen > 0 && e.val[e.valLen - 1] == '\0' &&
         std::memchr(e.val, '\0', e.valLen) == e.val + e.valLen - 1;
}

// ---- jumbo texts held beside the blocks ----

struct Ref {
  uint64_t id;
  uint32_t len;
};

bool ref_of(const Entry& e, Ref* r) {
  if (e.type != T_JUMBO || e.valLen != imi_jumbo::kRefSize) return false;
  std::memcpy(&r->id, e.val, sizeof r->id);
  std::memcpy(&r->len, e.val + sizeof r->id, sizeof r->len);
  return true;
}

void put_ref(unsigned char* at, const Ref& r) {
  std::memcpy(at, &r.id, sizeof r.id);
  std::memcpy(at + sizeof r.id, &r.len, sizeof r.len);
}

struct Held {
  const imi_param_t* owner;
  std::string text;
};

// One store per process: a block may be set on one thread and read or sent on
// another. Never destroyed: handler threads may still run at exit.
struct Store {
  std::mutex mu;
  std::map<uint64_t, Held> texts;  // by id, so oldest first
  // texts.size() as of the last change, read without the lock: most blocks
  // hold no jumbo text, and clearing them needs no trip through the lock.
  std::atomic<size_t> count{0};
  // Ids start at a random point so that a block that arrives from another
  // process without its texts (never adopted) does not name one of ours.
  uint64_t next = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
};
Store& store() {
  static Store* s = [] {
    auto* st = new Store;
    // A fork while another thread holds the lock must not leave it held in the child.
    pthread_atfork([] { store().mu.lock(); }, [] { store().mu.unlock(); }, [] { store().mu.unlock(); });
    return st;
  }();
  return *s;
}

// Drops the texts of `p` that its entries no longer refer to. Store lock held.
void sweep_locked(Store& s, const imi_param_t* p) {
  std::unordered_set<uint64_t> live;
  walk(p, [&](const Entry& e) {
    Ref r;
    if (ref_of(e, &r)) live.insert(r.id);
    return true;
  });
  for (auto it = s.texts.begin(); it != s.texts.end();) {
    if (it->second.owner == p && !live.count(it->first))
      it = s.texts.erase(it);
    else
      ++it;
  }
}

void evict_locked(Store& s) {
  while (s.texts.size() > imi_jumbo::kHeldMax) {
    std::fprintf(stderr, "imi: %zu jumbo texts held: the oldest (%zu characters) is dropped\n", s.texts.size(),
                 s.texts.begin()->second.text.size());
    s.texts.erase(s.texts.begin());
  }
  s.count.store(s.texts.size(), std::memory_order_release);
}

// Runs f(text) on the text a jumbo entry refers to; false when it is gone.
template <typename F>
bool with_text(const Entry& e, F&& f) {
  Ref r;
  if (!ref_of(e, &r)) return false;
  Store& s = store();
  std::lock_guard lk(s.mu);
  auto it = s.texts.find(r.id);
  if (it == s.texts.end() || it->second.text.size() != r.len) {
    std::fprintf(stderr, "imi: parameter \"%.*s\": its jumbo text is no longer held\n", int(e.name.size()),
                 e.name.data());
    return false;
  }
  f(it->second.text);
  return true;
}

int refuse(const char* what, const char* name) {
  std::fprintf(stderr, "imi: parameter \"%s\" refused: %s\n", name ? name : "(null)", what);
  return -1;
}

// Puts one value, replacing an entry of the same name; the block is left
// unchanged when the value does not fit.
int put(imi_param_t* p, const char* name, unsigned char type, const void* val, size_t len,
        bool* droppedJumbo = nullptr) {
  if (!p) return refuse("no block", name);
  if (!name || !*name) return refuse("empty name", name);
  size_t nameLen = std::strlen(name);
  if (nameLen > IMI_PARAM_NAME_MAX) return refuse("name too long", name);
  if (len && !val) return refuse("no value", name);
  // A block that is not ours yet (never cleared) starts empty; broken tails are dropped.
  // A block from another process may name a value twice: every old entry goes.
  const std::string_view want(name, nameLen);
  size_t used = 0, dropped = 0;
  bool jumbo = false;
  used = walk(p, [&](const Entry& e) {
    if (e.name == want) {
      dropped += e.size();
      jumbo = jumbo || e.type == T_JUMBO;
    }
    return true;
  });
  size_t need = kEntryHead + nameLen + len;
  if (len > 0xffff || used - dropped + need > kCap) return refuse("no room in the block", name);
  unsigned char* area = p->data + kHead;
  if (dropped) {
    unsigned char kept[kCap];
    size_t keptLen = 0;
    walk(p, [&](const Entry& e) {
      if (e.name != want) {
        std::memcpy(kept + keptLen, area + e.off, e.size());
        keptLen += e.size();
      }
      return true;
    });
    std::memcpy(area, kept, keptLen);
    used = keptLen;
  }
  unsigned char* e = area + used;
  e[0] = type;
  e[1] = static_cast<unsigned char>(nameLen);
  e[2] = static_cast<unsigned char>(len & 0xff);
  e[3] = static_cast<unsigned char>(len >> 8);
  std::memcpy(e + kEntryHead, name, nameLen);
  if (len) std::memcpy(e + kEntryHead + nameLen, val, len);
  set_used(p, used + need);
  if (droppedJumbo) *droppedJumbo = jumbo;
  return 0;
}

// A plain value; a jumbo text it replaces is given up.
int put_value(imi_param_t* p, const char* name, unsigned char type, const void* val, size_t len) {
  bool droppedJumbo = false;
  if (put(p, name, type, val, len, &droppedJumbo) != 0) return -1;
  if (droppedJumbo) {
    std::lock_guard lk(store().mu);
    sweep_locked(store(), p);
  }
  return 0;
}

int put_jumbo(imi_param_t* p, const char* name, const char* v) {
  if (!v) return refuse("no value", name);
  const size_t n = std::strlen(v);
  if (n > IMI_JUMBO_STR_MAX) return refuse("longer than a jumbo text holds (65536 characters)", name);
  std::string text(v, n);
  Store& s = store();
  std::lock_guard lk(s.mu);
  const Ref r{s.next, static_cast<uint32_t>(n)};
  unsigned char raw[imi_jumbo::kRefSize];
  put_ref(raw, r);
  if (put(p, name, T_JUMBO, raw, sizeof raw) != 0) return -1;
  ++s.next;
  s.texts.emplace(r.id, Held{p, std::move(text)});
  sweep_locked(s, p);
  evict_locked(s);
  return 0;
}

int get_u32(const imi_param_t* p, const char* name, uint32_t* out) {
  Entry e;
  if (!out || !find(p, name, &e) || (e.type != T_INT && e.type != T_UINT) || e.valLen != 4) return -1;
  std::memcpy(out, e.val, 4);
  return 0;
}

int get_text(const imi_param_t* p, const char* name, char* out, size_t outLen) {
  Entry e;
  if (!out || !find(p, name, &e)) return -1;
  if (e.type == T_JUMBO) {
    bool fits = false;
    if (!with_text(e, [&](const std::string& t) {
          if ((fits = t.size() < outLen)) std::memcpy(out, t.c_str(), t.size() + 1);
        }))
      return -1;
    return fits ? 0 : refuse("output buffer too small", name);
  }
  if (!is_text(e)) return -1;
  if (e.valLen > outLen) return refuse("output buffer too small", name);
  std::memcpy(out, e.val, e.valLen);
  return 0;
}

}  // namespace

void imi_param_clear(imi_param_t* p) {
  if (!p) return;
  std::memset(p->data, 0, sizeof p->data);
  set_used(p, 0);
  imi_jumbo::release(p);
}

int imi_param_set_int(imi_param_t* p, const char* name, int32_t v) { return put_value(p, name, T_INT, &v, 4); }
int imi_param_set_uint(imi_param_t* p, const char* name, uint32_t v) { return put_value(p, name, T_UINT, &v, 4); }
int imi_param_set_str(imi_param_t* p, const char* name, const char* v) {
  if (!v) return refuse("no value", name);
  const size_t n = std::strlen(v);
  if (n > IMI_STR_MAX) return refuse("longer than a string holds", name);
  return put_value(p, name, T_STR, v, n + 1);
}
int imi_param_set_jumbo_str(imi_param_t* p, const char* name, const char* v) { return put_jumbo(p, name, v); }
int imi_param_set_mem(imi_param_t* p, const char* name, const void* v, size_t len) {
  return put_value(p, name, T_MEM, v, len);
}

int imi_param_get_int(const imi_param_t* p, const char* name, int32_t* out) {
  uint32_t v;
  if (!out || get_u32(p, name, &v) != 0) return -1;
  std::memcpy(out, &v, 4);
  return 0;
}
int imi_param_get_uint(const imi_param_t* p, const char* name, uint32_t* out) { return get_u32(p, name, out); }
int imi_param_get_str(const imi_param_t* p, const char* name, char* out, size_t outLen) {
  return get_text(p, name, out, outLen);
}
int imi_param_get_jumbo_str(const imi_param_t* p, const char* name, char* out, size_t outLen) {
  return get_text(p, name, out, outLen);
}

int imi_param_get_mem(const imi_param_t* p, const char* name, void* out, size_t* inOutLen) {
  Entry e;
  // A jumbo value's bytes are a reference, no use to anyone outside.
  if (!inOutLen || !find(p, name, &e) || e.type == T_JUMBO) return -1;
  if (e.valLen > *inOutLen) return refuse("output buffer too small", name);
  if (e.valLen) {
    if (!out) return -1;
    std::memcpy(out, e.val, e.valLen);
  }
  *inOutLen = e.valLen;
  return 0;
}

int imi_param_get(const imi_param_t* p, const char* name, void* out, size_t len) {
  Entry e;
  if (!out || !find(p, name, &e) || e.type != T_MEM) return -1;
  if (e.valLen != len) return refuse("not the size of the record", name);
  if (len) std::memcpy(out, e.val, len);
  return 0;
}

int imi_param_get_ptr(const imi_param_t* p, const char* name, const char** out) {
  Entry e;
  if (!out || !find(p, name, &e)) return -1;
  if (e.type == T_JUMBO) {
    // The held text stays put until its block is cleared or sets the name again.
    return with_text(e, [&](const std::string& t) { *out = t.c_str(); }) ? 0 : -1;
  }
  if (!is_text(e)) return -1;
  *out = reinterpret_cast<const char*>(e.val);
  return 0;
}

size_t imi_param_walk(const imi_param_t* p, const std::function<bool(const imi_param_value&)>& visit) {
  if (!p || !visit) return 0;
  size_t n = 0;
  walk(p, [&](const Entry& e) {
    imi_param_value v{e.name, imi_param_type::Mem, 0, {}};
    std::string held;  // a copy, so that `visit` runs without the store's lock
    switch (e.type) {
      case T_INT:
      case T_UINT:
        if (e.valLen != 4) return true;
        v.type = e.type == T_INT ? imi_param_type::Int : imi_param_type::Uint;
        std::memcpy(&v.number, e.val, 4);
        break;
      case T_STR:
        if (!is_text(e)) return true;
        v.type = imi_param_type::Str;
        v.text = std::string_view(reinterpret_cast<const char*>(e.val), e.valLen - 1);
        break;
      case T_JUMBO:
        if (!with_text(e, [&](const std::string& t) { held = t; })) return true;
        v.type = imi_param_type::Jumbo;
        v.text = held;
        break;
      default:
        v.text = std::string_view(reinterpret_cast<const char*>(e.val), e.valLen);
        break;
    }
    ++n;
    return visit(v);
  });
  return n;
}

const char* imi_param_type_name(imi_param_type type) {
  switch (type) {
    case imi_param_type::Int: return "int";
    case imi_param_type::Uint: return "uint";
    case imi_param_type::Str: return "str";
    case imi_param_type::Jumbo: return "jumbo";
    case imi_param_type::Mem: return "mem";
  }
  return "?";
}

namespace imi_jumbo {

bool append_texts(const imi_param_t* p, std::vector<unsigned char>& out, const char** why) {
  bool ok = true;
  walk(p, [&](const Entry& e) {
    if (e.type != T_JUMBO) return true;
    ok = with_text(e, [&](const std::string& t) { out.insert(out.end(), t.begin(), t.end()); });
    if (!ok) *why = "a jumbo text of the block is no longer held";
    return ok;
  });
  return ok;
}

bool adopt(imi_param_t* p, const unsigned char* bytes, size_t len, const char** why) {
  struct Slot {
    size_t at;  // of the reference in p->data
    Ref ref;
  };
  std::vector<Slot> slots;
  size_t off = 0;
  bool ok = true;
  walk(p, [&](const Entry& e) {
    if (e.type != T_JUMBO) return true;
    Slot s{static_cast<size_t>(e.val - p->data), {}};
    if (!ref_of(e, &s.ref) || s.ref.len > IMI_JUMBO_STR_MAX || s.ref.len > len - off ||
        std::memchr(bytes + off, '\0', s.ref.len)) {
      ok = false;
      return false;
    }
    off += s.ref.len;
    slots.push_back(s);
    return true;
  });
  if (!ok || off != len) {
    *why = "jumbo texts do not match the block";
    return false;
  }
  Store& s = store();
  std::lock_guard lk(s.mu);
  off = 0;
  for (Slot& slot : slots) {
    slot.ref.id = s.next++;
    s.texts.emplace(slot.ref.id, Held{p, std::string(reinterpret_cast<const char*>(bytes + off), slot.ref.len)});
    put_ref(p->data + slot.at, slot.ref);
    off += slot.ref.len;
  }
  evict_locked(s);
  return true;
}

void release(const imi_param_t* p) {
  Store& s = store();
  if (s.count.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lk(s.mu);
  std::erase_if(s.texts, [p](const auto& kv) { return kv.second.owner == p; });
  s.count.store(s.texts.size(), std::memory_order_release);
}

size_t held_count() {
  std::lock_guard lk(store().mu);
  return store().texts.size();
}

}  // namespace imi_jumbo
