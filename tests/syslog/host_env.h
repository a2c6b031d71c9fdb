// The host tests' process: a private IMI folder in which this process stands
// for the CLI server (process 3, recording the telnet-monitor lines), a
// product profile without the log-server feature, and the daemon's store,
// ring and flash cache set up once.
#pragma once

#include <string>
#include <vector>

#include "mzsyslogd/syslog.h"

namespace syslogtest {

// The scratch folder of this run.
const std::string& scratchDir();
// A record of kind 1 with `id`, a fixed time text and `text`.
SyslogEntry makeEntry(LogId id, const std::string& text);
// The lines handed to imi_cli_log_to_all_telnet since the last call.
std::vector<std::string> takeMonitorLines();
// What syslogShowFlash(module, level) prints, through a real IMI connection.
std::string showFlash(uint8_t module, uint8_t level);
// Fresh settings (factory values) and an empty ring.
void resetDaemonState();

}  // namespace syslogtest
