// The driver's country: written to nvram before a radio restart, read back from the driver.
#include <cstdint>
#include <cstring>

#include "core/adapters/wlan/adwlan_priv.h"
#include "platform/rt/nvram.h"
#include "platform/wldrv/wldrv.h"

namespace {

// "wl%d_" of the radio's driver unit, after the same checks for set and get.
// 0, or the driver call's non-zero result.
int l_unitPrefix(const char* name, char (&prefix)[16], const char* what, adwlan::Where at = adwlan::Where::here()) {
  // The name is probed before the ioctl, and a non-zero probe result goes back unchanged, so the
  // set and get operations return the driver's own code.
  const int probe = wl_probe(name);
  if (probe != 0) {
    ADWLAN_ERROR_AT(at, "country %s error: wrong ifname", what);
    return probe;
  }
  int unit = -1;
  const int ret = wl_ioctl(name, WLC_GET_INSTANCE, &unit, sizeof unit);
  if (ret < 0) {
    ADWLAN_ERROR_AT(at, "country %s error: can't get unit", what);
    return ret;
  }
  // Unit 0 gives "wl0_", which the callers join into "wl0_country_code" and "wl0_country_rev".
  snprintf(prefix, sizeof prefix, "wl%d_", unit);
  return 0;
}

}  // namespace

int adWlanCountrySet(const char* name, const char* code) {
  if (name == nullptr || code == nullptr || strlen(code) != 2) {
    ADWLAN_ERROR("country set error: wrong parameter");
    return -1;
  }
  char prefix[16];
  const int ret = l_unitPrefix(name, prefix, "set");
  if (ret != 0) return ret;

  ADWLAN_DEBUG("begin to find country map");
  const CountryEntry* row = nullptr;
  for (const CountryEntry& e : adWlanCountryTable()) {
    // The null test skips the end row, which has no code to compare. Case matters: "de" finds
    // nothing and ends in -1 with nvram unchanged.
    if (e.code && strncmp(e.code, code, 2) == 0) {
      row = &e;
      break;
    }
  }
  if (row == nullptr) {
    ADWLAN_ERROR("country code: %s not supported", code);
    return -1;
  }
  // "DE" is stored as "EU" with revision 79, while "AM" has no driver code and is stored as "AM"
  // with revision 0.
  const char* driverCode = row->driverCode ? row->driverCode : row->code;
  ADWLAN_DEBUG("AD set country code: %s, rev: %d", driverCode, row->driverRev);

  char key[ADWLAN_KEY_LEN];
  char rev[16];
  snprintf(rev, sizeof rev, "%d", row->driverRev);
  nvram_set(adWlanKeyJoin(key, prefix, "country_code"), driverCode);
  nvram_set(adWlanKeyJoin(key, prefix, "country_rev"), rev);
  return 0;
}

int adWlanCountryGet(const char* name, char* code, size_t len) {
  if (name == nullptr || code == nullptr || len == 0) {
    ADWLAN_ERROR("country get error: wrong parameter");
    return -1;
  }
  char prefix[16];
  const int ret = l_unitPrefix(name, prefix, "get");
  if (ret != 0) return ret;

  char codeKey[ADWLAN_KEY_LEN];
  char revKey[ADWLAN_KEY_LEN];
  adWlanKeyJoin(codeKey, prefix, "country_code");
  adWlanKeyJoin(revKey, prefix, "country_rev");
  char ccode[4] = {};
  snprintf(ccode, sizeof ccode, "%s", adWlanNvramRead(codeKey));
  const char* revText = adWlanNvramRead(revKey);
  // The driver keeps the revision in 8 bits.
  uint8_t rev = static_cast<uint8_t>(adWlanNvramReadInt(revKey));

  // The driver is asked only when both keys hold text. If either is empty, or the driver call
  // fails, the answer comes from nvram, and an empty code still returns 0.
  if (ccode[0] != '\0' && revText[0] != '\0') {
    WlCountry cspec{};
    if (wl_iovar_get(name, "country", &cspec, sizeof cspec) == 0) {
      // The driver may not terminate the code in its 4 bytes.
      snprintf(ccode, sizeof ccode, "%.*s", static_cast<int>(sizeof cspec.ccode), cspec.ccode);
      rev = static_cast<uint8_t>(cspec.rev);
      char revOut[16];
      snprintf(revOut, sizeof revOut, "%d", rev);
      // The driver's answer replaces the stored pair, so nvram follows what the radio really uses.
      nvram_set(codeKey, ccode);
      nvram_set(revKey, revOut);
    }
  }

  // Many rows share "EU"/79, so this is no exact inverse of adWlanCountrySet: after "DE" is
  // stored, the pair reads back as "GB". Only the caller's text is translated; nvram keeps the
  // driver's code.
  const char* shown = ccode;
  if (rev == 79 && strcmp(ccode, "EU") == 0)
    shown = "GB";
  else if (rev == 79 && strcmp(ccode, "Q2") == 0)
    shown = "US";
  snprintf(code, len, "%s", shown);
  return 0;
}
