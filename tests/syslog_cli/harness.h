// The test process as the log daemon (IMI process 6) in a folder of its own:
// its CLI names served in-process, calls with their printed text, the
// producer's lines and the log records the store sends.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "common/syslog_entry.h"
#include "mzsyslogd/syslog.h"
#include "platform/cliserver/session.h"
#include "platform/imi/imi.h"

namespace sltest {

// Serves process 6 once per test program; every later call is a no-op.
void serveLogDaemon();
// A fresh settings block with factory values; the captured records emptied.
void freshStore();
// The same, with the product profile's log-server feature on or off; the
// ring and the flash log are emptied too unless `keepLogs`.
void freshStoreWithServers(bool on, bool keepLogs = false);

struct Param {
  const char* name;
  std::variant<int32_t, std::string> value;
};
imi_param_t paramsOf(const std::vector<Param>& list);

struct Reply {
  int rc;
  std::string text;  // every print of the call, in order, joined
  std::vector<std::string> prints;
};
Reply call(const char* name, std::initializer_list<Param> params = {});
Reply call(const char* name, imi_param_t* params);

// Read, change, write one record through the configuration calls; a failed
// call fails the test.
void changeChannel(ConfigResultCode (*get)(SyslogChannelCfg*), ConfigResultCode (*set)(const SyslogChannelCfg*),
                   const std::function<void(SyslogChannelCfg&)>& f);
void changeFlash(const std::function<void(SyslogFlashCfg&)>& f);
void changeServer(int id, const std::function<void(SyslogServerCfg&)>& f);
void changeMail(const std::function<void(SyslogMailCfg&)>& f);

// The running-configuration lines (config_type 1).
std::vector<std::string> producerLines();

// Every setting, to compare before and after.
struct Settings {
  SyslogGlobalCfg global;
  SyslogServerCfg servers[4];
  int serverRc[4];
  SyslogMailCfg mail;
  uint32_t debug[2];
  std::string text() const;  // every field, named
  bool operator==(const Settings& o) const { return text() == o.text(); }
};
Settings settings();

// Runs each line as the boot's replay does (a replay session in
// configuration mode, the command words of logging.cmd); the line results.
// Another kind of session answers a final '?' with help.
std::vector<cli::Session::LineResult> replay(const std::vector<std::string>& lines, std::string* out = nullptr,
                                             cli::SessionKind kind = cli::SessionKind::Replay);
const cli::CommandSet& loggingCommands();

// Log records sent since the last freshStore (the queue is never touched).
std::vector<SyslogEntry> records();

}  // namespace sltest
