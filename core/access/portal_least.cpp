// Least forms until the captive portal's client table lands (its real module replaces this file).
#include "core/monitoring/monitoring_priv.h"

__attribute__((weak)) int swPortalIsClientAuthed(const uint8_t*, const char*, const char*) { return 0; }
__attribute__((weak)) int swPortalGetClientAuthTime(const uint8_t*, const char*, const char*, uint32_t*) {
  return -1;
}
