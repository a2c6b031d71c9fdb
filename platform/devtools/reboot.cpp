// reboot: records the request and asks the device's init to reboot the device
// (SIGHUP to PID 1, as reboot(2) does in a PID namespace).
#include <csignal>
#include <cstdio>

#include "platform/devtools/recorder.h"

int main(int argc, char** argv) {
  if (!recorderStart("reboot", argc, argv)) return 1;
  if (kill(1, SIGHUP) != 0) {
    perror("reboot: cannot reach the device's init");
    return 1;
  }
  return 0;
}
