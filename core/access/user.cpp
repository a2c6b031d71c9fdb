// The account layer: account operations with the rules that keep a usable
// administrator, the factory account, and every login decision. No line it
// prints or logs holds a password, a digest or a ciphertext.
#include "core/access/user.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/access/access_start.h"
#include "core/access/cli_pwd.h"
#include "core/framework/config_file.h"
#include "platform/rt/aes_pwd.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

// Each id names one account-layer function. It goes into the shared slot on entry and into the
// result word on return, so a new function needs a number that is not used here yet.
enum FunId : uint32_t {
  kFunGetById = 10, kFunGetByName = 11, kFunCheckUserInfo = 13, kFunGetNum = 14, kFunModify = 15,
  kFunAdd = 18, kFunDelete = 19, kFunDefaultAdd = 20, kFunInit = 21,
};
constexpr uint32_t kLogAdded = 0x50910003, kLogAddFailed = 0x30910012, kLogDeleted = 0x50910004,
                   kLogDeleteFailed = 0x30910005, kLogInitOk = 0x70900001;

// Returns the id so that the caller keeps its own copy. Result words are built from that copy,
// because another thread may overwrite the shared slot before the call ends.
uint32_t setFun(uint32_t id) {
  // Written without a lock by every caller: one relaxed word store.
  __atomic_store_n(&shr_err_fun_id[errFunIdSlot(CFG_LAYER_APPLY, USER_MODULE)], id, __ATOMIC_RELAXED);
  return id;
}
ConfigResultCode ok(uint32_t fun) { return configResultSuccess(CFG_LAYER_APPLY, USER_MODULE, fun); }
ConfigResultCode fail(uint32_t fun, int err) {
  return configResultFailure(CFG_LAYER_APPLY, USER_MODULE, fun, static_cast<uint32_t>(err));
}
void argFailed(const char* fn, int line, const char* what) { std::printf("%s:%d %s failed.\r\n", fn, line, what); }

// A password field as a text: at most its width, without its NUL.
size_t fieldTextLen(const uint8_t* field) { return strnlen(reinterpret_cast<const char*>(field), USER_PWD_FIELD); }

// The supplied text against the stored password, by the stored form. A
// digest-form account compares the text's digest when `hashForDigest`, else
// the text itself (the web and controller send the digest).
bool pwdMatches(const UserAccount& acc, const char* text, bool hashForDigest) {
  // The count stops at the field width, 41. A 60-character text counts as 41 while a storable text
  // has at most 40, so an overlong text fails on length instead of matching by its beginning.
  const size_t len = strnlen(text, USER_PWD_FIELD);
  // The digest form is tested before the ciphertext form because a record may carry both marks, as
  // imi_cli_userConfig builds them. In that case cipher wins and aes means nothing.
  if (acc.cipher == 1) {
    if (!hashForDigest) return swUserSecretEqual(text, len, acc.password, fieldTextLen(acc.password));
    char digest[USER_PWD_FIELD];
    swUserPwdMd5Hex(digest, text, len);
    const bool same = swUserSecretEqual(digest, 32, acc.password, fieldTextLen(acc.password));
    OPENSSL_cleanse(digest, sizeof digest);
    return same;
  }
  if (acc.aes == 1) {
    uint8_t c[AES_PWD_CIPHER_MAX];
    uint32_t n = 0;
    // The stored ciphertext is not decrypted. The supplied text is encrypted and the results are
    // compared, which works only while equal texts give equal ciphertexts. The length comes from
    // aesLen because ciphertext may contain NUL bytes and cannot be measured as text.
    const bool same = swAesEncrypt(text, len, c, sizeof c, &n) == 0 && acc.aesLen >= 0 &&
                      swUserSecretEqual(c, n, acc.password, static_cast<size_t>(acc.aesLen));
    OPENSSL_cleanse(c, sizeof c);
    return same;
  }
  return swUserSecretEqual(text, len, acc.password, fieldTextLen(acc.password));
}

// A record the store may hold: a terminated name and a password of its form.
bool storable(const UserAccount& r) {
  // A name without a NUL fills all 65 bytes, measures 65 and is refused. Callers run this before
  // they pass the name on as a C string.
  if (strnlen(r.name, sizeof r.name) > USER_NAME_MAX) return false;
  // Only a record whose aes mark counts is held to 16 or 32 bytes. The other forms are text and
  // must leave room for a NUL, so 40 characters pass and 41 do not.
  if (r.cipher != 1 && r.aes == 1) return r.aesLen == 16 || r.aesLen == 32;
  return fieldTextLen(r.password) < USER_PWD_FIELD;
}

// The password text of a record, terminated, for the character check.
void pwdText(const UserAccount& r, char (&out)[USER_PWD_FIELD + 1]) {
  // The field may be full, with no NUL of its own, so all 41 bytes are copied and byte 42 ends the
  // text. For ciphertext the result stops at its first zero byte.
  std::memcpy(out, r.password, USER_PWD_FIELD);
  out[USER_PWD_FIELD] = '\0';
}

// The factory account's record.
UserAccount factoryAccount() {
  // Zeroing the record first leaves aes and aesLen at 0, so the digest written below is the only
  // password form it claims.
  UserAccount a{};
  std::snprintf(a.name, sizeof a.name, "%s", getDefaultLoginName());
  const char* pwd = getDefaultLoginPwd();
  swUserPwdMd5Hex(reinterpret_cast<char*>(a.password), pwd, std::strlen(pwd));
  a.cipher = 1;
  a.level = USER_LEVEL_ADMIN;
  a.status = USER_ENABLED;
  return a;
}

}  // namespace

// The length test comes first, so CRYPTO_memcmp reads no further than both buffers reach. Two
// empty inputs count as equal, so a caller that must refuse an empty password tests for it
// beforehand, as swLoginAuthentication does.
bool swUserSecretEqual(const void* a, size_t aLen, const void* b, size_t bLen) {
  return aLen == bLen && CRYPTO_memcmp(a, b, aLen) == 0;
}

// Takes what a person typed, so a digest account gets the text hashed first. swUserCheckUserInfo
// takes the ready digest instead, and the two are not interchangeable. A null text matches
// nothing.
bool swUserTypedPwdMatches(const UserAccount& acc, const char* typed) { return typed && pwdMatches(acc, typed, true); }

ConfigResultCode swUserGetById(int index, UserAccount* out) {
  const uint32_t fun = setFun(kFunGetById);
  if (!out) {
    argFailed(__func__, __LINE__, "userInfo");
    return fail(fun, USER_ERR_ARG);
  }
  if (index < 0 || ucUserGetByIndex(index, out) != 0) return fail(fun, USER_ERR_ARG);
  return ok(fun);
}

ConfigResultCode swUserGetByName(const char* name, UserAccount* out) {
  const uint32_t fun = setFun(kFunGetByName);
  if (!name) argFailed(__func__, __LINE__, "name");
  if (!out) argFailed(__func__, __LINE__, "userInfo");
  if (!name || !out) return fail(fun, USER_ERR_ARG);
  // By index: each step takes the lock once and compares the name, so a
  // change meanwhile shifts nothing it relies on.
  const int n = ucUserGetNum();
  // A record that cannot be read is skipped, so an account deleted during the walk does not end
  // the search. Each local copy is wiped on both paths because it holds a password form; wiping
  // `out` is left to the caller.
  for (int i = 0; i < n; ++i) {
    UserAccount r;
    if (ucUserGetByIndex(i, &r) != 0) continue;
    if (std::strncmp(r.name, name, sizeof r.name) == 0) {
      *out = r;
      OPENSSL_cleanse(&r, sizeof r);
      return ok(fun);
    }
    OPENSSL_cleanse(&r, sizeof r);
  }
  return fail(fun, USER_ERR_NONE);
}

int swUserGetNum() {
  setFun(kFunGetNum);
  return ucUserGetNum();
}

// Returns 1 for a match and 0 for everything else, so a disabled account looks the same as a wrong
// password. `level` is written only on a match.
int swUserCheckUserInfo(const char* name, const char* pwd, int32_t* level) {
  setFun(kFunCheckUserInfo);
  if (!name) argFailed(__func__, __LINE__, "name");
  if (!pwd) argFailed(__func__, __LINE__, "pwd");
  if (!level) argFailed(__func__, __LINE__, "userLevel");
  if (!name || !pwd || !level) return 0;
  const int n = ucUserGetNum();
  for (int i = 0; i < n; ++i) {
    UserAccount r;
    if (ucUserGetByIndex(i, &r) != 0) continue;
    const bool hit = std::strncmp(r.name, name, sizeof r.name) == 0 && pwdMatches(r, pwd, false) &&
                     r.status == USER_ENABLED;
    const int32_t lv = r.level;
    OPENSSL_cleanse(&r, sizeof r);
    if (hit) {
      *level = lv;
      return 1;
    }
  }
  return 0;
}

ConfigResultCode swUserAdd(const UserAccount* rec) {
  const uint32_t fun = setFun(kFunAdd);
  if (!rec) {
    argFailed(__func__, __LINE__, "user");
    return fail(fun, USER_ERR_ARG);
  }
  // The order matters: storable proves that the name is terminated before ucUserNameCheck and
  // ucUserExist read it as a C string. The password is stored exactly as given, so the caller must
  // already have put it in its final form.
  if (rec->level > USER_LEVEL_ADMIN || !storable(*rec) || ucUserNameCheck(rec->name) != 0)
    return fail(fun, USER_ERR_ARG);
  if (ucUserExist(rec->name)) return fail(fun, USER_ERR_EXISTS);
  const int rc = ucUserAdd(rec);
  syslogAdd(rc == 0 ? kLogAdded : kLogAddFailed, rec->name);
  return rc == 0 ? ok(fun) : fail(fun, rc);
}

// Finds the account by current->name, proves the current password, brings the new one into its
// stored form, applies the administrator guard and only then writes. Until ucUserSetByName the
// store is untouched, so a refusal leaves the account as it was.
ConfigResultCode swUserModify(const UserAccount* current, const UserAccount* next) {
  const uint32_t fun = setFun(kFunModify);
  if (!current) argFailed(__func__, __LINE__, "oldUserInfo");
  if (!next) argFailed(__func__, __LINE__, "newUserInfo");
  if (!current || !next) return fail(fun, USER_ERR_ARG);
  UserAccount stored;
  bool found = false;
  const int n = ucUserGetNum();
  for (int i = 0; i < n && !found; ++i) {
    const int rc = ucUserGetByIndex(i, &stored);
    // Unlike swUserGetByName, a failed read ends the search here and its error number goes to the
    // caller.
    if (rc != 0) return fail(fun, rc);
    found = std::strncmp(stored.name, current->name, sizeof stored.name) == 0;
  }
  if (!found) return fail(fun, USER_ERR_NONE);

  // The current password in the stored form. A ciphertext handed as such
  // (it may begin with a NUL byte) is compared as it stands.
  char text[USER_PWD_FIELD + 1];
  pwdText(*current, text);
  bool match;
  if (stored.cipher != 1 && stored.aes == 1) {
    // Three ways to prove a password against ciphertext: ciphertext of the same length is compared
    // directly, a text that passes the character check is encrypted first, and anything else is
    // compared as raw bytes over the stored length.
    if (current->aes == 1 && current->aesLen == stored.aesLen) {
      match = swUserSecretEqual(current->password, static_cast<size_t>(current->aesLen), stored.password,
                                static_cast<size_t>(stored.aesLen));
    } else if (swUserPwdCharCheck(text) == 0) {
      match = pwdMatches(stored, text, true);
    } else {
      match = stored.aesLen >= 0 && swUserSecretEqual(current->password, static_cast<size_t>(stored.aesLen),
                                                       stored.password, static_cast<size_t>(stored.aesLen));
    }
  } else {
    // Digest form: a text that passes the check is hashed, else it is the digest.
    match = pwdMatches(stored, text, stored.cipher == 1 && swUserPwdCharCheck(text) == 0);
  }
  OPENSSL_cleanse(text, sizeof text);
  if (!match) {
    OPENSSL_cleanse(&stored, sizeof stored);
    return fail(fun, USER_ERR_WRONG_PWD);
  }

  UserAccount rec = *next;
  pwdText(*next, text);
  // Only a text that passes the character check is converted; a ready digest that fails it is kept
  // as handed over. With cipher 1, "abc" becomes its 32-digit digest. With cipher 0 it is
  // encrypted only when password encryption is on and the record is not ciphertext already.
  if (swUserPwdCharCheck(text) == 0) {
    if (rec.cipher == 1) {
      swUserPwdMd5Hex(reinterpret_cast<char*>(rec.password), text, std::strlen(text));
    } else if (swCliGetPwdEncrypt() == 1 && rec.aes == 0) {
      uint32_t len = 0;
      uint8_t c[AES_PWD_CIPHER_MAX];
      if (swAesEncrypt(text, std::strlen(text), c, sizeof c, &len) != 0) {
        OPENSSL_cleanse(text, sizeof text);
        return fail(fun, USER_ERR_ARG);
      }
      // The field still holds the plain text, so it is cleared before the ciphertext goes in and
      // nothing readable stays behind it.
      std::memset(rec.password, 0, sizeof rec.password);
      std::memcpy(rec.password, c, len);
      OPENSSL_cleanse(c, sizeof c);
      rec.aesLen = static_cast<int32_t>(len);
      rec.aes = 1;
    }
  }
  OPENSSL_cleanse(text, sizeof text);
  UserAccount admin;
  // Compared by name and worked out before `stored` is wiped; the level is saved below for the
  // same reason.
  const bool onlyAdmin = ucUserGetOnlyAdmin(&admin) == 1 && std::strncmp(admin.name, stored.name, sizeof admin.name) == 0;
  OPENSSL_cleanse(&admin, sizeof admin);
  const int32_t storedLevel = stored.level;
  OPENSSL_cleanse(&stored, sizeof stored);
  ConfigResultCode result;
  // The only administrator may change the password but not the level or the enabled state. With
  // stored level 1, a record with level 0 is refused with 62, and so is one with status 1.
  if (onlyAdmin && (rec.level != storedLevel || rec.status == USER_DISABLED)) {
    result = fail(fun, USER_ERR_ADMIN_GUARD);
  } else if (rec.level > USER_LEVEL_ADMIN || rec.level < 0 || !storable(rec)) {
    result = fail(fun, USER_ERR_ARG);
  } else {
    const int rc = ucUserSetByName(current->name, &rec);
    result = rc == 0 ? ok(fun) : fail(fun, rc);
  }
  OPENSSL_cleanse(&rec, sizeof rec);
  return result;
}

// Passes on the store's number, 0 for success, and logs nothing; a caller that wants a log line
// writes it, as imi_cli_userSetName does.
int swUserRename(const char* oldName, const char* newName) { return ucUserRename(oldName, newName); }

// Returns a plain error number, not a result word, and imi_cli_noUserConfig builds the word from
// it. No rule about the last account is tested here, so such a refusal has to come from ucUserDel.
int swUserDelete(const char* name) {
  setFun(kFunDelete);
  if (!name) {
    argFailed(__func__, __LINE__, "userName");
    return USER_ERR_ARG;
  }
  const int rc = ucUserDel(name);
  syslogAdd(rc == 0 ? kLogDeleted : kLogDeleteFailed, name);
  return rc;
}

// Acts only on an empty store, so repeated calls do not add a second account. The word is success
// either way and does not tell whether an account was added.
ConfigResultCode swUserDefaultAdd() {
  const uint32_t fun = setFun(kFunDefaultAdd);
  if (ucUserGetNum() == 0) {
    UserAccount a = factoryAccount();
    if (ucUserAdd(&a) == 0) syslogAdd(kLogAdded, a.name);
    OPENSSL_cleanse(&a, sizeof a);
  }
  return ok(fun);
}

// Resets in place only when exactly one account exists; with two or more it returns -1 and changes
// nothing. An empty store gets the factory account, and the result is still -1.
int swUserResetDefault() {
  const int n = ucUserGetNum();
  if (n == 0) {
    swUserDefaultAdd();
    return -1;
  }
  if (n != 1) return -1;
  UserAccount cur;
  if (ucUserGetByIndex(0, &cur) != 0) return -1;
  UserAccount def = factoryAccount();
  const std::string defaultName = def.name;
  // The reset keeps the present name because swUserModify writes under it; the factory name
  // follows in a separate rename. The stored record itself serves as proof of the current
  // password.
  std::memcpy(def.name, cur.name, sizeof def.name);
  const ConfigResultCode rc = swUserModify(&cur, &def);
  OPENSSL_cleanse(&def, sizeof def);
  int result = configResultIsSuccess(rc) ? 0 : -1;
  if (result == 0 && defaultName != cur.name && swUserRename(cur.name, defaultName.c_str()) != 0) result = -1;
  OPENSSL_cleanse(&cur, sizeof cur);
  return result;
}

int swLoginAuthentication(imi_conn_env*, imi_param_t* params) {
  LoginAuthStruct a{};
  if (!params || imi_param_get(params, "authstruct", &a, sizeof a) != 0) return -1;
  // The struct arrives as raw bytes, so the last byte of the 65-byte and 33-byte fields is forced
  // to NUL before either is read as text.
  a.name[64] = '\0';
  a.password[32] = '\0';
  int result = -1;
  if (a.type == LOGIN_TYPE_ACCOUNT) {
    UserAccount acc;
    if (a.name[0] && a.password[0] && configResultIsSuccess(swUserGetByName(a.name, &acc))) {
      // A guest or a disabled account is refused even with the right password, with the same -1 as
      // a wrong one.
      if (acc.status == USER_ENABLED && acc.level == USER_LEVEL_ADMIN && swUserTypedPwdMatches(acc, a.password))
        result = 0;
      OPENSSL_cleanse(&acc, sizeof acc);
    }
  } else if (a.type == LOGIN_TYPE_LINE) {
    LinePwdEntry e{};
    // Stays 1 for a line number outside the console and vty range, so the entry is never compared
    // and the login fails.
    int rc = 1;
    if (a.line == 0) rc = swCliConsoleLinkPwdGet(&e, 0);
    else if (a.line >= 1 && a.line < static_cast<int32_t>(MAX_VTY)) rc = swCliTelnetLinkPwdGet(&e, static_cast<uint32_t>(a.line));
    if (rc == 0 && swCliLinePwdMatches(e, a.password)) result = 0;
    OPENSSL_cleanse(&e, sizeof e);
  }
  OPENSSL_cleanse(&a, sizeof a);
  return result;
}

int swUserInit() {
  setFun(kFunInit);
  // The store comes first because the login handler and the reset hook registered below both read
  // it.
  ucUserInit();
  imi_function_register(16, "swLoginAuthentication", swLoginAuthentication);
  ucClearHookRegister(ucClearHook::User, swUserResetDefault);
  syslogAdd(kLogInitOk);
  return 0;
}
