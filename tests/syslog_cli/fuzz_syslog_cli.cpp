// Any values as the parameters of the log daemon's CLI names, in any order:
// no crash, and afterwards every line of the producer matches the command
// words and replays into the same lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "tests/syslog_cli/harness.h"

namespace {

struct Name {
  const char* name;
  const char* params[4];  // int parameters, then at most one text ("ipAddr" or a mail text)
  const char* text;
};
constexpr Name kNames[] = {
    {"imi_cli_logClear", {"chunnel"}, nullptr},
    {"imi_cli_logBuffer", {"status"}, nullptr},
    {"imi_cli_logBufferLevel", {"level"}, nullptr},
    {"imi_cli_noLogBuffer", {}, nullptr},
    {"imi_cli_logFlash", {"status"}, nullptr},
    {"imi_cli_noLogFlash", {}, nullptr},
    {"imi_cli_logFlashLevel", {"level"}, nullptr},
    {"imi_cli_logFlashSyncPeriodic", {"periodic"}, nullptr},
    {"imi_cli_logFlashSyncImmediate", {}, nullptr},
    {"imi_cli_logServer", {"id", "level", "port"}, "ipAddr"},
    {"imi_cli_noLogServer", {"id"}, nullptr},
    {"imi_cli_logConsolLevel", {"level"}, nullptr},
    {"imi_cli_logConsol", {"status"}, nullptr},
    {"imi_cli_noLogConsol", {}, nullptr},
    {"imi_cli_logMonitor", {"status"}, nullptr},
    {"imi_cli_logMonitorLevel", {"level"}, nullptr},
    {"imi_cli_noLogMonitor", {}, nullptr},
    {"imi_cli_showLogBuffer", {}, nullptr},
    {"imi_cli_showLogFlash", {}, nullptr},
    {"imi_cli_showLogConfig", {}, nullptr},
    {"imi_cli_showLogServ", {}, nullptr},
    {"imi_cli_syslog_debuginfo_set", {"debugType", "status"}, nullptr},
    {"imi_cli_syslog_setDebuginfoAll", {"status"}, nullptr},
    {"imi_cli_autoMail", {"status"}, nullptr},
    {"imi_cli_SMTPServer", {}, "smtpAddr"},
    {"imi_cli_fromAddress", {}, "fromAddr"},
    {"imi_cli_toAddress", {}, "toAddr"},
    {"imi_cli_enableAuth", {"status"}, nullptr},
    {"imi_cli_userName", {}, "name"},
    {"imi_cli_password", {}, "password"},
    {"imi_cli_timeInterval", {"time"}, nullptr},
    {"imi_cli_hourPeriod", {"hour"}, nullptr},
    {"imi_cli_minutePeriod", {"minute"}, nullptr},
};

// Mostly values near the ranges, sometimes any value, sometimes none.
bool pickInt(FuzzedDataProvider& in, int32_t* v) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return false;
    case 1: *v = in.ConsumeIntegral<int32_t>(); return true;
    default: *v = in.ConsumeIntegralInRange<int32_t>(-2, 70); return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The logs stay: emptying the flash log writes its file, and they change no setting.
  sltest::freshStoreWithServers(in.ConsumeBool(), true);
  for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
    const Name& n = kNames[in.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)];
    imi_param_t p;
    imi_param_clear(&p);
    for (const char* name : n.params) {
      int32_t v = 0;
      if (name && pickInt(in, &v)) imi_param_set_int(&p, name, v);
    }
    if (n.text && in.ConsumeIntegralInRange(0, 7) != 0) {
      const std::string text = in.ConsumeRandomLengthString(600);
      imi_param_set_str(&p, n.text, text.c_str());
    }
    const int rc = sltest::call(n.name, &p).rc;
    if (rc != 0 && rc != -1) __builtin_trap();
  }
  const sltest::Reply lines = sltest::call("imi_cli_syslog_config_get", {{"config_type", 1}, {"unit", 0}});
  if (lines.rc != 1) __builtin_trap();
  sltest::freshStoreWithServers(true, true);
  for (const auto r : sltest::replay(lines.prints))
    if (r != cli::Session::LineResult::Done) __builtin_trap();
  const sltest::Reply again = sltest::call("imi_cli_syslog_config_get", {{"config_type", 1}, {"unit", 0}});
  if (again.prints != lines.prints) __builtin_trap();
  return 0;
}
