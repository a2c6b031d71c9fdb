// The web and controller names of the log daemon: the mail, log server 1 and
// the flash switch as one document, the ring as a list (the whole ring for the
// web, what is new for the controller), the flash log as a download.
// Every value is checked as the CLI checks it before the first store, so
// nothing stored here is refused by the boot's replay; the SMTP password never
// leaves the daemon.
#include <fcntl.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "mzsyslogd/syslog_mail.h"
#include "platform/rt/helpers.h"

namespace {

constexpr const char* kListFile = "/tmp/syslog";
constexpr const char* kWebTag = "[IMI_HTTP_SYSLOG]";
// Sizes the chunk array and is also the step of the loop in syslogWebListText. The two must stay
// the same, or entries would be repeated or passed over.
constexpr int kListChunk = 10;
constexpr int kKeltocsMax = 256;
constexpr uint8_t kKeltocsLevel = 4;  // WARNING and more severe
constexpr size_t kAddrTextMax = 63, kUserTextMax = 31, kServerIpMax = 15;

// Guards gListPath alone. The path is copied out under it, so no file work happens while it is
// held.
std::mutex gPathLock;
std::string gListPath = kListFile;

// The controller list's place; only keltocs calls it, one call at a time.
std::mutex gCursorLock;
SyslogSeqCursor gCursor{};

// A working copy of the three records. Both the web and the controller read the stored settings
// into it, change only what was sent and store it whole, so values that were not sent survive. It
// holds the SMTP password, so each function that fills one wipes that field before it returns.
struct LogSettings {
  SyslogMailCfg mail;
  SyslogServerCfg server;  // log server 1
  SyslogFlashCfg flash;
};

// Stops at the first record that cannot be read, leaving the rest of s unset, so s may be used
// only after true. Server 1 is required: on a device without log servers this returns false.
bool readSettings(LogSettings& s) {
  return configResultIsSuccess(syslogMailCfgGet(&s.mail)) &&
         configResultIsSuccess(syslogServerCfgGet(1, &s.server)) &&
         configResultIsSuccess(syslogFlashCfgGet(&s.flash));
}

// Mail, then server 1, then the flash record; the first failure stops (what
// was stored before it stays, as the Part says).
bool storeSettings(const LogSettings& s) {
  // The flash record comes last, and syslogFlashCfgSet runs a flash write-back whenever its period
  // is 0. With that period, each apply therefore writes back, even if only a mail field changed.
  return configResultIsSuccess(syslogMailCfgSet(&s.mail)) &&
         configResultIsSuccess(syslogServerCfgSet(1, &s.server)) &&
         configResultIsSuccess(syslogFlashCfgSet(&s.flash));
}

// The ranges of the CLI's commands, which the replay at boot goes through.
bool intervalOk(int v) { return v >= 0 && v <= 24; }
bool hourOk(int v) { return v >= 0 && v <= 24; }
bool minuteOk(int v) { return v >= 0 && v <= 60; }
bool portOk(int v) { return v >= 1 && v <= 65535; }

// Cuts the text to the smaller of max and N - 1 characters and terminates it: 40 characters with
// max 31 leave 31. The value is an argument and not the format, so a percent sign in it is copied
// as it is. A caller that must refuse long text has to test the length before calling.
template <size_t N>
void setText(char (&dst)[N], const std::string& v, size_t max) {
  snprintf(dst, N, "%.*s", static_cast<int>(std::min(max, N - 1)), v.c_str());
}

// The caller owns the returned tree and releases it with cJSON_Delete.
cJSON* configDoc(const LogSettings& s) {
  cJSON* root = cJSON_CreateObject();
  cJSON_AddTrueToObject(root, "success");
  cJSON_AddFalseToObject(root, "timeout");
  cJSON* d = cJSON_AddObjectToObject(root, "data");
  const SyslogMailCfg& m = s.mail;
  cJSON_AddStringToObject(d, "mailFrom", m.sender);
  cJSON_AddStringToObject(d, "mailTo", m.recipient);
  cJSON_AddStringToObject(d, "smtpSvr", m.smtpServer);
  cJSON_AddBoolToObject(d, "mailAuth", m.auth == 1);
  cJSON_AddStringToObject(d, "mailUsername", m.user);
  cJSON_AddBoolToObject(d, "mailEnable", m.enable == 1);
  // The mode is derived from the interval: 0 is shown as mode 1, a fixed time of day, and 6 as
  // mode 2, every 6 hours. applyForm reverses this.
  cJSON_AddNumberToObject(d, "mailTime", m.interval != 0 ? 2 : 1);
  cJSON_AddNumberToObject(d, "mailDayHour", m.hour);
  cJSON_AddNumberToObject(d, "mailDayMin", m.minute);
  cJSON_AddNumberToObject(d, "mailHourHour", m.interval);
  cJSON_AddBoolToObject(d, "serverEnable", s.server.enabled == 1);
  cJSON_AddStringToObject(d, "serverIp", s.server.address);
  // The stored password is never sent.
  cJSON_AddStringToObject(d, "mailPassword", "");
  cJSON_AddStringToObject(d, "mailPassConf", "");
  char hm[32];
  // Hour 8 and minute 5 give "08:05", the form that applyForm parses back from every_day_time.
  snprintf(hm, sizeof hm, "%02d:%02d", static_cast<int>(m.hour), static_cast<int>(m.minute));
  cJSON_AddStringToObject(d, "every_day_time", hm);
  cJSON_AddNumberToObject(d, "serverPort", s.server.port);
  cJSON_AddBoolToObject(d, "nvramEnable", s.flash.status == 1);
  return root;
}

// An absent parameter gives nullopt and an empty one gives an empty string. applyForm depends on
// the difference: absent keeps the stored value, while an empty mail address replaces it.
std::optional<std::string> textParam(const imi_param_t* p, const char* name) {
  const char* v = nullptr;
  if (imi_param_get_ptr(p, name, &v) != 0 || v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<int> intParam(const imi_param_t* p, const char* name) {
  int32_t v;
  if (imi_param_get_int(p, name, &v) != 0) return std::nullopt;
  return v;
}

// Looks at the start only, so "true" followed by more text counts as on. The serverEnable and
// nvramEnable switches are compared with the whole word instead.
bool beginsTrue(const std::optional<std::string>& v) { return v && v->rfind("true", 0) == 0; }

// The web form onto `s`; false when a value is one the CLI would refuse or a
// needed one is missing (nothing stored then).
bool applyForm(const imi_param_t* p, LogSettings& s) {
  // Edits go to the working copy alone. After a false return it may be half changed, and the
  // caller must drop it.
  SyslogMailCfg& m = s.mail;
  if (auto v = textParam(p, "mailFrom")) setText(m.sender, *v, kAddrTextMax);
  if (auto v = textParam(p, "mailTo")) setText(m.recipient, *v, kAddrTextMax);
  if (auto v = textParam(p, "smtpSvr")) setText(m.smtpServer, *v, kAddrTextMax);
  // A switch that is not sent stays as it is, as "mailEnable" does.
  if (auto v = textParam(p, "mailAuth")) {
    m.auth = beginsTrue(v) ? 1 : 0;
    // User and password are taken only when authentication is being switched on; switching it off
    // keeps the stored pair.
    if (m.auth) {
      if (auto u = textParam(p, "mailUsername")) setText(m.user, *u, kUserTextMax);
      // configDoc always sends an empty password, so a form that returns it unedited carries an
      // empty text. Taking that as "unchanged" keeps the stored password from being erased.
      if (auto pw = textParam(p, "mailPassword"); pw && !pw->empty()) setText(m.password, *pw, kUserTextMax);
    }
  }
  if (auto v = textParam(p, "mailEnable")) {
    if (beginsTrue(v)) {
      m.enable = 1;
      const auto mode = intParam(p, "mailTime");
      // The mode is required once mail is enabled, because without it neither the daily time nor
      // the interval can be chosen.
      if (!mode) return false;
      if (*mode == 1) {
        int h = 0, mi = 0;
        const auto t = textParam(p, "every_day_time");
        // Both values are reset on a partial parse: "8" fills h with 8 but yields only one number,
        // so the time becomes 0:00 and not 8:00.
        if (!t || sscanf(t->c_str(), "%d:%d", &h, &mi) != 2) h = mi = 0;
        if (!hourOk(h) || !minuteOk(mi)) return false;
        m.interval = 0;
        m.hour = h;
        m.minute = mi;
      } else {
        // A mode other than 1 lands here and needs an hour count. The stored daily hour and minute
        // are left alone.
        const auto hours = intParam(p, "mailHourHour");
        if (!hours || !intervalOk(*hours)) return false;
        m.interval = *hours;
      }
    } else {
      m.enable = 0;
    }
  }
  if (auto v = textParam(p, "serverEnable")) {
    if (*v == "true") {
      const auto ip = textParam(p, "serverIp");
      if (!ip || ip->size() > kServerIpMax) return false;
      s.server.enabled = 1;
      setText(s.server.address, *ip, kServerIpMax);
      // The port is optional, and when it is absent the stored one stays.
      if (auto port = intParam(p, "serverPort")) {
        if (!portOk(*port)) return false;
        s.server.port = *port;
      }
    } else {
      s.server.enabled = 0;
    }
  }
  // Changes the status alone; module, level and period go back to the store as they were read.
  if (auto v = textParam(p, "nvramEnable")) s.flash.status = *v == "true" ? 1 : 0;
  return true;
}

// ---- The controller's document ----

// A switch is on for the integer 1: JSON true or the number 1.
std::optional<bool> jsonSwitch(const cJSON* doc, const char* key) {
  // A missing key gives a null item, and the cJSON type tests are false for null, so it ends in
  // nullopt. So does the string "true", which is neither a boolean nor a number.
  const cJSON* v = cJSON_GetObjectItem(doc, key);
  if (cJSON_IsBool(v)) return cJSON_IsTrue(v);
  if (cJSON_IsNumber(v)) return v->valuedouble == 1;
  return std::nullopt;
}

std::optional<std::string> jsonText(const cJSON* doc, const char* key) {
  const cJSON* v = cJSON_GetObjectItem(doc, key);
  if (!cJSON_IsString(v) || v->valuestring == nullptr) return std::nullopt;
  return std::string(v->valuestring);
}

// A whole number in lo..hi; nullopt when absent or of another type, and
// `bad` set when it is a number out of range or not whole.
std::optional<int> jsonInt(const cJSON* doc, const char* key, int lo, int hi, bool& bad) {
  const cJSON* v = cJSON_GetObjectItem(doc, key);
  if (!cJSON_IsNumber(v)) return std::nullopt;
  const double d = v->valuedouble;
  // The range is tested first, so the conversion to int only sees values that fit; written as a
  // negation, the test also catches NaN. 12.5 converts to 12, which differs from 12.5, so bad is
  // set.
  if (!(d >= lo && d <= hi) || d != static_cast<double>(static_cast<int>(d))) {
    bad = true;
    return std::nullopt;
  }
  return static_cast<int>(d);
}

// Differs from the web form in what absence means: a switch that is missing here counts as off, so
// the controller has to send each one it wants on. A bad number does not stop the walk. It sets
// bad, the final result is false, and the caller then stores nothing.
bool applyKeltocs(const cJSON* doc, LogSettings& s) {
  bool bad = false;
  SyslogMailCfg& m = s.mail;
  if (jsonSwitch(doc, "mailEnable").value_or(false)) {
    m.enable = 1;
    if (auto v = jsonText(doc, "mailFrom")) setText(m.sender, *v, kAddrTextMax);
    if (auto v = jsonText(doc, "mailTo")) setText(m.recipient, *v, kAddrTextMax);
    if (auto v = jsonText(doc, "smtpServerIp")) setText(m.smtpServer, *v, kAddrTextMax);
    if (jsonSwitch(doc, "mailAuth").value_or(false)) {
      m.auth = 1;
      if (auto v = jsonText(doc, "mailUsername")) setText(m.user, *v, kUserTextMax);
      // A password sent here is taken even when it is empty, since this side is not sent the blank
      // placeholder that the web form returns.
      if (auto v = jsonText(doc, "mailPassword")) setText(m.password, *v, kUserTextMax);
    } else {
      m.auth = 0;
    }
    const cJSON* mode = cJSON_GetObjectItem(doc, "TimeMode");
    // With a mode that is missing or is neither 1 nor 2, the stored schedule stays. The same holds
    // when the mode is valid but its hour or minute is absent, except that mode 1 still sets the
    // interval to 0.
    if (cJSON_IsNumber(mode) && mode->valuedouble == 1) {
      m.interval = 0;
      if (auto h = jsonInt(doc, "fixationTimeHour", 0, 24, bad)) m.hour = *h;
      if (auto mi = jsonInt(doc, "fixationTimeMin", 0, 60, bad)) m.minute = *mi;
    } else if (cJSON_IsNumber(mode) && mode->valuedouble == 2) {
      if (auto h = jsonInt(doc, "periodTimeHour", 0, 24, bad)) m.interval = *h;
    }
  } else {
    m.enable = 0;
  }
  if (jsonSwitch(doc, "logServerEnable").value_or(false)) {
    s.server.enabled = 1;
    if (auto ip = jsonText(doc, "logServerIp")) {
      // setText still cuts the address in this case, but bad makes the function return false, so
      // the shortened one is never stored.
      if (ip->size() > kServerIpMax) bad = true;
      setText(s.server.address, *ip, kServerIpMax);
    }
    if (auto port = jsonInt(doc, "logServerPort", 1, 65535, bad)) s.server.port = *port;
  } else {
    s.server.enabled = 0;
  }
  s.flash.status = jsonSwitch(doc, "nvramEnable").value_or(false) ? 1 : 0;
  return !bad;
}

// The connection entry is added and removed around the call into the core process; the two must
// stay paired.
void saveThroughCore(imi_conn_env* env) {
  imi_param_t block;
  imi_param_clear(&block);
  imi_add_conn_env(1, env);
  imi_execute(env, 1, IMI_PROC_CORE, "imi_http_set_saveConfig", &block);
  imi_delete_conn_env(1, env);
}

std::string listPath() {
  std::lock_guard lock(gPathLock);
  return gListPath;
}

// A new file beside `path` (O_EXCL, 0600) renamed over it: a link planted at
// `path` is replaced, never followed.
bool writeListFile(const std::string& path, const std::string& text) {
  // The temporary file sits in the same directory, so the rename stays within one file system and
  // swaps the list in one step. mkostemp writes the real name into tmp, which the later calls use.
  std::string tmp = path + ".XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // With its terminating NUL, as the page reads it.
  const bool ok = writeAll(fd, std::string_view(text.c_str(), text.size() + 1));
  // The close comes first in the condition so that the descriptor is closed on every path. The
  // rename runs only if both write and close succeeded; otherwise the temporary file is removed
  // and the previous list stays intact.
  if (close(fd) != 0 || !ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Web and controller expect the message under different keys, "msg" and "logContent". cJSON copies
// the strings, so the source entry may be reused straight away.
cJSON* logEntry(const WebLogInfo& w, const char* msgKey) {
  cJSON* o = cJSON_CreateObject();
  cJSON_AddStringToObject(o, "time", w.time);
  cJSON_AddStringToObject(o, "type", w.type);
  cJSON_AddStringToObject(o, "level", w.level);
  cJSON_AddStringToObject(o, msgKey, w.msg);
  return o;
}

// Takes ownership of root and frees it in all cases. An empty result means that the tree or its
// text could not be allocated, since even an empty array prints as brackets.
std::string printFree(cJSON* root) {
  char* text = root ? cJSON_Print(root) : nullptr;
  std::string out = text ? text : "";
  cJSON_free(text);
  cJSON_Delete(root);
  return out;
}

}  // namespace

cJSON* syslogWebCfgDoc() {
  LogSettings s;
  if (!readSettings(s)) return nullptr;
  // The document does not need the password, so it is wiped as soon as the settings are read.
  // explicit_bzero is used because the compiler may drop a plain memset of a local that is not
  // read again.
  explicit_bzero(s.mail.password, sizeof s.mail.password);
  return configDoc(s);
}

int imi_HttpSyslogGetCfg(imi_conn_env* env, imi_param_t*) {
  cJSON* doc = syslogWebCfgDoc();
  if (doc == nullptr) {
    printf("%s[%s:%d]fail: read log settings\n", kWebTag, __func__, __LINE__);
    return -1;
  }
  imi_printJson(env, doc);
  cJSON_Delete(doc);
  return 0;
}

// Returns 0, or -1 if the settings cannot be read, the form is refused or a store fails. doc may
// be null; otherwise it is set only on success and then belongs to the caller.
int syslogWebApply(const imi_param_t* form, cJSON** doc) {
  LogSettings s;
  if (form == nullptr || !readSettings(s)) return -1;
  const bool ok = applyForm(form, s);
  const bool stored = ok && storeSettings(s);
  // Placed after the store, which needs the password, and before the branch, so that success and
  // failure both wipe it.
  explicit_bzero(s.mail.password, sizeof s.mail.password);
  if (!stored) {
    printf("%s[%s:%d]fail: %s\n", kWebTag, __func__, __LINE__, ok ? "store log settings" : "bad value");
    return -1;
  }
  // Built from the working copy that was just stored, without another read.
  if (doc) *doc = configDoc(s);
  return 0;
}

int imi_HttpSyslogSetCfg(imi_conn_env* env, imi_param_t* params) {
  cJSON* doc = nullptr;
  if (syslogWebApply(params, &doc) != 0) return -1;
  imi_printJson(env, doc);
  cJSON_Delete(doc);
  // Runs only after a successful apply. On failure the function has already returned, with no
  // reply document and nothing saved.
  saveThroughCore(env);
  return 0;
}

std::string syslogWebListText() {
  cJSON* root = cJSON_CreateObject();
  cJSON_AddTrueToObject(root, "success");
  cJSON_AddFalseToObject(root, "timeout");
  cJSON* data = cJSON_AddArrayToObject(root, "data");
  WebLogInfo chunk[kListChunk];
  // With 23 records i takes the values 23, 13 and 3, so the reads start at 22, 12 and 2 and the
  // last one covers the remainder. An empty ring gives an empty data array.
  for (int i = syslogBufCount(); i >= 1; i -= kListChunk) {
    int n = 0;
    if (logWebReadBuf(i - 1, LOG_MODULE_ALL, 7, chunk, &n) != 0) {
      printf("%s[%s:%d]fail: logWebReadBuf(%d, NOT_FILTER, SL_DEBUGGING, &pWebLogInfo)\n", kWebTag, __func__,
             __LINE__, i - 1);
      // The loop step still runs, so a chunk that fails is left out and the loop cannot hang on
      // it.
      continue;
    }
    for (int k = 0; k < n; ++k) cJSON_AddItemToArray(data, logEntry(chunk[k], "msg"));
  }
  return printFree(root);
}

int imi_HttpSyslogGetLogList(imi_conn_env*, imi_param_t*) {
  // A copy of the path, so a concurrent syslogWebSetListPath affects the next list and not this
  // write.
  const std::string path = listPath();
  if (!writeListFile(path, syslogWebListText())) {
    printf("%s[%s:%d]%s write failed.\r\n\n", kWebTag, __func__, __LINE__, path.c_str());
    return -1;
  }
  return 0;
}

int imi_HttpSyslogBackUp(imi_conn_env* env, imi_param_t*) {
  SyslogFlashCfg f;
  if (!configResultIsSuccess(syslogFlashCfgGet(&f))) return 0;
  // The download is filtered by the module and level now set for the flash channel.
  syslogShowFlash(env, f.module, f.level);
  return 0;
}

int syslogKeltocsApply(const cJSON* doc) {
  // Null is not an object, so text that cJSON_Parse rejected ends here as well.
  if (!cJSON_IsObject(doc)) {
    printf("[%s:%d]Param in is NULL!\n", __func__, __LINE__);
    return -1;
  }
  LogSettings s;
  if (!readSettings(s)) return -1;
  // The store is reached only when applyKeltocs accepted every value.
  const bool ok = applyKeltocs(doc, s) && storeSettings(s);
  explicit_bzero(s.mail.password, sizeof s.mail.password);
  if (!ok) printf("[%s:%d]log_Config not applied\n", __func__, __LINE__);
  return ok ? 0 : -1;
}

int imi_keltocs_LogCfgSet(imi_conn_env*, imi_param_t* params) {
  const char* text = nullptr;
  if (params == nullptr || imi_param_get_ptr(params, "log_Config", &text) != 0 || text == nullptr) {
    printf("[%s:%d]Param in is NULL!\n", __func__, __LINE__);
    return -1;
  }
  // Gives null for malformed text. Both syslogKeltocsApply and cJSON_Delete accept that, so no
  // check is needed here.
  cJSON* doc = cJSON_Parse(text);
  const int rc = syslogKeltocsApply(doc);
  cJSON_Delete(doc);
  return rc;
}

std::string syslogKeltocsListText() {
  std::vector<WebLogInfo> entries;
  {
    // The cursor carries the reading position from one call to the next, so position and read must
    // go together under the lock. The JSON is built after the lock is released, from the copied
    // entries.
    std::lock_guard lock(gCursorLock);
    syslogBufReadSince(&gCursor, kKeltocsMax, LOG_MODULE_ALL, kKeltocsLevel, entries);
  }
  cJSON* list = cJSON_CreateArray();
  for (const WebLogInfo& w : entries) {
    // The message follows two blanks; without text the entry says nothing.
    if (w.msg[strspn(w.msg, " ")] == '\0') continue;
    cJSON_AddItemToArray(list, logEntry(w, "logContent"));
  }
  return printFree(list);
}

int imi_keltocs_LogListGet(imi_conn_env* env, imi_param_t*) {
  const std::string text = syslogKeltocsListText();
  // Having nothing new prints as an empty array, so an empty string can only mean a failed
  // allocation.
  if (text.empty()) {
    printf("[%s:%d]fail: malloc pWebLogList Fail!\n", __func__, __LINE__);
    return -1;
  }
  imi_print(env, text.c_str());
  return 0;
}

void syslogKeltocsListReset() {
  std::lock_guard lock(gCursorLock);
  // The next controller list starts again from the initial position.
  gCursor = SyslogSeqCursor{};
}

void syslogWebSetListPath(const char* path) {
  std::lock_guard lock(gPathLock);
  // A null path returns to the default file.
  gListPath = path ? path : kListFile;
}

// The web names and the controller names are registered separately, so a caller can offer one set
// without the other. The strings are what other processes ask for and must not change with the
// function names.
void syslogHttpRegister() {
  imi_function_register(1, "imi_HttpSyslogGetCfg", imi_HttpSyslogGetCfg);
  imi_function_register(1, "imi_HttpSyslogSetCfg", imi_HttpSyslogSetCfg);
  imi_function_register(1, "imi_HttpSyslogGetLogList", imi_HttpSyslogGetLogList);
  imi_function_register(1, "imi_HttpSyslogBackUp", imi_HttpSyslogBackUp);
}

void syslogKeltocsRegister() {
  imi_function_register(1, "imi_keltocs_LogCfgSet", imi_keltocs_LogCfgSet);
  imi_function_register(1, "imi_keltocs_LogListGet", imi_keltocs_LogListGet);
}
