// What the log daemon's device tests share: the daemon started as the device
// starts it, records sent from inside the device, and texts compared byte for
// byte except for the time texts, which the sending process writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/device_fixture.h"
#include "tests/support/test_util.h"

namespace syslogtest {

const std::string kConfigFile = "/mnt/rwfs/data/conf/config.mz";
const std::string kFlashFile = "/mnt/rwfs/data/conf/syslog.cfg";
const std::string kDaemonLog = "/tmp/log/mzsyslogd.log";

// The log daemon before core, as the device starts it: core starts once the
// daemon has marked its start done, and the daemon is ready once it has
// registered its producer with core.
inline clitest::Program logDaemon() { return {MZSYSLOGD_BIN, kDaemonLog, "registered", {}, "mzsyslogd"}; }

// A factory-new log daemon and configuration: no saved file, no flash log.
// Reboots the device so that nothing of the previous test runs on.
inline bool factoryReboot() {
  unlink(kConfigFile.c_str());
  unlink(kFlashFile.c_str());
  return clitest::rebootDevice();
}

// One record through syslogAdd in a process of the device; `text` fills the
// template's "%s".
inline bool sendRecord(uint32_t id, const std::string& text = "") {
  char idText[16];
  std::snprintf(idText, sizeof idText, "0x%08x", id);
  const std::string cmd = std::string(SYSLOG_SEND_BIN) + " " + idText + (text.empty() ? "" : " '" + text + "'");
  return std::system(cmd.c_str()) == 0;
}

inline std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The time text the platform's log call writes.
// (POSIX and ECMAScript alike.)
constexpr const char* kTimeRe = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";
// Stands for one time text in an expected text.
constexpr const char* kT = "{T}";  // three characters

inline std::string regexEscape(const std::string& s) {
  static const std::string special = R"(\^$.|?*+()[]{}/)";
  std::string out;
  for (char c : s) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// `want` as a regular expression: literal text, each kT a time text.
inline std::string pattern(const std::string& want) {
  std::string re;
  size_t at = 0;
  for (size_t t; (t = want.find(kT, at)) != std::string::npos; at = t + 3) re += regexEscape(want.substr(at, t - at)) + kTimeRe;
  return re + regexEscape(want.substr(at));
}

// `got` equals `want` byte for byte, where each kT of `want` is a time text.
inline testing::AssertionResult sameButTimes(const std::string& got, const std::string& want) {
  if (std::regex_match(got, std::regex(pattern(want)))) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got:\n" << got << "\nwant (" << kT << " a time):\n" << want;
}

// `text` holds `want` somewhere.
inline bool holds(const std::string& text, const std::string& want) {
  return std::regex_search(text, std::regex(pattern(want)));
}

// The log line of a record: "#TIME,[Module]/severity/message" and CR LF.
inline std::string logLine(const std::string& module, int severity, const std::string& message) {
  return std::string("#") + kT + ",[" + module + "]/" + std::to_string(severity) + "/" + message + "\r\n";
}

// Records of three modules whose templates the tests use.
struct Record {
  uint32_t id;
  std::string text;     // the "%s" value
  std::string module;   // the module table's name
  int severity;
  std::string message;  // the filled template
  int code;             // of the remote datagram
};
// Severity 2, module 0x03 (index 4), number 3.
inline Record critical(const std::string& tag) {
  return {0x20300003, tag, "Nvrammanager", 2, "Failed to find partition " + tag + " .", 20403};
}
// Severity 3, module 0x08 (index 9), number 8.
inline const Record kError{0x30800008, "", "sysTime", 3, "Failed to set system time.", 30908};
// Severity 6, module 0x07 (index 8), number 4.
inline const Record kInfo{0x60701004, "", "sysManage", 6, "Saved system config file OK.", 60804};
// Severity 7, module 0x08 (index 9), number 1.
inline const Record kDebug{0x70800001, "", "sysTime", 7, "System Time initialization OK.", 70901};

inline bool send(const Record& r) { return sendRecord(r.id, r.text); }
inline std::string logLine(const Record& r) { return logLine(r.module, r.severity, r.message); }

// A session in the configuration mode.
struct ConfigSession {
  clitest::Telnet t;
  ConfigSession() {
    t.run("enable");
    t.run("configure terminal");
  }
  std::string run(const std::string& line) { return t.run(line); }
};

// Types `lines` in the configuration mode; each is expected to print nothing.
inline void configure(const std::vector<std::string>& lines) {
  ConfigSession s;
  for (const auto& line : lines) EXPECT_EQ(s.run(line), "") << line;
}

// A test in a device with a factory-new log configuration and flash log,
// just rebooted, the log daemon, the CLI server and core started.
class FreshDevice : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(factoryReboot());
    ASSERT_TRUE(device.start());
  }
  clitest::Device device{{logDaemon()}};
};

// What a privileged session prints for `line`.
inline std::string show(const std::string& line) {
  clitest::Telnet t;
  t.run("enable");
  return t.run(line);
}

// Waits until the RAM ring shows `message` (every channel before the ring
// has had the record by then).
inline bool waitInBuffer(const std::string& message) {
  return testutil::waitFor([&] { return show("show logging buffer").find(message) != std::string::npos; }, 60000);
}

// The lines of the running configuration that belong to the log daemon.
inline std::vector<std::string> loggingLines(const std::string& config) {
  std::vector<std::string> out;
  std::string line;
  for (size_t at = 0, end; at < config.size(); at = end + 1) {
    end = config.find('\n', at);
    if (end == std::string::npos) end = config.size();
    line = config.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("logging ", 0) == 0 || line.rfind("no logging ", 0) == 0) out.push_back(line);
  }
  return out;
}

}  // namespace syslogtest
