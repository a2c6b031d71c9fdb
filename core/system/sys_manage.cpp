// System management: its start, the description operations over the store,
// and the version, running-time, local-time and system-information texts.
// A start failure is logged and never stops core's start.
#include "core/system/sys_manage.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "core/adapters/flash/partition.h"
#include "core/system/sys_time.h"
#include "platform/imi/imi.h"
#include "platform/rt/helpers.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog.h"

namespace {

constexpr uint32_t LOG_SYS_MANAGE_INIT_OK = 0x70700001;
constexpr uint32_t LOG_SYS_MANAGE_INIT_FAILED = 0x20701002;
// Passed to imi_add_conn_env as a number in a pointer argument; it is not the address of an
// object.
constexpr uintptr_t kImiEnvKey = 10917;
constexpr unsigned long kDaySeconds = 86400;
constexpr unsigned long kDaysShownMax = 3650;

// Refers to the module's entry in the shared table. Operations without an id of their own read it,
// and so report under the id written last.
uint32_t& funSlot() { return shr_err_fun_id[errFunIdSlot(CFG_LAYER_APPLY, SYS_MANAGE_MODULE)]; }
// Operations with an id of their own write it into the slot first.
uint32_t enter(uint32_t fun) { return funSlot() = fun; }

constexpr ConfigResultCode ok(uint32_t fun) { return configResultSuccess(CFG_LAYER_APPLY, SYS_MANAGE_MODULE, fun); }
constexpr ConfigResultCode fail(uint32_t fun, uint32_t err) {
  return configResultFailure(CFG_LAYER_APPLY, SYS_MANAGE_MODULE, fun, err);
}

// A failed sysinfo call counts as an uptime of 0.
long sysinfoUptime() {
  struct sysinfo si{};
  return sysinfo(&si) == 0 ? si.uptime : 0;
}
// Never null: the setter puts sysinfoUptime back when it is given null, so callers need no test.
SysUptimeFn gUptime = sysinfoUptime;

// The console is the device's /dev/console; stdout when it cannot be opened.
void consoleLine(const char* text) {
  // O_NOCTTY keeps the console from becoming this process's controlling terminal, and O_CLOEXEC
  // keeps the descriptor out of programs it starts. A failed write falls back to stdout just like
  // a failed open.
  const int fd = open("/dev/console", O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || !writeAll(fd, text)) std::fputs(text, stdout);
  if (fd >= 0) close(fd);
}

// Looks at no more than the field's 66 bytes, so an unterminated text is detected without reading
// past it: 65 characters fit, 66 do not.
bool textFits(const char (&field)[66]) { return std::memchr(field, '\0', sizeof field) != nullptr; }

// The texts up to their NUL, every byte behind it zero: nothing the caller
// left behind a terminator reaches the store or other processes.
SysDescri cleanCopy(const SysDescri& in) {
  // strncpy fills the rest of the 65 bytes with zeros, and byte 66 is zero from the initialiser.
  // The inputs must have passed textFits.
  SysDescri out{};
  std::strncpy(out.name, in.name, SYS_DESCRI_TEXT_MAX);
  std::strncpy(out.location, in.location, SYS_DESCRI_TEXT_MAX);
  std::strncpy(out.contact, in.contact, SYS_DESCRI_TEXT_MAX);
  return out;
}

// The store's resets give 1 when done, the reverse of its get and set, where 0 is success.
ConfigResultCode resetWith(uint32_t fun, int (*reset)()) {
  enter(fun);
  return reset() == 1 ? ok(fun) : fail(fun, SYS_ERR_ARG);
}

}  // namespace

// ---- start ----

ConfigResultCode swSysManageInit() {
  enter(SYS_FUN_MANAGE_INIT);
  imi_add_conn_env(0, reinterpret_cast<const void*>(kImiEnvKey));
  // The store is set up before any name is registered, so no handler can be called ahead of it.
  if (ucSystemDescriInit() != 0) syslogAdd(LOG_SYS_MANAGE_INIT_FAILED);
  ucCliInit();
  // Must stay ahead of swSysConfigFileImiRegister: both register the reboot and reset names, and
  // the first registration is the one that stays.
  swSysManageImiRegister();
  swSysConfigFileImiRegister();
  swCliImiRegister();
  if (swSysManageLoadMac() != 0) {
    syslogAdd(LOG_SYS_MANAGE_INIT_FAILED);
    consoleLine("get nvram mac error\r\n");
  }
  syslogAdd(LOG_SYS_MANAGE_INIT_OK);
  return ok(SYS_FUN_MANAGE_INIT);
}

// ---- description ----

ConfigResultCode swSysGetSystemDescri(SysDescri* out) {
  const uint32_t fun = enter(SYS_FUN_GET_SYSTEM_DESCRI);
  if (!out || ucSystemDescriGetConfig(out) != 0) return fail(fun, SYS_ERR_ARG);
  return ok(fun);
}

ConfigResultCode swSysSetSystemDescri(const SysDescri* in) {
  const uint32_t fun = enter(SYS_FUN_SET_SYSTEM_DESCRI);
  if (!in) return fail(fun, SYS_ERR_ARG);
  // All three texts are checked before anything is written, so one that is too long leaves the
  // whole stored record unchanged.
  if (!textFits(in->contact) || !textFits(in->location) || !textFits(in->name))
    return fail(fun, SYS_ERR_TEXT_TOO_LONG);
  const SysDescri clean = cleanCopy(*in);
  if (ucSystemDescriSetConfig(&clean) != 0) return fail(fun, SYS_ERR_ARG);  // no store
  return ok(fun);
}

ConfigResultCode swSysResetSystemName() { return resetWith(SYS_FUN_RESET_SYSTEM_NAME, ucSystemDescri_resetName); }
ConfigResultCode swSysResetSystemLocation() {
  return resetWith(SYS_FUN_RESET_SYSTEM_LOCATION, ucSystemDescri_resetLocation);
}
ConfigResultCode swSysResetSystemContact() {
  return resetWith(SYS_FUN_RESET_SYSTEM_CONTACT, ucSystemDescri_resetContact);
}

// ---- texts and model ----

ConfigResultCode swSysGetModelName(char* out) {
  // Writes no id of its own, so the result carries whatever id the slot holds; called from
  // swSysGetSystemInfo, that is not the system-information id.
  if (!out) return fail(funSlot(), SYS_ERR_ARG);
  std::snprintf(out, SYS_MODEL_NAME_LEN, "%s", getDevModleName());
  return ok(funSlot());
}

ConfigResultCode swSysGetSoftVersion(char out[SYS_SOFT_VERSION_LEN]) {
  unsigned char words[12];
  // Fewer than 12 bytes is a failure, and `out` is then left untouched.
  if (!out || nm_api_readPtnFromNvram("soft-version", words, sizeof words) < int(sizeof words))
    return fail(funSlot(), SYS_ERR_ARG);
  const auto be32 = [&](int at) {
    return uint32_t(words[at]) << 24 | uint32_t(words[at + 1]) << 16 | uint32_t(words[at + 2]) << 8 | words[at + 3];
  };
  // Three big-endian words. The low three bytes of the first give the version, so 0x00010203
  // prints as "1.2.3"; the build is printed in hex and the release in decimal.
  const uint32_t v = be32(0), build = be32(4), release = be32(8);
  std::snprintf(out, SYS_SOFT_VERSION_LEN, "%d.%d.%d Build %08x Rel. %d", int((v >> 16) & 0xff),
                int((v >> 8) & 0xff), int(v & 0xff), unsigned(build), int(release));
  return ok(funSlot());
}

ConfigResultCode swSysGetRunningTime(char* out) {
  const uint32_t fun = enter(SYS_FUN_GET_RUNNING_TIME);
  if (out) {
    // A negative uptime becomes 0 before the unsigned conversion, which would otherwise turn it
    // into a huge number. As an example, 90061 seconds gives 1 day, 1 hour, 1 min and 1 sec.
    const unsigned long up = static_cast<unsigned long>(std::max(gUptime(), 0L));
    // The clamp to 3651 comes before the narrowing, so a large count cannot wrap into a believable
    // one. Up to 3650 days are shown; from 3651 on the day field shows 0 while hours, minutes and
    // seconds stay real.
    unsigned days = static_cast<unsigned>(std::min(up / kDaySeconds, kDaysShownMax + 1));
    if (days > kDaysShownMax) days = 0;
    const auto hours = unsigned(up % kDaySeconds / 3600), minutes = unsigned(up % 3600 / 60),
               seconds = unsigned(up % 60);
    std::snprintf(out, SYS_TIME_TEXT_LEN, "%u day - %u hour - %u min - %u sec", days, hours,
                  minutes, seconds);
  }
  return ok(fun);
}

ConfigResultCode swSysGetSystemTimeStr(char* out) {
  const uint32_t fun = enter(SYS_FUN_GET_SYSTEM_TIME_STR);
  if (!out) return fail(fun, SYS_ERR_ARG);
  // Zeroed because a failed read leaves these values to be printed: "1900-01-00 00:00:00".
  struct tm t{};
  swSysTimeGetLocalTime(&t);  // a failed read shows the zeroed time; the result stays success
  std::snprintf(out, SYS_TIME_TEXT_LEN, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return ok(fun);
}

ConfigResultCode swSysGetSystemInfo(SystemInfo* out) {
  // The id is kept in a local because the getters called below overwrite the slot; the final
  // result still names this operation.
  const uint32_t fun = enter(SYS_FUN_GET_SYSTEM_INFO);
  if (!out) return fail(fun, SYS_ERR_ARG);
  std::memset(out, 0, sizeof *out);
  if (!configResultIsSuccess(swSysGetSystemDescri(&out->descri))) return fail(fun, SYS_ERR_ARG);
  std::strncpy(out->description, getStrSysDescription(), sizeof out->description - 1);
  // The results of these four calls are not checked. A text that cannot be read stays empty from
  // the memset, and the rest of the record is still filled.
  swSysGetModelName(out->modelName);
  swSysGetRunningTime(out->runningTime);
  swSysGetSoftVersion(out->softVersion);
  swSysGetSystemTimeStr(out->localTime);
  return ok(fun);
}

// ---- test hook ----

void swSysSetUptimeSource(SysUptimeFn fn) { gUptime = fn ? fn : sysinfoUptime; }
