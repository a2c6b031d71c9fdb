// Web and controller SSID requests from arbitrary bytes: each entry sets one
// parameter of the requests (a number, or a text of any bytes and length).
// Parsing never writes past a field; an accepted request keeps the ranges
// that the narrowing fields could not hold, and passes or fails validation
// without a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/wireless/mssid.h"
#include "core/wireless/mssid_handlers.h"
#include "core/wireless/radio.h"

namespace {

constexpr const char* kNames[] = {"essid",      "vlan",       "broadcast",  "isolation",   "portal",
                                  "authType",   "wepSubType", "wepDefKey",  "wepKeyFormat", "wepKeyType",
                                  "wepKey",     "wpaVersion", "cipherSuit", "pskKey",      "radiusIp",
                                  "radiusPort", "secret",     "gtkReky",    "accCtrlName", "key"};

bool terminated(const char* field, size_t size) { return memchr(field, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = ucRadioInit() == 0 && ucMssidInit() == 0;
  if (!ready || size < 1) return 0;
  const bool zor = data[0] & 1;
  imi_param_t p;
  imi_param_clear(&p);
  // Entries: selector byte (name, and bit 7: text), then 4 bytes of a number
  // or a length byte and that many bytes of text.
  for (size_t i = 1; i < size;) {
    const uint8_t sel = data[i++];
    const char* name = kNames[(sel & 0x7f) % (sizeof kNames / sizeof *kNames)];
    if (sel & 0x80) {
      if (i >= size) break;
      const size_t want = data[i++];
      const size_t len = std::min(want, size - i);
      const std::string text(reinterpret_cast<const char*>(data + i), len);
      i += len;
      imi_param_set_str(&p, name, text.c_str());
    } else {
      int32_t v = 0;
      const size_t n = std::min<size_t>(4, size - i);
      memcpy(&v, data + i, n);
      i += n;
      imi_param_set_int(&p, name, v);
    }
  }
  MssidConfig s{};
  s.radioID = 0x20;
  ucMssidConfigSetDefault(&s);
  const MssidConfig before = s;
  const int rc = mssidParseRequest(&p, zor, &s);
  if (rc != 0) {
    if (rc != -1 || !(s == before)) abort();
    return 0;
  }
  if (s.status != 1 || s.vlan > 4094 || (zor && s.vlan == 0) || s.broadcast > 1 || s.isolation > 1 ||
      s.portal > 1 || s.security.authType > 3 || s.security.wep.wepDefKey > 3)
    abort();
  if (!terminated(s.essid, sizeof s.essid) || !terminated(s.security.psk.pskKey, sizeof s.security.psk.pskKey) ||
      !terminated(s.security.radius.secret, sizeof s.security.radius.secret) ||
      !terminated(s.accessCtrlName, sizeof s.accessCtrlName))
    abort();
  for (const MssidWepKey& k : s.security.wep.key)
    if (!terminated(k.wepKey, sizeof k.wepKey)) abort();
  const int valid = swMssidConfigValid(&s);
  if (valid != 0 && valid != 1) abort();
  return 0;
}
