// Test hook of the log call: entries go to `sink` in this process instead of the
// device's queue (also outside the device). nullptr restores the queue.
#pragma once

#include "common/syslog_entry.h"

using syslog_sink_fn = void (*)(const SyslogEntry& entry);
void syslogSetSink(syslog_sink_fn sink);
