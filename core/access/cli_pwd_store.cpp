// The CLI line and enable settings ("ucCli" block under "ucCli_mutex") and
// their layer ("swCli"): enable password and secret, console and vty lines
// with the vty allocator, and the password-encryption service. Line
// passwords and login modes are not saved: every start has the factory lines.
#include <openssl/crypto.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/access/cli_pwd.h"
#include "core/access/user.h"
#include "platform/rt/aes_pwd.h"
#include "platform/rt/helpers.h"
#include "platform/rt/pal.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

// Keeps the enable, console and vty settings in one heap block and hands out copies of them.
// ucCliInitStore creates the mutex and the block and must run first; without the block the setters
// and getters report failure. Settings are copied in and out under the mutex, while the encryption
// flag is an atomic read without it. Each vty also carries a busy mark, through which the
// allocator gives lines to sessions. Turning encryption on rewrites clear account and enable
// passwords, and ucCli_setGlobal prints the enable settings as configuration lines.
struct VtyLine {
  int32_t mode;
  LinePwdEntry pwd;
  int32_t busy;
};

// The atomic member means the block has to be constructed, not just zero-filled, and cannot be
// copied whole.
struct CliBlock {
  EnablePwdRecord enable;
  std::atomic<int32_t> pwdEncrypt;  // read without the lock: one word
  int32_t consoleMode;
  int32_t consoleMedia;
  LinePwdEntry consolePwd;
  std::array<VtyLine, MAX_VTY> vty;
};

constexpr uint32_t kLogInitFailed = 0x20701002;
// Highest login mode the store takes, so 0, 1 and 2 are valid.
constexpr int32_t kModeMax = 2;

pal_mutex_t gMutex = nullptr;
// Set once and not freed or replaced here, which is why functions may test it before taking the
// mutex.
CliBlock* gBlock = nullptr;

// Declares a hold that lasts to the end of the enclosing scope, so it can be used once per scope
// and protects only what follows it.
#define CLI_LOCK() PalMutexHold hold_(gMutex, "ucCli", __LINE__)

bool check(bool ok, const char* fn, int line, const char* text) {
  if (!ok) std::printf("%s:%d %s failed.\r\n", fn, line, text);
  return ok;
}
// The condition's source text becomes the message, so the names of the variables used in it show
// up in the output.
#define CLI_CHECK(cond) check((cond), __func__, __LINE__, "(" #cond ")")

// The caller holds the mutex. Zeroed records mean no password set.
void factory(CliBlock& b) {
  OPENSSL_cleanse(&b.enable, sizeof b.enable);
  b.pwdEncrypt = 0;
  b.consoleMode = CLI_LOGIN_LINE;
  b.consoleMedia = 0;
  OPENSSL_cleanse(&b.consolePwd, sizeof b.consolePwd);
  // The vty lines start with local login when telnet is accepted directly, otherwise with line
  // login; the console starts with line login either way.
  const int32_t vtyMode = getAcceptTelnetDirectly() != 0 ? CLI_LOGIN_LOCAL : CLI_LOGIN_LINE;
  for (auto& v : b.vty) {
    v.mode = vtyMode;
    OPENSSL_cleanse(&v.pwd, sizeof v.pwd);
    v.busy = 0;
  }
}

bool encryptInto(const char* text, uint8_t* out, size_t room, uint32_t* len) {
  return swAesEncrypt(text, std::strlen(text), out, room, len) == 0;
}

}  // namespace

// A repeated call keeps the mutex and the block but puts the factory values back, the busy marks
// included.
int ucCliInitStore() {
  if (!gMutex) gMutex = pal_mutex_create("ucCli_mutex");
  if (gMutex && !gBlock) {
    const uint32_t size = getMemSize(sizeof(CliBlock), 1);
    void* mem = size ? pal_calloc(1, size, "ucCli") : nullptr;
    // Placement new starts the lifetime of the block and its atomic in the raw memory.
    if (mem) gBlock = new (mem) CliBlock{};
  }
  if (!gMutex || !gBlock) {
    syslogAdd(kLogInitFailed);
    return -1;
  }
  CLI_LOCK();
  factory(*gBlock);
  return 0;
}

int swCliGetEnablePwd(EnablePwdRecord* rec) {
  if (!CLI_CHECK(NULL != rec)) return 1;
  // Cleared before the block is tested, so a caller that ignores the failure still sees an empty
  // record.
  std::memset(rec, 0, sizeof *rec);
  if (!gBlock) return 1;
  CLI_LOCK();
  *rec = gBlock->enable;
  return 0;
}

int swCliSetEnablePwd(const EnablePwdRecord* rec) {
  if (!CLI_CHECK(NULL != rec) || !gBlock) return 1;
  // What is kept must stay readable: terminated texts, a ciphertext of the form's size.
  if (rec->aesLen != 0 && rec->aesLen != 16 && rec->aesLen != 32) return 1;
  // An encrypted password without a length could not be matched or printed.
  if (rec->encrypted == 1 && rec->aesLen == 0) return 1;
  // A ciphertext may fill the field without a zero byte; a clear text needs one, since it is later
  // read as a string.
  if (memchr(rec->password, 0, sizeof rec->password) == nullptr && rec->encrypted != 1) return 1;
  if (memchr(rec->hash, 0, sizeof rec->hash) == nullptr) return 1;
  CLI_LOCK();
  // Compares raw bytes, so a difference in padding alone only costs one extra copy.
  if (std::memcmp(&gBlock->enable, rec, sizeof *rec) != 0) gBlock->enable = *rec;
  return 0;
}

int swCliConsoleLinkPwdGet(LinePwdEntry* entry, uint32_t line) {
  if (!CLI_CHECK(0 == line) || !CLI_CHECK(NULL != entry) || !gBlock) return 1;
  CLI_LOCK();
  *entry = gBlock->consolePwd;
  return 0;
}

int swCliConsoleLinkPwdSet(const LinePwdEntry* entry, uint32_t line) {
  if (!CLI_CHECK(0 == line) || !CLI_CHECK(NULL != entry) || !gBlock) return 1;
  CLI_LOCK();
  if (std::memcmp(&gBlock->consolePwd, entry, sizeof *entry) != 0) gBlock->consolePwd = *entry;
  return 0;
}

int swCliConsoleLinkModeGet(int32_t* mode, uint32_t line) {
  if (!CLI_CHECK(0 == line) || !mode || !gBlock) return 1;
  CLI_LOCK();
  *mode = gBlock->consoleMode;
  return 0;
}

int swCliConsoleLinkModeSet(int32_t mode, uint32_t line) {
  if (!CLI_CHECK(0 == line) || !gBlock || mode < 0 || mode > kModeMax) return 1;
  CLI_LOCK();
  gBlock->consoleMode = mode;
  return 0;
}

int swCliConsoleMediaTypeGet(int32_t* type, uint32_t line) {
  if (!CLI_CHECK(0 == line) || !type || !gBlock) return 1;
  CLI_LOCK();
  *type = gBlock->consoleMedia;
  return 0;
}

int swCliConsoleMediaTypeSet(int32_t type, uint32_t line) {
  // Three media types are accepted, 0 to 2.
  if (!CLI_CHECK(0 == line) || !gBlock || type < 0 || type > 2) return 1;
  CLI_LOCK();
  gBlock->consoleMedia = type;
  return 0;
}

int swCliTelnetLinkPwdGet(LinePwdEntry* entry, uint32_t line) {
  if (!CLI_CHECK(line < MAX_VTY) || !CLI_CHECK(NULL != entry) || !gBlock) return 1;
  CLI_LOCK();
  *entry = gBlock->vty[line].pwd;
  return 0;
}

int swCliTelnetLinkModeGet(int32_t* mode, uint32_t line) {
  if (!CLI_CHECK(line < MAX_VTY) || !mode || !gBlock) return 1;
  CLI_LOCK();
  *mode = gBlock->vty[line].mode;
  return 0;
}

int swCliTelnetLinkPwdSet(const LinePwdEntry* entry, uint32_t startLineNumber, uint32_t endLineNumber) {
  const uint32_t start = startLineNumber, end = endLineNumber;
  if (!CLI_CHECK((startLineNumber <= endLineNumber) && (endLineNumber < MAX_VTY)) || !entry || !gBlock) return 1;
  CLI_LOCK();
  // Both ends belong to the range: 0 to 4 writes five lines. The busy marks are untouched, so
  // sessions keep their lines.
  for (uint32_t i = start; i <= end; ++i)
    if (std::memcmp(&gBlock->vty[i].pwd, entry, sizeof *entry) != 0) gBlock->vty[i].pwd = *entry;
  return 0;
}

int swCliTelnetLinkModeSet(int32_t mode, uint32_t startLineNumber, uint32_t endLineNumber) {
  const uint32_t start = startLineNumber, end = endLineNumber;
  if (!CLI_CHECK((startLineNumber <= endLineNumber) && (endLineNumber < MAX_VTY)) || !gBlock) return 1;
  if (mode < 0 || mode > kModeMax) return 1;
  CLI_LOCK();
  for (uint32_t i = start; i <= end; ++i) gBlock->vty[i].mode = mode;
  return 0;
}

// Looks for the first free line and marks it under one hold of the mutex, so two callers cannot
// get the same one. With 0 and 2 busy it returns 1.
int swCliTelnetTakeLine() {
  if (!gBlock) return -1;
  CLI_LOCK();
  for (uint32_t i = 0; i < MAX_VTY; ++i) {
    if (!gBlock->vty[i].busy) {
      gBlock->vty[i].busy = 1;
      return static_cast<int>(i);
    }
  }
  return -1;
}

int swCliTelnetReleaseLine(int32_t line) {
  if (!gBlock || line < 0 || line >= static_cast<int32_t>(MAX_VTY)) return -1;
  CLI_LOCK();
  // Only the mark is cleared. Mode and password belong to the line and stay for the next session,
  // and releasing a free line changes nothing.
  gBlock->vty[static_cast<size_t>(line)].busy = 0;
  return 0;
}

// Takes no lock, and reads as off while the store is not up.
int swCliGetPwdEncrypt() { return gBlock ? gBlock->pwdEncrypt.load() : 0; }

int swCliPwdEncryptDisable() {
  if (!gBlock) return 1;
  gBlock->pwdEncrypt = 0;
  return 0;
}

// Converts the clear account passwords, then the enable password, and sets the flag last. A
// failure on the way returns -1 with the service still off; accounts already converted stay so,
// and a repeated call skips them.
int swCliPwdEncryptEnable() {
  if (!gBlock) return -1;
  if (gBlock->pwdEncrypt.load() == 1) return 0;
  const int n = ucUserGetNum();
  for (int i = 0; i < n; ++i) {
    UserAccount a;
    if (ucUserGetByIndex(i, &a) != 0) continue;
    // Only accounts with neither mark hold clear text; the others are left as they are.
    if (a.cipher == 0 && a.aes == 0) {
      // One byte longer than the field, so a password that fills it is still terminated for
      // strlen.
      char text[USER_PWD_FIELD + 1] = {};
      std::memcpy(text, a.password, USER_PWD_FIELD);
      uint32_t len = 0;
      uint8_t c[AES_PWD_CIPHER_MAX];
      const bool encrypted = encryptInto(text, c, sizeof c, &len);
      OPENSSL_cleanse(text, sizeof text);
      if (!encrypted) {
        OPENSSL_cleanse(&a, sizeof a);
        return -1;
      }
      // Clears the old text first, so none of it remains behind the ciphertext.
      std::memset(a.password, 0, sizeof a.password);
      std::memcpy(a.password, c, len);
      OPENSSL_cleanse(c, sizeof c);
      a.aesLen = static_cast<int32_t>(len);
      a.aes = 1;
      ucUserSetByName(a.name, &a);
    }
    OPENSSL_cleanse(&a, sizeof a);
  }
  EnablePwdRecord e;
  if (swCliGetEnablePwd(&e) != 0) return -1;
  // Skips an empty password and one that is already encrypted. The secret is a digest and is not
  // touched.
  if (e.encrypted != 1 && e.password[0] != 0 && e.aesLen == 0) {
    char text[sizeof e.password + 1] = {};
    std::memcpy(text, e.password, sizeof e.password);
    uint32_t len = 0;
    uint8_t c[AES_PWD_CIPHER_MAX];
    const bool encrypted = encryptInto(text, c, sizeof c, &len);
    OPENSSL_cleanse(text, sizeof text);
    if (!encrypted) {
      OPENSSL_cleanse(&e, sizeof e);
      return -1;
    }
    std::memset(e.password, 0, sizeof e.password);
    std::memcpy(e.password, c, len);
    OPENSSL_cleanse(c, sizeof c);
    e.aesLen = len;
    e.encrypted = 1;
    const int rc = swCliSetEnablePwd(&e);
    OPENSSL_cleanse(&e, sizeof e);
    if (rc != 0) return -1;
  }
  // Covers the path on which there was nothing to convert.
  OPENSSL_cleanse(&e, sizeof e);
  gBlock->pwdEncrypt = 1;
  return 0;
}

// Does not look at entry.set; the caller decides what an unset password means.
bool swCliLinePwdMatches(const LinePwdEntry& entry, const char* typed) {
  if (!typed) return false;
  const size_t len = strnlen(typed, sizeof entry.text);
  if (entry.encrypted == 1) {
    uint8_t c[AES_PWD_CIPHER_MAX];
    uint32_t n = 0;
    // Encrypts the typed text and compares ciphertexts instead of decrypting the stored one. This
    // relies on swAesEncrypt giving the same bytes for the same text.
    const bool same = swAesEncrypt(typed, len, c, sizeof c, &n) == 0 &&
                      swUserSecretEqual(c, n, entry.text, entry.length);
    OPENSSL_cleanse(c, sizeof c);
    return same;
  }
  return swUserSecretEqual(typed, len, entry.text, strnlen(reinterpret_cast<const char*>(entry.text), sizeof entry.text));
}

// Returns 0 when there is no block and 1 otherwise, even if no line was printed.
int ucCli_setGlobal(imi_conn_env* env) {
  const CliBlock* pucCliConfig = gBlock;
  if (!CLI_CHECK(pucCliConfig != NULL)) return 0;
  EnablePwdRecord e;
  swCliGetEnablePwd(&e);
  char line[160];
  if (e.set == 1) {
    // Secret and password are two settings: each keeps its line.
    if (e.secret == 1) {
      // The 5 marks a digest and the 7 further down a ciphertext in hex, so that the printed
      // command tells how its value is encoded.
      std::snprintf(line, sizeof line, "%s %s 5 %.40s", "enable", "secret", e.hash);
      imi_print(env, line);
    }
    // A ciphertext may begin with a zero byte, so its length counts as well as its first byte.
    if (e.encrypted == 1 && (e.password[0] != 0 || e.aesLen != 0)) {
      char hex[AES_PWD_HEX_MAX + 1];
      if (ConvertAesHexToStr(e.password, e.aesLen, hex, sizeof hex) == 0) {
        std::snprintf(line, sizeof line, "%s %s 7 %s", "enable", "password", hex);
        imi_print(env, line);
      }
    } else if (e.encrypted != 1 && e.password[0] != 0) {
      std::snprintf(line, sizeof line, "%s %s %.64s", "enable", "password", reinterpret_cast<const char*>(e.password));
      imi_print(env, line);
    }
    OPENSSL_cleanse(line, sizeof line);
  }
  OPENSSL_cleanse(&e, sizeof e);
  // Printed apart from the enable record: the service can be on with no enable password set.
  if (swCliGetPwdEncrypt() == 1) imi_print(env, "service password-encryption");
  return 1;
}
