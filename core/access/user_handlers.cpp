// The account names of the controller, the web server and the CLI, and the
// producer of the account and enable-password lines. Accounts change only
// through the account layer; no reply or log line carries a password.
#include "core/access/user_handlers.h"

#include <cjson/cJSON.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "common/config_result.h"
#include "common/logid.h"
#include "core/access/cli_pwd.h"
#include "core/access/user.h"
#include "core/framework/running_config.h"
#include "core/system/sys_manage.h"
#include "platform/rt/aes_pwd.h"
#include "platform/rt/pal.h"
#include "platform/rt/syslog.h"

namespace {

constexpr int kGroupWeb = 1, kGroupCli = 16;
constexpr int kProducerModule = 9, kProducerPriority = 50;
// The web change handlers return this only after a successful change; a refused one returns 0 and
// explains itself in the JSON reply.
constexpr int kWebChanged = 17893;
constexpr uint32_t kLogWebOk = 0x5090000b, kLogWebFailed = 0x30900011, kLogRenameOk = 0x5092000a,
                   kLogRenameFailed = 0x30920010, kLogInitFailed = 0x20901002;
enum : uint32_t { kFunUserConfig = 10, kFunNoUserConfig = 11 };
enum : int { kErrBadName = 35, kErrName = 40, kErrPwd7 = 44 };
enum : int { kWebBadCurName = 41001, kWebBadCurPwd = 41002, kWebNewNameLong = 41004 };

// The pending login error: set by the web server, read once by the login page.
std::mutex gLoginErrMutex;  // web calls run on the IMI server's threads
// One value for the whole device, not one for each session: a later error replaces an unread one.
int gLoginError = 0;
pal_mutex_t gHttpUserMutex = nullptr;

// Uses the CLI layer's slot, so the account layer's own setFun, called further down, does not
// overwrite the id recorded here.
uint32_t setFun(uint32_t id) {
  __atomic_store_n(&shr_err_fun_id[errFunIdSlot(CFG_LAYER_CLI, USER_MODULE)], id, __ATOMIC_RELAXED);
  return id;
}
// Error number 0 still goes out, as a word without the failure bit.
int cliFail(imi_conn_env* env, uint32_t fun, uint32_t err) {
  // Error 40 goes out with the failure bit set, error 0 without it. Only the low byte of the
  // number fits the word, so larger numbers would lose their upper part.
  const uint32_t layer = err == 0 ? CFG_LAYER_CLI : (CFG_LAYER_CLI | CFG_LAYER_FAILED);
  return imi_cli_error(env, configResultMake(layer, USER_MODULE, fun, err & 0xffu), -1);
}

// A missing parameter and a failed read both give null, so callers test for null only. Callers do
// not free the text.
const char* textParam(imi_param_t* p, const char* name) {
  const char* v = nullptr;
  return imi_param_get_ptr(p, name, &v) == 0 && v ? v : nullptr;
}
// The call's result is ignored: the default holds as long as a failed read leaves `v` alone.
// Callers pass a default outside the valid range, such as -1, to notice a missing value.
int32_t intParam(imi_param_t* p, const char* name, int32_t def) {
  int32_t v = def;
  imi_param_get_int(p, name, &v);
  return v;
}

// The cast to unsigned matters: where char is signed, the bytes of a UTF-8 letter are negative and
// would count as control bytes without it.
bool hasControlByte(const char* s) {
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7f) return true;
  return false;
}
// 1 to 64 characters, no control byte.
bool nameOk(const char* s) {
  if (!s) return false;
  // Counting stops at 65, enough to tell a name that is too long. A longer text is refused on its
  // length and not scanned further.
  const size_t n = strnlen(s, USER_NAME_MAX + 1);
  return n >= 1 && n <= USER_NAME_MAX && !hasControlByte(s);
}
// Stops counting at 33, so a longer text fails like a short one. Upper and lower case both pass
// and are not made alike, while the later comparison goes byte by byte, so the sender's case has
// to agree with the stored digest.
bool digestOk(const char* s) {
  if (!s || strnlen(s, 33) != 32) return false;
  for (const char* p = s; *p; ++p)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F') || (*p >= 'a' && *p <= 'f'))) return false;
  return true;
}

// The digest must have passed digestOk, since 32 bytes are copied without looking. The zeroed
// record supplies the NUL after them. A change made through this record also sets the account to
// an enabled administrator.
UserAccount changedAccount(const char* name, const char* digest) {
  UserAccount a{};
  std::snprintf(a.name, sizeof a.name, "%s", name);
  std::memcpy(a.password, digest, 32);
  a.cipher = 1;
  a.level = USER_LEVEL_ADMIN;
  a.status = USER_ENABLED;
  return a;
}

// Prints the object formatted and frees it.
void replyJson(imi_conn_env* env, cJSON* root) {
  // Takes ownership of `root`: callers must not touch it afterwards. If printing runs out of
  // memory nothing is sent, but the object is still freed.
  if (char* text = cJSON_Print(root)) {
    imi_print(env, text);
    cJSON_free(text);
  }
  cJSON_Delete(root);
}

// Steps shared by the controller's and the web's change once the values are
// checked: the current digest must match, a rename comes first and stays.
bool changeAccount(const char* curName, const char* curPwd, const char* newName, const char* newPwd) {
  int32_t level = 0;
  // The password is proved before the rename because swUserRename asks for none. Without this test
  // a wrong password would still change the name.
  if (swUserCheckUserInfo(curName, curPwd, &level) != 1) return false;
  if (std::strcmp(curName, newName) != 0 && swUserRename(curName, newName) != 0) return false;
  // After the rename the store knows the account only by its new name, so both records carry it.
  // With the old name swUserModify would find no account and return 56.
  UserAccount cur = changedAccount(newName, curPwd), next = changedAccount(newName, newPwd);
  const bool ok = configResultIsSuccess(swUserModify(&cur, &next));
  OPENSSL_cleanse(&cur, sizeof cur);
  OPENSSL_cleanse(&next, sizeof next);
  return ok;
}

}  // namespace

// ---- Controller ----

int imi_keltocs_LoginCheck(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "name");
  const char* pwd = textParam(params, "password");
  int32_t level = 0;
  // The account layer answers 1 for a match, while this call answers 0 for success and -1 for
  // refusal. imi_http_LoginCheck passes the 1 through, so the two handlers cannot share a return
  // rule.
  if (!name || !pwd || strnlen(name, USER_NAME_MAX + 1) > USER_NAME_MAX) return -1;
  return swUserCheckUserInfo(name, pwd, &level) == 1 ? 0 : -1;
}

int imi_keltocs_getUserAccount(imi_conn_env* env, imi_param_t*) {
  // Only the first account, index 0, is reported. If it cannot be read the reply still goes out,
  // with both texts empty.
  UserAccount a{};
  const bool read = configResultIsSuccess(swUserGetById(0, &a));
  // The controller keeps digests: a digest account's is relayed, the other
  // forms stay in the device (ciphertext would not even be text).
  char pwd[33] = "";
  // The array starts as all zeros and the copy fills 32 of its 33 bytes, so the digest stays
  // terminated.
  if (read && a.cipher == 1) std::memcpy(pwd, a.password, 32);
  cJSON* root = cJSON_CreateObject();
  if (root) {
    cJSON_AddStringToObject(root, "curUserName", read ? a.name : "");
    cJSON_AddStringToObject(root, "curPassword", pwd);
    replyJson(env, root);
  }
  OPENSSL_cleanse(&a, sizeof a);
  OPENSSL_cleanse(pwd, sizeof pwd);
  return 0;
}

int imi_keltocs_changeUserAccount(imi_conn_env*, imi_param_t* params) {
  const char* curPwd = textParam(params, "curPassword");
  const char* curName = textParam(params, "curUserName");
  const char* newPwd = textParam(params, "newPwd");
  const char* newName = textParam(params, "newUserName");
  // These three missing end the call without a log line. A missing new name or a malformed value
  // goes on to the check below and is logged as a failed change.
  if (!curPwd || !curName || !newPwd) return -1;
  const bool ok = newName && nameOk(curName) && nameOk(newName) && digestOk(curPwd) && digestOk(newPwd) &&
                  changeAccount(curName, curPwd, newName, newPwd);
  syslogAdd(ok ? kLogWebOk : kLogWebFailed);
  return ok ? 0 : -1;
}

// ---- Web ----

int imi_http_UserManageRpmHtm(imi_conn_env*, imi_param_t*) { return 2; }
int imi_http_UserInfoRpmHtm(imi_conn_env*, imi_param_t*) { return 2; }

int imi_http_LoginCheck(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "name");
  const char* pwd = textParam(params, "password");
  int32_t level = 0;
  // A missing parameter gives 0, the same answer as a wrong password. The level found is dropped,
  // so a guest passes here too.
  return name && pwd ? swUserCheckUserInfo(name, pwd, &level) : 0;
}

int imi_http_setLoginError(imi_conn_env*, imi_param_t* params) {
  const int32_t e = intParam(params, "error", 0);
  std::lock_guard lock(gLoginErrMutex);
  gLoginError = e;
  return 0;
}

int imi_http_LoginDutInfo(imi_conn_env* env, imi_param_t*) {
  SysDescri d{};
  // Both early returns come before the pending error is taken, so a reply that could not be built
  // leaves it for the next request.
  if (!configResultIsSuccess(swSysGetSystemDescri(&d))) return -1;
  cJSON* root = cJSON_CreateObject();
  if (!root) return -1;
  int err;
  {
    std::lock_guard lock(gLoginErrMutex);
    // Reading and clearing happen under one lock. With 5 pending, the first page load reports 5
    // and the next reports 0, and two loads at once cannot both get it.
    err = std::exchange(gLoginError, 0);
  }
  d.name[sizeof d.name - 1] = '\0';
  cJSON_AddNumberToObject(root, "error", err);
  cJSON_AddStringToObject(root, "dutMode", d.name);
  replyJson(env, root);
  return 0;
}

int imi_http_getUserAccount(imi_conn_env* env, imi_param_t*) {
  UserAccount a{};
  const bool read = configResultIsSuccess(swUserGetById(0, &a));
  cJSON* root = cJSON_CreateObject();
  if (!root) return 0;
  cJSON_AddBoolToObject(root, "timeout", false);
  cJSON_AddBoolToObject(root, "success", read);
  cJSON* data = cJSON_AddObjectToObject(root, "data");
  // When the account cannot be read, "success" is false and "data" stays an empty object.
  if (read && data) {
    cJSON_AddStringToObject(data, "curUserName", a.name);
    cJSON_AddStringToObject(data, "curPwd", "");  // a web reply never carries a password
  }
  OPENSSL_cleanse(&a, sizeof a);
  replyJson(env, root);
  return 0;
}

int imi_http_changeUserAccount(imi_conn_env* env, imi_param_t* params) {
  const char* curPwd = textParam(params, "curPassword");
  const char* curName = textParam(params, "curUserName");
  const char* newPwd = textParam(params, "newPwd");
  const char* newName = textParam(params, "newUserName");
  if (!curPwd || !curName || !newPwd) return -1;
  int code = 0;
  bool ok = false;
  UserAccount found{};
  // The first failing test picks errCode, so the order is part of the reply. Code 0 with "success"
  // false covers the cases without a number of their own: no new name, a control byte in it, a
  // malformed new digest, or a change that failed after the password was accepted.
  if (!newName) code = 0;
  else if (!nameOk(curName)) code = kWebBadCurName;
  else if (!*newName) code = -1;
  else if (strnlen(newName, USER_NAME_MAX + 1) > USER_NAME_MAX) code = kWebNewNameLong;
  else if (hasControlByte(newName)) code = 0;
  else if (!digestOk(curPwd)) code = kWebBadCurPwd;
  else if (!digestOk(newPwd)) code = 0;
  else if (configResultError(swUserGetByName(curName, &found)) == USER_ERR_NONE) code = kWebBadCurName;
  else {
    int32_t level = 0;
    // changeAccount repeats this check. It is made here first so that a wrong current password
    // gets its own code and is not mixed up with a failed rename or write.
    if (swUserCheckUserInfo(curName, curPwd, &level) != 1) code = kWebBadCurPwd;
    else ok = changeAccount(curName, curPwd, newName, newPwd);
  }
  OPENSSL_cleanse(&found, sizeof found);
  cJSON* root = cJSON_CreateObject();
  if (root) {
    cJSON_AddBoolToObject(root, "timeout", false);
    cJSON_AddBoolToObject(root, "success", ok);
    cJSON_AddNumberToObject(root, "errCode", ok ? 0 : code);
    // A reply after success names the account as it is now called, otherwise as the request called
    // it.
    if (cJSON* data = cJSON_AddObjectToObject(root, "data"))
      cJSON_AddStringToObject(data, "curUserName", ok ? newName : curName);
    replyJson(env, root);
  }
  syslogAdd(ok ? kLogWebOk : kLogWebFailed);
  return ok ? kWebChanged : 0;
}

int imi_http_forceChpwd(imi_conn_env* env, imi_param_t* params) {
  const char* newName = textParam(params, "new_username");
  const char* newPwd = textParam(params, "new_password");
  const char* confirm = textParam(params, "confirm_password");
  UserAccount cur{};
  // Only while the factory account is untouched: afterwards a change needs
  // the current password.
  bool ok = nameOk(newName) && digestOk(newPwd) && digestOk(confirm) &&
            swUserSecretEqual(newPwd, 32, confirm, 32) && ucUserIsUntouchedFactory() &&
            configResultIsSuccess(swUserGetById(0, &cur));
  // The stored record read above stands in for the current password, so swUserModify accepts it as
  // proof.
  if (ok) {
    UserAccount next = changedAccount(newName, newPwd);
    // The account keeps its name here; the rename follows.
    std::snprintf(next.name, sizeof next.name, "%s", cur.name);
    ok = configResultIsSuccess(swUserModify(&cur, &next));
    OPENSSL_cleanse(&next, sizeof next);
    // Here the password is written first and the rename follows, the reverse of changeAccount. If
    // the rename fails, "success" is false although the new password is already in force. An
    // unchanged name skips the rename.
    if (ok && std::strcmp(cur.name, newName) != 0) ok = swUserRename(cur.name, newName) == 0;
  }
  OPENSSL_cleanse(&cur, sizeof cur);
  if (cJSON* root = cJSON_CreateObject()) {
    cJSON_AddBoolToObject(root, "timeout", false);
    cJSON_AddBoolToObject(root, "success", ok);
    cJSON_AddNumberToObject(root, "errCode", ok ? 0 : -1);
    cJSON* data = cJSON_AddObjectToObject(root, "data");
    if (ok && data) {
      cJSON_AddStringToObject(data, "curUserName", newName);
      cJSON_AddStringToObject(data, "curPwd", "");
    }
    replyJson(env, root);
  }
  syslogAdd(ok ? kLogWebOk : kLogWebFailed);
  return ok ? kWebChanged : 0;
}

// ---- CLI ----

int imi_cli_userConfig(imi_conn_env* env, imi_param_t* params) {
  // inputMode 0 means a typed password and 1 a ready stored form; displayMode 1 means digest and 0
  // plain text or ciphertext. The handler puts the password into its final form first, because
  // swUserAdd does no conversion, then modifies the account or adds it.
  const uint32_t fun = setFun(kFunUserConfig);
  char nameBuf[200] = "", pwdBuf[200] = "";
  imi_param_get_str(params, "name", nameBuf, sizeof nameBuf);
  imi_param_get_str(params, "password", pwdBuf, sizeof pwdBuf);
  int32_t displayMode = intParam(params, "displayMode", 0), inputMode = intParam(params, "inputMode", 0);
  // Values out of range fall back to a typed password kept as a digest. For example, displayMode 7
  // with inputMode 9 becomes 1 and 0.
  if (displayMode < 0 || displayMode > 1) displayMode = 1;
  if (inputMode < 0 || inputMode > 1) inputMode = 0;
  const int32_t type = intParam(params, "type", -1), status = intParam(params, "status", -1);

  const char* name = nameBuf;
  while (*name == ' ') ++name;
  // Removes one trailing character at most, and leading spaces are skipped below: "  abc" with a
  // line end becomes "abc". The shortening is done in the buffer, the skipping only by moving the
  // pointer.
  if (size_t n = std::strlen(pwdBuf); n > 0 && (pwdBuf[n - 1] == '\n' || pwdBuf[n - 1] == '\r' || pwdBuf[n - 1] == ' '))
    pwdBuf[n - 1] = '\0';
  const char* pwd = pwdBuf;
  while (*pwd == ' ') ++pwd;

  // Wipes both buffers on every return from here on, including the error returns. The 200 has to
  // stay equal to the size of the two arrays.
  struct Wipe {
    char* a;
    char* b;
    ~Wipe() { OPENSSL_cleanse(a, 200), OPENSSL_cleanse(b, 200); }
  } wipe{nameBuf, pwdBuf};

  if (!nameOk(name)) return cliFail(env, fun, kErrName);
  const int c = swUserPwdCharCheck(pwd);
  const size_t len = std::strlen(pwd);
  // A typed password has to pass the character check whatever form it will be kept in. The check's
  // own number becomes the error.
  if (inputMode == 0 && c != 0) return cliFail(env, fun, static_cast<uint32_t>(c));
  // A ready digest is 32 hex digits; anything else is refused with a failure word.
  if (inputMode == 1 && displayMode == 1 && (len != 32 || !digestOk(pwd)))
    return cliFail(env, fun, c != 0 && c != USER_PWD_IS_DIGEST_LEN ? static_cast<uint32_t>(c) : uint32_t{kErrPwd7});
  if (inputMode == 0 && (len < 1 || len > USER_TYPED_PWD_MAX))
    return imi_cli_error(env, "A password has 1 to %zu characters", USER_TYPED_PWD_MAX), -1;

  UserAccount rec{};
  std::snprintf(rec.name, sizeof rec.name, "%s", name);
  uint32_t outLen = 0;
  if (inputMode == 1 && displayMode == 0) {
    // The text is tested before it is converted. A string of 32 or 64 characters becomes 16 or 32
    // bytes, the two ciphertext lengths the account layer accepts, and the byte count is kept
    // because the bytes are not text.
    if (AesStrValid(pwd) != 1) return cliFail(env, fun, kErrPwd7);
    if (ConvertAesStrToHex(pwd, rec.password, sizeof rec.password, &outLen) != 0) return -1;
    rec.aesLen = static_cast<int32_t>(outLen);
  } else if (inputMode == 0 && displayMode == 0 && swCliGetPwdEncrypt() == 1) {
    if (swAesEncrypt(pwd, len, rec.password, sizeof rec.password, &outLen) != 0) return -1;
    rec.aesLen = static_cast<int32_t>(outLen);
  } else if (inputMode == 0 && displayMode == 1) {
    // Hashing happens here because swUserAdd stores what it gets. When the account exists,
    // swUserModify sees a digest that fails its character check and keeps it unchanged.
    if (!configResultIsSuccess(swUserPwdMd5Hex(reinterpret_cast<char*>(rec.password), pwd, len))) return -1;
  } else {
    // Two cases end here and both keep the text as it came: a ready digest, and a typed password
    // while encryption is off.
    std::snprintf(reinterpret_cast<char*>(rec.password), sizeof rec.password, "%s", pwd);
  }
  rec.cipher = displayMode;
  // Only the plain-text case gets 0. A digest record gets 1 as well, which does no harm since the
  // account layer looks at cipher first.
  rec.aes = inputMode == 0 && displayMode == 0 && swCliGetPwdEncrypt() != 1 ? 0 : 1;

  UserAccount stored{};
  const ConfigResultCode got = swUserGetByName(rec.name, &stored);
  int err = 0;
  if (configResultIsSuccess(got)) {
    // For an existing account a type or status that was not given keeps the stored value, so
    // changing only the password does not change the role. The stored record is passed as the
    // current one, which is why the command needs no old password.
    rec.level = type == 0 || type == 1 ? type : stored.level;
    rec.status = status == 0 || status == 1 ? status : stored.status;
    err = static_cast<int>(configResultError(swUserModify(&stored, &rec)));
  } else if (configResultError(got) == USER_ERR_NONE) {
    // A new account has nothing to inherit: without a type it becomes an administrator, without a
    // status it is enabled.
    rec.level = type == 0 || type == 1 ? type : USER_LEVEL_ADMIN;
    rec.status = status == 0 || status == 1 ? status : USER_ENABLED;
    err = static_cast<int>(configResultError(swUserAdd(&rec)));
  }
  OPENSSL_cleanse(&stored, sizeof stored);
  OPENSSL_cleanse(&rec, sizeof rec);
  return err == 0 ? 0 : cliFail(env, fun, static_cast<uint32_t>(err));
}

int imi_cli_userSetName(imi_conn_env*, imi_param_t* params) {
  const char* oldName = textParam(params, "oldname");
  const char* newName = textParam(params, "newname");
  // Renaming an account to its own name is refused here. This and a malformed name return -1
  // without a log line; only a rename that was tried is logged.
  if (!nameOk(oldName) || !nameOk(newName) || std::strcmp(oldName, newName) == 0) return -1;
  const bool ok = swUserRename(oldName, newName) == 0;
  syslogAdd(ok ? kLogRenameOk : kLogRenameFailed, oldName, newName);
  return ok ? 0 : -1;
}

int imi_cli_noUserConfig(imi_conn_env* env, imi_param_t* params) {
  const uint32_t fun = setFun(kFunNoUserConfig);
  const char* name = textParam(params, "name");
  if (!name) return cliFail(env, fun, kErrBadName);
  while (*name == ' ') ++name;
  // Only the length is checked, not the characters, so an account whose name breaks today's rules
  // can still be named for deletion.
  if (strnlen(name, USER_NAME_MAX + 1) > USER_NAME_MAX) return cliFail(env, fun, kErrBadName);
  const int rc = swUserDelete(name);
  // swUserDelete gives a plain number, so the CLI result word is built here, under this handler's
  // own id.
  return rc == 0 ? 0 : cliFail(env, fun, static_cast<uint32_t>(rc));
}

int imi_cli_showUsrAccount(imi_conn_env* env, imi_param_t*) {
  // A full row needs 1 + 10 + 65 + 15 characters plus "Disabled" and the line end, 100 in all, so
  // 160 leaves room. Wider columns have to be counted again.
  char line[160];
  std::snprintf(line, sizeof line, " %-10s%-65s%-15s%s", "Index", "User-Name", "User-Type", "Status\n");
  imi_print(env, line);
  std::snprintf(line, sizeof line, " %-10s%-65s%-15s%s", "-----", "---------", "---------", "------\n");
  imi_print(env, line);
  const int n = swUserGetNum();
  for (int i = 0; i < n; ++i) {
    UserAccount a{};
    const ConfigResultCode rc = swUserGetById(i, &a);
    // An account deleted while the table prints makes a later index fail. The rows already sent
    // stay, the error follows them, and the handler still returns 0.
    if (!configResultIsSuccess(rc)) {
      imi_cli_error(env, rc, -1);
      return 0;
    }
    // The table counts from 1 and the store from 0, so the number shown is not the index
    // swUserGetById takes.
    std::snprintf(line, sizeof line, " %-10d%-65s%-15s%s\n", i + 1, a.name, a.level == 0 ? "Guest" : "Admin",
                  a.status == 0 ? "Enabled" : "Disabled");
    OPENSSL_cleanse(&a, sizeof a);
    imi_print(env, line);
  }
  imi_print(env, "\n");
  return 0;
}

int imi_cli_usrManage_config_get(imi_conn_env* env, imi_param_t* params) {
  // Answers only config_type 1. The account lines go out before the lines of ucCli_setGlobal, and
  // this order is the order in the running configuration.
  if (intParam(params, "config_type", 0) != 1) return -1;
  ucUserRunningConfigGet(env);
  ucCli_setGlobal(env);
  return 1;
}

// ---- Help ----

namespace {
// N is taken from the braced list, so a caller adds a help row without giving a count. An empty
// list would not compile.
template <size_t N>
int help(imi_conn_env* env, const std::pair<const char*, const char*> (&rows)[N]) {
  for (const auto& [word, text] : rows) imi_HELP_PrintHelpHandler(env, word, text);
  return 0;
}
}  // namespace

int imi_cli_helpUserName(imi_conn_env* env, imi_param_t*) { return help(env, {{"WORD", "User name"}}); }
int imi_cli_helpUserPassword(imi_conn_env* env, imi_param_t*) {
  return help(env, {{"WORD", "Encrypted user password,whose length should be 32"}});
}
int imi_cli_helpUnUserPassword(imi_conn_env* env, imi_param_t*) {
  // The 1-31 is written out and has to follow USER_TYPED_PWD_MAX, which imi_cli_userConfig
  // enforces.
  return help(env, {{"WORD", "Unencrypted user password,whose length should be 1-31"}});
}
int imi_cli_helpUserPassword7(imi_conn_env* env, imi_param_t*) {
  // The lengths are in characters: two for each ciphertext byte, so 32 or 64 characters stand for
  // 16 or 32 bytes.
  return help(env, {{"WORD", "Encrypted user password,whose length should be 32 or 64"}});
}
int imi_cli_helpUserType(imi_conn_env* env, imi_param_t*) {
  return help(env, {{"admin", "User type admin"}, {"guest", "User type guest"}});
}
int imi_cli_helpUserStatus(imi_conn_env* env, imi_param_t*) {
  return help(env, {{"enable", "User status enable"}, {"disable", "User status disable"}});
}
int imi_cli_helpUserPwdDspMode(imi_conn_env* env, imi_param_t*) {
  return help(env, {{"simple", "Display password with plaintext"}, {"cipher", "Display password with ciphertext"}});
}
int imi_cli_helpUserNode(imi_conn_env* env, imi_param_t*) {
  return help(env, {{"user", "Add a new user or modify an exist user"}});
}

// ---- Registration ----

void imi_keltocs_user_register() {
  // The controller's handlers share the web group, so the two sets of names must stay distinct.
  imi_function_register(kGroupWeb, "imi_keltocs_LoginCheck", imi_keltocs_LoginCheck);
  imi_function_register(kGroupWeb, "imi_keltocs_changeUserAccount", imi_keltocs_changeUserAccount);
  imi_function_register(kGroupWeb, "imi_keltocs_getUserAccount", imi_keltocs_getUserAccount);
}

void imi_http_user_register() {
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_http_UserManageRpmHtm", imi_http_UserManageRpmHtm},
      {"imi_http_UserInfoRpmHtm", imi_http_UserInfoRpmHtm},
      {"imi_http_LoginCheck", imi_http_LoginCheck},
      {"imi_http_LoginDutInfo", imi_http_LoginDutInfo},
      {"imi_http_setLoginError", imi_http_setLoginError},
      {"imi_http_changeUserAccount", imi_http_changeUserAccount},
      {"imi_http_getUserAccount", imi_http_getUserAccount},
      {"imi_http_forceChpwd", imi_http_forceChpwd}};
  for (const auto& [name, fn] : kNames) imi_function_register(kGroupWeb, name, fn);
  // A second registration keeps the mutex already made. If creating it fails, the handlers stay
  // registered and only a log line tells of it.
  if (!gHttpUserMutex) gHttpUserMutex = pal_mutex_create("httpUser_mutex");
  if (!gHttpUserMutex) syslogAdd(kLogInitFailed);
}

void imi_cli_usrManage_register() {
  imi_function_register(kGroupCli, "imi_cli_usrManage_config_get", imi_cli_usrManage_config_get);
  // The producer is given by name, so this string must equal the one registered just above, or the
  // account lines would have no handler.
  cli_running_config_register(IMI_PROC_CORE, kProducerModule, "imi_cli_usrManage_config_get", kProducerPriority);
  static constexpr std::pair<const char*, imi_handler_t> kNames[] = {
      {"imi_cli_userConfig", imi_cli_userConfig},
      {"imi_cli_userSetName", imi_cli_userSetName},
      {"imi_cli_noUserConfig", imi_cli_noUserConfig},
      {"imi_cli_helpUserName", imi_cli_helpUserName},
      {"imi_cli_helpUserPassword", imi_cli_helpUserPassword},
      {"imi_cli_helpUnUserPassword", imi_cli_helpUnUserPassword},
      {"imi_cli_helpUserPassword7", imi_cli_helpUserPassword7},
      {"imi_cli_helpUserType", imi_cli_helpUserType},
      {"imi_cli_helpUserStatus", imi_cli_helpUserStatus},
      {"imi_cli_helpUserPwdDspMode", imi_cli_helpUserPwdDspMode},
      {"imi_cli_showUsrAccount", imi_cli_showUsrAccount},
      {"imi_cli_helpUserNode", imi_cli_helpUserNode}};
  // The CLI refers to handlers by these strings, so renaming a function needs its entry kept in
  // step with whatever calls it.
  for (const auto& [name, fn] : kNames) imi_function_register(kGroupCli, name, fn);
}
