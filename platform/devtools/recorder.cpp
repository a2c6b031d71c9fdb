/*
 * Lets a tool go on only inside the device, and joins its name and arguments with single spaces
 * into one log line. A failed append is reported but does not stop the tool.
 */
#include "platform/devtools/recorder.h"

#include <cstdio>
#include <string>

#include "platform/rt/devlog.h"
#include "platform/rt/eval.h"

bool recorderStart(const char* tool, int argc, char** argv) {
  if (!ap_in_device()) {
    fprintf(stderr, "%s: refused: this stand-in runs only inside the device sandbox\n", tool);
    return false;
  }
  std::string line = tool;
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    line += argv[i];
  }
  std::string log = std::string(tool) + ".log";
  if (ap_devlog_append(log.c_str(), line) != 0)
    fprintf(stderr, "%s: cannot record to /tmp/log/%s\n", tool, log.c_str());
  return true;
}
