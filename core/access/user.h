// Local management accounts: the store ("ucUser") with its three password
// forms, and the account layer ("swUser") that every login and account
// change goes through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/config_result.h"
#include "platform/imi/imi.h"

constexpr size_t USER_NAME_MAX = 64;
constexpr size_t USER_PWD_FIELD = 41;
// What a typed password may hold: the CLI check reads 32 characters and the
// reversible form holds 31, so a longer one could be set and never matched.
constexpr size_t USER_TYPED_PWD_MAX = 31;
constexpr uint32_t USER_MODULE = 0x09;

struct UserAccount {
  char name[USER_NAME_MAX + 1];
  // Text, 32-character digest text, or ciphertext bytes (never a C string then).
  uint8_t password[USER_PWD_FIELD];
  int32_t aesLen;
  int32_t level;   // 0 guest, 1 admin
  int32_t cipher;  // 1: digest form
  int32_t status;  // 0 enabled, 1 disabled
  uint8_t valid;
  uint8_t aes;     // 1: ciphertext (while cipher is 0)
  UserAccount* next;
};

enum : int32_t { USER_LEVEL_GUEST = 0, USER_LEVEL_ADMIN = 1 };
enum : int32_t { USER_ENABLED = 0, USER_DISABLED = 1 };

// Error numbers (low byte of the account layer's words, and store results).
enum : int {
  USER_ERR_ARG = 1,
  USER_ERR_EXISTS = 36,
  USER_ERR_FULL = 39,
  USER_ERR_PWD_CHAR = 42,
  USER_ERR_WRONG_PWD = 54,
  USER_ERR_NONE = 56,
  USER_ERR_LAST = 59,
  USER_ERR_LAST_ADMIN = 61,
  USER_ERR_ADMIN_GUARD = 62,
  USER_PWD_IS_DIGEST_LEN = 65,
};

// Store.
int ucUserInit();
int ucUserGetNum();
int ucUserGetByIndex(int index, UserAccount* out);
int ucUserGetByName(const char* name, UserAccount* out);
int ucUserExist(const char* name);
int ucUserGetOnlyAdmin(UserAccount* out);
int ucUserAdd(const UserAccount* rec);
int ucUserSetByName(const char* name, const UserAccount* rec);
int ucUserDel(const char* name);
int ucUserRename(const char* oldName, const char* newName);
int ucUserRunningConfigGet(imi_conn_env* env);
int ucUserNameCheck(const char* name);
int ucUserStrCompare(const char* a, const char* b);

// Password forms.
int swUserPwdCharCheck(const char* text);
ConfigResultCode swUserPwdMd5Hex(char out[USER_PWD_FIELD], const char* text, size_t len);
char swUserHexDigit(uint8_t nibble);
// True when `typed` matches the account's stored password by its form
// (digest: the typed text's digest; ciphertext: its encryption), in constant time.
bool swUserTypedPwdMatches(const UserAccount& acc, const char* typed);

// Account layer.
ConfigResultCode swUserGetById(int index, UserAccount* out);
ConfigResultCode swUserGetByName(const char* name, UserAccount* out);
int swUserGetNum();
int swUserCheckUserInfo(const char* name, const char* pwd, int32_t* level);
ConfigResultCode swUserAdd(const UserAccount* rec);
ConfigResultCode swUserModify(const UserAccount* current, const UserAccount* next);
int swUserRename(const char* oldName, const char* newName);
int swUserDelete(const char* name);
int swUserResetDefault();
// swUserInit and swUserDefaultAdd: core/access/access_start.h.
int swLoginAuthentication(imi_conn_env* env, imi_param_t* params);

// The raw "authstruct" the CLI server sends for a login.
struct LoginAuthStruct {
  char name[65];
  char password[33];
  uint8_t pad[2];
  int32_t type;  // 1 account, 0 line password
  int32_t line;  // type 0: 0 console, 1-15 vty
};
static_assert(sizeof(LoginAuthStruct) == 108);
static_assert(offsetof(LoginAuthStruct, password) == 65);
static_assert(offsetof(LoginAuthStruct, type) == 100);
static_assert(offsetof(LoginAuthStruct, line) == 104);
enum : int32_t { LOGIN_TYPE_LINE = 0, LOGIN_TYPE_ACCOUNT = 1 };

// Equal lengths and equal bytes, compared in constant time over the bytes.
bool swUserSecretEqual(const void* a, size_t aLen, const void* b, size_t bLen);
