// Common part of the recording stand-ins (killall, devmem, reboot): they act
// only inside the device and leave one line per call in /tmp/log/<tool>.log.
#pragma once

// Refuses outside the device (message, false); else records "tool args..."
// and gives true.
bool recorderStart(const char* tool, int argc, char** argv);
