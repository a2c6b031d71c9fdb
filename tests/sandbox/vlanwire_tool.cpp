// vlanwire: the switch chip's VLAN wiring by hand, for the sandbox's tests.
//   vlanwire add PORT VID | vlanwire del NAME | vlanwire available
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/switchsim/vlanwire.h"

int main(int argc, char** argv) {
  std::string_view cmd = argc > 1 ? argv[1] : "";
  int rc;
  if (cmd == "add" && argc == 4) {
    char* end = nullptr;
    long vid = strtol(argv[3], &end, 10);
    bool number = *argv[3] != '\0' && *end == '\0' && vid >= 0 && vid <= 65535;
    rc = number ? switchsim::vlanWireAdd(argv[2], static_cast<int>(vid)) : (errno = EINVAL, -1);
  } else if (cmd == "del" && argc == 3) {
    rc = switchsim::vlanWireDel(argv[2]);
  } else if (cmd == "available" && argc == 2) {
    return switchsim::vlanWireAvailable() ? 0 : 1;
  } else {
    fprintf(stderr, "usage: vlanwire add PORT VID | del NAME | available\n");
    return 2;
  }
  if (rc != 0) {
    fprintf(stderr, "vlanwire %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  return 0;
}
