// The portal relay: each client the portal module reports as waiting goes to
// core (which records it) and, as a portal request, to the controller, whose
// answer authorises it. A report that cannot be relayed costs that client only.
#include "keltocs/zor_portal.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "keltocs/zor_imi.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_msg.h"

ZorPortalWaitMsg zor_portal_read_msg(const void* data, size_t n) {
  ZorPortalWaitMsg m{};
  std::memcpy(&m, data, n < sizeof m ? n : sizeof m);
  m.ifName[sizeof m.ifName - 1] = '\0';
  m.ssid[sizeof m.ssid - 1] = '\0';
  return m;
}

int zor_portal_relay(ZorSession* sess, const ZorPortalWaitMsg& msg, int waitWriteTmo) {
  const char* fn = "_managed_recvPortalKernel";
  if (msg.nlmsg_type != kZorPortalWaitType) {
    ZOR_ERR_AT(fn, "netlink msg type(0x%x) error, drop pkt\n\n\r", unsigned{msg.nlmsg_type});
    return -1;
  }
  std::array<uint8_t, 6> mac{};
  std::memcpy(mac.data(), msg.clientMac, mac.size());
  {
    // core's verdict changes nothing here: the controller still decides.
    ZorBlock b;
    if (imi_param_set_str(&b.p, "clientMac", zor_mac_text(mac).data()) == 0 &&
        imi_param_set_str(&b.p, "ifName", msg.ifName) == 0)
      (void)zor_imi_call(nullptr, "imi_keltocs_PortalSetWaitAuthClient", &b.p);
  }
  const auto* client = reinterpret_cast<const uint8_t*>(&msg) + offsetof(ZorPortalWaitMsg, clientMac);
  ZorJson req(ZOR_build_mngr_portal_req_js(sess, client));
  if (!req) {
    ZOR_ERR_AT(fn, "build portal request js failed\n\n\r");
    return -1;
  }
  ZorJsonText text(cJSON_Print(req.get()));
  if (!text || std::strcmp(text.get(), "false") == 0) {
    ZOR_ERR_AT(fn, "cJSON_Parse() fail.\n\n\r");
    return -1;
  }
  // Waited for here as well, so that a connection that takes nothing is
  // told apart in the log from a failing inform.
  if (ZOR_wait_to_send(sess->mngrFd.get(), waitWriteTmo) <= 0) {
    ZOR_ERR_AT(fn, "wait to send portal request js failed\n\n\r");
    return -1;
  }
  return zor_managed_write_frame(sess, text.get(), waitWriteTmo);
}

int _managed_recvPortalKernel(ZorSession* sess, int nlFd, int waitWriteTmo) {
  if (!sess || nlFd == -1 || waitWriteTmo < 0) {
    ZOR_ERR("invalid parameters, sess = %p, waitWriteTmo = %d\n\n\r", static_cast<void*>(sess), waitWriteTmo);
    return 0;
  }
  std::array<uint8_t, sizeof(ZorPortalWaitMsg)> buf;
  for (;;) {
    buf.fill(0);
    const ssize_t n = recv(nlFd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (zor_portal_relay(sess, zor_portal_read_msg(buf.data(), static_cast<size_t>(n)), waitWriteTmo) ==
        kZorFrameBroken)
      return kZorFrameBroken;
  }
  return 0;
}
