// ctlsim's portal answers: what a controller that decides portal
// authentication sends back for each client an access point asks about.
#include "tools/ctlsim/ctl_portal.h"

#include <ctime>
#include <memory>

namespace ctlhooks {

namespace {

// The device's clock as its informs show it ("sys_time", local time): core
// checks a window against its own clock, not ours.
long deviceSeconds(const cJSON* inform) {
  const char* t = cJSON_GetStringValue(
      cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(inform, "body"), "deviceInfo"), "sys_time"));
  std::tm tm{};
  if (!t || !strptime(t, "%Y-%m-%d %H:%M:%S", &tm)) return -1;
  return static_cast<long>(timegm(&tm));
}

}  // namespace

void addPortal(const Hooks& h) {
  auto mode = std::make_shared<std::string>("ok");
  // Seconds of the device's local time less ours, from the last inform.
  auto skew = std::make_shared<long>(0);
  auto informed = (*h.onMessage)[256];
  (*h.onMessage)[256] = [skew, informed](const cJSON* doc) {
    const long dev = deviceSeconds(doc);
    if (dev >= 0) *skew = dev - static_cast<long>(std::time(nullptr));
    if (informed) informed(doc);
  };
  (*h.onCommand)["portal"] = [mode](const std::string& a) {
    if (a != "ok" && a != "zero" && a != "late" && a != "refuse" && a != "off") return false;
    *mode = a;
    return true;
  };
  (*h.onMessage)[64] = [mode, skew, h](const cJSON* doc) {
    if (*mode == "off") return;
    const cJSON* asked = cJSON_GetObjectItem(cJSON_GetObjectItem(doc, "body"), "queryInfos");
    // A day each way: the device's local time is off its UTC by its zone.
    const long now = static_cast<long>(std::time(nullptr)) + *skew;
    long start = now - 86400, end = now + 86400;
    if (*mode == "zero") start = end = 0;
    if (*mode == "late") start = now + 2 * 86400, end = now + 3 * 86400;
    cJSON* body = cJSON_CreateObject();
    cJSON* users = cJSON_AddArrayToObject(body, "authedUsers");
    const cJSON* q = nullptr;
    cJSON_ArrayForEach(q, asked) {
      cJSON* u = cJSON_CreateObject();
      cJSON_AddItemToObject(u, "clientMac", cJSON_Duplicate(cJSON_GetObjectItem(q, "clientMac"), 1));
      cJSON_AddNumberToObject(u, "authedResult", *mode == "refuse" ? 0 : 1);
      cJSON_AddItemToObject(u, "ssid", cJSON_Duplicate(cJSON_GetObjectItem(q, "ssid"), 1));
      cJSON_AddItemToObject(u, "radioId", cJSON_Duplicate(cJSON_GetObjectItem(q, "radioId"), 1));
      cJSON_AddNumberToObject(u, "startTime", static_cast<double>(start));
      cJSON_AddNumberToObject(u, "endTime", static_cast<double>(end));
      cJSON_AddItemToArray(users, u);
    }
    char* text = cJSON_PrintUnformatted(body);
    if (text) h.send(128, text);
    cJSON_free(text);
    cJSON_Delete(body);
  };
}

}  // namespace ctlhooks
