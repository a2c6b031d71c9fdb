// The device's host name as the monitoring module gives it to others.
#pragma once

#include <cstddef>

constexpr size_t MONITORING_AP_NAME_SIZE = 65;  // 64 characters and the terminator

// "<system name>-xx-xx-xx-xx-xx-xx" (the device MAC, lower case) into `out`
// of MONITORING_AP_NAME_SIZE bytes; a long system name is cut so the whole
// text fits. 0, or -1 with `out` untouched when the description or the MAC
// cannot be read.
int monitoringGetApName(char* out);
