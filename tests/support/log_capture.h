// Log records of the test process, caught before they reach a queue: while a
// LogCapture lives, every syslogAdd and debugInfo of any thread lands here.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "common/syslog_entry.h"
#include "platform/rt/syslog_sink.h"

namespace testutil {

class LogCapture {
 public:
  LogCapture() {
    clear();
    syslogSetSink(keep);
  }
  ~LogCapture() { syslogSetSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<SyslogEntry> entries() const {
    std::lock_guard lock(mu());
    return store();
  }
  std::vector<uint32_t> ids() const {
    std::lock_guard lock(mu());
    std::vector<uint32_t> out;
    for (const SyslogEntry& e : store()) out.push_back(e.logId);
    return out;
  }
  void clear() {
    std::lock_guard lock(mu());
    store().clear();
  }

 private:
  // The sink is a plain function: the records live in one place per process.
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<SyslogEntry>& store() {
    static std::vector<SyslogEntry> s;
    return s;
  }
  static void keep(const SyslogEntry& e) {
    std::lock_guard lock(mu());
    store().push_back(e);
  }
};

}  // namespace testutil
