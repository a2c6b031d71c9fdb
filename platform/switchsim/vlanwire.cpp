#include "platform/switchsim/vlanwire.h"

#include <cerrno>

// Placeholder until the sandbox's wiring lands.
namespace switchsim {

bool vlanWireAvailable() { return false; }

int vlanWireAdd(const char*, int) {
  errno = ENODEV;
  return -1;
}

int vlanWireDel(const char*) {
  errno = ENODEV;
  return -1;
}

}  // namespace switchsim
