// Validation of arbitrary records: any bytes as an SSID record give 0 or 1,
// never a read past a field, and a record it accepts keeps every rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = ucRadioInit() == 0 && ucMssidInit() == 0;
  if (!ready) abort();
  MssidConfig s{};
  memcpy(&s, data, size < sizeof s ? size : sizeof s);
  const int valid = swMssidConfigValid(&s);
  if (valid != 0 && valid != 1) abort();
  if (valid == 0) return 0;
  const size_t len = strnlen(s.essid, sizeof s.essid);
  if (len == 0 || len > 32 || s.vlan > 4094 || s.security.authType > 3) abort();
  if (s.security.authType == MSSID_AUTH_PSK) {
    const size_t k = strnlen(s.security.psk.pskKey, sizeof s.security.psk.pskKey);
    if (k < 8 || k > 64) abort();
  }
  if (s.security.authType == MSSID_AUTH_RADIUS && (s.security.radius.radiusIp >> 24) == 127) abort();
  return 0;
}
