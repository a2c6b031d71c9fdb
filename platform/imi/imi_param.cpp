// The parameter block: a 4-byte head (magic, bytes used) and a list of
// entries {type u8, name length u8, value length u16, name, value}.
// Blocks arrive from other processes, so every read is bounds-checked.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/imi/imi.h"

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
  return (e.type == T_STR || e.type == T_JUMBO) && e.valLen > 0 && e.val[e.valLen - 1] == '\0' &&
         std::memchr(e.val, '\0', e.valLen) == e.val + e.valLen - 1;
}

int refuse(const char* what, const char* name) {
  std::fprintf(stderr, "imi: parameter \"%s\" refused: %s\n", name ? name : "(null)", what);
  return -1;
}

// Puts one value, replacing an entry of the same name; the block is left
// unchanged when the value does not fit.
int put(imi_param_t* p, const char* name, unsigned char type, const void* val, size_t len) {
  if (!p) return refuse("no block", name);
  if (!name || !*name) return refuse("empty name", name);
  size_t nameLen = std::strlen(name);
  if (nameLen > IMI_PARAM_NAME_MAX) return refuse("name too long", name);
  if (len && !val) return refuse("no value", name);
  // A block that is not ours yet (never cleared) starts empty; broken tails are dropped.
  // A block from another process may name a value twice: every old entry goes.
  const std::string_view want(name, nameLen);
  size_t used = 0, dropped = 0;
  used = walk(p, [&](const Entry& e) {
    if (e.name == want) dropped += e.size();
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
  return 0;
}

int put_text(imi_param_t* p, const char* name, unsigned char type, const char* v, size_t max) {
  if (!v) return refuse("no value", name);
  size_t n = std::strlen(v);
  if (n > max) return refuse(type == T_JUMBO ? "longer than a jumbo string holds" : "longer than a string holds", name);
  return put(p, name, type, v, n + 1);
}

int get_u32(const imi_param_t* p, const char* name, uint32_t* out) {
  Entry e;
  if (!out || !find(p, name, &e) || (e.type != T_INT && e.type != T_UINT) || e.valLen != 4) return -1;
  std::memcpy(out, e.val, 4);
  return 0;
}

int get_text(const imi_param_t* p, const char* name, char* out, size_t outLen) {
  Entry e;
  if (!out || !find(p, name, &e) || !is_text(e)) return -1;
  if (e.valLen > outLen) return refuse("output buffer too small", name);
  std::memcpy(out, e.val, e.valLen);
  return 0;
}

}  // namespace

void imi_param_clear(imi_param_t* p) {
  if (!p) return;
  std::memset(p->data, 0, sizeof p->data);
  set_used(p, 0);
}

int imi_param_set_int(imi_param_t* p, const char* name, int32_t v) { return put(p, name, T_INT, &v, 4); }
int imi_param_set_uint(imi_param_t* p, const char* name, uint32_t v) { return put(p, name, T_UINT, &v, 4); }
int imi_param_set_str(imi_param_t* p, const char* name, const char* v) {
  return put_text(p, name, T_STR, v, IMI_STR_MAX);
}
int imi_param_set_jumbo_str(imi_param_t* p, const char* name, const char* v) {
  return put_text(p, name, T_JUMBO, v, IMI_JUMBO_STR_MAX);
}
int imi_param_set_mem(imi_param_t* p, const char* name, const void* v, size_t len) {
  return put(p, name, T_MEM, v, len);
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
  if (!inOutLen || !find(p, name, &e)) return -1;
  if (e.valLen > *inOutLen) return refuse("output buffer too small", name);
  if (e.valLen) {
    if (!out) return -1;
    std::memcpy(out, e.val, e.valLen);
  }
  *inOutLen = e.valLen;
  return 0;
}

int imi_param_get_ptr(const imi_param_t* p, const char* name, const char** out) {
  Entry e;
  if (!out || !find(p, name, &e) || !is_text(e)) return -1;
  *out = reinterpret_cast<const char*>(e.val);
  return 0;
}
