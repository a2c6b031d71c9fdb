// The account store: a fixed pool of records in a name-sorted list and a free
// list under "ucUser_mutex" (re-entrant: delete asks for the single admin
// under it). Hands out copies only; prints no password but in its own lines.
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/logid.h"
#include "core/access/user.h"
#include "platform/rt/aes_pwd.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

// Keeps accounts in memory as records that move between a list of used ones and a list of free
// ones, with no allocation after setup. ucUserInit must run first; until it has made the store,
// lookups and changes return at once. Adding takes a free record and links it by name, deleting
// wipes it and gives it back, and callers read copies made under the lock. The helpers at the end
// check names and password text and make the hex digest by which the running configuration
// recognises the default account.
struct UserStore {
  int32_t count;
  UserAccount* records;
  UserAccount* first;
  UserAccount* last;
  UserAccount* freeList;
};

constexpr uint32_t kLogInitFailed = 0x20901002;

pal_mutex_t gMutex = nullptr;
// Set only once gMutex exists and not cleared afterwards, so a non-null store also means that
// there is a lock to take.
UserStore* gStore = nullptr;
int gCapacity = 0;

#define USER_LOCK() PalMutexHold hold_(gMutex, "ucUser", __LINE__)

// Leaves next and cipher alone: ucUserDel still needs next to unlink the record, and copyIn
// overwrites cipher when the record is used again.
void resetRecord(UserAccount& r) {
  OPENSSL_cleanse(r.name, sizeof r.name);
  OPENSSL_cleanse(r.password, sizeof r.password);
  r.aesLen = 0;
  r.level = 0;
  r.status = USER_DISABLED;
  r.valid = 0;
  r.aes = 0;
}

// The zero fill leaves next null in the copy, so a caller cannot walk from it into the live list.
void copyOut(const UserAccount& from, UserAccount* to) {
  std::memset(to, 0, sizeof *to);
  std::memcpy(to->name, from.name, sizeof to->name);
  std::memcpy(to->password, from.password, sizeof to->password);
  to->aesLen = from.aesLen;
  to->level = from.level;
  to->cipher = from.cipher;
  to->status = from.status;
  to->valid = from.valid;
  to->aes = from.aes;
}

// Name, valid and next are not touched, so an update keeps the record's identity and its place in
// the list.
void copyIn(const UserAccount& from, UserAccount& to) {
  std::memcpy(to.password, from.password, sizeof to.password);
  to.aesLen = from.aesLen;
  to.level = from.level;
  to.cipher = from.cipher;
  to.status = from.status;
  to.aes = from.aes;
}

bool sameName(const UserAccount& r, const char* name) {
  return r.valid && std::strncmp(r.name, name, sizeof r.name) == 0;
}

// Call with the lock held and drop the pointer before releasing it, since a delete can wipe and
// recycle the record.
UserAccount* findLocked(const char* name) {
  for (UserAccount* r = gStore->first; r; r = r->next)
    if (sameName(*r, name)) return r;
  return nullptr;
}

const char* levelWord(int32_t level) {
  return level == USER_LEVEL_GUEST ? "guest" : level == USER_LEVEL_ADMIN ? "admin" : "";
}

// True while the sole account is an enabled admin named "admin" whose stored digest matches that
// of the default password. The 32 bytes compared are the hex digits of a 16-byte digest, so letter
// case matters.
bool isFactoryAccountLocked(const UserAccount& r) {
  char factory[USER_PWD_FIELD];
  const char* pwd = getDefaultLoginPwd();
  swUserPwdMd5Hex(factory, pwd, std::strlen(pwd));
  const bool same = gStore->count == 1 && std::strncmp(r.name, "admin", USER_NAME_MAX) == 0 && r.cipher == 1 &&
                    CRYPTO_memcmp(r.password, factory, 32) == 0 && r.status == USER_ENABLED &&
                    r.level == USER_LEVEL_ADMIN;
  OPENSSL_cleanse(factory, sizeof factory);
  return same;
}

}  // namespace

int ucUserInit() {
  if (!gMutex) gMutex = pal_mutex_create("ucUser_mutex");
  const int n = getUserNum();
  // A later call keeps the first block and its capacity, then empties the store again, dropping
  // the accounts in it.
  if (!gStore && gMutex && n > 0) {
    // One head and the records, as one block kept for the life of the process.
    const uint32_t size = getMemSize(static_cast<uint32_t>(sizeof(UserStore) + sizeof(UserAccount) * n), 1);
    auto* block = static_cast<uint8_t*>(size ? pal_calloc(1, size, "usrManage") : nullptr);
    if (block) {
      gStore = reinterpret_cast<UserStore*>(block);
      gStore->records = reinterpret_cast<UserAccount*>(block + sizeof(UserStore));
      gCapacity = n;
    }
  }
  if (!gMutex || !gStore) {
    syslogAdd(kLogInitFailed);
    return -1;
  }
  USER_LOCK();
  gStore->count = 0;
  gStore->first = gStore->last = nullptr;
  gStore->freeList = nullptr;
  // Pushing from the highest index down leaves the lowest on top: with a capacity of 3 the pushes
  // are 2, 1, 0, and the first add takes record 0.
  for (int i = gCapacity; i-- > 0;) {
    UserAccount& r = gStore->records[i];
    resetRecord(r);
    r.cipher = 0;
    r.next = gStore->freeList;
    gStore->freeList = &r;
  }
  return 0;
}

// Takes no lock. Add and delete store the count atomically, so the value is whole but may be out
// of date when it is used.
int ucUserGetNum() { return gStore ? __atomic_load_n(&gStore->count, __ATOMIC_RELAXED) : 0; }

// The index is a position in the list, not a fixed id: adding or deleting an account can shift
// those behind it.
int ucUserGetByIndex(int index, UserAccount* out) {
  if (!gStore || !out || index < 0) return 1;
  USER_LOCK();
  if (index >= gStore->count) return 1;
  UserAccount* r = gStore->first;
  for (int i = 0; r && i < index; ++i) r = r->next;
  if (!r || !r->valid) return 1;
  copyOut(*r, out);
  return 0;
}

int ucUserGetByName(const char* name, UserAccount* out) {
  if (!gStore || !name || !out) return 1;
  USER_LOCK();
  const UserAccount* r = findLocked(name);
  if (!r) return USER_ERR_NONE;
  copyOut(*r, out);
  return 0;
}

int ucUserExist(const char* name) {
  if (!gStore || !name) return 0;
  USER_LOCK();
  return findLocked(name) ? 1 : 0;
}

// Returns the number of enabled admins and fills out only when that is exactly one. One enabled
// and one disabled admin give 1.
int ucUserGetOnlyAdmin(UserAccount* out) {
  if (!gStore) return 0;
  USER_LOCK();
  int n = 0;
  const UserAccount* only = nullptr;
  for (const UserAccount* r = gStore->first; r; r = r->next) {
    if (r->valid && r->level == USER_LEVEL_ADMIN && r->status == USER_ENABLED) {
      ++n;
      only = r;
    }
  }
  if (n == 1 && out) copyOut(*only, out);
  return n;
}

int ucUserAdd(const UserAccount* rec) {
  if (!gStore || !rec) return 1;
  USER_LOCK();
  UserAccount* r = gStore->freeList;
  if (!r) return USER_ERR_FULL;
  gStore->freeList = r->next;
  std::memcpy(r->name, rec->name, sizeof r->name);
  r->name[USER_NAME_MAX] = '\0';
  copyIn(*rec, *r);
  r->valid = 1;
  r->next = nullptr;
  if (!gStore->first) {
    gStore->first = gStore->last = r;
  } else if (ucUserStrCompare(r->name, gStore->first->name) == -1) {
    r->next = gStore->first;
    gStore->first = r;
  } else {
    // Stops at the last record that sorts before the new one. With admin and guest present, bob
    // passes admin, stops before guest and is linked between them.
    UserAccount* prev = gStore->first;
    while (prev->next && ucUserStrCompare(r->name, prev->next->name) == 1) prev = prev->next;
    r->next = prev->next;
    prev->next = r;
    if (!r->next) gStore->last = r;
  }
  __atomic_store_n(&gStore->count, gStore->count + 1, __ATOMIC_RELAXED);
  return 0;
}

// The record is found by the name argument; the name inside rec is ignored.
int ucUserSetByName(const char* name, const UserAccount* rec) {
  if (!gStore || !name || !rec) return 1;
  USER_LOCK();
  UserAccount* r = findLocked(name);
  if (!r) return USER_ERR_NONE;
  copyIn(*rec, *r);
  return 0;
}

int ucUserDel(const char* name) {
  if (!gStore || !name) return 1;
  USER_LOCK();
  // With one account left the delete is refused before the name is looked up.
  if (gStore->count == 1) return USER_ERR_LAST;
  UserAccount admin;
  // admin is filled only when the count is 1, so that test must come before its name is read.
  if (ucUserGetOnlyAdmin(&admin) == 1 && std::strncmp(admin.name, name, sizeof admin.name) == 0) {
    OPENSSL_cleanse(&admin, sizeof admin);
    return USER_ERR_LAST_ADMIN;
  }
  OPENSSL_cleanse(&admin, sizeof admin);
  UserAccount* prev = nullptr;
  UserAccount* r = gStore->first;
  while (r && !sameName(*r, name)) {
    prev = r;
    r = r->next;
  }
  if (!r) return USER_ERR_NONE;
  resetRecord(*r);
  if (prev) prev->next = r->next;
  else gStore->first = r->next;
  if (gStore->last == r) gStore->last = prev;
  r->next = gStore->freeList;
  gStore->freeList = r;
  __atomic_store_n(&gStore->count, gStore->count - 1, __ATOMIC_RELAXED);
  return 0;
}

int ucUserRename(const char* oldName, const char* newName) {
  if (!gStore || ucUserNameCheck(oldName) != 0 || ucUserNameCheck(newName) != 0 ||
      std::strcmp(oldName, newName) == 0)
    return -1;
  USER_LOCK();
  UserAccount* found = nullptr;
  // The walk goes on after oldName is found, because newName may sit further down and must stop
  // the rename before anything is written.
  for (UserAccount* r = gStore->first; r; r = r->next) {
    if (sameName(*r, newName)) return -1;
    if (sameName(*r, oldName)) found = r;
  }
  if (!found) return -1;
  std::snprintf(found->name, sizeof found->name, "%s", newName);
  return 0;
}

int ucUserRunningConfigGet(imi_conn_env* env) {
  if (!gStore) return 0;
  USER_LOCK();
  for (const UserAccount* r = gStore->first; r; r = r->next) {
    if (!r->valid || isFactoryAccountLocked(*r)) continue;
    char line[USER_NAME_MAX + USER_PWD_FIELD + AES_PWD_HEX_MAX + 64];
    // The number in the line tells the form of the password: 5 for the digest, 7 for the AES bytes
    // as hex, 0 for the field as stored. The precisions 32 and 40 bound the read should the field
    // lack a terminator.
    if (r->cipher == 1) {
      std::snprintf(line, sizeof line, "user name %s privilege %s secret 5 %.32s", r->name, levelWord(r->level),
                    reinterpret_cast<const char*>(r->password));
    } else if (r->aes == 1) {
      char hex[AES_PWD_HEX_MAX + 1];
      // An account whose bytes cannot be turned into hex gets no line; the others are still
      // printed.
      if (r->aesLen < 0 || ConvertAesHexToStr(r->password, static_cast<uint32_t>(r->aesLen), hex, sizeof hex) != 0)
        continue;
      std::snprintf(line, sizeof line, "user name %s privilege %s password 7 %s", r->name, levelWord(r->level), hex);
    } else {
      std::snprintf(line, sizeof line, "user name %s privilege %s password 0 %.40s", r->name, levelWord(r->level),
                    reinterpret_cast<const char*>(r->password));
    }
    imi_print(env, line);
    OPENSSL_cleanse(line, sizeof line);
  }
  return 1;
}

int ucUserNameCheck(const char* name) {
  if (!name) return -1;
  // Counting stops one past the limit, so an overlong name gives USER_NAME_MAX + 1 and fails
  // without being read to its end.
  const size_t n = strnlen(name, USER_NAME_MAX + 1);
  return n >= 1 && n <= USER_NAME_MAX ? 0 : -1;
}

// ucUserAdd tests for exactly -1 and 1, so the result of strcmp is reduced to its sign.
int ucUserStrCompare(const char* a, const char* b) {
  if (!a || !b) return 1;
  const int c = std::strcmp(a, b);  // strcmp compares as unsigned char
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int swUserPwdCharCheck(const char* text) {
  if (!text) return -1;
  static constexpr std::string_view kPunct = "_!$%'()*,-./[]{|}";
  size_t n = 0;
  for (const char* p = text; *p; ++p, ++n) {
    const auto c = static_cast<unsigned char>(*p);
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    kPunct.find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return USER_ERR_PWD_CHAR;
  }
  // Length is judged only after every character has passed, so 32 characters with a bad one among
  // them give USER_ERR_PWD_CHAR. Empty text gives 0.
  return n == 32 ? USER_PWD_IS_DIGEST_LEN : 0;
}

char swUserHexDigit(uint8_t nibble) {
  nibble &= 0xf;
  // Letters come out in upper case: 11 becomes 'A' + 1, which is 'B'.
  return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

ConfigResultCode swUserPwdMd5Hex(char out[USER_PWD_FIELD], const char* text, size_t len) {
  if (!out || !text) return 1;
  std::memset(out, 0, USER_PWD_FIELD);
  uint8_t digest[16];
  if (md5_calc(digest, text, len) != 0) return configResultFailure(CFG_LAYER_APPLY, USER_MODULE, 0, 1);
  for (size_t i = 0; i < sizeof digest; ++i) {
    // The high half goes first, so a byte 0x3f becomes "3F" and 16 bytes fill 32 characters.
    out[2 * i] = swUserHexDigit(digest[i] >> 4);
    out[2 * i + 1] = swUserHexDigit(digest[i] & 0xf);
  }
  OPENSSL_cleanse(digest, sizeof digest);
  return configResultSuccess(CFG_LAYER_APPLY, USER_MODULE, 0);
}
