// The CLI names of the log daemon: settings commands, shows, clears, help
// and debug switches, each working through the configuration calls and the
// log readers only.
#include <cstdio>

#include "mzsyslogd/syslog.h"

void syslogImiPrint(const void*, const char* text) { std::puts(text ? text : ""); }

void syslogCliRegister() { imi_function_register(1, "imi_cli_syslog_config_get", imi_cli_syslog_config_get); }
