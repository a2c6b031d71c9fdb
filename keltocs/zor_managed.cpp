// The managed state: one wait over the controller's connection and the portal
// module's socket per call, then the message it brought. Only an inform
// response clears the inform time-out count.
#include "keltocs/zor_managed.h"

#include <poll.h>

#include <chrono>
#include <cstring>

#include "keltocs/zor_bio.h"
#include "keltocs/zor_clock.h"
#include "keltocs/zor_imi.h"
#include "keltocs/zor_log.h"
#include "keltocs/zor_msg.h"
#include "keltocs/zor_portal.h"
#include "keltocs/zor_reg.h"
#include "keltocs/zor_upgrade.h"

using namespace std::chrono_literals;

namespace {

// Serves one event of an attached session per call of do_managed_state(): silence, a controller
// message or portal data. Silence sends an inform, or gives the session up when an inform is
// already unanswered. A controller message is read as a 4-byte length and JSON text, parsed into
// sess->mngrJs and handled by dispatch(), which settles in the ZorSetRspFlag whether
// _managed_writeSetRsp() answers. The returned state tells the caller to stay or to reset. The
// time-out count lives in zor_process(), so it carries over between calls.
constexpr auto kQuietWait = 10s;       // after an inform response
constexpr auto kInformAnswerWait = 270s;  // after an inform

uint32_t bigEndian(const uint8_t* p) {
  // Widened before the shift, as p[0] << 24 in int could overflow. The bytes 00 00 01 2c give 300.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Every item in body order; a failing one makes the result -1 and the rest
// are applied all the same. Keys without an operation are skipped.
int applySetItems(const cJSON* body) {
  int result = 0;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, body) {
    const int op = item->string ? ZOR_reg_name2regId(item->string) : -1;
    if (op < 0) continue;
    cJSON* out = nullptr;
    const int r = ZOR_op_handler(op, kZorOpSet, item, &out);
    ZorJson itemOut(out);
    if (r != 0) {
      ZOR_ERR("ZOR_op_handler() fail.\n\n\r");
      result = -1;
    } else if (cJSON_IsFalse(zor_member(itemOut.get(), "success"))) {
      // A handler that ran but reported success false fails the request as well; an absent success
      // member does not.
      result = -1;
    }
  }
  // Reached even when an item failed; neither call here changes the result.
  if (const cJSON* version = zor_member(body, "configVersion")) {
    // core drops the version file when it saves: the version goes after.
    ZorBlock b;
    zor_imi_call(nullptr, "imi_http_set_saveConfig", &b.p);
    ZOR_op_handler(56, kZorOpSet, version, nullptr);
  }
  return result;
}

int dispatch(ZorSession* sess, ZorSetRspFlag* flag, int type) {
  const cJSON* body = zor_member(sess->mngrJs.get(), "body");
  switch (type) {
    case ZOR_MSG_CONFIG_REQ: {
      if (!body) {
        ZOR_ERR("no body found.\n\n\r");
        return -1;
      }
      const cJSON* seq = zor_member(body, "sequenceId");
      if (!cJSON_IsNumber(seq)) {
        flag->seqId = 0;
        ZOR_ERR("no sequenceId.\n\n\r");
        return -1;
      }
      // Stored before the items are applied, so the response carries the request's number even
      // when one of them fails.
      flag->seqId = zor_sequence_id(seq);
      return applySetItems(body);
    }
    case ZOR_MSG_INFORM_RSP:
      zor_process().informTimeouts = 0;
      flag->needSetRsp = 0;
      return 0;
    case ZOR_MSG_FORGET_REQ: {
      flag->needSetRsp = 0;
      ZorJson action(cJSON_CreateObject());
      if (!action || !cJSON_AddNumberToObject(action.get(), "action", 1))
        ZOR_ERR("cJSON_CreateObject() fail.\n\n\r");
      else
        ZOR_op_handler(54, kZorOpSet, action.get(), nullptr);
      // Makes do_managed_state() reset the session without a response, whether or not the action
      // could be built.
      return kZorMngrEnd;
    }
    case ZOR_MSG_FORGET_UTILITY_REQ:
      flag->needSetRsp = 0;
      return kZorMngrEnd;
    case ZOR_MSG_UPGRADE:
      flag->needSetRsp = 0;
      if (_readUpgradeFile(sess) != 0) {
        ZOR_ERR("read upgrade file failed.\n\n\r");
        return -1;
      }
      if (_checkAndUpgradeFirmware(sess) == 0) {
        for (;;) zor_sleep(60s);  // the device restarts into the new image
      }
      ZOR_ERR("_checkAndUpgradeFirmware() failed.\n\n\r");
      // Not -1: a failed upgrade leaves the session managed, while an unreadable file above resets
      // it.
      return 0;
    case ZOR_MSG_PORTAL_USERS:
      flag->needSetRsp = 0;
      if (!body) {
        ZOR_ERR("no body found.\n\n\r");
        return -1;
      }
      ZOR_op_handler(18, kZorOpSet, body, nullptr);
      return 0;
    default:
      // needSetRsp is still 1 here, so an unknown type is answered with result -1 before the
      // reset.
      ZOR_ERR("invalid msg type %d.\n\n\r", type);
      return -1;
  }
}

}  // namespace

int _readParseMngrData(ZorSession* sess, ZorSetRspFlag* flag, int waitReadTmo) {
  if (!sess || !flag || waitReadTmo < 0) {
    ZOR_ERR("invalid parameters, sess = %p, pFlag = %p, waitReadTmo = %d\n\n\r", static_cast<void*>(sess),
            static_cast<void*>(flag), waitReadTmo);
    return -1;
  }
  // A response is due until dispatch() says otherwise, so a read or parse failure below also tries
  // to send one, with result -1.
  flag->needSetRsp = 1;
  if (ZOR_wait_to_recv(sess->mngrFd.get(), waitReadTmo) <= 0) {
    ZOR_ERR("wait to receive failed\n\n\r");
    return -1;
  }
  ZorPktBuf& buf = sess->pktBuf;
  BIO* bio = sess->mngrBio.get();
  uint8_t hdr[4];
  int ret = bio ? ZOR_BIO_read_until(bio, hdr, 4) : -1;
  if (ret != 4) {
    ZOR_ERR("BIO_read err, ret = %d, size = %d\n\n\r", ret, 4);
    return -1;
  }
  const uint32_t len = bigEndian(hdr);
  // len must stay below cap to leave a byte for the closing zero: with a cap of 1000, 999 is the
  // longest text taken.
  if (len == 0 || len >= buf.cap) {
    ZOR_ERR("invalid size = %d\n\n\r", static_cast<int>(len));
    return -1;
  }
  buf.len = 0;
  ret = ZOR_BIO_read_until(bio, buf.data.get(), static_cast<int>(len));
  if (ret != static_cast<int>(len)) {
    ZOR_ERR("BIO_read err, ret = %d, size = %d\n\n\r", ret, static_cast<int>(len));
    return -1;
  }
  buf.data[len] = 0;
  sess->mngrJs.reset(cJSON_Parse(reinterpret_cast<const char*>(buf.data.get())));
  // Frees the tree on every return below, so pointers into it, such as body, are good only during
  // dispatch().
  struct Drop {
    ZorSession* s;
    ~Drop() { s->mngrJs.reset(); }
  } drop{sess};
  if (!sess->mngrJs) {
    ZOR_ERR("cJSON_Parse() fail.\n\n\r");
    return -1;
  }
  const cJSON* header = zor_member(sess->mngrJs.get(), "header");
  if (!header) {
    ZOR_ERR("no header found.\n\n\r");
    return -1;
  }
  const cJSON* type = zor_member(header, "type");
  if (!cJSON_IsNumber(type)) {
    ZOR_ERR("no type found or type is not number.\n\n\r");
    return -1;
  }
  return dispatch(sess, flag, type->valueint);
}

int _managed_writeSetRsp(ZorSession* sess, const ZorSetRspFlag* flag, int waitWriteTmo) {
  if (!sess || !flag || waitWriteTmo < 0) {
    ZOR_ERR("invalid parameters, sess = %p, pSetRspFlag = %p, waitWriteTmo = %d\n\n\r", static_cast<void*>(sess),
            static_cast<const void*>(flag), waitWriteTmo);
    return -1;
  }
  if (flag->needSetRsp != 1) return 0;
  ZorJson rsp(ZOR_build_mngr_set_rsp_js(sess, flag->result, flag->seqId));
  if (!rsp) {
    ZOR_ERR("build config response js failed\n\n\r");
    return -1;
  }
  ZorJsonText text(cJSON_Print(rsp.get()));
  // A response that prints as plain false is treated as a failed build and not sent.
  if (!text || std::strcmp(text.get(), "false") == 0) {
    ZOR_ERR("cJSON_Parse() fail.\n\n\r");
    return -1;
  }
  return zor_managed_write_frame(sess, text.get(), waitWriteTmo);
}

ZorState do_managed_state(ZorSession* sess) {
  if (sess->state != ZOR_STATE_MANAGED) {
    ZOR_ERR("state isn't ZOR_STATE_MANAGED\n\n\r");
    return sess->state;
  }
  ZorProcess& proc = zor_process();
  ZorSetRspFlag flag{};
  // From a count of 0, a nominal 10 quiet seconds raise it to 1 and send an inform; the next wait
  // is 270 seconds, and its time-out makes 2, which resets. Other messages restart the wait but
  // keep the count.
  const auto wait = zor_wait_time(proc.informTimeouts > 0 ? kInformAnswerWait : kQuietWait);
  pollfd fds[2] = {{sess->mngrFd.get(), POLLIN, 0}, {proc.portalNlFd.get(), POLLIN, 0}};
  const int n = poll(fds, 2, static_cast<int>(wait.count()));
  if (n == 0) {
    if (++proc.informTimeouts > 1) {
      // Cleared so that the next session starts with the short wait.
      proc.informTimeouts = 0;
      ZOR_ERR("Times of time out reach limits(%d)\n\n\r", 1);
      ZOR_ERR("Maybe the connection between kelto and cs has been cut down, goto reset state\n\n\r");
      return ZOR_STATE_RESET;
    }
    const int r = _managed_writeInformReq(sess, kZorMngrIoSeconds);
    if (r != 0) ZOR_ERR("inform failed\n\n\r");
    // Part of a frame went out: the controller can read nothing more of ours.
    return r == kZorFrameBroken ? ZOR_STATE_RESET : ZOR_STATE_MANAGED;
  }
  if (n < 0) {
    proc.informTimeouts = 0;
    ZOR_ERR("wait to receive failed, goto reset state\n\n\r");
    return ZOR_STATE_RESET;
  }
  // Any event counts, POLLHUP and POLLERR included, so a hang-up goes to the read path instead of
  // being passed over.
  if (fds[0].revents != 0) {
    flag.result = _readParseMngrData(sess, &flag, kZorMngrIoSeconds);
    // Sent before the result is judged, so the controller can learn of a failed request before the
    // session is reset.
    const int w = _managed_writeSetRsp(sess, &flag, kZorMngrIoSeconds);
    if (flag.result == -1) {
      ZOR_ERR("read parse mngr data failed, goto reset state\n\n\r");
      return ZOR_STATE_RESET;
    }
    if (flag.result == kZorMngrEnd || w == kZorFrameBroken) return ZOR_STATE_RESET;
  } else if (fds[1].revents != 0) {
    // Taken only when the controller had nothing; otherwise portal data stays pending for a later
    // call. Failures other than a broken frame keep the session.
    if (_managed_recvPortalKernel(sess, proc.portalNlFd.get(), kZorMngrIoSeconds) == kZorFrameBroken)
      return ZOR_STATE_RESET;
  }
  return ZOR_STATE_MANAGED;
}
