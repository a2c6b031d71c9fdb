// The CLI server's names for the line and enable passwords: the group-1
// commands and the group-19 names of its own login and enable handling.
// No message shows a password, a secret or a ciphertext.
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "common/config_result.h"
#include "core/access/cli_pwd.h"
#include "core/access/user.h"
#include "core/system/sys_manage.h"
#include "platform/rt/aes_pwd.h"

namespace {

// Turns the line and enable password commands, and the CLI server's own queries, into calls on the
// swCli store. A setting handler reads its parameters by name, checks them, builds a LinePwdEntry
// or EnablePwdRecord, hands it to a setter and wipes its copy. Command handlers report errors on
// the session, while the group-19 handlers answer through their return value. The settings
// themselves live in the store, so ucCliInit has to succeed before these calls can.
// swCliImiRegister then makes the group-19 names callable.
constexpr int kGroupCli = 19;
enum : uint32_t {
  kErrEncrypt = 59, kErrPwd7 = 60, kErrConsole = 61, kErrEndTooBig = 62, kErrEndBelowStart = 63,
};
enum FunId : uint32_t {
  kFunConsolePwd = 17, kFunConsoleMode = 20, kFunVtyPwd = 21, kFunVtyPwd7 = 22, kFunNoVtyPwd = 23,
  kFunVtyMode = 24, kFunCheckConsole = 25, kFunCheckVty = 27, kFunNoLineVty = 28,
};

// Notes which handler is running in the error slot of this layer and module, and hands the id back
// so that the caller can put the same id into cliFail.
uint32_t setFun(uint32_t id) {
  // Written without a lock by every caller: one relaxed word store.
  __atomic_store_n(&shr_err_fun_id[errFunIdSlot(CFG_LAYER_CLI, CLI_LINE_MODULE)], id, __ATOMIC_RELAXED);
  return id;
}
// Packs layer, module, handler id and reason into one failure word for the session, so a reason
// code such as 61 is only unique together with this module.
int cliFail(imi_conn_env* env, uint32_t fun, uint32_t err) {
  return imi_cli_error(env, configResultFailure(CFG_LAYER_CLI, CLI_LINE_MODULE, fun, err), -1);
}
// A store or range failure of the layer goes out as the word 1.
int layerResult(imi_conn_env* env, int rc) { return rc == 0 ? 0 : imi_cli_error(env, 1u, -1); }

// The getter's result is not checked: the default is put in first and stands whenever the getter
// writes nothing. With -1 as default, a missing login mode or line number falls below the valid
// range.
int32_t intParam(imi_param_t* p, const char* name, int32_t def = -1) {
  int32_t v = def;
  imi_param_get_int(p, name, &v);
  return v;
}
uint32_t uintParam(imi_param_t* p, const char* name, uint32_t def = UINT32_MAX) {
  uint32_t v = def;
  imi_param_get_uint(p, name, &v);
  return v;
}
// A failed lookup and a null value both come back as null, but an empty text comes back as a
// pointer to "". Callers that treat the two differently have to test both.
const char* textParam(imi_param_t* p, const char* name) {
  const char* v = nullptr;
  return imi_param_get_ptr(p, name, &v) == 0 && v ? v : nullptr;
}
// A typed password: 1 to 31 characters, or a clear error.
bool typedPwdOk(imi_conn_env* env, const char* pwd) {
  // Counting stops one past the limit: 31 characters give 31 and pass, 32 or 500 both give 32 and
  // are refused. A null text counts as 0 and gets the same error.
  const size_t n = pwd ? strnlen(pwd, USER_TYPED_PWD_MAX + 1) : 0;
  if (n >= 1 && n <= USER_TYPED_PWD_MAX) return true;
  imi_cli_error(env, "A password has 1 to %zu characters", USER_TYPED_PWD_MAX);
  return false;
}

// The entry of a line password typed in clear: ciphertext while the
// encryption service is on. false when it cannot be encrypted.
bool lineEntry(const char* pwd, LinePwdEntry& e) {
  // Clears the whole entry, padding included, because the store compares entries with memcmp
  // before it writes them.
  std::memset(&e, 0, sizeof e);
  e.set = 1;
  if (swCliGetPwdEncrypt() == 1) {
    if (swAesEncrypt(pwd, std::strlen(pwd), e.text, sizeof e.text, &e.length) != 0) return false;
    e.encrypted = 1;
  } else {
    // In clear form length stays 0 and encrypted stays 0; the matcher then measures the text
    // itself.
    std::snprintf(reinterpret_cast<char*>(e.text), sizeof e.text, "%.64s", pwd);
  }
  return true;
}

// Accepts exactly 32 characters from 0-9 and A-F, the hex form of a 16-byte MD5 digest. Lower-case
// a to f is refused.
bool isDigestText(const char* s) {
  if (std::strlen(s) != 32) return false;
  for (const char* p = s; *p; ++p)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return false;
  return true;
}

// Wipes the caller's record whether or not the store took it, so the caller must not read it
// afterwards.
int enableStore(imi_conn_env* env, EnablePwdRecord& rec) {
  const int rc = swCliSetEnablePwd(&rec);
  OPENSSL_cleanse(&rec, sizeof rec);
  if (rc != 0) {
    imi_print(env, "set enable password failed.\r\n");
    return -1;
  }
  return 0;
}

}  // namespace

// displayMode picks the setting: 1 is the hashed secret, 0 the password. inputMode tells how it
// was entered: 0 typed in clear, 1 already encoded. The text is checked for its combination,
// encoded into a scratch record, then merged into the stored one.
int imi_cli_EnablePassword(imi_conn_env* env, imi_param_t* params) {
  const uint32_t displayMode = uintParam(params, "displayMode"), inputMode = uintParam(params, "inputMode");
  if (displayMode > 1) {
    imi_print(env, " displayMode is out of range.\r\n");
    return 1;
  }
  if (inputMode > 1) {
    imi_print(env, " inputMode is out of range.\r\n");
    return 1;
  }
  // Leading blanks are skipped next, so "  abc" is checked and stored as "abc". A text of blanks
  // alone ends up with length 0 and is refused.
  const char* pwd = textParam(params, "password");
  while (pwd && *pwd == ' ') ++pwd;
  const size_t len = pwd ? std::strlen(pwd) : 0;
  bool valid = pwd != nullptr;
  // Typed text must pass the character check and have 1 to 31 characters. Encoded text must be a
  // digest when displayMode is 1, or pass AesStrValid when it is 0.
  if (valid && inputMode == 0) valid = swUserPwdCharCheck(pwd) == 0 && len >= 1 && len <= USER_TYPED_PWD_MAX;
  else if (valid && displayMode == 1) valid = isDigestText(pwd);
  else if (valid) valid = AesStrValid(pwd) == 1;
  if (!valid) {
    imi_print(env, " password is invalid.\r\n");
    return 1;
  }
  // Built apart from the stored record, so a failed conversion or encryption returns with the
  // stored setting unchanged.
  EnablePwdRecord part{};
  if (inputMode == 1 && displayMode == 0) {
    if (ConvertAesStrToHex(pwd, part.password, sizeof part.password, &part.aesLen) != 0) {
      imi_print(env, " password is invalid.\r\n");
      return 1;
    }
    part.encrypted = 1;
  } else if (inputMode == 0 && displayMode == 1) {
    // A secret typed in clear is kept only as its digest, whether or not the encryption service is
    // on.
    swUserPwdMd5Hex(part.hash, pwd, len);
  } else if (displayMode == 0 && swCliGetPwdEncrypt() == 1) {
    if (swAesEncrypt(pwd, len, part.password, sizeof part.password, &part.aesLen) != 0) {
      imi_print(env, "set enable password failed.\r\n");
      return -1;
    }
    part.encrypted = 1;
  } else if (displayMode == 0) {
    // With the service off the password is kept as typed; aesLen and encrypted stay 0 from the
    // initialiser.
    std::snprintf(reinterpret_cast<char*>(part.password), sizeof part.password, "%s", pwd);
  } else {
    // What remains is a secret entered as a digest, which is copied unchanged.
    std::snprintf(part.hash, sizeof part.hash, "%s", pwd);
  }
  EnablePwdRecord rec;
  // Secret and password share one record, so the current one is read first and only the half being
  // set is replaced. If the store is not up, rec comes back zeroed and the setter refuses it.
  swCliGetEnablePwd(&rec);
  if (displayMode == 1) {
    std::memcpy(rec.hash, part.hash, sizeof rec.hash);
    rec.secret = 1;
  } else {
    // The bytes, their length and the encrypted flag move together. A clear password stored over
    // an old ciphertext with the old length and flag would be matched as ciphertext.
    std::memcpy(rec.password, part.password, sizeof rec.password);
    rec.aesLen = part.aesLen;
    rec.encrypted = part.encrypted;
  }
  OPENSSL_cleanse(&part, sizeof part);
  rec.set = 1;
  return enableStore(env, rec);
}

// flag names the half to remove: 0 drops the password and keeps the secret, 1 drops the secret and
// keeps the password. Any other value, also the -1 of a missing flag, drops both.
int imi_cli_NoEnablePassword(imi_conn_env* env, imi_param_t* params) {
  const int32_t flag = intParam(params, "flag");
  EnablePwdRecord old, rec{};
  swCliGetEnablePwd(&old);
  rec.set = old.set;
  if (flag == 0) {
    rec.secret = old.secret;
    std::memcpy(rec.hash, old.hash, sizeof rec.hash);
  } else if (flag == 1) {
    std::memcpy(rec.password, old.password, sizeof rec.password);
    // Only the ciphertext lengths the setter accepts are carried over. For a clear password both
    // fields stay 0.
    if (old.aesLen == 16 || old.aesLen == 32) {
      rec.aesLen = old.aesLen;
      rec.encrypted = old.encrypted;
    }
  }
  OPENSSL_cleanse(&old, sizeof old);
  // Once nothing is left, set goes to 0 and enable asks for no password. With only a secret
  // stored, flag 1 leads here. aesLen is tested too because a ciphertext may begin with a zero
  // byte.
  if (rec.password[0] == 0 && rec.aesLen == 0 && rec.hash[0] == 0) rec.set = 0;
  return enableStore(env, rec);
}

int imi_cli_passwdEncrypt(imi_conn_env* env, imi_param_t*) {
  return swCliPwdEncryptEnable() == 0 ? 0 : imi_cli_error(env, 1u, -1);
}

// Only ends the encrypting of new passwords; stored ciphertexts stay as they are.
int imi_cli_noPasswdEncrypt(imi_conn_env* env, imi_param_t*) { return layerResult(env, swCliPwdEncryptDisable()); }

// The range is literal text and does not follow MAX_VTY.
int imi_cli_helpEndLineNumber(imi_conn_env* env, imi_param_t*) {
  imi_HELP_PrintHelpHandler(env, "<0-15>", "End line number of vty");
  return 0;
}

int imi_cli_checkConsole(imi_conn_env* env, imi_param_t* params) {
  const uint32_t fun = setFun(kFunCheckConsole);
  return uintParam(params, "consoleLineNum") == 0 ? 0 : cliFail(env, fun, kErrConsole);
}

int imi_cli_checkVtyParam(imi_conn_env* env, imi_param_t* params) {
  const uint32_t fun = setFun(kFunCheckVty);
  const uint32_t start = uintParam(params, "startLineNumber"), end = uintParam(params, "endLineNumber");
  // Once end is not below start, testing end alone bounds both. From 5 to 3 fails here; with both
  // numbers missing the two are equal and the next test refuses them.
  if (end < start) return cliFail(env, fun, kErrEndBelowStart);
  if (end >= MAX_VTY) return cliFail(env, fun, kErrEndTooBig);
  return 0;
}

int imi_cli_ConsoleLinkPassword(imi_conn_env* env, imi_param_t* params) {
  const uint32_t fun = setFun(kFunConsolePwd);
  const char* pwd = textParam(params, "password");
  // The zeroed entry has set 0, so storing it as it stands removes the console password. A missing
  // parameter does the same as an empty one.
  LinePwdEntry e{};
  // An empty text takes the password away ("no password").
  if (pwd && *pwd) {
    if (!typedPwdOk(env, pwd)) return -1;
    if (!lineEntry(pwd, e)) return cliFail(env, fun, kErrEncrypt);
  }
  const int rc = swCliConsoleLinkPwdSet(&e, uintParam(params, "lineNumber"));
  OPENSSL_cleanse(&e, sizeof e);
  return layerResult(env, rc);
}

int imi_cli_ConsoleLoginMode(imi_conn_env* env, imi_param_t* params) {
  setFun(kFunConsoleMode);
  int32_t mode = intParam(params, "loginMode");
  // Unknown or missing modes fall back to 0 instead of failing. The store itself would also take
  // mode 2.
  if (mode < 0 || mode > 1) mode = 0;
  return layerResult(env, swCliConsoleLinkModeSet(mode, uintParam(params, "lineNumber")));
}

int imi_cli_TelnetLinkPassword(imi_conn_env* env, imi_param_t* params) {
  const uint32_t fun = setFun(kFunVtyPwd);
  const char* pwd = textParam(params, "password");
  // Unlike the console command, an empty text is an error here; removing a vty password goes
  // through imi_cli_NoTelnetLinkPassword.
  if (!typedPwdOk(env, pwd)) return -1;
  LinePwdEntry e;
  if (!lineEntry(pwd, e)) return cliFail(env, fun, kErrEncrypt);
  const int rc = swCliTelnetLinkPwdSet(&e, uintParam(params, "startLineNumber"), uintParam(params, "endLineNumber"));
  OPENSSL_cleanse(&e, sizeof e);
  return layerResult(env, rc);
}

int imi_cli_TelnetLinkPassword7(imi_conn_env* env, imi_param_t* params) {
  const uint32_t fun = setFun(kFunVtyPwd7);
  const char* text = textParam(params, "password");
  LinePwdEntry e{};
  // The text is checked before it is converted, and the conversion fills both the bytes and their
  // length. The entry is marked set and encrypted only after both succeed.
  if (!text || AesStrValid(text) != 1 || ConvertAesStrToHex(text, e.text, sizeof e.text, &e.length) != 0)
    return cliFail(env, fun, kErrPwd7);
  e.set = 1;
  e.encrypted = 1;
  const int rc = swCliTelnetLinkPwdSet(&e, uintParam(params, "startLineNumber"), uintParam(params, "endLineNumber"));
  OPENSSL_cleanse(&e, sizeof e);
  return layerResult(env, rc);
}

int imi_cli_NoTelnetLinkPassword(imi_conn_env* env, imi_param_t* params) {
  setFun(kFunNoVtyPwd);
  // An all-zero entry means no password, and it is written to each line of the range.
  const LinePwdEntry e{};
  return layerResult(env, swCliTelnetLinkPwdSet(&e, uintParam(params, "startLineNumber"), uintParam(params, "endLineNumber")));
}

int imi_cli_TelnetLoginMode(imi_conn_env* env, imi_param_t* params) {
  setFun(kFunVtyMode);
  int32_t mode = intParam(params, "loginMode");
  if (mode < 0 || mode > 1) mode = 0;
  return layerResult(env, swCliTelnetLinkModeSet(mode, uintParam(params, "startLineNumber"), uintParam(params, "endLineNumber")));
}

int imi_cli_noLineVty(imi_conn_env* env, imi_param_t* params) {
  setFun(kFunNoLineVty);
  const uint32_t start = uintParam(params, "startLineNumber"), end = uintParam(params, "endLineNumber");
  const LinePwdEntry e{};
  // The mode goes first, and a range the store refuses stops before the password is touched. The
  // lines get line login even where the factory mode is local login.
  int rc = swCliTelnetLinkModeSet(CLI_LOGIN_LINE, start, end);
  if (rc == 0) rc = swCliTelnetLinkPwdSet(&e, start, end);
  return layerResult(env, rc);
}

// ---- group 19: the CLI server's own login and enable handling ----

int imi_swCliGetEnablePwd(imi_conn_env*, imi_param_t*) {
  EnablePwdRecord e;
  if (swCliGetEnablePwd(&e) != 0) return -1;
  // Only the flag leaves this handler: 1 for set, 0 for not set, -1 when the store cannot be read.
  const int set = e.set == 1 ? 1 : 0;
  OPENSSL_cleanse(&e, sizeof e);
  return set;
}

int imi_swCliSetEnablePwd(imi_conn_env*, imi_param_t* params) {
  EnablePwdRecord e;
  if (imi_param_get(params, "enablePwdStruct", &e, sizeof e) != 0) return 1;
  // Two bytes are cleared by fixed offset, so a change in the layout of EnablePwdRecord changes
  // which fields these lines hit.
  reinterpret_cast<uint8_t*>(&e)[66] = 0;
  reinterpret_cast<uint8_t*>(&e)[112] = 0;
  const int rc = swCliSetEnablePwd(&e);
  OPENSSL_cleanse(&e, sizeof e);
  return rc == 0 ? 0 : 1;
}

// Answers 0 when the typed text opens enable mode and -1 when it does not. A missing password is
// checked as an empty text, and a longer one is cut to 40 characters.
int imi_swEnablePwdAuthentication(imi_conn_env*, imi_param_t* params) {
  char typed[41] = {};
  const char* p = textParam(params, "password");
  if (p) std::snprintf(typed, sizeof typed, "%s", p);
  EnablePwdRecord e;
  if (swCliGetEnablePwd(&e) != 0) return -1;
  bool ok;
  // With nothing set, whatever is typed passes.
  if (e.set != 1) {
    ok = true;
  } else if (e.secret == 1) {
    // A secret outranks the password: once one is set, the password is not consulted.
    char digest[USER_PWD_FIELD];
    swUserPwdMd5Hex(digest, typed, std::strlen(typed));
    ok = swUserSecretEqual(digest, 32, e.hash, strnlen(e.hash, sizeof e.hash));
    OPENSSL_cleanse(digest, sizeof digest);
  } else {
    // The enable password is dressed as a line entry so that one matcher serves both. The copy
    // reads sizeof l.text bytes, so the password field must be at least that large.
    const LinePwdEntry asLine = [&] {
      LinePwdEntry l{};
      l.set = 1;
      l.encrypted = e.encrypted;
      std::memcpy(l.text, e.password, sizeof l.text);
      l.length = e.aesLen;
      return l;
    }();
    ok = swCliLinePwdMatches(asLine, typed);
  }
  OPENSSL_cleanse(&e, sizeof e);
  OPENSSL_cleanse(typed, sizeof typed);
  return ok ? 0 : -1;
}

int imi_swCliConsoleLinkModeGet(imi_conn_env*, imi_param_t* params) {
  int32_t mode = 0;
  return swCliConsoleLinkModeGet(&mode, uintParam(params, "lineNumber")) == 0 ? mode : -1;
}

int imi_swCliConsoleIsPwdSet(imi_conn_env*, imi_param_t* params) {
  const uint32_t lineNumber = uintParam(params, "lineNumber");
  if (lineNumber != 0) {
    std::printf("%s:%d (0 == lineNumber) failed.\r\n", __func__, __LINE__);
    return -1;
  }
  LinePwdEntry e;
  // A store that cannot answer counts as no password set; -1 is kept for a wrong line number.
  if (swCliConsoleLinkPwdGet(&e, 0) != 0) return 0;
  const int set = e.set;
  OPENSSL_cleanse(&e, sizeof e);
  return set;
}

int imi_swCliTelnetLinkModeGet(imi_conn_env*, imi_param_t* params) {
  const uint32_t lineNumber = uintParam(params, "lineNumber");
  if (lineNumber >= MAX_VTY) {
    std::printf("%s:%d (lineNumber < MAX_VTY) failed.\r\n", __func__, __LINE__);
    return -1;
  }
  int32_t mode = 0;
  // A line out of range gave -1 above; a store that cannot answer gives 1 here.
  return swCliTelnetLinkModeGet(&mode, lineNumber) == 0 ? mode : 1;
}

int imi_swCliTelnetIsPwdSet(imi_conn_env*, imi_param_t* params) {
  const uint32_t lineNumber = uintParam(params, "lineNumber");
  if (lineNumber >= MAX_VTY) return -1;
  LinePwdEntry e;
  if (swCliTelnetLinkPwdGet(&e, lineNumber) != 0) return 0;
  const int set = e.set;
  OPENSSL_cleanse(&e, sizeof e);
  return set;
}

// Reserves the lowest free vty and returns its number, or -1 when none is free. The caller must
// hand that number back through imi_swCliTelnetReleaseLineNumber, or the line stays busy.
int imi_swCliTelnetGetAccessLineNumber(imi_conn_env*, imi_param_t*) { return swCliTelnetTakeLine(); }

int imi_swCliTelnetReleaseLineNumber(imi_conn_env*, imi_param_t* params) {
  return swCliTelnetReleaseLine(intParam(params, "lineNumber"));
}

// Returns the account's level, or -1 when the name is missing or unknown. Leading blanks in the
// name are ignored.
int swUserTypeGetByName(imi_conn_env*, imi_param_t* params) {
  const char* name = textParam(params, "name");
  if (!name) return -1;
  while (*name == ' ') ++name;
  UserAccount a;
  if (!configResultIsSuccess(swUserGetByName(name, &a))) return -1;
  const int level = a.level;
  // The account copy holds the password field as well, so it is wiped once the level is taken.
  OPENSSL_cleanse(&a, sizeof a);
  return level;
}

namespace {

struct Name {
  const char* name;
  imi_handler_t fn;
};

}  // namespace

// Runs before the handlers are used; until the block exists the store's setters refuse.
void ucCliInit() { ucCliInitStore(); }

// Registers the group-19 names only. The strings are what callers look up, so renaming a function
// here must leave its string alone.
void swCliImiRegister() {
  static constexpr Name kNames[] = {
      {"imi_swCliGetEnablePwd", imi_swCliGetEnablePwd},
      {"imi_swCliSetEnablePwd", imi_swCliSetEnablePwd},
      {"imi_swEnablePwdAuthentication", imi_swEnablePwdAuthentication},
      {"imi_swCliConsoleLinkModeGet", imi_swCliConsoleLinkModeGet},
      {"imi_swCliConsoleIsPwdSet", imi_swCliConsoleIsPwdSet},
      {"imi_swCliTelnetLinkModeGet", imi_swCliTelnetLinkModeGet},
      {"imi_swCliTelnetIsPwdSet", imi_swCliTelnetIsPwdSet},
      {"imi_swCliTelnetGetAccessLineNumber", imi_swCliTelnetGetAccessLineNumber},
      {"imi_swCliTelnetReleaseLineNumber", imi_swCliTelnetReleaseLineNumber},
      {"swUserTypeGetByName", swUserTypeGetByName},
  };
  for (const auto& n : kNames) imi_function_register(kGroupCli, n.name, n.fn);
}
