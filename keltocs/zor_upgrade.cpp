// The firmware download: the image comes as raw bytes over a plain TCP
// connection to the port the order names, into the file core checks. Nothing
// downloaded is run or written anywhere else here: core's signature check is
// the only gate before the flash.
#include "keltocs/zor_upgrade.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>

#include "keltocs/zor_clock.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_msg.h"
#include "keltocs/zor_reg.h"

namespace {

// A wait of the download, in the scaled clock; above 0 ready.
int wait_download(int fd, short events) {
  return zor_wait_ms(fd, events,
                     static_cast<int>(zor_wait_time(std::chrono::seconds(kZorUpgradeWaitSeconds)).count()));
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool zor_upgrade_order(const cJSON* order, int* port, int* length) {
  const cJSON* body = zor_member(order, "body");
  if (!body) {
    ZOR_ERR_AT("_readUpgradeFile", "no body found.\n\n\r");
    return false;
  }
  const cJSON* p = zor_member(body, "port");
  if (!cJSON_IsNumber(p) || !(p->valuedouble >= 1 && p->valuedouble <= 65535)) {
    ZOR_ERR_AT("_readUpgradeFile", "port is error.\n\n\r");
    return false;
  }
  const cJSON* l = zor_member(body, "length");
  if (!cJSON_IsNumber(l) || std::isnan(l->valuedouble) || l->valuedouble > kZorUpgradeLengthMax) {
    ZOR_ERR_AT("_readUpgradeFile", "length is error.\n\n\r");
    return false;
  }
  *port = static_cast<int>(p->valuedouble);
  // Nothing to receive below 1: the empty file goes to the check.
  *length = l->valuedouble < 1 ? 0 : static_cast<int>(l->valuedouble);
  return true;
}

int _readUpgradeFile(ZorSession* sess) {
  if (!sess) {
    ZOR_ERR("sess is NULL.\n\n\r");
    return -1;
  }
  // Truncated at once, so no part of an earlier image outlives a new order.
  ZorFd file(open(kZorUpgradeFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    ZOR_ERR("open upgrade file failed.\n\n\r");
    return -1;
  }
  int port = 0, length = 0;
  if (!zor_upgrade_order(sess->mngrJs.get(), &port, &length)) return -1;
  sess->mngrJs.reset();
  sess->localAddr.sin_port = 0;
  sess->ctrlAddr.sin_port = htons(static_cast<uint16_t>(port));
  ZorFd sock(ZOR_open_tcp_client(sess->localAddr.sin_addr.s_addr, 0, zor_process().ctrlIp, sess->ctrlAddr.sin_port));
  if (sock.get() < 0) {
    ZOR_ERR("open tcp client fail.\n\n\r");
    return -1;
  }
  ZorJsonText text(_build_adopting_inform_js(sess));
  if (!text) return -1;
  const int size = zor_frame_put(&sess->pktBuf, text.get(), false);
  if (size < 0) {
    ZOR_ERR("not enough space in pkt buf.\n\n\r");
    return -1;
  }
  if (ZOR_wait_to_send(sock.get(), kZorUpgradeWaitSeconds) <= 0) {
    ZOR_ERR("wait to send fail.\n\n\r");
    return -1;
  }
  const ssize_t sent = send(sock.get(), sess->pktBuf.data.get(), static_cast<size_t>(size), MSG_NOSIGNAL);
  if (sent != size) {
    ZOR_ERR("send symkey err, ret=%d(want %d).\n\n\r", static_cast<int>(sent), size);
    return -1;
  }
  // With nothing to receive the wait is still held, and its end is no failure.
  const int first = wait_download(sock.get(), POLLIN);
  if (first < 0 || (first == 0 && length > 0)) {
    ZOR_ERR("wait to recv fail.\n\n\r");
    return -1;
  }
  // Receives of at most one chunk land side by side; the file is written when
  // no further chunk fits and on every way out, so a partial image stays.
  static uint8_t staged[kZorUpgradeChunk * 16];
  size_t held = 0;
  const auto flush = [&] {
    const bool ok = write_all(file.get(), staged, held);
    held = 0;
    if (!ok) ZOR_ERR_AT("_readUpgradeFile", "write upgrade file failed, errno = %d\n\n\r", errno);
    return ok;
  };
  int result = 0;
  for (int64_t got = 0; got < length && result == 0;) {
    if (sizeof staged - held < kZorUpgradeChunk && !flush()) return -1;
    const ssize_t n = recv(sock.get(), staged + held, kZorUpgradeChunk, 0);
    if (n > 0) {
      // The last chunk is kept whole, bytes past "length" included.
      held += static_cast<size_t>(n);
      got += n;
    } else if (n == 0) {
      ZOR_ERR("connection closed by controller.\n\n\r");
      result = -1;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (wait_download(sock.get(), POLLIN) <= 0) {
        ZOR_ERR("wait to recv fail.\n\n\r");
        result = -1;
      }
    } else if (errno != EINTR) {
      ZOR_ERR("recv fail.\n\n\r");
      result = -1;
    }
  }
  return flush() ? result : -1;
}

int _checkAndUpgradeFirmware(ZorSession* sess) {
  if (!sess) {
    ZOR_ERR("sess is NULL.\n\n\r");
    return -1;
  }
  int result = 0;
  cJSON* raw = nullptr;
  const int code = ZOR_op_handler(59, kZorOpSet, nullptr, &raw);
  ZorJson out(raw);
  if (code != 0) {
    ZOR_ERR("ZOR_op_handler() fail.\n\n\r");
    result = -1;
  } else if (!cJSON_IsTrue(zor_member(out.get(), "success"))) {
    ZOR_ERR("check failed.\n\n\r");
    result = -1;
  }
  out.reset();
  ZorJson rsp(ZOR_build_mngr_upgrade_rsp_js(sess, code != 0 ? code : result));
  if (!rsp) {
    ZOR_ERR("build upgrade response js failed\n\n\r");
    return -1;
  }
  ZorJsonText text(cJSON_Print(rsp.get()));
  if (!text) {
    ZOR_ERR("print json failed.\n\n\r");
    return -1;
  }
  if (zor_managed_write_frame(sess, text.get(), kZorUpgradeWaitSeconds) != 0) return -1;
  return result;
}
