/*
 * Starts the log daemon's store once inside the test process and gives tests two ways to drive it:
 * named IMI calls and the C configuration functions. A call runs from call() into imi_execute, and
 * what the handler prints comes back through capturePrint into gPrints, filed under the connection
 * key. Log entries take a separate path through captureRecord into gRecords, which a fresh store
 * empties and records() copies. The daemon has to be served before the store is used, so the entry
 * points that need it first call serveLogDaemon themselves. replay() feeds command lines to a CLI
 * session whose handler calls go back through call().
 */
#include "tests/syslog_cli/harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "mzsyslogd/syslog.h"
#include "platform/rt/profile.h"
#include "platform/rt/syslog_sink.h"

namespace sltest {
namespace {

// Guards gPrints and gRecords, which the two capture callbacks fill. gDir needs no lock because it
// is written once, inside the static initialiser of serveLogDaemon.
std::mutex gMu;
std::map<const void*, std::vector<std::string>> gPrints;
std::vector<SyslogEntry> gRecords;
std::string gDir;

void capturePrint(const void* key, const char* text) {
  std::lock_guard lk(gMu);
  // A null text still counts as one print and is kept as an empty string, because building a
  // std::string from a null pointer is undefined.
  gPrints[key].push_back(text ? text : "");
}

void captureRecord(const SyslogEntry& e) {
  std::lock_guard lk(gMu);
  gRecords.push_back(e);
}

}  // namespace

void serveLogDaemon() {
  // The static makes the lambda run once even when several threads arrive together. A failed start
  // is remembered as false, so it ends the program instead of being tried again.
  static const bool served = [] {
    syslogSetSink(captureRecord);
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/syslog_cli_XXXXXX";
    if (!mkdtemp(dir)) return false;
    gDir = dir;
    setenv("AP_IMI_DIR", dir, 1);
    // The lambda can capture nothing because atexit takes a plain function pointer. gDir was
    // constructed before this registration, so it is still alive when the handler runs.
    std::atexit([] { std::filesystem::remove_all(gDir); });
    // The flash log of the test lives in its folder, never at the device's path.
    static const std::string flashFile = gDir + "/syslog.cfg";
    // The string is static so that the pointer stays valid for the rest of the run, whether or not
    // the callee copies it.
    syslogFlashSetPath(flashFile.c_str());
    if (syslogRingLockCreate() != 0 || syslogRingInit() != 0 || syslogFlashLockCreate() != 0 ||
        syslogFlashInit() != 0)
      return false;
    return imi_process_init(syslogCliRegister, capturePrint, IMI_PROC_SYSLOG) == 0;
  }();
  if (!served) std::abort();
}

void freshStoreWithServers(bool on, bool keepLogs) {
  static std::string profile;
  // The profile file that turns the feature off is written on the first call only, whatever `on`
  // is; later calls just choose whether AP_PROFILE points to it.
  if (profile.empty()) {
    serveLogDaemon();
    profile = gDir + "/profile";
    FILE* f = std::fopen(profile.c_str(), "w");
    if (!f) std::abort();
    std::fputs("include_log_srv=0\n", f);
    std::fclose(f);
  }
  if (on)
    unsetenv("AP_PROFILE");
  else
    setenv("AP_PROFILE", profile.c_str(), 1);
  // The environment must be settled before this reload, and the reload must come before
  // syslogModuleInit, so that the module starts under the chosen profile.
  profileReload();
  syslogModuleResetForTest();
  if (syslogModuleInit() != 0) std::abort();
  if (!keepLogs) {
    syslogBufClear();
    syslogFlashClear();
  }
  // Emptied last, so entries sent while the module starts or the logs are cleared don't count
  // towards the next test.
  std::lock_guard lk(gMu);
  gRecords.clear();
}

void freshStore() {
  serveLogDaemon();
  freshStoreWithServers(true);
}

imi_param_t paramsOf(const std::vector<Param>& list) {
  imi_param_t p;
  imi_param_clear(&p);
  for (const auto& a : list) {
    // The type held picks the setter: {"id", 1} is entered as an integer, {"config_type", "1"}
    // would be entered as a string.
    if (const auto* n = std::get_if<int32_t>(&a.value))
      imi_param_set_int(&p, a.name, *n);
    else
      imi_param_set_str(&p, a.name, std::get<std::string>(a.value).c_str());
  }
  return p;
}

Reply call(const char* name, imi_param_t* params) {
  serveLogDaemon();
  // Only the address of this byte matters: it is unique among the calls in progress, so
  // overlapping calls keep their prints apart.
  const char key = 0;
  imi_add_conn_env(0, &key);
  Reply r{imi_execute(&key, 0, IMI_PROC_SYSLOG, name, params), {}, {}};
  imi_delete_conn_env(0, &key);
  std::lock_guard lk(gMu);
  // A call that printed nothing gets an empty list here, since operator[] creates the entry. The
  // erase is needed because a later call may have its key at the same stack address.
  r.prints = std::move(gPrints[&key]);
  gPrints.erase(&key);
  for (const auto& s : r.prints) r.text += s;
  return r;
}

Reply call(const char* name, std::initializer_list<Param> params) {
  imi_param_t p = paramsOf(params);
  return call(name, &p);
}

namespace {
template <typename Cfg, typename Get, typename Set>
void change(Get get, Set set, const std::function<void(Cfg&)>& f) {
  Cfg c{};
  // The low byte of a result holds the error, so 0xa1501622 gives 0x22 and a success gives 0. A
  // failed ASSERT leaves only this helper: f and the write are skipped, but the calling test goes
  // on.
  ASSERT_EQ(get(&c) & 0xff, 0u);
  f(c);
  ASSERT_EQ(set(&c) & 0xff, 0u);
}
}  // namespace

void changeChannel(ConfigResultCode (*get)(SyslogChannelCfg*), ConfigResultCode (*set)(const SyslogChannelCfg*),
                   const std::function<void(SyslogChannelCfg&)>& f) {
  change<SyslogChannelCfg>(get, set, f);
}
void changeFlash(const std::function<void(SyslogFlashCfg&)>& f) {
  change<SyslogFlashCfg>(syslogFlashCfgGet, syslogFlashCfgSet, f);
}
void changeServer(int id, const std::function<void(SyslogServerCfg&)>& f) {
  // The lambdas bind the id so that the server calls take a single record, as change() expects.
  change<SyslogServerCfg>([id](SyslogServerCfg* c) { return syslogServerCfgGet(id, c); },
                          [id](const SyslogServerCfg* c) { return syslogServerCfgSet(id, c); }, f);
}
void changeMail(const std::function<void(SyslogMailCfg&)>& f) {
  change<SyslogMailCfg>(syslogMailCfgGet, syslogMailCfgSet, f);
}

std::vector<std::string> producerLines() {
  const Reply r = call("imi_cli_syslog_config_get", {{"config_type", 1}, {"unit", 0}});
  EXPECT_EQ(r.rc, 1) << "the producer's result";
  return r.prints;
}

Settings settings() {
  Settings s;
  // Zeroed first, so a record whose getter fails without writing compares as zeros and not as
  // leftover stack bytes.
  std::memset(&s, 0, sizeof s);
  syslogGlobalCfgRead(&s.global);
  for (int i = 0; i < 4; ++i) s.serverRc[i] = static_cast<int>(syslogServerCfgGet(i + 1, &s.servers[i]));
  syslogMailCfgGet(&s.mail);
  s.debug[0] = syslogDebugGet(0);
  s.debug[1] = syslogDebugGet(1);
  return s;
}

// Field by field: records copied whole carry padding bytes of their own.
std::string Settings::text() const {
  const SyslogGlobalCfg& g = global;
  std::string t;
  auto add = [&](const char* name, long v) { t += std::string(name) + "=" + std::to_string(v) + " "; };
  // strnlen stops at the array's size, so a field without a terminator is not read past its end.
  auto addText = [&](const char* name, const char* v, size_t n) { t += std::string(name) + "='" + std::string(v, strnlen(v, n)) + "' "; };
  add("enable", g.enable), add("console", g.console), add("monitor", g.monitor), add("buffer", g.buffer);
  add("flash", g.flash), add("servers", g.servers), add("period", g.flashPeriod);
  add("bufferModule", g.bufferModule), add("bufferLevel", g.bufferLevel);
  add("flashModule", g.flashModule), add("flashLevel", g.flashLevel);
  add("consoleModule", g.consoleModule), add("consoleLevel", g.consoleLevel);
  add("monitorModule", g.monitorModule), add("monitorLevel", g.monitorLevel);
  for (int i = 0; i < 4; ++i) {
    const SyslogServerCfg& s = servers[i];
    t += "\nserver" + std::to_string(i + 1) + " ";
    add("rc", serverRc[i]), add("enabled", s.enabled), addText("address", s.address, sizeof s.address);
    add("port", s.port), add("module", s.module), add("level", s.level);
  }
  const SyslogMailCfg& m = mail;
  t += "\nmail ";
  addText("sender", m.sender, sizeof m.sender), addText("recipient", m.recipient, sizeof m.recipient);
  addText("smtp", m.smtpServer, sizeof m.smtpServer), add("auth", m.auth);
  addText("user", m.user, sizeof m.user), addText("password", m.password, sizeof m.password);
  add("enable", m.enable), add("interval", m.interval), add("hour", m.hour), add("minute", m.minute);
  add("module", m.module), add("level", m.level);
  t += "\ndebug ";
  add("0", debug[0]), add("1", debug[1]);
  return t;
}

const cli::CommandSet& loggingCommands() {
  static const cli::CommandSet set = [] {
    std::ifstream in(LOGGING_CMD);
    std::stringstream text;
    text << in.rdbuf();
    cli::CommandSet s = cli::emptyCommandSet();
    std::string error;
    if (!cli::parseDefinitions(text.str(), "logging.cmd", s, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    std::vector<std::string> errors;
    s.finish(errors);
    // Errors from finish() are as fatal as a parse failure, so no test runs on a partly resolved
    // command set.
    if (!errors.empty()) std::abort();
    return s;
  }();
  return set;
}

std::vector<cli::Session::LineResult> replay(const std::vector<std::string>& lines, std::string* out,
                                             cli::SessionKind kind) {
  std::string printed;
  cli::Session s(loggingCommands(), kind, 1, [&](std::string_view t) { printed += t; },
                 [](cli::Session& session, int proc, const std::string& name, imi_param_t& p) {
                   const Reply r = call(name.c_str(), &p);
                   if (proc != IMI_PROC_SYSLOG) return IMI_ERR_UNREACHABLE;
                   session.print(r.text);
                   return r.rc;
                 });
  // The session has to be in configuration mode before the first line, since the replayed lines
  // are configuration commands.
  s.toConfig();
  std::vector<cli::Session::LineResult> results;
  for (const auto& l : lines) results.push_back(s.runLine(l));
  if (out) *out = printed;
  return results;
}

std::vector<SyslogEntry> records() {
  // Returns a copy taken under the lock, so a caller can walk it while the sink goes on appending.
  std::lock_guard lk(gMu);
  return gRecords;
}

}  // namespace sltest
