// ctlsim's portal answers: what a controller that decides portal
// authentication sends back for each client an access point asks about.
#include "tools/ctlsim/ctl_portal.h"

#include <ctime>
#include <memory>

namespace ctlhooks {

void addPortal(const Hooks& h) {
  auto mode = std::make_shared<std::string>("ok");
  (*h.onCommand)["portal"] = [mode](const std::string& a) {
    if (a != "ok" && a != "zero" && a != "late" && a != "refuse" && a != "off") return false;
    *mode = a;
    return true;
  };
  (*h.onMessage)[64] = [mode, h](const cJSON* doc) {
    if (*mode == "off") return;
    const cJSON* asked = cJSON_GetObjectItem(cJSON_GetObjectItem(doc, "body"), "queryInfos");
    const long now = static_cast<long>(std::time(nullptr));
    long start = now - 60, end = now + 3600;
    if (*mode == "zero") start = end = 0;
    if (*mode == "late") start = now + 3600, end = now + 7200;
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
