// Any netlink message as a portal module's report: read into its record and,
// when it is a waiting client, built into the portal request. The request
// always carries the MAC in its 17 characters and the texts within their fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "keltocs/zor_imi.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_msg.h"
#include "keltocs/zor_portal.h"

namespace {
int quietCore(const void*, int, const char*, imi_param_t*) { return -1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = zor_log_init("/dev/null") == 0 && zor_imi_set_exec(quietCore) != nullptr;
  (void)quiet;
  static ZorSession& sess = *[] {
    auto* s = new ZorSession;
    s->pktBuf.data.reset(new uint8_t[4096]);
    s->pktBuf.cap = 4096;
    return s;
  }();
  const ZorPortalWaitMsg m = zor_portal_read_msg(data, size);
  if (std::strlen(m.ifName) > 16 || std::strlen(m.ssid) > 32) std::abort();
  // Everything before the interface name's last byte is the message's own.
  if (std::memcmp(&m, data, size < 38 ? size : 38) != 0) std::abort();
  if (m.nlmsg_type == kZorPortalWaitType) {
    const auto* client = reinterpret_cast<const uint8_t*>(&m) + offsetof(ZorPortalWaitMsg, clientMac);
    ZorJson req(ZOR_build_mngr_portal_req_js(&sess, client));
    const cJSON* q = cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(req.get(), "body"), "queryInfos"), 0);
    const cJSON* mac = cJSON_GetObjectItem(q, "clientMac");
    const cJSON* ssid = cJSON_GetObjectItem(q, "ssid");
    if (!cJSON_IsString(mac) || std::strlen(mac->valuestring) != 17 || !cJSON_IsString(ssid) ||
        std::strcmp(ssid->valuestring, m.ssid) != 0 || cJSON_GetObjectItem(q, "radioId")->valueint != m.radioId)
      std::abort();
  }
  // No managed connection: the relay ends at its wait, every path before it taken.
  (void)zor_portal_relay(&sess, m, 0);
  return 0;
}
