// The controller's rate-limit item takes any bytes: the JSON either names the
// one stored SSID (radio 0, "s") and sets its limits, or changes nothing.
// The SSID is disabled, so nothing reaches the driver.
#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/wireless/bandwidth.h"
#include "core/wireless/mssid.h"
#include "core/wireless/radio.h"

namespace {

MssidConfig stored() {
  MssidConfig s{};
  s.radioID = 0x20;
  memcpy(s.essid, "s", 2);
  if (ucMssidGetConfigByEssid(&s) != 0) abort();
  return s;
}

bool setUp() {
  if (ucRadioInit() != 0 || ucMssidInit() != 0) abort();
  MssidConfig s{};
  s.radioID = 0x20;
  memcpy(s.essid, "s", 2);
  ucMssidConfigSetDefault(&s);
  s.status = 0;
  s.vapID = 0x2000;
  memcpy(s.radioif, "eth1", 5);
  memcpy(s.bssif, "eth1", 5);
  if (ucMssidAllocID(0x20) != 0x2000 || ucMssidAddConfig(&s) != 0) abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  (void)ready;
  const MssidConfig before = stored();
  const std::string text(reinterpret_cast<const char*>(data), size);
  cJSON* json = cJSON_Parse(text.c_str());
  const int rc = json ? l_handleBandWidthCtrlOneItem(json) : -1;
  MssidConfig after = stored();
  if (rc != 0) {
    if (!(after == before)) abort();  // a refusal changes nothing
  } else {
    const cJSON* name = cJSON_GetObjectItem(json, "ssidName");
    if (!cJSON_IsString(name) || strcmp(name->valuestring, "s") != 0) abort();
    after.rateLimit = before.rateLimit;
    after.upLimit = before.upLimit;
    after.downLimit = before.downLimit;
    if (!(after == before)) abort();  // only the limits change
  }
  cJSON_Delete(json);
  return 0;
}
