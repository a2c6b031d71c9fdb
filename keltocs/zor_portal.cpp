// The portal relay: each client the portal module reports as waiting goes to
// core (which records it) and, as a portal request, to the controller, whose
// answer authorises it. A report that cannot be relayed costs that client only.
#include "keltocs/zor_portal.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "keltocs/zor_bio.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_msg.h"

int zor_send_managed_text(ZorSession* sess, const char* text, int waitTmo, const char* fn, const ZorSendTexts& texts) {
  const int size = zor_frame_put(&sess->pktBuf, text, true);
  if (size < 0) {
    ZOR_ERR_AT(fn, "not enough space in pkt buf.\n\n\r");
    return -1;
  }
  BIO* bio = sess->mngrBio.get();
  const int fd = sess->mngrFd.get();
  if (ZOR_wait_to_send(fd, waitTmo) <= 0) {
    ZOR_ERR_AT(fn, "%s\n\n\r", texts.waitLength);
    return -1;
  }
  int ret = bio ? ZOR_BIO_write_until(bio, sess->pktBuf.data.get(), 4) : -1;
  if (ret != 4) {
    ZOR_ERR_AT(fn, "BIO_write err, ret = %d, buf_len = %d\n\n\r", ret, 4);
    return -1;
  }
  const int ready = ZOR_wait_to_send(fd, waitTmo);
  if (ready <= 0) {
    ZOR_ERR_AT(fn, "%s\n\n\r", ready == 0 ? texts.waitTextTimeout : texts.waitTextError);
    return -1;
  }
  ret = ZOR_BIO_write_until(bio, sess->pktBuf.data.get() + 4, size - 4);
  if (ret != size - 4) {
    ZOR_ERR_AT(fn, "BIO_write err, ret = %d, buf_len = %d\n\n\r", ret, size - 4);
    return -1;
  }
  return 0;
}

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
  ZorJson req(ZOR_build_mngr_portal_req_js(sess, reinterpret_cast<const uint8_t*>(&msg) + 16));
  if (!req) {
    ZOR_ERR_AT(fn, "build portal request js failed\n\n\r");
    return -1;
  }
  ZorJsonText text(cJSON_Print(req.get()));
  if (!text || std::strcmp(text.get(), "false") == 0) {
    ZOR_ERR_AT(fn, "cJSON_Parse() fail.\n\n\r");
    return -1;
  }
  constexpr const char* kWait = "wait to send portal request js failed";
  return zor_send_managed_text(sess, text.get(), waitWriteTmo, fn, {kWait, kWait, kWait});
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
    (void)zor_portal_relay(sess, zor_portal_read_msg(buf.data(), static_cast<size_t>(n)), waitWriteTmo);
  }
  return 0;
}
