// Records of the device runtime under /tmp/log, one line each, for tests to read.
#pragma once

#include <string_view>

// Appends `line` and a newline to /tmp/log/<name> with one write (atomic between
// processes), creating /tmp/log when needed. Only inside the device; 0 or -1.
int ap_devlog_append(const char* name, std::string_view line);
